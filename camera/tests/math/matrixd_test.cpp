/*
 * Checks a small row-major matrix type: layout, products, views, Euler angles, frames built from
 * three points, and conversion to a quaternion. Rotations composed by the class are compared with
 * products of elementary matrices written out by hand, so an error in order or sign cannot cancel
 * itself. Angles go in as degrees and are read back as radians. Matrices act on column vectors, so
 * the rightmost factor of a product turns the vector first.
 */
#include "camera/math/matrixd.h"

#include "camera/math/angle.h"
#include "camera/math/quatd.h"
#include "camera/math/vec3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {

// Reads nine row-major elements from the pointer, so the caller must supply that many. A shape
// mismatch ends this helper early through ASSERT, but the calling test carries on.
void ExpectMatrix(const Matrixd& m, const double* expected, double tolerance = 1e-9) {
  ASSERT_EQ(m.mRows, 3);
  ASSERT_EQ(m.mCols, 3);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.mData[i], expected[i], tolerance) << "element " << i;
}
// Forwards only the start of the list, so its length goes unchecked: it must hold nine values.
void ExpectMatrix(const Matrixd& m, std::initializer_list<double> expected,
                  double tolerance = 1e-9) {
  ExpectMatrix(m, expected.begin(), tolerance);
}

// Right-handed elementary rotations built independently of the class (radians).
Matrixd Rx(double t) {
  const double r[9] = {1, 0, 0, 0, std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t)};
  return Matrixd(3, 3, r);
}
Matrixd Ry(double t) {
  const double r[9] = {std::cos(t), 0, std::sin(t), 0, 1, 0, -std::sin(t), 0, std::cos(t)};
  return Matrixd(3, 3, r);
}
Matrixd Rz(double t) {
  const double r[9] = {std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t), 0, 0, 0, 1};
  return Matrixd(3, 3, r);
}
// Forms a * b * c. The second call uses out as both destination and left operand, which relies on
// Multiply finishing its reads before it overwrites; MultiplyShapesAndAliasing pins that down.
Matrixd Product(const Matrixd& a, const Matrixd& b, const Matrixd& c) {
  Matrixd out;
  Matrixd::Multiply(out, a, b);
  Matrixd::Multiply(out, out, c);
  return out;
}
// Uses the library's ten-digit pi. At 180 degrees that differs from the true value by about
// 4.1e-10 radians, still inside the 1e-9 tolerance of the Euler checks.
double Rad(double degrees) { return Visorium::DegreesToRadians(degrees); }

