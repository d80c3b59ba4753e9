#pragma once

#include "camera/core/camera.h"
#include "camera/devices/camera_rev11.h"
#include "camera/manager/camera_manager.h"
#include "camera/tests/ethernet/ethernet_test_support.h"
#include "camera/util/persistent_settings.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/groups/camera_model.h"
#include "core/groups/tracker_camera.h"
#include "core/settings/default_settings.h"
#include "core/tests/core_test_support.h"
#include "tools/ethernet_sim/simulated_camera_rig.h"
#include "tools/ethernet_sim/simulated_network.h"
#include "tools/ethernet_sim/synthetic_scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace CoreTesting {

// The simulated cameras image the scene as the engine's cameras (x, y up, looking
// along -z; pixel x growing towards -x) would image its mirror image: the engine's world
// is the simulator's with z negated (metres), and there every camera has a proper pose.
// The true model of ring camera index of count.
inline cCameraModel TrueModel(int index, int count) {
  const EthernetSim::SimulatedView view = EthernetSim::SimulatedView::OnRing(index, count);
  cCameraModel model;
  model.position[0] = static_cast<float>(view.eye.x / 1000.0);
  model.position[1] = static_cast<float>(view.eye.y / 1000.0);
  model.position[2] = static_cast<float>(-view.eye.z / 1000.0);
  for (int r = 0; r < 3; ++r) {
    const double sign = r == 2 ? 1.0 : -1.0;
    for (int c = 0; c < 3; ++c) model.orientation[3 * r + c] = static_cast<float>(sign * view.rotation[3 * c + r]);
  }
  model.focalX = view.lens.fx;
  model.focalY = view.lens.fy;
  model.principalX = view.lens.cx;
  model.principalY = view.lens.cy;
  model.k1 = view.lens.k1;
  model.k2 = view.lens.k2;
  model.k3 = view.lens.k3;
  return model;
}

// Simulated Ethernet cameras on a ring around a scene, on a private wire, and an engine
// core (library mode) that has found them and started them in object mode at 100 fps.
// Skipped where the wire cannot be made.
class EngineOnSimulatedRing : public EthernetTest::PrivateNetworkTest {
 protected:
  void StartEngine(const EthernetSim::cSyntheticScene& scene, int cameras, int firstSerial) {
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
    ASSERT_TRUE(StepUntil(mCore, [&] { return mCore->CameraCount() == cameras; }, 30.0));
    for (int i = 0; i < cameras; ++i) {
      Visorium::Camera* camera = mCore->CameraByIndex(i)->Camera();
      camera->SetVideoType(Visorium::kVideoTypeObject);
      camera->SetFrameRate(100);
      camera->Start();
    }
  }
  void TearDown() override {
    // The camera objects outlive the engine; the test frees them after the manager.
    std::vector<Visorium::Camera*> held;
    for (int i = 0; i < mCameraCount && mCore; ++i) {
      if (Visorium::Camera* camera = Visorium::CameraManager::Instance()->GetCameraBySerial(mFirstSerial + i)) {
        held.push_back(camera);
      }
    }
    if (mCore) cAppCore::Destroy();
    for (Visorium::Camera* camera : held) camera->Shutdown();
    ShutDownManager();
    for (Visorium::Camera* camera : held) delete camera;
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
