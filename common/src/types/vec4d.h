#pragma once

// Four 64-bit floats, a plain value copied whole (homogeneous points and plane
// equations of the engine's geometry).
struct Vec4d {
  Vec4d() = default;
  Vec4d(double a, double b, double c, double d) : v{a, b, c, d} {}

  void Clear() { v[0] = v[1] = v[2] = v[3] = 0.0; }
  double& operator[](int index) { return v[index]; }        // 0 to 3, unchecked
  double operator[](int index) const { return v[index]; }
  double Dot(const Vec4d& o) const { return v[0] * o.v[0] + v[1] * o.v[1] + v[2] * o.v[2] + v[3] * o.v[3]; }

  double v[4];
};
