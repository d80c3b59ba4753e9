#pragma once

// Small dense matrix of doubles held inline (at most 16 elements, row-major: element
// (r, c) at r x columns + c). Rotations are 3 x 3 and multiply column vectors from the
// left; vectors are 3 x 1 columns. Elementary rotations are right-handed:
//   Rx(t) = [[1,0,0],[0,cos,-sin],[0,sin,cos]], Ry(t) = [[cos,0,sin],[0,1,0],[-sin,0,cos]],
//   Rz(t) = [[cos,-sin,0],[sin,cos,0],[0,0,1]].
// Euler angles come out in radians, go in as degrees (see angle.h for the factors).
// Size mismatches are caller bugs; they throw a text instead of touching memory
// outside the 16 elements.

#include <cstdint>

class Vec3d;

// A strided run of matrix elements: a row (stride 1) or a column (stride = columns).
struct MatrixdView {
  int32_t count;
  const double* data;
  int32_t stride;
};

class Matrixd {
 public:
  static constexpr int32_t kMaxElements = 16;

  // Copies rows x cols doubles from data, or zeroes everything when data is null.
  // More than 16 elements or a negative count throws.
  Matrixd(int32_t rows = 3, int32_t cols = 3, const double* data = nullptr);

  static Matrixd Identity3();
  static Matrixd FromVec3d(const Vec3d& v);  // 3 x 1 column

  void SetIdentity();
  int32_t Index(int32_t row, int32_t column) const { return row * mCols + column; }

  MatrixdView RowView(int32_t row) const;
  MatrixdView ColumnView(int32_t column) const;
  static double Dot(const MatrixdView& a, const MatrixdView& b);

  void SetColumn(int32_t column, const Matrixd& v);  // v is a column of mRows elements
  void Transpose();                                  // square matrices only

  // out = a b; out may be a or b.
  static void Multiply(Matrixd& out, const Matrixd& a, const Matrixd& b);
  void Cross(const Matrixd& a, const Matrixd& b);  // this (3 x 1) = a x b

  double Norm() const;
  double Normalize();  // returns the norm; a zero matrix stays zero
  void Divide(double s);
  void Scale(double s);
  void AddInPlace(const Matrixd& m);
  void SubtractInPlace(const Matrixd& m);

  // this = Ry(a1) Rz(a2) Rx(a3), degrees.
  void FromEulerDegrees(double a1, double a2, double a3);
  // this = Ry(a1) Rz(a3) Rx(a2), degrees (second and third arguments swap roles).
  void FromYawPitchRollDegrees(double a1, double a2, double a3);
  // Inverse of Ry(a1) Rz(a2) Rx(a3), radians.
  void ToEuler(double& a1, double& a2, double& a3) const;
  // Inverse of Rz(a3) Rx(a2) Ry(a1), radians.
  void ToEulerYXZ(double& a1, double& a2, double& a3) const;
  // The negated ToEuler angles.
  void ToEulerInverse(double& a1, double& a2, double& a3) const;
  void ToQuaternionf(float& x, float& y, float& z, float& w) const;

  // Orthonormal frame: column 0 along p - origin, column 2 along (p - o) x (q - o),
  // column 1 completes it. Returns |(p - o) x (q - o)|; coincident or collinear points
  // give non-finite columns.
  double FrameFromThreePoints(const Vec3d& origin, const Vec3d& p, const Vec3d& q);
  double FrameFromThreePoints(const Matrixd& origin, const Matrixd& p, const Matrixd& q);
  // out = frame(o2, p2, q2) frame(o1, p1, q1)^T: the rotation carrying frame 1 onto 2.
  static void RotationBetweenFrames(Matrixd& out, const Vec3d& o1, const Vec3d& p1,
                                    const Vec3d& q1, const Vec3d& o2, const Vec3d& p2,
                                    const Vec3d& q2);

  int32_t mRows;
  int32_t mCols;
  int32_t mCount;  // mRows x mCols
  double mData[kMaxElements];
};
