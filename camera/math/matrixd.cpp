/*
 * Implements small matrix arithmetic and converts rotations between matrices, Euler angles,
 * quaternions and frames spanned by three points. Products run through strided row and column
 * views that Dot combines, and both Euler builders share one routine, differing only in argument
 * order. The extraction methods read fixed positions of mData and expect a 3 x 3 rotation without
 * checking for it. Size errors are thrown as string literals, so a handler has to catch const
 * char*.
 */
#include "camera/math/matrixd.h"

#include "camera/math/angle.h"
#include "camera/math/vec3d.h"

#include <algorithm>
#include <cmath>

namespace {

// Element r of column 0 sits at r * mCols, so a 3 x 1 vector and the first column of a wider
// matrix are read the same way.
Vec3d ColumnOf(const Matrixd& m) {
  if (m.mRows != 3) throw "Point matrix must have three rows";
  return Vec3d(m.mData[0], m.mData[m.mCols], m.mData[2 * m.mCols]);
}

// asin of a sine read from a rotation matrix; rounding may push it just past +-1.
double ClampedAsin(double s) { return std::asin(std::clamp(s, -1.0, 1.0)); }

void SetRotation(Matrixd& m, const double r[9]) {
  m = Matrixd(3, 3, r);
}

// R = Ry(a) Rz(b) Rx(c) with all angles in radians.
void RyRzRx(Matrixd& m, double a, double b, double c) {
  const double sa = std::sin(a), ca = std::cos(a);
  const double sb = std::sin(b), cb = std::cos(b);
  const double sc = std::sin(c), cc = std::cos(c);
  // Row 1 holds sin b alone and cos b times the cosine and sine of c; column 0 holds cos b times
  // those of a. ToEuler depends on exactly this arrangement.
  const double r[9] = {ca * cb, sa * sc - ca * sb * cc, ca * sb * sc + sa * cc,
                       sb,      cc * cb,                -sc * cb,
                       -sa * cb, sa * sb * cc + ca * sc, ca * cc - sa * sb * sc};
  SetRotation(m, r);
}

}  // namespace

Matrixd::Matrixd(int32_t rows, int32_t cols, const double* data) {
  if (rows < 0 || cols < 0 || rows * cols > kMaxElements) throw "Matrix too large";
  mRows = rows;
  mCols = cols;
  mCount = rows * cols;
  // All 16 elements are cleared, not just the mCount in use, so copying the whole object never
  // reads indeterminate values.
  std::fill(mData, mData + kMaxElements, 0.0);
  if (data) std::copy(data, data + mCount, mData);
}

Matrixd Matrixd::Identity3() {
  Matrixd m(3, 3);
  m.SetIdentity();
  return m;
}

Matrixd Matrixd::FromVec3d(const Vec3d& v) {
  const double data[3] = {v.x, v.y, v.z};
  return Matrixd(3, 1, data);
}

void Matrixd::SetIdentity() {
  for (int32_t r = 0; r < mRows; ++r)
    for (int32_t c = 0; c < mCols; ++c) mData[Index(r, c)] = r == c ? 1.0 : 0.0;
}

// The view points into this matrix, so it must not outlive it, and later writes to the matrix show
// through.
MatrixdView Matrixd::RowView(int32_t row) const {
  if (row < 0 || row >= mRows) throw "Matrix row out of range";
  return MatrixdView{mCols, mData + Index(row, 0), 1};
}

MatrixdView Matrixd::ColumnView(int32_t column) const {
  if (column < 0 || column >= mCols) throw "Matrix column out of range";
  // In a 3 x 3 matrix, column 1 starts at offset 1 and steps by 3, visiting elements 1, 4 and 7.
  return MatrixdView{mRows, mData + column, mCols};
}

double Matrixd::Dot(const MatrixdView& a, const MatrixdView& b) {
  if (a.count != b.count) throw "Matrix views differ in length";
  double sum = 0.0;
  for (int32_t i = 0; i < a.count; ++i) sum += a.data[i * a.stride] * b.data[i * b.stride];
  return sum;
}

void Matrixd::SetColumn(int32_t column, const Matrixd& v) {
  // A v with more than mRows elements is accepted and the excess ignored. It is read in storage
  // order, so a row serves as well as a column.
  if (column < 0 || column >= mCols || v.mCount < mRows) throw "Matrix column out of range";
  for (int32_t r = 0; r < mRows; ++r) mData[Index(r, column)] = v.mData[r];
}

