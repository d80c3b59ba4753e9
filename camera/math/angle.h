#pragma once

// Angles of the camera library. Degree/radian factors take pi as 3.141592654 (not the
// full double pi); both constants are used exactly as written so results match the
// rest of the system bit for bit.

namespace Visorium {

inline constexpr double kDegreesToRadians = 0.017453292522222223;
inline constexpr double kRadiansToDegrees = 57.29577950560105;

inline double DegreesToRadians(double degrees) { return degrees * kDegreesToRadians; }
inline double RadiansToDegrees(double radians) { return radians * kRadiansToDegrees; }

// Smallest of |a - b|, |a + 360 - b|, |a - 360 - b| (degrees).
double AngleDifference(double a, double b);
// Shift in {0, +360, -360} that brings a nearest to b (0 wins only when strictly nearest).
double AngleWrapOffset(double a, double b);

// An angle in degrees kept in (-180, 180] by the wrapped operations.
class Angle {
 public:
  Angle() = default;
  explicit Angle(double degrees) : mDegrees(degrees) {}

  double Degrees() const { return mDegrees; }
  Angle& Set(double degrees) {
    mDegrees = degrees;
    return *this;
  }

  double Wrap();                        // returns the wrapped value
  double SetFromVector(double x, double y);  // atan2(y, x) in degrees, not wrapped
  double AddWrapped(double degrees);
  double SubtractWrapped(double degrees);
  double MultiplyWrapped(double factor);
  double DivideWrapped(double factor);

 private:
  double mDegrees = 0.0;
};

}  // namespace Visorium
