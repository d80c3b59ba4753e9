#pragma once

// Row-major 4 x 4 float matrix, element index = 4 x row + column. Points are row
// vectors multiplied from the left (p' = [x, y, z, 1] x M), so the translation sits in
// elements 12 to 14, and a x b applies a first, then b. A default Mat4 is all zeros,
// not the identity. Degenerate input (a zero determinant) gives non-finite elements.

struct Quat;
struct Vec3;

struct Mat4 {
  Mat4() = default;

  void Identity();
  void Set(const float values[16]);  // index order
  void Set(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
           float m8, float m9, float m10, float m11, float m12, float m13, float m14,
           float m15);
  void Translation(float x, float y, float z);  // identity with translation (x, y, z)
  void FromTranslation(const Vec3& t);
  void FromQuat(const Quat& q);  // q is used as it is, not normalised

  // dst = a x b, formed in a temporary so dst may be a or b.
  static void Multiply(Mat4& dst, const Mat4& a, const Mat4& b);

  float Determinant() const;  // full 4 x 4, cofactors along the first column

  // Inverse of a rigid (affine) transform: the 3 x 3 block by cofactors over the 4 x 4
  // determinant, translation -(t A^-1), last column (0, 0, 0, 1).
  void InvertRigid();
  static void InvertRigidTo(Mat4& dst, const Mat4& src);

  // The rotation (no translation) carrying triangle a onto the orientation of triangle
  // b: edge a1 - a0 onto b1 - b0, then the triangle normal about that edge.
  static void FromTwoPoints(Mat4& dst, const Vec3 a[3], const Vec3 b[3]);

  float m[16] = {};
};

static_assert(sizeof(Mat4) == 64);
