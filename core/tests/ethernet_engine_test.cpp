// The engine core over simulated Ethernet cameras on a private wire: built and torn
// down repeatedly with its cameras attached and delivering frames. Leaks of threads,
// cameras or sockets show under AddressSanitizer's leak checker and ThreadSanitizer.
#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "camera/devices/camera_rev11.h"
#include "camera/manager/camera_manager.h"
#include "camera/tests/ethernet/ethernet_test_support.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/core_test_support.h"
#include "tools/ethernet_sim/simulated_camera_rig.h"
#include "tools/ethernet_sim/simulated_network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace CoreTesting;
using EthernetSim::cSimulatedCameraRig;
using EthernetSim::cSimulatedNetwork;

constexpr int kCameras = 2;
constexpr int kFirstSerial = 101;

// A private wire with shortened timings; skipped where namespaces cannot be made.
class EngineOnEthernetCameras : public EthernetTest::PrivateNetworkTest {
 protected:
  // The test's cameras on the wire, reporting every 0.2 s.
  static cSimulatedCameraRig::Config RigConfig(const cSimulatedNetwork& network) {
    Visorium::RegisterEthernetCameraRevisions();
    cSimulatedCameraRig::Config config = cSimulatedCameraRig::OnWire(network, kCameras);
    config.firstSerial = kFirstSerial;
    config.statusInterval = 0.2;
    return config;
  }
};

TEST_F(EngineOnEthernetCameras, BuildsAndTearsDownRepeatedlyWithCamerasDelivering) {
  cSimulatedCameraRig rig(RigConfig(*mNetwork));
  ASSERT_TRUE(rig.Start());

  // A manager of its own that discovers on the private wire only.
  ShutDownManager();
  Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(true);
  Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
  cDefaultSettings::Replace(new cDefaultSettings(""));
  Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
  // Both cameras found and started before the first core: the first device check then
  // takes them together (on a slow machine they came one check apart, each told of).
  ASSERT_TRUE(EthernetTest::WaitUntil(
      [&] {
        if (manager->CameraCount() < kCameras) return false;
        for (int i = 0; i < kCameras; ++i) {
          Visorium::Camera* camera = manager->GetCameraBySerial(kFirstSerial + i);
          if (!camera || !camera->IsInitialized()) return false;
        }
        return true;
      },
      30.0));

  std::vector<Visorium::Camera*> held;  // taken in the last round, to free the objects
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    cAppCore* core = cAppCore::Instance();
    core->SetLibraryMode(true);
    CountingListener listener;
    core->SetListener(&listener);

    ASSERT_TRUE(StepUntil(core, [&] { return core->CameraCount() == kCameras; }, 30.0))
        << core->CameraCount() << " cameras after the device check";
    // Cameras checked in together are told of once.
    EXPECT_GE(listener.camerasChanged, 1);
    EXPECT_LE(listener.camerasChanged, core->CameraCount());
    if (round == kRounds - 1) {
      for (int i = 0; i < kCameras; ++i) {
        Visorium::Camera* camera = Visorium::CameraManager::Instance()->GetCameraBySerial(kFirstSerial + i);
        ASSERT_NE(camera, nullptr);
        held.push_back(camera);
      }
    }
    for (int i = 0; i < core->CameraCount(); ++i) {
      TrackerCamera* tracker = core->CameraByIndex(i);
      EXPECT_NE(tracker->Group(), nullptr);
      tracker->Camera()->SetVideoType(Visorium::kVideoTypeObject);
      tracker->Camera()->SetFrameRate(100);
      tracker->Camera()->Start();
    }
    // Frame groups are announced on the cameras' threads and taken by the frame step.
    EXPECT_TRUE(StepUntil(core, [&] { return listener.frameAvailable >= 5; }, 20.0));
    EXPECT_EQ(listener.frameAvailable, listener.frameAvailableElsewhere) << "a frame group announced on the engine's thread";

    core->SetListener(nullptr);
    cAppCore::Destroy();
    if (round == kRounds - 1) continue;
    // Stopped by the engine: every slot is free or queued for the next user (who lets go
    // of it); none may stay held.
    // The stop travels through the camera's command queue: frames it sent before then
    // still arrive and are queued meanwhile, so the queue is emptied until all are free.
    for (int i = 0; i < kCameras; ++i) {
      Visorium::Camera* camera = Visorium::CameraManager::Instance()->GetCameraBySerial(kFirstSerial + i);
      ASSERT_NE(camera, nullptr);
      int queued = 0;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (;;) {
        while (Visorium::Frame* frame = camera->GetFrame()) {
          frame->Release();
          ++queued;
        }
        if (camera->FreeFrameCount() == Visorium::Camera::kFrameCount || std::chrono::steady_clock::now() > end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_EQ(camera->FreeFrameCount(), Visorium::Camera::kFrameCount) << queued << " were queued";
      camera->Release();
    }
  }

  for (Visorium::Camera* camera : held) camera->Shutdown();
  ShutDownManager();
  for (Visorium::Camera* camera : held) delete camera;
  rig.Stop();
  cDefaultSettings::Replace(nullptr);
}

// A program that ends lets its cameras go, and the next program on the same wire finds
// them again, as it would find real cameras: twice a camera manager and an engine of
// their own start, find both cameras, and shut down.
TEST_F(EngineOnEthernetCameras, CamerasReleasedByOneHostAreFoundByTheNext) {
  cSimulatedCameraRig rig(RigConfig(*mNetwork));
  ASSERT_TRUE(rig.Start());
  cDefaultSettings::Replace(new cDefaultSettings(""));
  for (int host = 0; host < 2; ++host) {
    SCOPED_TRACE(host);
    ShutDownManager();
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(true);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    Visorium::CameraManager::Instance();
    cAppCore* core = cAppCore::Instance();
    core->SetLibraryMode(true);
    EXPECT_TRUE(StepUntil(core, [&] { return core->CameraCount() == kCameras; }, 30.0))
        << core->CameraCount() << " cameras found";
    // The camera objects outlive the engine and the manager; the test frees them.
    std::vector<Visorium::Camera*> held;
    for (int i = 0; i < kCameras; ++i) {
      if (Visorium::Camera* camera = Visorium::CameraManager::Instance()->GetCameraBySerial(kFirstSerial + i))
        held.push_back(camera);
    }
    cAppCore::Destroy();
    for (Visorium::Camera* camera : held) camera->Shutdown();
    ShutDownManager();
    for (Visorium::Camera* camera : held) delete camera;
  }
  rig.Stop();
  cDefaultSettings::Replace(nullptr);
}

}  // namespace
