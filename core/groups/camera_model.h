#pragma once

#include <cstdint>

// A tracker camera's calibrated model, a plain record copied whole. Positions in metres;
// the orientation is row-major with the camera's axes as its columns (a camera-space
// direction d maps to the world as orientation x d; the camera looks along -z). Focal
// lengths and the principal point in pixels, as stored: a model derived from a
// calibration record carries the record's signs. The leading block is carried along
// with every copy and never read here.
struct cCameraModel {
  int32_t leading[44] = {};
  float position[3] = {0.0f, 0.0f, 0.0f};
  float orientation[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  double focalX = 0.0;
  double focalY = 0.0;
  double focalMM = 0.0;
  double k1 = 0.0;
  double k2 = 0.0;
  double k3 = 0.0;
  double p1 = 0.0;  // tangential
  double p2 = 0.0;
  double principalX = 0.0;
  double principalY = 0.0;
  float aspect = 0.0f;
  float verticalFov = 0.0f;  // radians
  float skew = 0.0f;
};
