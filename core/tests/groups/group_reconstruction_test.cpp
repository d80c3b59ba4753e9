// Simulated Ethernet cameras on a private wire, calibrated with their true poses: the
// engine core groups them, the group's frame step reconstructs the scene's markers with
// either engine, and the ground plane re-expresses the cameras so the next markers come
// out in the tool's frame. Removing a group while frames arrive leaves no camera
// pointing at it (AddressSanitizer watches the frees).
#include "camera/core/camera.h"
#include "camera/devices/camera_rev11.h"
#include "camera/manager/camera_manager.h"
#include "camera/tests/ethernet/ethernet_test_support.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/core_test_support.h"
#include "core/tests/engine_on_simulated_ring.h"
#include "core/tests/simulated_views.h"
#include "tools/ethernet_sim/simulated_camera_rig.h"
#include "tools/ethernet_sim/simulated_network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <set>
#include <thread>

namespace {

using namespace CoreTesting;
using EthernetSim::cSimulatedCameraRig;
using EthernetSim::cSimulatedNetwork;
using EthernetSim::SimulatedView;

constexpr int kCameras = 4;
constexpr int kFirstSerial = 301;
constexpr double kToleranceMetres = 0.01;  // the groups' default residual

// A ground-plane tool lying on the floor (corner, long leg 400 mm, short leg 300 mm)
// and two markers above it; the simulator's millimetres, y up.
EthernetSim::cSyntheticScene ToolScene() {
  EthernetSim::cSyntheticScene scene;
  scene.markerDiameter = 30.0;
  scene.staticMarkers = {{-200, 0, -150}, {200, 0, -150}, {-200, 0, 150}, {50, 800, 100}, {300, 1200, -250}};
  return scene;
}

cCameraModel TrueModel(int index) { return CoreTesting::TrueModel(index, kCameras); }

struct Truth {
  float x, y, z;
};

// Every true marker has one reconstructed marker within the tolerance, and there are no
// others.
void ExpectMarkers(SyncGroup* group, const std::vector<Truth>& truth) {
  ASSERT_EQ(group->MarkerCount(), static_cast<int>(truth.size()));
  for (const Truth& t : truth) {
    double best = 1e9;
    for (int i = 0; i < group->MarkerCount(); ++i) {
      const Marker* m = group->Marker(i);
      best = std::min(best, std::sqrt(std::pow(m->x - t.x, 2) + std::pow(m->y - t.y, 2) + std::pow(m->z - t.z, 2)));
    }
    EXPECT_LT(best, kToleranceMetres) << "marker at " << t.x << ", " << t.y << ", " << t.z;
  }
}

int IndexNear(SyncGroup* group, const Truth& t) {
  for (int i = 0; i < group->MarkerCount(); ++i) {
    const Marker* m = group->Marker(i);
    if (std::fabs(m->x - t.x) + std::fabs(m->y - t.y) + std::fabs(m->z - t.z) < 3 * kToleranceMetres) return i;
  }
  return -1;
}

class GroupsOnEthernetCameras : public EngineOnSimulatedRing {
 protected:
  void SetUp() override {
    EngineOnSimulatedRing::SetUp();
    if (IsSkipped()) return;
    StartEngine(ToolScene(), kCameras, kFirstSerial);
  }

  // Gives every camera its true pose and switches the group's reconstruction on.
  void Calibrate(SyncGroup* group, int engine) {
    for (int i = 0; i < group->CameraCount(); ++i) {
      TrackerCamera* camera = group->Camera(i);
      camera->SetCameraModel(TrueModel(camera->Camera()->Serial() - kFirstSerial));
    }
    group->ResetReconstruction(0.0);
    cCameraGroupSettings settings = group->GetSettings();
    settings.reconstructionEnabled = 1;
    settings.pointCloudEngine = engine;
    settings.minimumRays = 3;  // every marker is seen by all four cameras; pairs make ghosts
    group->SetSettings(settings);
  }

