/*
 * Translates between a tracker camera's full model and the smaller one the exports use, and
 * projects in both directions with it. ImageRay and Backproject are inverses up to depth: a point
 * on the ray of (x, y) projects back to (x, y). They must therefore keep the same sign and focal
 * length conventions.
 */
#include "engine/api/camera_geometry.h"

#include "core/groups/tracker_camera.h"

#include <cmath>

namespace LumetraEngine {

ApiCameraModel ModelOf(const TrackerCamera& camera) {
  const cCameraModel& source = camera.CameraModel();
  ApiCameraModel model;
  for (int i = 0; i < 3; ++i) model.position[i] = static_cast<float>(source.position[i]);
  for (int i = 0; i < 9; ++i) model.orientation[i] = static_cast<float>(source.orientation[i]);
  model.cx = source.principalX;
  model.cy = source.principalY;
  model.fx = source.focalX;
  model.fy = source.focalY;
  model.k1 = source.k1;
  model.k2 = source.k2;
  model.k3 = source.k3;
  model.p1 = source.p1;
  model.p2 = source.p2;
  return model;
}

void ApplyModel(TrackerCamera& camera, const ApiCameraModel& model) {
  cCameraModel target = camera.CameraModel();
  for (int i = 0; i < 3; ++i) target.position[i] = model.position[i];
  for (int i = 0; i < 9; ++i) target.orientation[i] = model.orientation[i];
  target.principalX = model.cx;
  target.principalY = model.cy;
  target.focalX = model.fx;
  target.focalY = model.fy;
  target.k1 = model.k1;
  target.k2 = model.k2;
  target.k3 = model.k3;
  target.p1 = model.p1;
  target.p2 = model.p2;
  camera.SetCameraModel(target);
}

void ImageRay(const ApiCameraModel& model, float x, float y, float near[3], float far[3]) {
  // With cx = 320, fx = 500 and x = 420, u is -0.2. The absolute value makes the sign of the
  // stored focal length irrelevant.
  const double u = -(x - model.cx) / std::fabs(model.fx);
  const double v = -(y - model.cy) / std::fabs(model.fy);
  const double w = -1.0;
  const float* r = model.orientation;
  for (int i = 0; i < 3; ++i) {
    near[i] = model.position[i];
    far[i] = static_cast<float>(r[3 * i] * u + r[3 * i + 1] * v + r[3 * i + 2] * w + model.position[i]);
  }
}

void Backproject(const ApiCameraModel& model, float x, float y, float z, float& u, float& v) {
  const double d[3] = {x - model.position[0], y - model.position[1], z - model.position[2]};
  const float* r = model.orientation;
  double c[3];
  // For a rotation the transpose is the inverse, so this takes the world offset into camera axes.
  for (int i = 0; i < 3; ++i) c[i] = r[i] * d[0] + r[3 + i] * d[1] + r[6 + i] * d[2];  // R transposed
  // Continuing that example, c = (-0.2, v, -1) gives 0.2 * 500 + 320 = 420.
  u = static_cast<float>(c[0] / c[2] * std::fabs(model.fx) + model.cx);
  v = static_cast<float>(c[1] / c[2] * std::fabs(model.fy) + model.cy);
}

}  // namespace LumetraEngine
