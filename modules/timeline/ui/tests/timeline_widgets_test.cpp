// The timeline bar and the range slider under real mouse sequences and slot calls, and
// as drawn on screen.
#include "modules/timeline/ui/range_widget.h"
#include "modules/timeline/ui/timeline_widget.h"

#include "app/testing/gui_test_support.h"
#include "modules/timeline/ui/tests/mouse.h"

#include <QtCore/QMetaObject>
#include <QtGui/QImage>
#include <QtGui/QPalette>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Values(const QSignalSpy& spy) {
  std::vector<int> out;
  for (const auto& args : spy) out.push_back(args.at(0).toInt());
  return out;
}

// 400 pixels over frames 100..300 of a 1000-frame take: 2 pixels a frame.
class TimelineBarWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application's dark base colour, under the white numbers.
    QPalette palette = mBar.palette();
    palette.setColor(QPalette::Base, QColor(40, 40, 40));
    mBar.setPalette(palette);
    mBar.resize(400, 16);
    mBar.show();
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return mBar.isVisible() && mBar.State().width == 400; }));
    mBar.SetTotalFrames(1000);
    mBar.SetRangeStopFrame(300);
    mBar.SetRangeStartFrame(100);
  }
  TimelineWidget mBar;
};

// 600 pixels over a 1200-frame take (2 frames a pixel), showing frames 300..600.
class RangeSliderWidget : public ::testing::Test {
 protected:
  void SetUp() override {
    mSlider.resize(600, 16);
    mSlider.show();
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return mSlider.isVisible() && mSlider.State().width == 600; }));
    mSlider.SetTotalFrames(1200);
    mSlider.SetRangeStopFrame(600);
    mSlider.SetRangeStartFrame(300);
  }
  RangeWidget mSlider;
};

}  // namespace

TEST_F(TimelineBarWidget, LeftButtonPicksAndDragsTheCurrentFrame) {
  QSignalSpy frames(&mBar, &TimelineWidget::currentFrameChanged);
  Mouse::Press(&mBar, Qt::LeftButton, {100, 8});
  Mouse::Move(&mBar, Qt::LeftButton, {101, 8});  // the same frame: no signal
  Mouse::Move(&mBar, Qt::LeftButton, {140, 8});
  Mouse::Move(&mBar, Qt::LeftButton, {-50, 8});  // clamped to the take's start
  Mouse::Release(&mBar, Qt::LeftButton, {500, 8});  // clamped to the range stop
  EXPECT_EQ(Values(frames), (std::vector<int>{150, 170, 75, 300}));
  EXPECT_EQ(mBar.focusWidget(), &mBar);  // a press takes the keyboard focus
  Mouse::Wheel(&mBar, {10, 8}, 120);
  Mouse::Wheel(&mBar, {10, 8}, -120);
  Mouse::Wheel(&mBar, {10, 8}, -120);
  EXPECT_EQ(Values(frames), (std::vector<int>{150, 170, 75, 300, 299, 300, 301}));
}

TEST_F(TimelineBarWidget, MiddleClickShowsTheWholeTakeAndBandSetsTheRange) {
  QSignalSpy starts(&mBar, &TimelineWidget::startFrameChanged), stops(&mBar, &TimelineWidget::stopFrameChanged);
  Mouse::Press(&mBar, Qt::MiddleButton, {200, 8});
  Mouse::Release(&mBar, Qt::MiddleButton, {204, 8});  // 2 frames: a click
  EXPECT_EQ(Values(starts), (std::vector<int>{0}));
  EXPECT_EQ(Values(stops), (std::vector<int>{1000}));
  Mouse::Press(&mBar, Qt::MiddleButton, {100, 8});    // frame 250 of 0..1000
  Mouse::Move(&mBar, Qt::MiddleButton, {200, 8});     // frame 500
  const std::string path = GuiTesting::SaveSnapshot(&mBar, "timeline/timeline_bar_band");
  EXPECT_FALSE(path.empty());
  Mouse::Release(&mBar, Qt::MiddleButton, {200, 8});
  EXPECT_EQ(Values(starts), (std::vector<int>{0, 250}));
  EXPECT_EQ(Values(stops), (std::vector<int>{1000, 500}));
}

TEST_F(TimelineBarWidget, SlotsClampAndSignal) {
  QSignalSpy starts(&mBar, &TimelineWidget::startFrameChanged), stops(&mBar, &TimelineWidget::stopFrameChanged);
  QSignalSpy frames(&mBar, &TimelineWidget::currentFrameChanged);
  mBar.SetRangeStopFrame(300);  // unchanged, still signalled
  mBar.SetRangeStartFrame(100);  // unchanged: silent
  mBar.SetRangeStartFrame(400);  // held before the stop
  mBar.SetCurrentFrame(5000);
  EXPECT_EQ(Values(stops), (std::vector<int>{300}));
  EXPECT_EQ(Values(starts), (std::vector<int>{299}));
  EXPECT_EQ(Values(frames), (std::vector<int>{1000}));
  // Invoking a signal by name emits it.
  QMetaObject::invokeMethod(&mBar, "startFrameChanged", Q_ARG(int, 7));
  EXPECT_EQ(Values(starts).back(), 7);
}

