// The selection tool's rules without a window: click and box with Ctrl and Shift over the
// engine core's own selection, the click slop, a release in another view, and the render
// sets answering with nothing to pick.
#include "app/views/stage/dx_engine.h"
#include "app/views/stage/dx_view.h"
#include "app/views/stage/sets/render_sets.h"
#include "core/app_core.h"
#include "core/tests/core_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kW = 640, kH = 480;

class SelectTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three markers in a row across the view's centre, 0.4 m apart, 2 m ahead.
    for (int i = 0; i < 3; ++i) markers.push_back({-0.4f + 0.4f * static_cast<float>(i), 0, 0, 0.03f, 11 + i, 0});
    core->SetFrameMarkers(markers.data(), static_cast<int>(markers.size()));
    engine.AddRenderable(new CRMarkerSet, true);
    engine.AddRenderable(new CRCameraSet, true);
    engine.AddRenderable(&tool, true);
    for (CDXView* v : {&view, &other}) {
      v->Create(engine, kW, kH);   // no device here: the camera and the engine, no targets
      v->camera.eye = Vec3(0, 0, -2);
      v->camera.target = Vec3(0, 0, 0);
      v->camera.RebuildMatrices();
    }
  }
  void TearDown() override {
    CDXView::SetMouseTool(nullptr);
    engine.Cleanup();
  }

  QPoint Pixel(int i) {
    float x = 0, y = 0;
    view.camera.Project(x, y, Vec3(markers[i].x, markers[i].y, markers[i].z));
    return {static_cast<int>(x), static_cast<int>(y)};
  }
  void Click(int x, int y, uint32_t flags = 0) {
    tool.MouseDown(view, flags, x, y);
    tool.MouseUp(view, flags, x, y);
  }
  void Box(QPoint a, QPoint b, uint32_t flags = 0) {
    tool.MouseDown(view, flags, a.x(), a.y());
    tool.MouseMove(view, flags, b.x(), b.y());
    tool.MouseUp(view, flags, b.x(), b.y());
  }
  std::vector<int> Selected() {
    std::vector<int> labels;
    for (int i = 0; i < core->SelectedMarkerCount(); ++i) labels.push_back(core->SelectedMarker(i)->label);
    std::sort(labels.begin(), labels.end());
    return labels;
  }

  CoreTesting::OfflineEngine core;
  std::vector<Marker> markers;
  CDXEngine engine;
  CRSelectTool tool;
  CDXView view, other;
};

TEST_F(SelectTool, ClickAndBoxFollowCtrlAndShift) {
  const QPoint a = Pixel(0), b = Pixel(1), c = Pixel(2);
  ASSERT_LT(a.x(), b.x());
  Click(b.x(), b.y());
  EXPECT_EQ(Selected(), std::vector<int>{12});
  Click(a.x(), a.y());
  EXPECT_EQ(Selected(), std::vector<int>{11}) << "a plain click replaces";
  Click(c.x(), c.y(), kKeyShift);
  EXPECT_EQ(Selected(), (std::vector<int>{11, 13})) << "shift adds";
  Click(c.x(), c.y(), kKeyShift);
  EXPECT_EQ(Selected(), (std::vector<int>{11, 13})) << "shift never removes";
  Click(a.x(), a.y(), kKeyControl);
  EXPECT_EQ(Selected(), std::vector<int>{13}) << "ctrl on a selected marker removes it";
  Click(a.x(), a.y(), kKeyControl);
  EXPECT_EQ(Selected(), (std::vector<int>{11, 13})) << "ctrl on an unselected marker adds it";

  // A box round the first two replaces; ctrl-box round all three toggles each.
  Box(a - QPoint(20, 20), b + QPoint(20, 20));
  EXPECT_EQ(Selected(), (std::vector<int>{11, 12}));
  Box(a - QPoint(20, 20), c + QPoint(20, 20), kKeyControl);
  EXPECT_EQ(Selected(), std::vector<int>{13});
  Box(a - QPoint(20, 20), b + QPoint(20, 20), kKeyShift);
  EXPECT_EQ(Selected(), (std::vector<int>{11, 12, 13}));

  // Empty space: a plain click empties, a modified one keeps.
  Click(5, 5, kKeyShift);
  EXPECT_EQ(Selected().size(), 3u);
  Click(5, 5);
  EXPECT_TRUE(Selected().empty());
}

