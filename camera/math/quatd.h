#pragma once

// Double-precision rotation quaternion, vector part first: (x, y, z, w), identity
// (0, 0, 0, 1). Matrix conversions use the active (Hamilton) convention with row-major
// 3 x 3 rotations that multiply column vectors from the left.

class Quatd {
 public:
  Quatd() = default;
  Quatd(double x, double y, double z, double w) : x(x), y(y), z(z), w(w) {}

  void FromMatrix(const double m[9]);
  void FromMatrixf(const float m[9]);  // same branches in float arithmetic
  // Divides by the squared length, so a non-unit quaternion still gives a rotation.
  void ToMatrix(double m[9]) const;
  void ToMatrixf(float m[9]) const;

  double Normalize();  // returns the length; a zero quaternion stays zero
  void Negate();       // same rotation, other hemisphere

  // this = spherical interpolation from a (t = 0) to b (t = 1). No hemisphere
  // correction: negate one operand first when a . b < 0. a or b may be this.
  void Slerp(const Quatd& a, const Quatd& b, double t);

  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double w = 1.0;
};
