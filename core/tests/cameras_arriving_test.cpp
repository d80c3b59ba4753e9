// Many simulated Ethernet cameras arriving at once at an engine in library mode: they
// are checked in once, told of once, numbered once, and frames flow from them without
// their input threads clearing whole images they only paint a little of.
#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "camera/manager/camera_list.h"
#include "camera/manager/camera_manager.h"
#include "core/app_core.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/application_module.h"
#include "core/tests/core_test_support.h"
#include "core/tests/engine_on_simulated_ring.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace CoreTesting;

constexpr int kCameras = 32;  // half the most a camera list holds: the test stays short
constexpr int kFirstSerial = 601;

class FrameCounter : public cApplicationModule {
 public:
  void FrameUpdate(double, int, Marker*) override { ++frames; }
  int frames = 0;
};

// The pages of the camera frames' images the system has backed, over all pages of those
// images, as the modules are handed the frames (a frame handed over is the input
// thread's no longer).
class ImagePages : public cApplicationModule {
 public:
  void ProcessFrameGroup(double, int, int frameCount, Visorium::Frame** frames) override {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (int f = 0; f < frameCount; ++f) {
      Visorium::Frame* frame = frames[f];
      if (!frame || !frame->ImageBuffer() || frame->ImageSize() < 64 * 1024) continue;
      const uintptr_t begin = reinterpret_cast<uintptr_t>(frame->ImageBuffer()) / page * page;
      const uintptr_t end = reinterpret_cast<uintptr_t>(frame->ImageBuffer()) + frame->ImageSize();
      std::vector<unsigned char> resident((end - begin + page - 1) / page);
      if (mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0) continue;
      ++images;
      pages += static_cast<long>(resident.size());
      for (unsigned char r : resident) backed += r & 1;
    }
  }
  int images = 0;
  long pages = 0;
  long backed = 0;
};

class CamerasArriving : public EngineOnSimulatedRing {
 protected:
  // As the ring's, with the cameras shut down at once rather than one after another.
  void TearDown() override {
    std::vector<Visorium::Camera*> held;
    for (int i = 0; i < mCameraCount && mCore; ++i) {
      if (Visorium::Camera* camera = Visorium::CameraManager::Instance()->GetCameraBySerial(mFirstSerial + i)) {
        held.push_back(camera);
      }
    }
    if (mCore) {
      mCore->SetListener(nullptr);
      cAppCore::Destroy();
      mCore = nullptr;
    }
    std::vector<std::thread> stops;
    for (Visorium::Camera* camera : held) stops.emplace_back([camera] { camera->Shutdown(); });
    for (std::thread& stop : stops) stop.join();
    // A camera the host lost and found again (a busy machine) leaves its first object
    // listed, found by no serial: it is freed with the held ones.
    TearDownAfterEngine(held);
  }
  // Frame groups are told of on the cameras' threads until the listener is taken off in
  // TearDown: it outlives the test's body.
  CountingListener mListener;
};

TEST_F(CamerasArriving, ManyTogetherAreCheckedNotifiedAndNumberedOnce) {
  StartRigAndEngineCore(EthernetSim::cSyntheticScene::Default(), kCameras, kFirstSerial);
  if (HasFatalFailure()) return;
  Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
  CountingListener& listener = mListener;
  mCore->SetListener(&listener);
  auto* counter = new FrameCounter();
  mCore->AddModule(counter);

  // All of them arrive before the engine steps: one batch.
  ASSERT_TRUE(EthernetTest::WaitUntil(
      [&] { return Visorium::CameraList(*manager).Count() == kCameras && manager->AreCamerasInitialized(); }, 60.0));

  // Every step tells of its changes at most once; the check takes all cameras in one go.
  int checks = 0;
  int mostInAStep = 0;
  auto step = [&] {
    const int before = mCore->CameraCount();
    const int told = listener.camerasChanged;
    mCore->Update(false);
    mostInAStep = std::max(mostInAStep, listener.camerasChanged - told);
    if (mCore->CameraCount() != before) ++checks;
  };
  auto stepUntil = [&](const std::function<bool()>& condition) {
    return EthernetTest::WaitUntil([&] {
      step();
      return condition();
    }, 60.0);
  };
  ASSERT_TRUE(stepUntil([&] { return mCore->CameraCount() == kCameras; })) << mCore->CameraCount();
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(listener.camerasChanged, 1);

  // Frames flow, and every camera shows the number the manager gave it.
  auto numbered = [&] {
    for (int i = 0; i < kCameras; ++i) {
      TrackerCamera* camera = mCore->CameraByIndex(i);
      const int number = camera->Camera()->HasHardwareID() ? camera->Camera()->HardwareID() : -1;
      if (number < 1 || camera->DisplayNumber() != number) return false;
    }
    return true;
  };
  ASSERT_TRUE(stepUntil([&] { return numbered() && counter->frames >= 2 * TrackerCamera::kFramesBeforeNumber; }))
      << counter->frames << " frames";
  EXPECT_EQ(mostInAStep, 1);
  std::vector<int> numbers;
  for (int i = 0; i < kCameras; ++i) numbers.push_back(mCore->CameraByIndex(i)->DisplayNumber());
  std::sort(numbers.begin(), numbers.end());
  for (int i = 0; i < kCameras; ++i) EXPECT_EQ(numbers[i], i + 1);
}

// A precision frame paints the rows of its markers into the frame's image; the rest must
// read as zeros. Clearing whole images of every camera's frame pool on the input threads
// when many cameras start sending at once took the processor from the frame step.
TEST_F(CamerasArriving, TheirFrameImagesAreBackedOnlyWhereMarkersArePainted) {
  constexpr int kFew = 8;
  StartRigAndEngineCore(EthernetSim::cSyntheticScene::Default(), kFew, kFirstSerial);
  if (HasFatalFailure()) return;
  mCore->SetListener(&mListener);
  auto* pages = new ImagePages();
  mCore->AddModule(pages);
  // Every pool frame of every camera has been painted at least once.
  const int wanted = kFew * Visorium::Camera::kFrameCount * 2;
  ASSERT_TRUE(EthernetTest::WaitUntil([&] {
    mCore->Update(false);
    return pages->images >= wanted;
  }, 60.0)) << pages->images << " images";
  EXPECT_LT(pages->backed * 4, pages->pages) << pages->backed << " of " << pages->pages << " pages backed";
}

}  // namespace
