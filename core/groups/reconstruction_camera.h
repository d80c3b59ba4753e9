#pragma once

#include "core/groups/camera_model.h"
#include "tracking/reconstruction/reconstruction_records.h"

#include <algorithm>
#include <iterator>

// A tracker camera's calibrated model as the reconstructor takes it: its pose, and its
// lens without the image and imager sizes, which belong to the camera the model is used
// with.
inline ReconstructorPose ReconstructorPoseOf(const cCameraModel& model) {
  ReconstructorPose pose;
  std::copy(std::begin(model.position), std::end(model.position), pose.position);
  std::copy(std::begin(model.orientation), std::end(model.orientation), pose.orientation);
  return pose;
}

inline ReconstructionCameraBase ReconstructionLensOf(const cCameraModel& model) {
  ReconstructionCameraBase lens;
  lens.Init();
  lens.principalX = static_cast<float>(model.principalX);
  lens.principalY = static_cast<float>(model.principalY);
  lens.focalX = static_cast<float>(model.focalX);
  lens.focalY = static_cast<float>(model.focalY);
  lens.k1 = static_cast<float>(model.k1);
  lens.k2 = static_cast<float>(model.k2);
  lens.k3 = static_cast<float>(model.k3);
  lens.p1 = static_cast<float>(model.p1);
  lens.p2 = static_cast<float>(model.p2);
  return lens;
}
