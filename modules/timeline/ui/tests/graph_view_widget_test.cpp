// The graph view widget under real mouse sequences: the signals each gives, the ranges
// it pans and zooms, hover and edit painting, and the graph as drawn on screen.
#include "modules/timeline/ui/graph_view_widget.h"

#include "app/testing/gui_test_support.h"
#include "modules/timeline/graph/gl_graph.h"
#include "modules/timeline/ui/tests/mouse.h"

#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <utility>
#include <vector>

namespace {

using Pair = std::pair<int, int>;

// 400 x 200 pixels over frames 0..100 (4 pixels a frame) and values -10..10 (10 pixels
// a unit). Qt's y grows downwards: value v is at y = 100 - 10 v.
class GraphView : public ::testing::Test {
 protected:
  void SetUp() override {
    mView.resize(400, 200);
    mView.show();
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return mView.Renderer() != nullptr; }));
    glGraph& g = *mView.Graph();
    g.xMin = 0, g.xMax = 100, g.yMin = -10, g.yMax = 10;
    g.needsFit = false;
    mView.SetFrameLimit(1000);
    for (int i = 0; i <= 100; ++i) mCurve.x.push_back(i), mCurve.y.push_back(3);
    SetText(mCurve.name, "RFHD");
    mCurve.colour[0] = 1, mCurve.colour[1] = 0.5f, mCurve.colour[2] = 0;
    g.curves = {&mCurve};
  }

  // The GL loader's failed symbol look-ups leave an error record in thread-local storage,
  // which the leak check of the GUI tests does not scan; reading it twice frees it.
  void TearDown() override {
    dlerror();
    dlerror();
  }

  static std::vector<Pair> Ranges(const QSignalSpy& spy) {
    std::vector<Pair> out;
    for (const auto& args : spy) out.emplace_back(args.at(0).toInt(), args.at(1).toInt());
    return out;
  }
  static std::vector<int> Values(const QSignalSpy& spy) {
    std::vector<int> out;
    for (const auto& args : spy) out.push_back(args.at(0).toInt());
    return out;
  }

  glGraph& G() { return *mView.Graph(); }

  GLWidget mView;
  glCurve mCurve;
};

}  // namespace

TEST_F(GraphView, PlainClickSignalsTheSameFrameTwice) {
  QSignalSpy ranges(&mView, &GLWidget::selectedRangeChanged);
  Mouse::Press(&mView, Qt::LeftButton, {200, 150});
  Mouse::Release(&mView, Qt::LeftButton, {200, 150});
  EXPECT_EQ(Ranges(ranges), (std::vector<Pair>{{50, 50}, {50, 50}}));
}

TEST_F(GraphView, DraggingLeftSignalsStartAfterStop) {
  QSignalSpy ranges(&mView, &GLWidget::selectedRangeChanged);
  Mouse::Press(&mView, Qt::LeftButton, {200, 150});
  Mouse::Move(&mView, Qt::LeftButton, {150, 150});
  Mouse::Move(&mView, Qt::LeftButton, {101, 40});
  Mouse::Release(&mView, Qt::LeftButton, {101, 40});
  EXPECT_EQ(Ranges(ranges), (std::vector<Pair>{{50, 50}, {50, 37}, {50, 25}, {50, 25}}));
  // The selection spans the whole value range, sorted.
  EXPECT_FLOAT_EQ(G().selection[0], 25.25f);
  EXPECT_FLOAT_EQ(G().selection[2], 50);
  EXPECT_EQ(G().selection[1], -10);
  EXPECT_EQ(G().selection[3], 10);
}

TEST_F(GraphView, HandlesMoveOneEndOfTheSelection) {
  G().SetSelection(25, 10, 75, -10);
  G().handlesShown = true;
  QSignalSpy ranges(&mView, &GLWidget::selectedRangeChanged);
  Mouse::Press(&mView, Qt::LeftButton, {104, 195});  // 1 frame from the left edge, near y min
  EXPECT_TRUE(G().leftHandleGrabbed);
  Mouse::Move(&mView, Qt::LeftButton, {60, 195});
  Mouse::Release(&mView, Qt::LeftButton, {60, 195});  // a handle release signals nothing
  EXPECT_EQ(Ranges(ranges), (std::vector<Pair>{{15, 75}}));
  EXPECT_TRUE(G().leftHandleGrabbed);  // until the next press

  Mouse::Press(&mView, Qt::LeftButton, {300, 190});
  EXPECT_FALSE(G().leftHandleGrabbed);
  EXPECT_TRUE(G().rightHandleGrabbed);
  Mouse::Move(&mView, Qt::LeftButton, {360, 100});
  EXPECT_EQ(Ranges(ranges).back(), Pair(15, 90));
  // Far above y min is not a handle: a new selection starts.
  Mouse::Press(&mView, Qt::LeftButton, {60, 20});
  EXPECT_FALSE(G().leftHandleGrabbed || G().rightHandleGrabbed);
  EXPECT_EQ(Ranges(ranges).back(), Pair(15, 15));
}

