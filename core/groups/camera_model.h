#pragma once

// A tracker camera's calibrated camera model: lens (pixels) and pose (metres; the
// orientation row-major, camera-space directions map to the world as orientation x d).
// The geometry the camera groups and the drawing derive from it joins with the groups.
struct cCameraModel {
  double principalX = 0.0;
  double principalY = 0.0;
  double focalX = 0.0;
  double focalY = 0.0;
  double k1 = 0.0;
  double k2 = 0.0;
  double k3 = 0.0;
  double p1 = 0.0;  // tangential
  double p2 = 0.0;
  double position[3] = {0.0, 0.0, 0.0};
  double orientation[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
};
