/*
 * Builds, multiplies and inverts 4 x 4 matrices for points written as row vectors. The builders
 * overwrite all sixteen elements, so nothing of the earlier matrix survives. Multiplication and
 * inversion work in a local matrix and copy it out last, which lets the destination be an operand.
 * Inversion relies on the determinant, and aligning two triangles is handed to Quat and turned
 * back into a matrix.
 */
#include "common/src/types/mat4.h"

#include "common/src/types/quat.h"
#include "common/src/types/vec3.h"

#include <algorithm>

namespace {

// Takes the 3 x 3 row by row and expands along its first row.
float Det3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

}  // namespace

void Mat4::Identity() {
  std::fill(m, m + 16, 0.0f);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void Mat4::Set(const float values[16]) { std::copy(values, values + 16, m); }

void Mat4::Set(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
               float m8, float m9, float m10, float m11, float m12, float m13, float m14,
               float m15) {
  const float values[16] = {m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15};
  Set(values);
}

void Mat4::Translation(float x, float y, float z) {
  // Must come first, as it clears the whole matrix, the translation included.
  Identity();
  m[12] = x;
  m[13] = y;
  m[14] = z;
}

void Mat4::FromTranslation(const Vec3& t) { Translation(t.x, t.y, t.z); }

// For a quarter turn about z (z = w = 0.7071) element 1 becomes 1 and element 4 becomes -1, so the
// x axis lands on y. A q that is not of unit length gives a matrix that is no pure rotation.
void Mat4::FromQuat(const Quat& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  Set(1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y + 2.0f * w * z, 2.0f * x * z - 2.0f * w * y, 0.0f,
      2.0f * x * y - 2.0f * w * z, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z + 2.0f * w * x, 0.0f,
      2.0f * x * z + 2.0f * w * y, 2.0f * y * z - 2.0f * w * x, 1.0f - 2.0f * x * x - 2.0f * y * y, 0.0f,
      0.0f, 0.0f, 0.0f, 1.0f);
}

void Mat4::Multiply(Mat4& dst, const Mat4& a, const Mat4& b) {
  Mat4 product;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.m[4 * r + k] * b.m[4 * k + c];
      product.m[4 * r + c] = sum;
    }
  dst = product;
}

float Mat4::Determinant() const {
  // Minor of (row, 0): the 3 x 3 left after removing that row and column 0.
  const float minor0 = Det3(m[5], m[6], m[7], m[9], m[10], m[11], m[13], m[14], m[15]);
  const float minor1 = Det3(m[1], m[2], m[3], m[9], m[10], m[11], m[13], m[14], m[15]);
  const float minor2 = Det3(m[1], m[2], m[3], m[5], m[6], m[7], m[13], m[14], m[15]);
  const float minor3 = Det3(m[1], m[2], m[3], m[5], m[6], m[7], m[9], m[10], m[11]);
  // Signs alternate down the column. With a last column of (0, 0, 0, 1) this equals the
  // determinant of the 3 x 3 block, which is what InvertRigidTo divides by.
  return m[0] * minor0 - m[4] * minor1 + m[8] * minor2 - m[12] * minor3;
}

void Mat4::InvertRigid() { InvertRigidTo(*this, *this); }

void Mat4::InvertRigidTo(Mat4& dst, const Mat4& src) {
  const float* s = src.m;
  const float d = src.Determinant();
  Mat4 r;
  // The cofactors are stored transposed. Scale is undone as well: for a diagonal of 2, 2, 2 the
  // determinant is 8 and this element is 4 / 8 = 0.5.
  r.m[0] = (s[5] * s[10] - s[6] * s[9]) / d;
  r.m[1] = (s[2] * s[9] - s[1] * s[10]) / d;
  r.m[2] = (s[1] * s[6] - s[2] * s[5]) / d;
  r.m[4] = (s[6] * s[8] - s[4] * s[10]) / d;
  r.m[5] = (s[0] * s[10] - s[2] * s[8]) / d;
  r.m[6] = (s[2] * s[4] - s[0] * s[6]) / d;
  r.m[8] = (s[4] * s[9] - s[5] * s[8]) / d;
  r.m[9] = (s[1] * s[8] - s[0] * s[9]) / d;
  r.m[10] = (s[0] * s[5] - s[1] * s[4]) / d;
  // Uses the inverted block, so it must follow it. With that scale of 2, a translation of 4 along
  // x becomes -(4 x 0.5) = -2.
  for (int i = 0; i < 3; ++i)
    r.m[12 + i] = -(s[12] * r.m[i] + s[13] * r.m[i + 4] + s[14] * r.m[i + 8]);
  r.m[3] = r.m[7] = r.m[11] = 0.0f;
  r.m[15] = 1.0f;
  dst = r;
}

void Mat4::FromTwoPoints(Mat4& dst, const Vec3 a[3], const Vec3 b[3]) {
  Quat q;
  q.FromTwoTriangles(a, b);
  dst.FromQuat(q);
}
