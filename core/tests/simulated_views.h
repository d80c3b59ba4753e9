#pragma once

#include "core/groups/camera_model.h"
#include "tools/ethernet_sim/synthetic_scene.h"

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

}  // namespace CoreTesting