TEST_F(GraphView, MiddleDragPansAndPinsAtTheEnds) {
  QSignalSpy starts(&mView, &GLWidget::startFrameChanged), stops(&mView, &GLWidget::stopFrameChanged);
  G().xMin = 10, G().xMax = 110;
  Mouse::Press(&mView, Qt::MiddleButton, {100, 100});
  Mouse::Move(&mView, Qt::MiddleButton, {120, 110});  // 5 frames right, 1 unit down
  EXPECT_FLOAT_EQ(G().xMin, 5);
  EXPECT_FLOAT_EQ(G().xMax, 105);
  EXPECT_FLOAT_EQ(G().yMin, -9);  // the curves follow the pointer down
  Mouse::Move(&mView, Qt::MiddleButton, {162, 110});  // 10.5 more: past frame 0
  EXPECT_EQ(G().xMin, 0);
  EXPECT_EQ(G().xMax, 100);  // the width kept, in whole frames
  EXPECT_EQ(Values(starts), (std::vector<int>{5, 0}));
  EXPECT_EQ(Values(stops), (std::vector<int>{105, 100}));

  mView.SetFrameLimit(120);
  G().xMin = 10, G().xMax = 110;
  Mouse::Move(&mView, Qt::MiddleButton, {82, 110});  // 20 frames left: past the limit
  EXPECT_EQ(G().xMax, 120);
  EXPECT_EQ(G().xMin, 20);
  Mouse::Release(&mView, Qt::MiddleButton, {82, 110});
}

TEST_F(GraphView, RightDragZoomsAfterTwoFramesAndStopsAtTheLimits) {
  QSignalSpy starts(&mView, &GLWidget::startFrameChanged);
  Mouse::Press(&mView, Qt::RightButton, {200, 100});  // the middle of both ranges
  Mouse::Move(&mView, Qt::RightButton, {204, 100});   // 1 frame gathered: nothing yet
  EXPECT_EQ(G().xMin, 0);
  EXPECT_EQ(G().xMax, 100);
  Mouse::Move(&mView, Qt::RightButton, {208, 100});   // 2 frames: zoom in about the press
  EXPECT_FLOAT_EQ(G().xMin, 1.5f);
  EXPECT_FLOAT_EQ(G().xMax, 99.5f);
  EXPECT_FALSE(starts.isEmpty());
  G().xMin = 40, G().xMax = 49;  // under 10 frames: no zooming in
  Mouse::Move(&mView, Qt::RightButton, {408, 100});
  EXPECT_EQ(G().xMin, 40);
  EXPECT_EQ(G().xMax, 49);
  Mouse::Move(&mView, Qt::RightButton, {168, 100});  // zooming out still works
  EXPECT_LT(G().xMin, 40);

  G().yMin = 0, G().yMax = 0.1f;  // under 0.2: no vertical zooming in
  Mouse::Move(&mView, Qt::RightButton, {168, 150});
  EXPECT_EQ(G().yMin, 0);
  EXPECT_FLOAT_EQ(G().yMax, 0.1f);
  Mouse::Move(&mView, Qt::RightButton, {168, 100});  // and out
  EXPECT_LT(G().yMin, 0);
  Mouse::Release(&mView, Qt::RightButton, {168, 100});
}

