// The 2D view over simulated Ethernet cameras: every frame kind as it lands, at two
// zooms, while frames keep arriving on the cameras' threads; a camera that goes silent
// keeps its last frame, and one taken off the list gives its frame back.
#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "render/tests/render_test_support.h"
#include "render/layout/camera_tile_layout.h"
#include "render/views/camera_views.h"
#include "render/views/live_camera_source.h"
#include "tools/ethernet_sim/ethernet_pipeline.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

using EthernetSim::cEthernetPipeline;
using Visorium::Frame;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;  // snapshots are left out: encoding them is slow there
#else
constexpr bool kThreadSanitizer = false;
#endif

constexpr double kLimit = 60.0;  // s

class LiveCameraViewsTest : public RenderTest {
 protected:
  static constexpr int kW = 800, kH = 600;
  void SetUp() override { MakeContext(kW, kH); }

  // Draws; reads the pixels back when the test looks at them.
  void Draw(float zoom, bool look = false) {
    mViews.DrawCameraViews(mSource, mLayout, kW, kH, 0, 0, zoom, -1, -1, false, nullptr, {});
    glFinish();
    if (look) ReadBack();
  }
  // A pixel within one of (x, y) for which the test holds.
  bool Near1(int x, int y, const std::function<bool(const cOffscreenContext::Rgba&)>& test) const {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (x + dx >= 0 && y + dy >= 0 && x + dx < kW && y + dy < kH && test(Probe(x + dx, y + dy))) return true;
    return false;
  }
  // Refreshes (drawing meanwhile) until every camera shows a frame of the type. The limit
  // only guards a busy machine: the wait ends as soon as the frames came.
  bool WaitForType(int type, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      mSource.Refresh();
      bool all = true;
      for (int i = 0; i < mSource.CameraCount(); ++i) {
        Frame* f = mSource.CameraByIndex(i)->CurrentFrame();
        all = all && f && f->FrameType() == type && (f->IsImageType() || f->ObjectCount() > 0);
      }
      if (all) return true;
      Draw(0.3f);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  cLiveCameraViewSource mSource;
  CameraTileLayout mLayout;
  cCameraViews mViews;
};

TEST_F(LiveCameraViewsTest, SimulatedCamerasDrawEveryFrameKindAtTwoZooms) {
  std::string why;
  // Markers of 60 mm: large enough at these distances that the view must draw them as
  // discs (it draws objects of 10 px or less as points).
  auto pipeline = cEthernetPipeline::Create({.cameras = 2, .synchronise = false, .markerDiameter = 60.0}, &why);
  if (!pipeline) GTEST_SKIP() << "no private network namespace: " << why;
  // Held frames go back before the cameras do, however the test ends.
  struct Release {
    cLiveCameraViewSource& source;
    ~Release() { source.SetCameras({}); }
  } release{mSource};
  ASSERT_TRUE(pipeline->WaitForCameras(20.0));
  mSource.SetCameras({pipeline->Camera(0), pipeline->Camera(1)});
  mSource.MutableSettings().cameraViewBackgroundColor = 0x00503020;

  struct Kind {
    const char* name;
    int videoType, frameType;
  };
  const Kind kinds[] = {
      {"objects", Visorium::kVideoTypeObject, Frame::kTypeObject},
      {"segments", Visorium::kVideoTypeSegment, Frame::kTypeSegment},
      {"grayscale", Visorium::kVideoTypeGrayscale, Frame::kTypeGrayscale},
      {"mjpeg", Visorium::kVideoTypeMJPEG, Frame::kTypeMJPEG},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    pipeline->Configure(k.videoType, 100);
    ASSERT_TRUE(WaitForType(k.frameType, kLimit));
    for (float zoom : {0.3f, 0.45f}) {
      Draw(zoom, true);
      if (!kThreadSanitizer) Save(std::string("live_") + k.name + "_" + std::to_string(static_cast<int>(zoom * 100)));
      for (int tile = 0; tile < 2; ++tile) {
        SCOPED_TRACE(tile);
        // The frame's largest object: a grey disc there at low zoom (and always for
        // object frames), the bright picture of the marker otherwise.
        Frame* frame = mSource.CameraByIndex(tile)->CurrentFrame();
        int largest = -1;
        for (int i = 0; i < frame->ObjectCount(); ++i) {
          if (largest < 0 || frame->Object(i)->Area() > frame->Object(largest)->Area()) largest = i;
        }
        if (largest < 0) {
          EXPECT_TRUE(frame->IsImageType());
          continue;
        }
        const auto r = mLayout.ScreenRect(tile);
        const int x = static_cast<int>(r.left + zoom * (frame->Object(largest)->X() + 0.5f));
        const int y = static_cast<int>(r.top + zoom * (frame->Object(largest)->Y() + 0.5f));
        const bool discs = zoom < 0.4f || k.frameType == Frame::kTypeObject;
        if (discs) {
          ASSERT_GT(frame->Object(largest)->Area(), 10) << "a marker the view draws as a disc";
          EXPECT_TRUE(Near1(x, y, [](const cOffscreenContext::Rgba& p) { return Near(p, 220, 220, 220, 3); }))
              << "a grey disc";
        } else if (!discs) {
          EXPECT_TRUE(Near1(x, y, [](const cOffscreenContext::Rgba& p) { return p.r > 100 && p.r == p.b; }))
              << "the marker's picture";
        }
      }
    }
  }

  // Camera 1 goes silent: it is disconnected while the view keeps drawing, and keeps
  // showing its last frame; taken off the list it gives the frame back.
  pipeline->Configure(Visorium::kVideoTypeObject, 100);
  ASSERT_TRUE(WaitForType(Frame::kTypeObject, kLimit));
  Visorium::Camera* gone = pipeline->Camera(1);
  pipeline->Rig().Streamer(1).Stop();
  pipeline->Rig().Device(1).SetSilent(true);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!gone->IsDisconnected() && std::chrono::steady_clock::now() < end) {
    mSource.Refresh();
    Draw(0.3f);
  }
  EXPECT_TRUE(gone->IsDisconnected());
  for (int i = 0; i < 5; ++i) {
    mSource.Refresh();
    Draw(0.3f, i == 4);
  }
  ASSERT_NE(mSource.CameraByIndex(1)->CurrentFrame(), nullptr);
  EXPECT_EQ(mSource.CameraByIndex(1)->CurrentFrame()->FrameType(), Frame::kTypeObject) << "the held frame";
  const int freeBefore = gone->FreeFrameCount();
  mSource.SetCameras({pipeline->Camera(0)});
  EXPECT_EQ(gone->FreeFrameCount(), freeBefore + 1) << "the held frame went back to its pool";
  mSource.Refresh();
  Draw(0.3f, true);
  if (!kThreadSanitizer) Save("live_after_disconnect");
  mSource.SetCameras({});
  pipeline->StopCameras();
  pipeline->Shutdown();
}

}  // namespace
