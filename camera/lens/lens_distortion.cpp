/*
 * Maps image points through the lens model and back. Distort evaluates the polynomial directly.
 * Undistort has no closed form to use, so it iterates on normalised coordinates and checks its
 * estimate by sending it through Distort, which means the two must keep the same formula and
 * coefficient order.
 */
#include "camera/lens/lens_distortion.h"

#include <cmath>

namespace Visorium {

namespace {

// The pixel check runs after each block of 20 steps, so a point gets 20 to 200 steps.
constexpr int kStepsPerPass = 20;
constexpr int kMaxPasses = 10;
constexpr float kConvergedPixels = 1.0f;

}  // namespace

bool LensDistortion::Usable() const {
  return fx != 0.0 && fy != 0.0 && std::isfinite(fx) && std::isfinite(fy) && std::isfinite(cx) &&
         std::isfinite(cy);
}

void LensDistortion::Distort(float& x, float& y) const {
  if (!enabled || !Usable()) return;
  // Normalised coordinates are kept in single precision, as the calibration was fitted.
  const float a = static_cast<float>((y - cy) / fy);
  const float b = static_cast<float>((x - cx) / fx);
  // Here a is the vertical and b the horizontal coordinate. With k1 = -0.1, the other coefficients
  // 0, a = 0 and b = 0.5, r2 is 0.25, radial 0.975 and xd 0.4875.
  const float r2 = a * a + b * b;
  const double radial = 1.0 + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
  const double xd = b * radial + 2.0 * p1 * a * b + p2 * (r2 + 2.0 * b * b);
  const double yd = a * radial + p1 * (r2 + 2.0 * a * a) + 2.0 * p2 * a * b;
  x = static_cast<float>(xd * fx + cx);
  y = static_cast<float>(yd * fy + cy);
}

bool LensDistortion::Undistort(float& x, float& y) const {
  // A model that leaves points alone is its own inverse, so this counts as success.
  if (!enabled || !Usable()) return true;
  const float x0 = x;
  const float y0 = y;
  const double bx = (x0 - cx) / fx;
  const double by = (y0 - cy) / fy;
  double ex = bx;
  double ey = by;
  bool converged = false;
  for (int pass = 0; pass < kMaxPasses && !converged; ++pass) {
    for (int step = 0; step < kStepsPerPass; ++step) {
      const double r2 = ex * ex + ey * ey;
      const double radial = 1.0 + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
      // Both new values come from the old ex and ey, which is why they are assigned together
      // afterwards. For bx = 0.4875, by = 0 and k1 = -0.1 alone, the first step gives 0.4875 /
      // 0.97623 = 0.49937, close to the true 0.5.
      const double nx = (bx - (p2 * (r2 + 2.0 * ex * ex) + 2.0 * p1 * ex * ey)) / radial;
      const double ny = (by - (p1 * (r2 + 2.0 * ey * ey) + 2.0 * p2 * ex * ey)) / radial;
      // A zero radial factor or a runaway iteration: no estimate to give.
      if (!std::isfinite(nx) || !std::isfinite(ny)) return false;
      ex = nx;
      ey = ny;
    }
    float dx = static_cast<float>(ex * fx + cx);
    float dy = static_cast<float>(ey * fy + cy);
    if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
    Distort(dx, dy);
    converged = std::fabs(dx - x0) < kConvergedPixels && std::fabs(dy - y0) < kConvergedPixels;
  }
  x = static_cast<float>(ex * fx + cx);
  y = static_cast<float>(ey * fy + cy);
  return converged;
}

}  // namespace Visorium