TEST(Matrixd, ConstructionLayoutAndIdentity) {
  const Matrixd zero;
  EXPECT_EQ(zero.mRows, 3);
  EXPECT_EQ(zero.mCount, 9);
  for (double e : zero.mData) EXPECT_EQ(e, 0);

  const double data[6] = {1, 2, 3, 4, 5, 6};
  const Matrixd m(2, 3, data);
  EXPECT_EQ(m.mCount, 6);
  // Row-major position: 1 * 3 + 2 = 5.
  EXPECT_EQ(m.Index(1, 2), 5);
  EXPECT_EQ(m.mData[m.Index(1, 0)], 4);
  EXPECT_EQ(m.mData[6], 0);  // beyond rows x cols stays zero

  ExpectMatrix(Matrixd::Identity3(), {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0);
  Matrixd rect(2, 3, data);
  rect.SetIdentity();
  // A rectangular identity has ones where row equals column, here elements 0 and 4 of the 2 x 3
  // layout.
  const double expected[6] = {1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rect.mData[i], expected[i]);

  const Matrixd column = Matrixd::FromVec3d(Vec3d(7, 8, 9));
  EXPECT_EQ(column.mRows, 3);
  EXPECT_EQ(column.mCols, 1);
  EXPECT_EQ(column.mData[2], 9);
}

TEST(Matrixd, NinetyDegreeRotationsAboutEachAxis) {
  Matrixd m;
  m.FromEulerDegrees(0, 0, 90);  // Rx(90)
  ExpectMatrix(m, {1, 0, 0, 0, 0, -1, 0, 1, 0});
  m.FromEulerDegrees(90, 0, 0);  // Ry(90)
  ExpectMatrix(m, {0, 0, 1, 0, 1, 0, -1, 0, 0});
  m.FromEulerDegrees(0, 90, 0);  // Rz(90)
  ExpectMatrix(m, {0, -1, 0, 1, 0, 0, 0, 0, 1});

  // Each maps the next axis as a right-handed quarter turn should.
  struct Case { double a1, a2, a3; Vec3d in, out; };
  const Case cases[] = {
      {0, 0, 90, {0, 1, 0}, {0, 0, 1}},  // Rx: y -> z
      {90, 0, 0, {0, 0, 1}, {1, 0, 0}},  // Ry: z -> x
      {0, 90, 0, {1, 0, 0}, {0, 1, 0}},  // Rz: x -> y
  };
  for (const Case& c : cases) {
    m.FromEulerDegrees(c.a1, c.a2, c.a3);
    Vec3d v = c.in;
    v.Rotate(m);
    EXPECT_NEAR(v.x, c.out.x, 1e-9);
    EXPECT_NEAR(v.y, c.out.y, 1e-9);
    EXPECT_NEAR(v.z, c.out.z, 1e-9);
  }
}

TEST(Matrixd, EulerOrdersRoundTrip) {
  struct Case { double a1, a2, a3; };  // degrees, middle angle inside (-90, 90)
  // The outer angles stay within (-180, 180), because 190 and -170 give the same matrix and a read
  // back can return only one of them.
  const Case cases[] = {{10, 20, 30}, {-170, 89, 5}, {135, -45, -120}, {0, 0, 0}, {179, -89.5, 179}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a1 << " " << c.a2 << " " << c.a3);
    double r1, r2, r3;

    // Ry(a1) Rz(a2) Rx(a3)
    Matrixd m;
    m.FromEulerDegrees(c.a1, c.a2, c.a3);
    ExpectMatrix(m, Product(Ry(Rad(c.a1)), Rz(Rad(c.a2)), Rx(Rad(c.a3))).mData);
    m.ToEuler(r1, r2, r3);
    EXPECT_NEAR(r1, Rad(c.a1), 1e-9);
    EXPECT_NEAR(r2, Rad(c.a2), 1e-9);
    EXPECT_NEAR(r3, Rad(c.a3), 1e-9);
    // The inverse of Ry(a1) Rz(a2) Rx(a3) is Rx(-a3) Rz(-a2) Ry(-a1), so each angle keeps its slot
    // and only changes sign.
    m.ToEulerInverse(r1, r2, r3);
    EXPECT_NEAR(r1, -Rad(c.a1), 1e-9);
    EXPECT_NEAR(r2, -Rad(c.a2), 1e-9);
    EXPECT_NEAR(r3, -Rad(c.a3), 1e-9);

    // Yaw, pitch, roll: Ry(a1) Rz(a3) Rx(a2), so ToEuler gives (a1, a3, a2).
    Matrixd ypr;
    // With a3 passed second and a2 third, the product becomes Ry(a1) Rz(a2) Rx(a3), the matrix
    // already in m.
    ypr.FromYawPitchRollDegrees(c.a1, c.a3, c.a2);
    ExpectMatrix(ypr, m.mData);
    ypr.FromYawPitchRollDegrees(c.a1, c.a2, c.a3);
    ypr.ToEuler(r1, r2, r3);
    // Here a3 is the middle angle for ToEuler, which is recovered from its sine and so cannot
    // leave [-90, 90]. For a3 = -120 or 179 an equivalent but different triple would come back, so
    // those cases are skipped.
    if (std::fabs(c.a3) < 90) {
      EXPECT_NEAR(r1, Rad(c.a1), 1e-9);
      EXPECT_NEAR(r2, Rad(c.a3), 1e-9);
      EXPECT_NEAR(r3, Rad(c.a2), 1e-9);
    }

    // Rz(a3) Rx(a2) Ry(a1) read back by ToEulerYXZ.
    const Matrixd yxz = Product(Rz(Rad(c.a3)), Rx(Rad(c.a2)), Ry(Rad(c.a1)));
    yxz.ToEulerYXZ(r1, r2, r3);
    EXPECT_NEAR(r1, Rad(c.a1), 1e-9);
    EXPECT_NEAR(r2, Rad(c.a2), 1e-9);
    EXPECT_NEAR(r3, Rad(c.a3), 1e-9);
  }
}

TEST(Matrixd, EulerReadBackSurvivesSinesRoundedPastOne) {
  Matrixd m;
  m.FromEulerDegrees(0, 90, 0);
  // Element (1, 0) of Ry(a1) Rz(a2) Rx(a3) is sin(a2), and an arcsine of anything above 1 is NaN
  // unless the input is clamped first.
  m.mData[3] = 1.0000000000000002;  // sine of the middle angle a rounding step above 1
  // Element (2, 1) plays the same part for ToEulerYXZ: in Rz(a3) Rx(a2) Ry(a1) it equals sin(a2),
  // so the expected angle is -90 degrees.
  m.mData[7] = -1.0000000000000002;
  double a1, a2, a3;
  m.ToEuler(a1, a2, a3);
  EXPECT_NEAR(a2, M_PI / 2, 1e-12);
  m.ToEulerInverse(a1, a2, a3);
  EXPECT_NEAR(a2, -M_PI / 2, 1e-12);
  m.ToEulerYXZ(a1, a2, a3);
  EXPECT_NEAR(a2, -M_PI / 2, 1e-12);
}

