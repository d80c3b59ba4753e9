// The ball tracker's overlay on a camera view, drawn offscreen over the camera's image
// and probed where the finder's search put its marks.
#include "modules/ball/tracker/ball_tracker_module.h"
#include "modules/ball/tracker/tests/tracker_rig.h"
#include "render/fonts/builtin_fonts.h"
#include "render/fonts/gl_font.h"
#include "render/tests/render_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace TrackerTesting;

const GLFont* gFont = nullptr;
const GLFont* TestFont() { return gFont; }

class BallTrackerOverlay : public RenderTest {
 protected:
  static constexpr int kView = 640, kViewH = 480;
  void SetUp() override {
    MakeContext(kView, kViewH);
    const cFontAsset& a = TextFontAsset();
    mFont = std::make_unique<GLFont>(GLFont::LoadFromMemory(a.descriptor, a.descriptorLength, a.imageWidth,
                                                            a.imageHeight, a.coverage));
    gFont = mFont.get();
    cModuleBallTracker::SetOverlayFontSource(TestFont);
  }
  void TearDown() override {
    cModuleBallTracker::SetOverlayFontSource(nullptr);
    gFont = nullptr;
    mFont.reset();
  }

  // The camera view's set-up: image pixels of the rectangle (left, top) .. + (w, h),
  // y downward, with the camera image under it.
  void ImageView(const uint8_t* pixels, double left, double top, double w, double h) {
    glViewport(0, 0, kView, kViewH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left, left + w, top + h, top, 100, -100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    Clear(0, 0, 0);
    glRasterPos2d(left + 0.001, top + 0.001);
    glPixelZoom(static_cast<float>(kView / w), -static_cast<float>(kViewH / h));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, TrackerTesting::kWidth);  // not the fixture's kWidth
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, static_cast<int>(left));
    glPixelStorei(GL_UNPACK_SKIP_ROWS, static_cast<int>(top));
    glDrawPixels(static_cast<int>(w), static_cast<int>(h), GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelZoom(1, 1);
  }

  std::unique_ptr<GLFont> mFont;
};

// A found ball (yellow circle and cross), a blob too large to be a ball (red cross with
// its word) and the search centre, 4x zoomed around the ball; nothing once the run is
// complete or the camera's finder is disabled.
TEST_F(BallTrackerOverlay, DrawsTheFindersLatestSearch) {
  Rig rig;
  const Vec ball{0.0, 0.0, 0.0214};
  rig.AddCamera(701, LookingAt({0, -2.5, 1.5}, ball));
  cModuleBallTracker tracker;
  tracker.mRawTracking = true;
  tracker.mWarmUpFrames = 0;
  tracker.mAnnotateImages = false;
  tracker.SetSearchPoint(0.0f, 0.0f, 0.0f);
  tracker.StartTracking(10);
  // A bright blob beside the ball inside the search window: too large for a ball.
  std::vector<Visorium::Frame*> frames = rig.Shoot(ball, {{40.0, 0.0, 13.0, 220}});
  double u = 0, v = 0;
  Project(rig.CalibrationOf(0), ball, u, v);
  // The finder marks the image it searched; the view shows the camera's picture.
  const std::vector<uint8_t> picture(frames[0]->ImageBuffer(), frames[0]->ImageBuffer() + frames[0]->ImageSize());
  Process(tracker, frames);
  BallFinder* finder = tracker.FinderForCamera(701, false);
  ASSERT_EQ(finder->mResultCount, 1);
  ASSERT_GE(finder->mRejectionCount, 1);

  const double left = std::floor(u) - 40, top = std::floor(v) - 45, w = 160, h = 120;
  auto toView = [&](double x, double y) {
    return std::pair<int, int>{static_cast<int>((x - left) * kView / w), static_cast<int>((y - top) * kViewH / h)};
  };
  ImageView(picture.data(), left, top, w, h);
  tracker.DrawCameraView(&rig.Camera(0), frames[0]);
  ReadBack();
  Save("ball_tracker_overlay");

  const CircleResult& circle = finder->mResults[0];
  // The yellow circle's right edge on the row of its centre (radius about 4 pixels), and
  // the cross reaching 2r + 2 to the left.
  auto [rx, ry] = toView(circle.x + 0.5 + circle.radius, circle.y + 0.5);
  bool yellow = false;
  for (int dx = -2; dx <= 2 && !yellow; ++dx)
    for (int dy = -2; dy <= 2 && !yellow; ++dy) yellow = Near(Probe(rx + dx, ry + dy), 255, 255, 0, 40);
  EXPECT_TRUE(yellow) << "circle edge at " << rx << ", " << ry;
  auto [cx, cy] = toView(circle.x + 0.5 - (2 * circle.radius + 1.5), circle.y + 0.5);
  EXPECT_TRUE(Near(Probe(cx, cy), 255, 255, 0, 40)) << Describe(Probe(cx, cy));

  const RejectedCandidate& rejected = finder->mRejections[0];
  EXPECT_EQ(rejected.code, BallFinder::kRejectAreaAboveMax);
  auto [kx, ky] = toView(rejected.x + 2, rejected.y + 2);
  EXPECT_TRUE(Near(Probe(kx, ky), 255, 0, 0, 60)) << "red cross " << Describe(Probe(kx, ky));

  // Complete runs and disabled finders draw nothing.
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    tracker.mRunComplete = variant == 0;
    finder->mEnabled = variant == 0 ? 1 : 0;
    Clear(0, 0, 0);
    tracker.DrawCameraView(&rig.Camera(0), frames[0]);
    ReadBack();
    EXPECT_PIXEL(rx, ry, 0, 0, 0);
    EXPECT_PIXEL(kx, ky, 0, 0, 0);
  }
}

}  // namespace
