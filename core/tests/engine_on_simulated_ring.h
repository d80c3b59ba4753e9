#pragma once

#include "camera/core/camera.h"
#include "camera/devices/camera_rev11.h"
#include "camera/manager/camera_manager.h"
#include "camera/tests/ethernet/ethernet_test_support.h"
#include "camera/util/persistent_settings.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/settings/default_settings.h"
#include "core/tests/core_test_support.h"
#include "core/tests/simulated_views.h"
#include "tools/ethernet_sim/simulated_camera_rig.h"
#include "tools/ethernet_sim/simulated_network.h"
#include "tools/ethernet_sim/synthetic_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace CoreTesting {

// Simulated Ethernet cameras on a ring around a scene, on a private wire, and an engine
// core (library mode) that has found them and started them in object mode at 100 fps.
// Skipped where the wire cannot be made.
class EngineOnSimulatedRing : public EthernetTest::PrivateNetworkTest {
 protected:
  void StartEngine(const EthernetSim::cSyntheticScene& scene, int cameras, int firstSerial) {
    StartRigAndEngineCore(scene, cameras, firstSerial);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(StepUntil(mCore, [&] { return mCore->CameraCount() == cameras; }, 30.0));
    for (int i = 0; i < cameras; ++i) {
      Visorium::Camera* camera = mCore->CameraByIndex(i)->Camera();
      camera->SetVideoType(Visorium::kVideoTypeObject);
      camera->SetFrameRate(100);
      camera->Start();
    }
  }
  // The simulated cameras on the wire, a fresh camera manager and the engine core in
  // library mode, not yet stepped.
  void StartRigAndEngineCore(const EthernetSim::cSyntheticScene& scene, int cameras, int firstSerial) {
    mCameraCount = cameras;
    mFirstSerial = firstSerial;
    Visorium::RegisterEthernetCameraRevisions();
    EthernetSim::cSimulatedCameraRig::Config config = EthernetSim::cSimulatedCameraRig::OnWire(*mNetwork, cameras);
    config.firstSerial = firstSerial;
    config.statusInterval = 0.2;
    config.scene = scene;
    mRig = std::make_unique<EthernetSim::cSimulatedCameraRig>(config);
    ASSERT_TRUE(mRig->Start());
    ShutDownManager();
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(true);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    cDefaultSettings::Replace(new cDefaultSettings(""));
    Core::cPersistentSettings::Instance()->WriteInt("ActiveMarkerLabeling", 0);
    Visorium::CameraManager::Instance();
    mCore = cAppCore::Instance();
    mCore->SetLibraryMode(true);
  }
  // StartEngine, then the first group reconstructs with the cameras' true models and
  // at least 3 rays a marker.
  void StartCalibratedEngine(const EthernetSim::cSyntheticScene& scene, int cameras, int firstSerial) {
    StartEngine(scene, cameras, firstSerial);
    if (HasFatalFailure()) return;
    SyncGroup* group = mCore->SyncGroupByIndex(0);
    ASSERT_EQ(group->CameraCount(), cameras);
    for (int i = 0; i < cameras; ++i) {
      TrackerCamera* camera = group->Camera(i);
      camera->SetCameraModel(TrueModel(camera->Camera()->Serial() - firstSerial, cameras));
    }
    group->ResetReconstruction(0.0);
    cCameraGroupSettings settings = group->GetSettings();
    settings.reconstructionEnabled = 1;
    settings.minimumRays = 3;
    group->SetSettings(settings);
  }
  void TearDown() override {
    // The camera objects outlive the engine; the test frees every one the manager still
    // lists after its shutdown, as the program does (a camera lost and found again, or
    // not yet initialised, has no serial to be looked up by).
    if (mCore) cAppCore::Destroy();
    mCore = nullptr;
    TearDownAfterEngine({});
  }
  // Once the engine is gone: the manager shuts down, every camera it still lists and each
  // of `held` (once) is freed, and the rig stops.
  void TearDownAfterEngine(std::vector<Visorium::Camera*> held) {
    std::vector<Visorium::Camera*> cameras;
    if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
      manager->Shutdown();
      cameras = manager->TakeCameras();
      Visorium::Singleton<Visorium::CameraManager>::Destroy();
    }
    for (Visorium::Camera* camera : held) {
      if (std::find(cameras.begin(), cameras.end(), camera) == cameras.end()) cameras.push_back(camera);
    }
    for (Visorium::Camera* camera : cameras) delete camera;
    if (mRig) mRig->Stop();
    cDefaultSettings::Replace(nullptr);
    EthernetTest::PrivateNetworkTest::TearDown();
  }

  std::unique_ptr<EthernetSim::cSimulatedCameraRig> mRig;
  cAppCore* mCore = nullptr;
  int mCameraCount = 0;
  int mFirstSerial = 0;
};

}  // namespace CoreTesting