TEST(Matrixd, TransposeOfRotationTimesRotationIsIdentity) {
  Matrixd r;
  r.FromEulerDegrees(33, -21, 148);
  // A rotation has orthonormal columns, so its transpose is its inverse. Both orders are
  // multiplied, checking columns against columns and then rows against rows.
  Matrixd inverse = r;
  inverse.Transpose();
  Matrixd product;
  Matrixd::Multiply(product, inverse, r);
  ExpectMatrix(product, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-12);
  Matrixd::Multiply(product, r, inverse);
  ExpectMatrix(product, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1e-12);
}

TEST(Matrixd, MultiplyShapesAndAliasing) {
  const double a[6] = {1, 2, 3, 4, 5, 6};      // 2 x 3
  const double b[6] = {7, 8, 9, 10, 11, 12};   // 3 x 2
  Matrixd out;
  Matrixd::Multiply(out, Matrixd(2, 3, a), Matrixd(3, 2, b));
  EXPECT_EQ(out.mRows, 2);
  EXPECT_EQ(out.mCols, 2);
  // First element: 1 * 7 + 2 * 9 + 3 * 11 = 58. The default 3 x 3 out also has to take on the 2 x
  // 2 shape of the product.
  const double expected[4] = {58, 64, 139, 154};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out.mData[i], expected[i]);

  Matrixd r;
  r.FromEulerDegrees(0, 90, 0);
  Matrixd::Multiply(r, r, r);  // Rz(180), computed before overwriting r
  ExpectMatrix(r, {-1, 0, 0, 0, -1, 0, 0, 0, 1});

  const Matrixd v = Matrixd::FromVec3d(Vec3d(1, 0, 0));
  Matrixd::Multiply(out, Rz(M_PI / 2), v);
  EXPECT_EQ(out.mCols, 1);
  EXPECT_NEAR(out.mData[1], 1, 1e-15);
}