TEST_F(TimelineBarWidget, DrawsTicksGapsMarksAndTheCurrentFrame) {
  const std::vector<TimelineGap> gaps = {{150, 170, 0}};
  const std::vector<TimelineMark> marks = {{262}};
  mBar.SetGapList(&gaps);
  mBar.SetMarkList(&marks);
  mBar.SetCurrentFrame(200);
  mBar.update();
  const std::string path = GuiTesting::SaveSnapshot(&mBar, "timeline/timeline_bar");
  ASSERT_FALSE(path.empty());
  const QImage image = mBar.grab().toImage();
  // The gap from frame 150 to 169: red from x(149) = 98 to x(170) - 1 = 139.
  const QColor gap = image.pixelColor(135, 12);
  EXPECT_GT(gap.red(), 180);
  EXPECT_LT(gap.green(), 90);
  EXPECT_EQ(image.pixelColor(150, 12), QColor(40, 40, 40));
  // The current frame: a white line at x(200) = 200.
  EXPECT_EQ(image.pixelColor(200, 8), QColor(Qt::white));
  // The spike mark at frame 262: blue at x 324 near the bottom.
  const QColor mark = image.pixelColor(324, 12);
  EXPECT_GT(mark.blue(), mark.red() + 40);
  EXPECT_EQ(image.pixelColor(330, 12), QColor(40, 40, 40));
  // Tick lines every 30 frames (200 frames over 400 pixels): frame 120 at x 40.
  EXPECT_EQ(image.pixelColor(40, 14), QColor(53, 53, 53));
  // Black top line.
  EXPECT_EQ(image.pixelColor(50, 0), QColor(Qt::black));
}

TEST_F(RangeSliderWidget, HandlesMoveOneEndAndKeepFivePercent) {
  QSignalSpy starts(&mSlider, &RangeWidget::startFrameChanged), stops(&mSlider, &RangeWidget::stopFrameChanged);
  Mouse::Press(&mSlider, Qt::LeftButton, {155, 8});  // left handle: slider 150..300
  Mouse::Move(&mSlider, Qt::LeftButton, {100, 8});
  Mouse::Move(&mSlider, Qt::LeftButton, {290, 8});   // held 60 frames before the stop
  Mouse::Release(&mSlider, Qt::LeftButton, {290, 8});
  EXPECT_EQ(Values(starts), (std::vector<int>{200, 540}));
  Mouse::Press(&mSlider, Qt::LeftButton, {295, 8});  // right handle: slider now 270..300
  Mouse::Move(&mSlider, Qt::LeftButton, {700, 8});   // clamped to the take's end
  Mouse::Release(&mSlider, Qt::LeftButton, {700, 8});
  EXPECT_EQ(Values(stops), (std::vector<int>{1200}));
  EXPECT_EQ(mSlider.focusWidget(), &mSlider);
}

TEST_F(RangeSliderWidget, BodyDragPastTheEndPinsTheStopAndKeepsTheSpan) {
  QSignalSpy starts(&mSlider, &RangeWidget::startFrameChanged), stops(&mSlider, &RangeWidget::stopFrameChanged);
  Mouse::Press(&mSlider, Qt::LeftButton, {225, 8});  // the middle of the body
  Mouse::Move(&mSlider, Qt::LeftButton, {250, 8});   // 50 frames right
  EXPECT_EQ(Values(starts), (std::vector<int>{350}));
  EXPECT_EQ(Values(stops), (std::vector<int>{650}));
  Mouse::Move(&mSlider, Qt::LeftButton, {590, 8});   // far past the end in one move
  Mouse::Release(&mSlider, Qt::LeftButton, {590, 8});
  EXPECT_EQ(mSlider.State().rangeStop, 1200);
  EXPECT_EQ(mSlider.State().rangeStart, 900);
  const std::string path = GuiTesting::SaveSnapshot(&mSlider, "timeline/range_slider_end");
  EXPECT_FALSE(path.empty());
  const QImage image = mSlider.grab().toImage();
  EXPECT_EQ(image.pixelColor(100, 8), QColor(26, 26, 26));  // the background
  const QColor body = image.pixelColor(500, 8);              // the slider body's grey
  EXPECT_GT(body.red(), 70);
  EXPECT_LT(body.red(), 130);
  EXPECT_EQ(body.red(), body.blue());
}

TEST_F(RangeSliderWidget, WheelMovesTheRangeByFiveAndStopsAtTheEnds) {
  QSignalSpy starts(&mSlider, &RangeWidget::startFrameChanged), stops(&mSlider, &RangeWidget::stopFrameChanged);
  Mouse::Wheel(&mSlider, {10, 8}, 120);
  EXPECT_EQ(Values(starts), (std::vector<int>{305}));
  EXPECT_EQ(Values(stops), (std::vector<int>{605}));
  mSlider.SetRangeStopFrame(1198);
  mSlider.SetRangeStartFrame(900);
  starts.clear();
  stops.clear();
  Mouse::Wheel(&mSlider, {10, 8}, 120);
  Mouse::Wheel(&mSlider, {10, 8}, 120);
  EXPECT_EQ(Values(starts), (std::vector<int>{902}));
  EXPECT_EQ(Values(stops), (std::vector<int>{1200}));
  EXPECT_EQ(mSlider.State().rangeStop - mSlider.State().rangeStart, 298);
}