  // Steps until a frame group of the group yields every marker (the first frames after a
  // switch may be partial).
  bool StepUntilMarkers(SyncGroup* group, int count) {
    return StepUntil(mCore, [&] { return group->MarkerCount() == count; }, 20.0);
  }

};

std::vector<Truth> SceneTruth() {
  std::vector<Truth> truth;
  for (const auto& m : ToolScene().staticMarkers) {
    truth.push_back({static_cast<float>(m.x / 1000), static_cast<float>(m.y / 1000), static_cast<float>(-m.z / 1000)});
  }
  return truth;
}

TEST_F(GroupsOnEthernetCameras, BothEnginesReconstructTheSceneAndTheGroundPlaneReexpressesIt) {
  SyncGroup* group = mCore->SyncGroupByIndex(0);
  ASSERT_EQ(group->CameraCount(), kCameras);
  EXPECT_EQ(group->GroupType(), SyncGroup::kTypeEthernet);
  EXPECT_EQ(group->GetSettings().cameraColor, SyncGroup::kEthernetColor);
  const std::vector<Truth> truth = SceneTruth();

  for (int engine : {1, 2}) {
    SCOPED_TRACE(engine);
    Calibrate(group, engine);
    ASSERT_TRUE(StepUntilMarkers(group, static_cast<int>(truth.size())));
    ExpectMarkers(group, truth);
  }

  // The tool: corner, long-leg end and short-leg end, picked from the frame's markers
  // (the second engine labels them, so the selection tells them apart; a frame group
  // right after the switch may not carry the labels yet).
  auto labelled = [&] {
    if (group->MarkerCount() != static_cast<int>(truth.size())) return false;
    std::set<int> labels;
    for (int i = 0; i < group->MarkerCount(); ++i) labels.insert(group->Marker(i)->label);
    return !labels.count(0) && static_cast<int>(labels.size()) == group->MarkerCount();
  };
  ASSERT_TRUE(StepUntil(mCore, labelled, 20.0));
  mCore->SetFrameMarkers(group->Marker(0), group->MarkerCount());
  for (int k = 0; k < 3; ++k) {
    const int index = IndexNear(group, truth[static_cast<size_t>(k)]);
    ASSERT_GE(index, 0);
    mCore->SelectMarker(index);
  }
  ASSERT_EQ(mCore->SelectedMarkerCount(), 3);
  group->SetGroundPlane(400.0, 0.0);
  EXPECT_EQ(mCore->SelectedMarkerCount(), 0);

  // The corner becomes the origin, the long leg +z, the short leg +x, the floor's normal
  // +y (a quarter turn about y); the markers above the floor keep their heights.
  const std::vector<Truth> inTool = {
      {0, 0, 0}, {0, 0, 0.4f}, {0.3f, 0, 0}, {0.25f, 0.8f, 0.25f}, {-0.1f, 1.2f, 0.5f}};
  ASSERT_TRUE(StepUntilMarkers(group, static_cast<int>(truth.size())));
  // The markers of the first frame group after the change may still be the old ones.
  StepUntil(mCore, [] { return false; }, 0.1);
  ExpectMarkers(group, inTool);
}

TEST_F(GroupsOnEthernetCameras, CamerasMoveBetweenGroupsKeepingTheirSettingsAndSurviveGroupRemoval) {
  ASSERT_TRUE(mCore->CreateSyncGroup());
  const int target = mCore->SyncGroupCount() - 1;
  SyncGroup* second = mCore->SyncGroupByIndex(target);
  cCameraGroupSettings settings = second->GetSettings();
  settings.shutterOffset = 120;
  second->SetSettings(settings);

  TrackerCamera* moving = mCore->CameraByIndex(0);
  moving->Camera()->SetExposure(77);
  moving->Camera()->SetThreshold(140);
  // The camera applies settings on its command thread.
  ASSERT_TRUE(StepUntil(
      mCore, [&] { return moving->Camera()->Exposure() == 77 && moving->Camera()->Threshold() == 140; }, 10.0));
  mCore->MoveCameraToSyncGroup(moving, target);
  EXPECT_EQ(moving->Group(), second);
  // The new group's shutter offset reaches the camera; its own settings stay.
  EXPECT_TRUE(StepUntil(mCore, [&] { return moving->Camera()->ShutterDelay() == 120; }, 10.0));
  EXPECT_EQ(moving->Camera()->Exposure(), 77);
  EXPECT_EQ(moving->Camera()->Threshold(), 140);
  EXPECT_EQ(mCore->SyncGroupByIndex(0)->CameraCount(), kCameras - 1);

  // Both groups take frame groups while the second one goes away under load.
  ASSERT_TRUE(StepUntil(mCore, [&] { return second->Timestamp() > 0.0; }, 10.0));
  mCore->RemoveSyncGroup(second, false);
  EXPECT_EQ(mCore->SyncGroupIndex(second), -1);
  for (int i = 0; i < mCore->CameraCount(); ++i) {
    SyncGroup* home = mCore->CameraByIndex(i)->Group();
    ASSERT_NE(home, nullptr);
    EXPECT_GE(mCore->SyncGroupIndex(home), 0);
  }
  // The moved camera delivers into its new home.
  const double before = mCore->SyncGroupByIndex(0)->Timestamp();
  EXPECT_TRUE(StepUntil(mCore, [&] { return mCore->SyncGroupByIndex(0)->Timestamp() > before; }, 10.0));
  EXPECT_EQ(mCore->SyncGroupByIndex(0)->CameraCount(), kCameras);
}

}  // namespace