TEST(Matrixd, ViewsAndColumns) {
  const double data[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3
  const Matrixd m(2, 3, data);
  const MatrixdView row = m.RowView(1);
  EXPECT_EQ(row.count, 3);
  EXPECT_EQ(row.stride, 1);
  // Column 2 consists of elements 2 and 5, so the view steps by the row length of 3.
  const MatrixdView column = m.ColumnView(2);
  EXPECT_EQ(column.count, 2);
  EXPECT_EQ(column.stride, 3);
  EXPECT_EQ(Matrixd::Dot(m.ColumnView(0), m.ColumnView(2)), 1 * 3 + 4 * 6);

  Matrixd frame = Matrixd::Identity3();
  // Overwrites elements 1, 4 and 7 and must leave the other two columns as they were.
  frame.SetColumn(1, Matrixd::FromVec3d(Vec3d(7, 8, 9)));
  ExpectMatrix(frame, {1, 7, 0, 0, 8, 0, 0, 9, 1}, 0);
}

TEST(Matrixd, ElementwiseOperationsAndNorm) {
  const double data[4] = {3, 0, 0, 4};
  Matrixd m(2, 2, data);
  EXPECT_EQ(m.Norm(), 5);
  // Normalize returns the norm from before the division, leaving 0.6 and 0.8 on the diagonal.
  EXPECT_EQ(m.Normalize(), 5);
  EXPECT_DOUBLE_EQ(m.mData[3], 0.8);
  m.Scale(10);
  m.Divide(2);
  EXPECT_DOUBLE_EQ(m.mData[0], 3);
  // The operand is the matrix itself, so each element doubles: 3 becomes 6, and subtracting the
  // original data gives 3 again.
  m.AddInPlace(m);
  m.SubtractInPlace(Matrixd(2, 2, data));
  EXPECT_DOUBLE_EQ(m.mData[0], 3);
  EXPECT_DOUBLE_EQ(m.mData[3], 4);

  Matrixd zero(2, 2);
  EXPECT_EQ(zero.Normalize(), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(zero.mData[i], 0);  // no NaN from 0 / 0

  Matrixd c;
  c.Cross(Matrixd::FromVec3d(Vec3d(1, 0, 0)), Matrixd::FromVec3d(Vec3d(0, 1, 0)));
  EXPECT_EQ(c.mCols, 1);
  EXPECT_EQ(c.mData[2], 1);
}

TEST(Matrixd, CallerErrorsThrowInsteadOfOverrunning) {
  Matrixd out;
  // The thrown type is part of the contract here: errors are raised as string literals, so a
  // switch to an exception class would fail each of these checks.
  EXPECT_THROW(Matrixd(5, 4), const char*);
  EXPECT_THROW(Matrixd(-1, 3), const char*);
  EXPECT_THROW(Matrixd::Multiply(out, Matrixd(3, 2), Matrixd(3, 3)), const char*);
  // The temporaries live until the end of the full expression, so the views can still be read
  // while Dot compares their counts of 3 and 2.
  EXPECT_THROW(Matrixd::Dot(Matrixd(3, 3).RowView(0), Matrixd(2, 2).RowView(0)), const char*);
  EXPECT_THROW(Matrixd(3, 3).RowView(3), const char*);
  EXPECT_THROW(Matrixd(3, 3).ColumnView(-1), const char*);
  EXPECT_THROW(out.Cross(Matrixd(2, 1), Matrixd(3, 1)), const char*);
  EXPECT_THROW(Matrixd(2, 3).Transpose(), const char*);
  EXPECT_THROW(out.SetColumn(3, Matrixd(3, 1)), const char*);
  Matrixd frame;
  EXPECT_THROW(frame.FrameFromThreePoints(Matrixd(2, 1), Matrixd(3, 1), Matrixd(3, 1)),
               const char*);
}

TEST(Matrixd, FrameFromThreePoints) {
  Matrixd frame;
  EXPECT_EQ(frame.FrameFromThreePoints(Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(0, 1, 0)), 1);
  ExpectMatrix(frame, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0);
  // The return value is the length of the cross product of the two edges, twice the triangle's
  // area, while the columns are scaled to unit length.
  EXPECT_EQ(frame.FrameFromThreePoints(Vec3d(0, 0, 0), Vec3d(2, 0, 0), Vec3d(0, 1, 0)), 2);
  ExpectMatrix(frame, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0);

  // Columns: first axis along p - o, third along the normal, all unit length.
  EXPECT_NEAR(frame.FrameFromThreePoints(Matrixd::FromVec3d(Vec3d(1, 1, 1)),
                                         Matrixd::FromVec3d(Vec3d(1, 1, 3)),
                                         Matrixd::FromVec3d(Vec3d(1, 4, 1))),
              6, 1e-12);
  // The edges are (0, 0, 2) and (0, 3, 0), whose cross product (-6, 0, 0) has length 6. The third
  // column is therefore (-1, 0, 0), and the second, third cross first, is (0, 1, 0).
  ExpectMatrix(frame, {0, 0, -1, 0, 1, 0, 1, 0, 0});

  // Collinear points: the stated outcome is non-finite columns.
  frame.FrameFromThreePoints(Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(2, 0, 0));
  EXPECT_FALSE(std::isfinite(frame.mData[1]));
}

TEST(Matrixd, RotationBetweenFramesCarriesOneTriangleOntoTheOther) {
  Matrixd rotation;
  rotation.FromEulerDegrees(25, -40, 70);
  // The shared corner sits at the origin, which the rotation leaves in place, so only p and q need
  // turning. The three points must not be collinear, or no frame exists.
  const Vec3d o1(0, 0, 0), p1(1, 0.2, 0), q1(0.3, 1, 0.5);
  Vec3d p2 = p1, q2 = q1;
  p2.Rotate(rotation);
  q2.Rotate(rotation);
  Matrixd out;
  Matrixd::RotationBetweenFrames(out, o1, p1, q1, o1, p2, q2);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(out.mData[i], rotation.mData[i], 1e-12);
}

TEST(Matrixd, QuaternionOfRotationMatchesDoubleForm) {
  // The half turn has trace -1 and thus w = 0, where dividing by w to obtain x, y and z would
  // break down.
  const double angles[][3] = {{0, 0, 0}, {90, 0, 0}, {0, 90, 0}, {0, 0, 90},
                              {180, 0, 0}, {30, 60, -45}, {170, 10, 175}};
  for (const auto& a : angles) {
    SCOPED_TRACE(testing::Message() << a[0] << " " << a[1] << " " << a[2]);
    Matrixd m;
    m.FromEulerDegrees(a[0], a[1], a[2]);
    Quatd q;
    q.FromMatrix(m.mData);
    float x, y, z, w;
    m.ToQuaternionf(x, y, z, w);
    // Same rotation; the float form may pick the other hemisphere only via the sign of w.
    const double sign = (w * q.w + x * q.x + y * q.y + z * q.z) < 0 ? -1 : 1;
    EXPECT_NEAR(x, sign * q.x, 1e-5);
    EXPECT_NEAR(y, sign * q.y, 1e-5);
    EXPECT_NEAR(z, sign * q.z, 1e-5);
    EXPECT_NEAR(w, sign * q.w, 1e-5);
  }
}

}  // namespace
