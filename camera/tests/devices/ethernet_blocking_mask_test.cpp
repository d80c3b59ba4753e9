// A simulated Ethernet camera on a private wire receives its blocking mask: the
// objects under it disappear from its frames, object and MJPEG frames alike, and come
// back once the mask is cleared. MJPEG frames arrive decoded.
#include "camera/core/camera.h"
#include "camera/core/camera_module.h"
#include "camera/decompress/mjpeg_decompressor.h"
#include "camera/devices/camera_rev11.h"
#include "tools/ethernet_sim/ethernet_pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace Visorium;
using EthernetSim::cEthernetPipeline;

struct Point { float x, y; };

// Notes the objects of every decoded frame and, for image frames, the brightest pixel
// around one spot.
class FrameTap : public cCameraModule {
 public:
  void ProcessFrame(Camera*, Frame* frame) override {
    std::lock_guard<std::mutex> guard(mMutex);
    ++mFrames;
    mLast.clear();
    for (int i = 0; i < frame->ObjectCount(); ++i) mLast.push_back({frame->Object(i)->X(), frame->Object(i)->Y()});
    mAll.insert(mAll.end(), mLast.begin(), mLast.end());
    if (frame->FrameType() == kVideoTypeMJPEG && !frame->IsInvalid() && mSpot.x >= 0) {
      ++mImages;
      const uint8_t* image = frame->ImageData();
      int brightest = 0;
      for (int y = static_cast<int>(mSpot.y) - 2; y <= static_cast<int>(mSpot.y) + 2; ++y) {
        for (int x = static_cast<int>(mSpot.x) - 2; x <= static_cast<int>(mSpot.x) + 2; ++x) {
          brightest = std::max<int>(brightest, image[y * 832 + x]);
        }
      }
      mBrightest = std::max(mBrightest, brightest);
    }
  }
  void Reset(Point spot = {-1, -1}) {
    std::lock_guard<std::mutex> guard(mMutex);
    mFrames = mImages = mBrightest = 0;
    mAll.clear();
    mSpot = spot;
  }
  int Frames() { std::lock_guard<std::mutex> g(mMutex); return mFrames; }
  int Images() { std::lock_guard<std::mutex> g(mMutex); return mImages; }
  int Brightest() { std::lock_guard<std::mutex> g(mMutex); return mBrightest; }
  std::vector<Point> Last() { std::lock_guard<std::mutex> g(mMutex); return mLast; }
  std::vector<Point> All() { std::lock_guard<std::mutex> g(mMutex); return mAll; }

 private:
  std::mutex mMutex;
  int mFrames = 0;
  int mImages = 0;
  int mBrightest = 0;
  Point mSpot{-1, -1};
  std::vector<Point> mLast;
  std::vector<Point> mAll;
};

// Drains groups (so the pool never runs dry) until the condition holds or time is up.
template <class Condition>
bool RunUntil(cEthernetPipeline& pipeline, double seconds, Condition condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    pipeline.TakeGroups();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

int CountNear(const std::vector<Point>& points, Point p, float reach) {
  int n = 0;
  for (const Point& q : points) n += std::fabs(q.x - p.x) <= reach && std::fabs(q.y - p.y) <= reach;
  return n;
}

TEST(EthernetBlockingMask, ObjectsUnderTheUploadedMaskDisappear) {
  std::string why;
  auto pipeline = cEthernetPipeline::Create({.cameras = 1}, &why);
  if (!pipeline) GTEST_SKIP() << "no private network namespace: " << why;
  ASSERT_TRUE(pipeline->WaitForCameras(20.0));
  Camera* camera = pipeline->Camera(0);
  auto& device = pipeline->Rig().Streamer(0).Mask();
  FrameTap tap;
  camera->AttachModule(&tap);
  pipeline->Configure(kVideoTypeObject, 120);

  // A marker of the static scene: in the same place in frames half a second apart.
  ASSERT_TRUE(RunUntil(*pipeline, 20.0, [&] { return !tap.Last().empty(); }));
  const std::vector<Point> before = tap.Last();
  RunUntil(*pipeline, 0.5, [] { return false; });
  Point spot{-1, -1};
  for (const Point& p : before) {
    if (CountNear(tap.Last(), p, 0.25f) > 0) spot = p;
  }
  ASSERT_GE(spot.x, 0.0f) << "no static marker in view";
  const int reach = 12;

  camera->AddBlockingRectangle(static_cast<int>(spot.x) - reach, static_cast<int>(spot.y) - reach,
                               static_cast<int>(spot.x) + reach, static_cast<int>(spot.y) + reach);
  camera->SendBlockingMask();
  ASSERT_TRUE(RunUntil(*pipeline, 10.0, [&] { return device.Uploads() >= 1; }));
  EXPECT_EQ(device.BlockedPixels(), (2 * reach + 1) * (2 * reach + 1));
  RunUntil(*pipeline, 0.1, [] { return false; });  // frames already on the wire pass
  tap.Reset();
  RunUntil(*pipeline, 0.5, [&] { return tap.Frames() >= 30; });
  EXPECT_GE(tap.Frames(), 10);
  EXPECT_EQ(CountNear(tap.All(), spot, static_cast<float>(reach)), 0);
  EXPECT_GT(tap.All().size(), 0u);  // the rest of the scene still shows

  // In MJPEG the masked marker is dark in every decoded image.
  auto* decoder = static_cast<cModuleMJPEGDecompressor*>(static_cast<CameraRev11*>(camera)->Decompressor());
  pipeline->Configure(kVideoTypeMJPEG, 120);
  RunUntil(*pipeline, 0.3, [] { return false; });
  tap.Reset(spot);
  const int decodedBefore = decoder->DecodedCount();
  ASSERT_TRUE(RunUntil(*pipeline, 20.0, [&] { return tap.Images() >= 5; }));
  EXPECT_LT(tap.Brightest(), 40);
  EXPECT_GE(decoder->DecodedCount() - decodedBefore, 5);
  EXPECT_EQ(decoder->FailedCount(), 0);

  // Cleared, the marker is back.
  camera->ClearBlockingMask();
  ASSERT_TRUE(RunUntil(*pipeline, 10.0, [&] { return device.BlockedPixels() == 0; }));
  pipeline->Configure(kVideoTypeObject, 120);
  RunUntil(*pipeline, 0.3, [] { return false; });
  tap.Reset();
  EXPECT_TRUE(RunUntil(*pipeline, 10.0, [&] { return CountNear(tap.All(), spot, 1.0f) > 0; }));

  camera->DetachModule(&tap);
  pipeline->StopCameras();
  pipeline->Shutdown();
}

}  // namespace