TEST_F(GraphView, HoverShowsTheSampleUnderThePointer) {
  Mouse::Move(&mView, Qt::NoButton, {160, 70});  // frame 40, value 3
  glLabel* label = G().HoverLabel();
  EXPECT_TRUE(label->visible);
  EXPECT_STREQ(label->name, "RFHD");
  EXPECT_STREQ(label->text, "[ 39, 3.00 ]");  // the first sample within reach
  EXPECT_TRUE(mCurve.hovered);
  const std::string path = GuiTesting::SaveSnapshot(&mView, "timeline/graph_view_hover");
  EXPECT_FALSE(path.empty());
  // The translucent halo shows warm over the dark fill as composed on screen, not in
  // colours shifted by a framebuffer left partly transparent.
  const QImage shown = mView.grab().toImage();
  const QColor line = shown.pixelColor(300, 70), halo = shown.pixelColor(300, 72);
  EXPECT_GT(line.red(), line.blue() + 20) << line.name().toStdString();
  EXPECT_GT(halo.red(), halo.blue() + 40) << halo.name().toStdString();
  EXPECT_EQ(shown.pixelColor(380, 20), QColor(55, 55, 55));
  Mouse::Move(&mView, Qt::NoButton, {160, 180});
  EXPECT_FALSE(label->visible);
  EXPECT_FALSE(mCurve.hovered);

  G().gapView = true;  // gap view: nothing hovers, a press selects but keeps the range
  Mouse::Move(&mView, Qt::NoButton, {160, 70});
  EXPECT_FALSE(label->visible);
  QSignalSpy ranges(&mView, &GLWidget::selectedRangeChanged);
  Mouse::Press(&mView, Qt::LeftButton, {160, 70});
  EXPECT_EQ(Ranges(ranges), (std::vector<Pair>{{40, 40}}));
  EXPECT_FALSE(mCurve.selected);
  mView.SetRangeStartFrame(30);
  mView.SetRangeStopFrame(60);
  EXPECT_EQ(G().xMin, 0);  // ignored in gap view
  EXPECT_EQ(G().xMax, 100);
  G().gapView = false;
  mView.SetRangeStartFrame(30);
  mView.SetRangeStopFrame(60);
  EXPECT_EQ(G().xMin, 30);
  EXPECT_EQ(G().xMax, 60);
}

TEST_F(GraphView, EditModePaintsRightOfTheGrabbedSampleAndErasesBack) {
  G().editMode = true;
  QSignalSpy ranges(&mView, &GLWidget::selectedRangeChanged);
  Mouse::Press(&mView, Qt::LeftButton, {160, 70});  // grabs sample 39 (first within reach)
  Mouse::Move(&mView, Qt::LeftButton, {180, 50});   // frame 45 at value 5
  for (int i = 39; i <= 45; ++i) EXPECT_EQ(mCurve.y[i], 5) << i;
  EXPECT_EQ(mCurve.y[46], 3);
  EXPECT_EQ(mCurve.y[38], 3);
  Mouse::Move(&mView, Qt::LeftButton, {168, 50});   // back 3 frames: gaps
  for (int i = 42; i <= 45; ++i) EXPECT_EQ(mCurve.y[i], 0) << i;
  EXPECT_EQ(mCurve.y[41], 5);
  Mouse::Move(&mView, Qt::LeftButton, {120, 20});   // left of the grabbed sample: nothing
  EXPECT_EQ(mCurve.y[30], 3);
  EXPECT_EQ(mCurve.y[39], 5);
  Mouse::Move(&mView, Qt::LeftButton, {600, 20});   // past the samples: only the samples there
  EXPECT_EQ(mCurve.y[100], 8);
  Mouse::Release(&mView, Qt::LeftButton, {600, 20});
  EXPECT_TRUE(ranges.isEmpty());  // edit drags select nothing
  // The curves replaced under a drag are no longer painted.
  glCurve other = mCurve;
  G().curves = {&other};
  Mouse::Move(&mView, Qt::LeftButton, {700, 20});
}

TEST_F(GraphView, SlotsSignalTheCurrentFrameOnlyWhenItChanges) {
  QSignalSpy frames(&mView, &GLWidget::currentFrameChanged);
  mView.SetCurrentFrame(30);
  mView.SetCurrentFrame(30);
  mView.SetCurrentFrame(31);
  EXPECT_EQ(Values(frames), (std::vector<int>{30, 31}));
  EXPECT_EQ(G().currentFrame, 31);
}

TEST_F(GraphView, DrawsTheCurveAndCursorOnScreen) {
  mView.SetCurrentFrame(25);
  mCurve.y[70] = 0;  // a gap
  mView.update();
  QImage image = mView.grabFramebuffer();
  ASSERT_EQ(image.width(), 400);
  const std::string path = GuiTesting::SaveSnapshot(&mView, "timeline/graph_view");
  EXPECT_FALSE(path.empty());
  auto near = [&](int x, int y, auto test) {
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (test(image.pixelColor(x + dx, y + dy))) return true;
    return false;
  };
  auto orange = [](QColor c) { return c.red() > 180 && c.green() > 80 && c.green() < 180 && c.blue() < 80; };
  auto white = [](QColor c) { return c.red() > 220 && c.green() > 220 && c.blue() > 220; };
  EXPECT_TRUE(near(200, 70, orange));    // value 3 at frame 50
  EXPECT_FALSE(near(280, 70, orange));   // no segment touches the gap at frame 70
  EXPECT_TRUE(near(100, 20, white));     // the cursor at frame 25
  EXPECT_TRUE(near(100, 180, white));
  EXPECT_EQ(image.pixelColor(380, 20), QColor(55, 55, 55));  // the panel's fill
}
