#include "camera/math/angle.h"

#include <cmath>

namespace Visorium {

double AngleDifference(double a, double b) {
  return std::fmin(std::fabs(a - b), std::fmin(std::fabs(a + 360.0 - b), std::fabs(a - 360.0 - b)));
}

double AngleWrapOffset(double a, double b) {
  const double same = std::fabs(a - b);
  const double up = std::fabs(a + 360.0 - b);
  const double down = std::fabs(a - 360.0 - b);
  if (same < up && same < down) return 0.0;
  return up < down ? 360.0 : -360.0;
}

namespace {

// Into (-180, 180]: -180 gives 180, 540 gives 180, 190 gives -170.
double WrapDegrees(double x) {
  // Beyond ~1e9 degrees the subtraction below loses whole turns to rounding and the
  // loops would crawl for ages; fmod is exact, so reduce such values first.
  if (std::fabs(x) > 1e9) x = std::fmod(x, 360.0);
  if (x <= -180.0) x = x - 360.0 * std::trunc((x - 180.0) / 360.0);
  if (x > 180.0) x = x - 360.0 * std::trunc((x + 180.0) / 360.0);
  while (x <= -180.0) x += 360.0;
  while (x > 180.0) x -= 360.0;
  return x;
}

}  // namespace

double Angle::Wrap() {
  mDegrees = WrapDegrees(mDegrees);
  return mDegrees;
}

double Angle::SetFromVector(double x, double y) {
  mDegrees = std::atan2(y, x) * kRadiansToDegrees;
  return mDegrees;
}

double Angle::AddWrapped(double degrees) {
  mDegrees += degrees;
  return Wrap();
}

double Angle::SubtractWrapped(double degrees) {
  mDegrees -= degrees;
  return Wrap();
}

double Angle::MultiplyWrapped(double factor) {
  mDegrees *= factor;
  return Wrap();
}

double Angle::DivideWrapped(double factor) {
  mDegrees /= factor;
  return Wrap();
}

}  // namespace Visorium
