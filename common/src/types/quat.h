#pragma once

// Single-precision rotation quaternion stored x, y, z, w (identity 0, 0, 0, 1), paired
// with the row-vector Mat4: Mat4::FromQuat(q) maps a row vector p to the active
// rotation of p by q. Operations that produce a quaternion write into this record; the
// operands may be this record. Nothing is guarded: a zero quaternion or vector gives
// non-finite components.

struct Mat4;
struct Vec3;

struct Quat {
  Quat() = default;

  void Identity() { Set(0.0f, 0.0f, 0.0f, 1.0f); }
  void Set(float nx, float ny, float nz, float nw) {
    x = nx;
    y = ny;
    z = nz;
    w = nw;
  }
  void Normalize();

  // Applies a first, then b (in Hamilton notation the product b a).
  void Multiply(const Quat& a, const Quat& b);
  // The rotation taking direction a onto direction b. For opposite directions the
  // half turn is about b x hint when a hint is given, else about a perpendicular of b.
  void FromTwoVectors(const Vec3& a, const Vec3& b, const Vec3* hint = nullptr);
  void FromMatrix(const Mat4& m);  // rotation part (elements 0-2, 4-6, 8-10)
  void FromAxisAngle(const Vec3& axis, float angle);  // radians; axis is normalised
  // angle in [-pi, pi]; axis is (x, y, z) of the normalised q, of length sin(angle / 2).
  static void ToAxisAngle(const Quat& q, Vec3& axis, float& angle);
  // The rotation carrying triangle a onto the orientation of triangle b: edge a1 - a0
  // onto b1 - b0, then the triangle normal about that edge (b1 - b0 breaks a half turn).
  void FromTwoTriangles(const Vec3 a[3], const Vec3 b[3]);

  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;
};

static_assert(sizeof(Quat) == 16);
