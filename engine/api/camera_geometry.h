#pragma once

class TrackerCamera;

// The part of a tracker camera's calibrated model the camera exports read and write,
// and the image/world conversions built on it. The camera looks along its negative z
// axis; orientation is row-major and takes camera directions to the world
// (world = R x camera + position). Positions in metres, lens terms in pixels.
namespace LumetraEngine {

struct ApiCameraModel {
  float position[3] = {0.0f, 0.0f, 0.0f};
  float orientation[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  double cx = 0.0, cy = 0.0, fx = 0.0, fy = 0.0;
  double k1 = 0.0, k2 = 0.0, k3 = 0.0, p1 = 0.0, p2 = 0.0;
};

ApiCameraModel ModelOf(const TrackerCamera& camera);
// Writes these fields into the camera's model; every other field keeps its value.
void ApplyModel(TrackerCamera& camera, const ApiCameraModel& model);

// Two world points on the ray of image point (x, y), no lens correction: the camera
// position and the point at unit depth in front of the camera.
void ImageRay(const ApiCameraModel& model, float x, float y, float near[3], float far[3]);
// Image position (before lens correction) of a world point.
void Backproject(const ApiCameraModel& model, float x, float y, float z, float& u, float& v);

}  // namespace LumetraEngine