TEST_F(SelectTool, SlopReleaseElsewhereAndTheRubberBand) {
  const QPoint b = Pixel(1);
  // 5 pixels or less in either direction is a click at the release point (on marker 2),
  // even though the box would hold it.
  tool.MouseDown(view, 0, b.x() - 30, b.y() - 5);
  tool.MouseUp(view, 0, b.x(), b.y());
  EXPECT_EQ(Selected(), std::vector<int>{12});
  tool.MouseDown(view, 0, b.x() - 30, b.y() - 3);
  tool.MouseUp(view, 0, b.x() + 30, b.y() + 2);
  EXPECT_TRUE(Selected().empty()) << "a flat drag clicks at its end, on nothing";

  // Pressed in one view, released in another: only the capture ends.
  core->SelectMarker(0);
  tool.MouseDown(view, 0, 5, 5);
  EXPECT_FALSE(tool.HasRubberBand());
  tool.MouseMove(other, 0, 50, 50);
  EXPECT_FALSE(tool.HasRubberBand()) << "moves of another view are not the drag's";
  tool.MouseMove(view, 0, 60, 60);
  EXPECT_TRUE(tool.HasRubberBand());
  tool.MouseUp(other, 0, 5, 5);
  EXPECT_EQ(Selected(), std::vector<int>{11});
  EXPECT_EQ(tool.captureView, nullptr);
  EXPECT_FALSE(tool.HasRubberBand());
}

// A view closed in the middle of a drag (a viewport pane closed while the button is down):
// the next release, in any view, must not reach the closed one, and selects nothing.
TEST_F(SelectTool, AViewDestroyedWhileCapturingIsForgotten) {
  CDXView::SetMouseTool(&tool);
  const QPoint b = Pixel(1);
  auto doomed = std::make_unique<CDXView>();
  doomed->Create(engine, kW, kH);
  tool.MouseDown(*doomed, 0, b.x() - 40, b.y() - 40);
  tool.MouseMove(*doomed, 0, b.x() + 40, b.y() + 40);
  ASSERT_EQ(tool.captureView, doomed.get());
  doomed.reset();
  EXPECT_EQ(tool.captureView, nullptr);
  EXPECT_FALSE(tool.HasRubberBand());
  tool.MouseMove(other, 0, 10, 10);
  EXPECT_EQ(tool.MouseUp(other, 0, b.x(), b.y()), 0);   // under AddressSanitizer: no use of the freed view
  EXPECT_TRUE(Selected().empty());
  // A view that never captured leaves a running drag alone.
  tool.MouseDown(view, 0, b.x(), b.y());
  { CDXView bystander; bystander.Create(engine, kW, kH); }
  EXPECT_EQ(tool.captureView, &view);
  tool.MouseUp(view, 0, b.x(), b.y());
  EXPECT_EQ(Selected(), std::vector<int>{12});
}

TEST_F(SelectTool, NothingToPickSelectsNothingAndNeverFails) {
  core->SetFrameMarkers(nullptr, 0);
  Click(kW / 2, kH / 2);
  Box(QPoint(0, 0), QPoint(kW - 1, kH - 1), kKeyControl);
  EXPECT_TRUE(Selected().empty());
  // The sets answer "none" with no engine core at all.
  CRMarkerSet markers;
  CRCameraSet cameras;
  int index = 7;
  const float planes[4][4] = {};
  EXPECT_FALSE(cameras.PickRay(Vec3(0, 0, -2), Vec3(0, 0, 1), index));
  EXPECT_EQ(index, -1);
  EXPECT_FALSE(cameras.PickFrustum(planes, 0, index));
  EXPECT_FALSE(markers.PickRay(Vec3(0, 0, -2), Vec3(0, 0, 1), index));
}

}  // namespace