void Matrixd::Transpose() {
  if (mRows != mCols) throw "Only a square matrix transposes in place";
  // Starting at r + 1 swaps each pair across the diagonal once; starting at 0 would swap it twice
  // and restore the original.
  for (int32_t r = 0; r < mRows; ++r)
    for (int32_t c = r + 1; c < mCols; ++c) std::swap(mData[Index(r, c)], mData[Index(c, r)]);
}

void Matrixd::Multiply(Matrixd& out, const Matrixd& a, const Matrixd& b) {
  if (a.mCols != b.mRows) throw "Matrix dimensions do not match";
  // The result is built in a temporary because out may be a or b, whose elements are still being
  // read. The final assignment also gives out the product's dimensions.
  Matrixd product(a.mRows, b.mCols);
  for (int32_t r = 0; r < a.mRows; ++r)
    for (int32_t c = 0; c < b.mCols; ++c)
      product.mData[product.Index(r, c)] = Dot(a.RowView(r), b.ColumnView(c));
  out = product;
}

void Matrixd::Cross(const Matrixd& a, const Matrixd& b) {
  Vec3d v;
  v.Cross(ColumnOf(a), ColumnOf(b));
  *this = FromVec3d(v);
}

double Matrixd::Norm() const {
  double sum = 0.0;
  for (int32_t i = 0; i < mCount; ++i) sum += mData[i] * mData[i];
  return std::sqrt(sum);
}

double Matrixd::Normalize() {
  const double norm = Norm();
  // A zero matrix has no direction; leave it as it is instead of filling it with NaN.
  if (norm != 0.0) Divide(norm);
  return norm;
}

// s must be non-zero; Normalize tests its norm before calling.
void Matrixd::Divide(double s) {
  for (int32_t i = 0; i < mCount; ++i) mData[i] /= s;
}

void Matrixd::Scale(double s) {
  for (int32_t i = 0; i < mCount; ++i) mData[i] *= s;
}

void Matrixd::AddInPlace(const Matrixd& m) {
  if (m.mRows != mRows || m.mCols != mCols) throw "Matrix dimensions do not match";
  for (int32_t i = 0; i < mCount; ++i) mData[i] += m.mData[i];
}

void Matrixd::SubtractInPlace(const Matrixd& m) {
  if (m.mRows != mRows || m.mCols != mCols) throw "Matrix dimensions do not match";
  for (int32_t i = 0; i < mCount; ++i) mData[i] -= m.mData[i];
}

void Matrixd::FromEulerDegrees(double a1, double a2, double a3) {
  RyRzRx(*this, Visorium::DegreesToRadians(a1), Visorium::DegreesToRadians(a2),
         Visorium::DegreesToRadians(a3));
}

void Matrixd::FromYawPitchRollDegrees(double a1, double a2, double a3) {
  // The third argument feeds the Rz slot and the second the Rx slot, so ToEuler on the result
  // gives the angles back in the order a1, a3, a2.
  RyRzRx(*this, Visorium::DegreesToRadians(a1), Visorium::DegreesToRadians(a3),
         Visorium::DegreesToRadians(a2));
}

void Matrixd::ToEuler(double& a1, double& a2, double& a3) const {
  const double* m = mData;
  // With R = Ry(a) Rz(b) Rx(c), m[6] is -sin a cos b and m[0] is cos a cos b, so atan2 cancels cos
  // b. The middle angle comes out within +-pi/2; at either end cos b is 0 and a1 and a3 can no
  // longer be separated.
  a1 = std::atan2(-m[6], m[0]);
  a2 = ClampedAsin(m[3]);
  a3 = std::atan2(-m[5], m[4]);
}

void Matrixd::ToEulerYXZ(double& a1, double& a2, double& a3) const {
  const double* m = mData;
  // Here row 2 is (-cos a2 sin a1, sin a2, cos a2 cos a1), because the outer Rz leaves the last
  // row untouched.
  a1 = std::atan2(-m[6], m[8]);
  a2 = ClampedAsin(m[7]);
  a3 = std::atan2(-m[1], m[4]);
}

