#pragma once

// Header-only: for GUI tests that link the simulated devices (lm_ethernet_sim) and the
// engine core.
#include "app/testing/gui_test_support.h"
#include "camera/core/camera.h"
#include "camera/devices/camera_rev11.h"
#include "camera/manager/camera_manager.h"
#include "camera/tests/ethernet/ethernet_test_support.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/groups/tracker_camera.h"
#include "core/settings/default_settings.h"
#include "tools/ethernet_sim/simulated_camera_rig.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace GuiTesting {

// Simulated Ethernet cameras on a private wire for a GUI test of the application: the
// test's thread (the user-interface thread) moves to the host side of the wire, where
// the camera manager discovers only these cameras (USB off, empty installation defaults,
// shortened network timings). The application under test creates the engine core and
// the camera manager itself, as it does for a user. Skipped where the wire cannot be made
// (no root, no namespaces). The X display stays reachable: its socket is a file.
class SimulatedCamerasTest : public EthernetTest::PrivateNetworkTest {
 protected:
  static constexpr int kFirstSerial = 101;

  void SetUp() override {
    EthernetTest::PrivateNetworkTest::SetUp();
    if (IsSkipped()) return;
    ShutDownCameraManager();
    Visorium::RegisterEthernetCameraRevisions();
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(true);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    cDefaultSettings::Replace(new cDefaultSettings(""));
  }

  // Starts `count` cameras (0 for an empty wire) looking at the scene.
  void StartCameras(int count, const EthernetSim::cSyntheticScene& scene = EthernetSim::cSyntheticScene::Default()) {
    if (count <= 0) return;
    EthernetSim::cSimulatedCameraRig::Config config = EthernetSim::cSimulatedCameraRig::OnWire(*mNetwork, count);
    config.firstSerial = kFirstSerial;
    config.statusInterval = 0.2;
    config.scene = scene;
    mRig = std::make_unique<EthernetSim::cSimulatedCameraRig>(config);
    ASSERT_TRUE(mRig->Start());
  }

  // Starts `count` cameras and an engine core of our own in library mode (the test steps
  // it), and waits until the engine holds every camera; null if it does not in time.
  cAppCore* StartLibraryEngine(int count) {
    StartCameras(count);
    Visorium::CameraManager::Instance();
    cAppCore* core = cAppCore::Instance();
    core->SetLibraryMode(true);
    const bool all = WaitFor([&] {
      core->Update(false);
      return core->CameraCount() == count;
    });
    EXPECT_TRUE(all) << core->CameraCount() << " cameras of " << count;
    return all ? core : nullptr;
  }

  // Every engine camera to this rate (frames per second).
  static void SetFrameRate(int rate) {
    cAppCore* core = cAppCore::Existing();
    for (int i = 0; core && i < core->CameraCount(); ++i) {
      if (Visorium::Camera* camera = core->CameraByIndex(i)->Camera()) camera->SetFrameRate(rate);
    }
  }

  void TearDown() override {
    // The application has closed by now; what it left of the manager goes here.
    if (cAppCore::Existing()) cAppCore::Destroy();
    ShutDownCameraManager();
    if (mRig) mRig->Stop();
    mRig.reset();
    cDefaultSettings::Replace(nullptr);
    EthernetTest::PrivateNetworkTest::TearDown();
  }

  static void ShutDownCameraManager() {
    if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
      manager->Shutdown();
      std::vector<Visorium::Camera*> cameras = manager->TakeCameras();
      Visorium::Singleton<Visorium::CameraManager>::Destroy();
      for (Visorium::Camera* camera : cameras) delete camera;
    }
  }

  std::unique_ptr<EthernetSim::cSimulatedCameraRig> mRig;
};

}  // namespace GuiTesting
