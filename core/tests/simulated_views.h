#pragma once

#include "common/src/types/marker.h"
#include "core/groups/camera_model.h"
#include "core/groups/reconstruction_camera.h"
#include "tools/ethernet_sim/synthetic_scene.h"
#include "tracking/reconstruction/marker_reconstructor.h"
#include "tracking/trackables/trackable.h"

#include <cstdio>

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

// The reconstructor's cameras (ids 100 + index) from the ring's true models, as a camera
// group sets them up.
inline void SetTrueRingCameras(cMarkerReconstructor& reconstructor, int count) {
  for (int i = 0; i < count; ++i) {
    const EthernetSim::SimulatedView view = EthernetSim::SimulatedView::OnRing(i, count);
    const cCameraModel model = TrueModel(i, count);
    ReconstructionCameraBase lens = ReconstructionLensOf(model);
    lens.imageWidth = static_cast<float>(view.width);
    lens.imageHeight = static_cast<float>(view.height);
    reconstructor.SetCamera(100 + i, ReconstructorPoseOf(model), lens);
  }
}

// A body standing still above the floor (simulator millimetres, y up) and one loose
// marker.
inline EthernetSim::cSyntheticScene StillBodyScene() {
  EthernetSim::cSyntheticScene scene;
  scene.markerDiameter = 20.0;
  scene.staticMarkers = {{300, 400, -200}};
  EthernetSim::cSyntheticScene::RigidBody body;
  body.markers = {{0, 0, 0}, {140, 0, 0}, {0, 0, 90}, {50, 70, 30}};
  body.centre = {-100, 900, 150};
  body.pathRadius = 0.0;
  body.pathSpeed = 0.0;
  body.spin = 0.0;
  scene.bodies = {body};
  return scene;
}

// Still markers on a grid over the volume (floor to head height, +-1.6 m across) and
// three moving bodies; simulator millimetres, y up.
inline EthernetSim::cSyntheticScene VolumeScene() {
  EthernetSim::cSyntheticScene scene = EthernetSim::cSyntheticScene::Default(0, 3);
  for (double x : {-1600.0, 0.0, 1600.0}) {
    for (double z : {-1600.0, 0.0, 1600.0}) {
      for (double y : {50.0, 1000.0, 1900.0}) scene.staticMarkers.emplace_back(x, y, z);
    }
  }
  return scene;
}

// The body's markers in the engine's world (metres, z negated).
inline std::vector<Marker> BodyInEngine() {
  const EthernetSim::cSyntheticScene scene = StillBodyScene();
  std::vector<Marker> out;
  for (const auto& m : scene.bodies[0].markers) {
    const auto& c = scene.bodies[0].centre;
    out.push_back({static_cast<float>((c.x + m.x) / 1000), static_cast<float>((c.y + m.y) / 1000),
                   static_cast<float>(-(c.z + m.z) / 1000), 0.02f, 0, 0});
  }
  return out;
}

// The body as a named trackable of the engine, for the caller to add.
inline cTrackable* BodyTrackable(const char* name, int id) {
  const std::vector<Marker> body = BodyInEngine();
  auto* trackable = new cTrackable(static_cast<int>(body.size()), body.data(), true);
  cTrackableSettings settings = trackable->Settings();
  std::snprintf(settings.name, sizeof(settings.name), "%s", name);
  settings.id = id;
  trackable->SetSettings(settings);
  return trackable;
}

}  // namespace CoreTesting