void Matrixd::ToEulerInverse(double& a1, double& a2, double& a3) const {
  const double* m = mData;
  // The inverse of Ry(a) Rz(b) Rx(c) is Rx(-c) Rz(-b) Ry(-a), so these angles undo the rotation
  // only when applied in that reversed order.
  a1 = std::atan2(m[6], m[0]);
  a2 = ClampedAsin(-m[3]);
  a3 = std::atan2(m[5], m[4]);
}

void Matrixd::ToQuaternionf(float& x, float& y, float& z, float& w) const {
  const double* m = mData;
  double qx = 0.0, qy = 0.0, qz = 0.0, qw = 0.0;
  const double t = m[0] + m[4] + m[8];
  // The trace test is made in float, so a trace a hair above -1 takes this branch.
  if (static_cast<float>(t) + 1.0f > 0.0f) {
    // For a rotation the trace is 4 qw^2 - 1, which makes s equal to 1 / (4 qw). The identity has
    // trace 3, so s is 0.25 and qw is 1.
    const double s = 0.5 / std::sqrt(t + 1.0);
    qw = 0.25 / s;
    qx = (m[7] - m[5]) * s;
    qy = (m[2] - m[6]) * s;
    qz = (m[3] - m[1]) * s;
  } else if (m[0] > m[4] && m[0] > m[8]) {
    // Taking the root for the largest diagonal element keeps the divisor s = 4 qx well away from
    // zero. A half turn about x has diagonal (1, -1, -1), giving s = 4 and qx = 1. The next two
    // branches do the same for y and z.
    const double s = 2.0 * std::sqrt(1.0 + m[0] - m[4] - m[8]);
    qw = (m[7] - m[5]) / s;
    qx = s / 4.0;
    qy = (m[1] + m[3]) / s;
    qz = (m[2] + m[6]) / s;
  } else if (m[4] > m[8]) {
    const double s = 2.0 * std::sqrt(1.0 + m[4] - m[0] - m[8]);
    qw = (m[2] - m[6]) / s;
    qx = (m[1] + m[3]) / s;
    qy = s / 4.0;
    qz = (m[5] + m[7]) / s;
  } else {
    const double s = 2.0 * std::sqrt(1.0 + m[8] - m[0] - m[4]);
    qw = (m[3] - m[1]) / s;
    qx = (m[2] + m[6]) / s;
    qy = (m[5] + m[7]) / s;
    qz = s / 4.0;
  }
  x = static_cast<float>(qx);
  y = static_cast<float>(qy);
  z = static_cast<float>(qz);
  w = static_cast<float>(qw);
}

double Matrixd::FrameFromThreePoints(const Vec3d& origin, const Vec3d& p, const Vec3d& q) {
  Vec3d u = p;
  u.SubtractInPlace(origin);
  Vec3d v = q;
  v.SubtractInPlace(origin);
  Vec3d n;
  // The cross product is taken before u is normalised, since its length is the return value. With
  // origin (0,0,0), p (2,0,0) and q (1,3,0), n is (0,0,6) and the result is 6, twice the
  // triangle's area.
  n.Cross(u, v);
  Vec3d s;
  // The order n x u makes u, s, n right-handed; u x n would flip the middle column.
  s.Cross(n, u);
  u.Normalize();
  s.Normalize();
  const double length = n.Normalize();
  *this = Matrixd(3, 3);
  SetColumn(0, FromVec3d(u));
  SetColumn(1, FromVec3d(s));
  SetColumn(2, FromVec3d(n));
  return length;
}

double Matrixd::FrameFromThreePoints(const Matrixd& origin, const Matrixd& p,
                                     const Matrixd& q) {
  return FrameFromThreePoints(ColumnOf(origin), ColumnOf(p), ColumnOf(q));
}

void Matrixd::RotationBetweenFrames(Matrixd& out, const Vec3d& o1, const Vec3d& p1,
                                    const Vec3d& q1, const Vec3d& o2, const Vec3d& p2,
                                    const Vec3d& q2) {
  Matrixd f1;
  Matrixd f2;
  f1.FrameFromThreePoints(o1, p1, q1);
  f2.FrameFromThreePoints(o2, p2, q2);
  // The columns are orthonormal, so the transpose is the inverse: it takes frame 1's axes to the
  // unit axes, and f2 takes those to frame 2's. The origins only serve to form directions, so no
  // translation is included.
  f1.Transpose();
  Multiply(out, f2, f1);
}
