#pragma once

namespace Visorium {

// Radial and tangential lens model of one calibrated camera (k1, k2, p1, p2, k3 in the
// usual order). Coordinates are pixels of the camera image; the principal point and
// focal lengths are pixels too. The owner fills every field from the camera's
// calibration and sets `enabled` last; until then both operations leave points alone.
// No locking: the model belongs to one camera wrapper and its frame thread.
class LensDistortion {
 public:
  // Ideal (undistorted) pixel -> pixel the lens actually images it to, in place.
  // Disabled (or unusable, see below) models leave the point alone.
  void Distort(float& x, float& y) const;
  // Inverse of Distort by fixed-point iteration, in place. Returns true when the result
  // distorts back to within a pixel of the input. False with the point left as it was
  // when the iteration ran out of finite numbers; false with the last estimate written
  // when it stayed finite but never came within a pixel.
  bool Undistort(float& x, float& y) const;

  bool enabled = false;
  double cx = 0.0;  // principal point
  double cy = 0.0;
  double fx = 0.0;  // focal lengths
  double fy = 0.0;
  double k1 = 0.0;  // radial
  double k2 = 0.0;
  double k3 = 0.0;
  double p1 = 0.0;  // tangential
  double p2 = 0.0;

 private:
  // A model with a zero or non-finite focal length or principal point cannot map
  // anything; it is treated like a disabled one rather than spreading NaN.
  bool Usable() const;
};

}  // namespace Visorium
