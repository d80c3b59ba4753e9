/*
 * Checks the 4x4 matrix type against hand-worked values and against products that must give the
 * identity. The conventions tested are row vectors, translation in elements 12 to 14, and a left
 * factor that acts first. RigidPose builds known poses from a quaternion and an offset, and the
 * determinant, inverse and two-point tests use them as input. Exact comparisons are kept for
 * results with no rounding or for two routes that must agree bit for bit.
 */
#include "common/src/types/mat4.h"

#include "common/src/types/quat.h"
#include "common/src/types/vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

namespace {

// The diagonal of a 4x4 array sits at 0, 5, 10 and 15, hence i % 5. A tolerance of 0 demands exact
// values.
void ExpectIdentity(const Mat4& m, float tolerance = 1e-6f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], i % 5 == 0 ? 1.0f : 0.0f, tolerance) << i;
}

// Because the rotation is the left factor, the translation reaches the last row unrotated.
Mat4 RigidPose(const Vec3& axis, float angle, const Vec3& translation) {
  Quat q;
  q.FromAxisAngle(axis, angle);
  Mat4 rotation, shift, pose;
  rotation.FromQuat(q);
  shift.FromTranslation(translation);
  Mat4::Multiply(pose, rotation, shift);  // rotate, then translate
  return pose;
}

TEST(Mat4, LayoutDefaultAndIdentity) {
  static_assert(offsetof(Mat4, m) == 0);
  const Mat4 zero;
  for (float e : zero.m) EXPECT_EQ(e, 0.0f);  // default is not the identity
  Mat4 m;
  m.Identity();
  ExpectIdentity(m, 0);

  float values[16];
  for (int i = 0; i < 16; ++i) values[i] = static_cast<float>(i);
  m.Set(values);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], i);
  m.Set(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  EXPECT_EQ(m.m[4 * 2 + 3], 11);  // element index = 4 x row + column

  m.Translation(1, 2, 3);
  EXPECT_EQ(m.m[12], 1);
  EXPECT_EQ(m.m[13], 2);
  EXPECT_EQ(m.m[14], 3);
  EXPECT_EQ(m.m[3], 0);
  EXPECT_EQ(m.m[15], 1);
  Mat4 t;
  t.FromTranslation(Vec3(1, 2, 3));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t.m[i], m.m[i]);
}

TEST(Mat4, FromQuatOfQuarterTurnsActsOnRowVectors) {
  Mat4 m;
  Quat q;
  m.FromQuat(q);
  ExpectIdentity(m, 0);

  // The square root of 0.5 is both the sine and cosine of 45 degrees, half of a quarter turn, so
  // (h, 0, 0, h) turns 90 degrees about x.
  const float h = std::sqrt(0.5f);
  struct Case { Quat q; Vec3 in, out; };
  Case cases[3];
  cases[0].q.Set(h, 0, 0, h);  // about x: y -> z
  cases[0].in = Vec3(0, 1, 0);
  cases[0].out = Vec3(0, 0, 1);
  cases[1].q.Set(0, h, 0, h);  // about y: z -> x
  cases[1].in = Vec3(0, 0, 1);
  cases[1].out = Vec3(1, 0, 0);
  cases[2].q.Set(0, 0, h, h);  // about z: x -> y
  cases[2].in = Vec3(1, 0, 0);
  cases[2].out = Vec3(0, 1, 0);
  for (const Case& c : cases) {
    m.FromQuat(c.q);
    EXPECT_EQ(m.m[15], 1);
    EXPECT_EQ(m.m[12], 0);
    Vec3 p;
    p.TransformPoint(c.in, m);
    EXPECT_NEAR(p.x, c.out.x, 1e-6f);
    EXPECT_NEAR(p.y, c.out.y, 1e-6f);
    EXPECT_NEAR(p.z, c.out.z, 1e-6f);
  }
  // Rz(90) as a row-vector matrix: row 0 is the image of x.
  m.FromQuat(cases[2].q);
  EXPECT_NEAR(m.m[1], 1, 1e-6f);
  // Row 1 is the image of y, which a quarter turn about z sends to -x.
  EXPECT_NEAR(m.m[4], -1, 1e-6f);
}

TEST(Mat4, MultiplyAppliesLeftFirstAndMayAlias) {
  Mat4 a, b, out;
  a.Set(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  b.Set(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1);
  Mat4::Multiply(out, a, b);
  // Row 0 of a times b: (1*2 + 4*1, 2*3 + 4*1, 3*4 + 4*1, 4*1).
  EXPECT_EQ(out.m[0], 6);
  EXPECT_EQ(out.m[1], 10);
  EXPECT_EQ(out.m[2], 16);
  EXPECT_EQ(out.m[3], 4);
  // The result is saved before a becomes both operand and output. An implementation that wrote
  // into a while still reading it would differ here.
  const Mat4 expected = out;
  Mat4::Multiply(a, a, b);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.m[i], expected.m[i]);

  // Translate then rotate: the point moves first, then turns about the origin.
  Mat4 shift, turn, pose;
  // The origin moves to (1, 0, 0) and then turns to (0, 1, 0). In the other order it would end at
  // (1, 0, 0).
  shift.Translation(1, 0, 0);
  Quat q;
  q.FromAxisAngle(Vec3(0, 0, 1), 1.5707964f);
  turn.FromQuat(q);
  Mat4::Multiply(pose, shift, turn);
  Vec3 p;
  p.TransformPoint(Vec3(0, 0, 0), pose);
  EXPECT_NEAR(p.x, 0, 1e-6f);
  EXPECT_NEAR(p.y, 1, 1e-6f);
}

TEST(Mat4, Determinant) {
  Mat4 m;
  EXPECT_EQ(m.Determinant(), 0);
  m.Identity();
  EXPECT_EQ(m.Determinant(), 1);
  // Zeros above the diagonal leave 2 x 3 x 4 x 1 = 24; the translation row adds nothing.
  m.Set(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1);
  EXPECT_EQ(m.Determinant(), 24);
  m.Set(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);  // row swap
  EXPECT_EQ(m.Determinant(), -1);
  // The last column is not (0, 0, 0, 1), so a determinant of the upper 3x3 block alone would fail.
  m.Set(1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2);
  EXPECT_FLOAT_EQ(m.Determinant(), 72);
  EXPECT_NEAR(RigidPose(Vec3(1, 2, 3), 0.7f, Vec3(4, 5, 6)).Determinant(), 1, 1e-5f);
}

TEST(Mat4, InverseTimesMatrixIsIdentity) {
  const Mat4 poses[] = {RigidPose(Vec3(1, 2, 3), 0.7f, Vec3(4, -5, 6)),
                        RigidPose(Vec3(0, 0, 1), 3.1f, Vec3(0, 0, 0)),
                        RigidPose(Vec3(-1, 0, 0), -1.2f, Vec3(100, 0, -3))};
  for (const Mat4& pose : poses) {
    Mat4 inverse, product;
    Mat4::InvertRigidTo(inverse, pose);
    Mat4::Multiply(product, inverse, pose);
    ExpectIdentity(product, 2e-5f);
    Mat4::Multiply(product, pose, inverse);
    ExpectIdentity(product, 2e-5f);

    // Inverting in place must give the same bits as inverting into a separate matrix.
    Mat4 inPlace = pose;
    inPlace.InvertRigid();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(inPlace.m[i], inverse.m[i]);
  }

  // Scaled axes invert too (adjugate over determinant).
  Mat4 scaled, inverse, product;
  // A transpose would not invert this one. The determinant of the axes is 2 x 4 x 0.5 = 4, and the
  // inverse has diagonal 0.5, 0.25, 2 and translation (-0.5, -0.5, -6).
  scaled.Set(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0.5f, 0, 1, 2, 3, 1);
  Mat4::InvertRigidTo(inverse, scaled);
  Mat4::Multiply(product, scaled, inverse);
  ExpectIdentity(product);

  // A singular matrix: the stated outcome is non-finite elements.
  Mat4 singular;
  // The default matrix is all zeros, so its determinant is 0. Element 15 still comes out as 1.
  singular.InvertRigid();
  EXPECT_FALSE(std::isfinite(singular.m[0]));
  EXPECT_EQ(singular.m[15], 1);
}

TEST(Mat4, FromTwoPointsCarriesTriangleOrientation) {
  const Vec3 a[3] = {{1, 1, 1}, {2, 1, 1}, {1, 3, 1}};
  const Mat4 truth = RigidPose(Vec3(0.3f, -1, 0.4f), 2.2f, Vec3(0, 0, 0));
  Vec3 b[3];
  for (int i = 0; i < 3; ++i) {
    b[i].TransformPoint(a[i], truth);
    b[i].AddInPlace(Vec3(10, -4, 2));  // translation is ignored
  }
  Mat4 r;
  Mat4::FromTwoPoints(r, a, b);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(r.m[i], truth.m[i], 2e-5f) << i;

  // Normals opposite after the edge is aligned: the turn is about B's edge.
  const Vec3 flatA[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // The shared edge is x, but the normals are +z and -z, so a half turn about x must take y to -y.
  const Vec3 flatB[3] = {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}};
  Mat4::FromTwoPoints(r, flatA, flatB);
  Vec3 p;
  p.TransformPoint(Vec3(0, 1, 0), r);
  EXPECT_NEAR(p.x, 0, 1e-6f);
  EXPECT_NEAR(p.y, -1, 1e-6f);
  EXPECT_NEAR(p.z, 0, 1e-6f);
  p.TransformPoint(Vec3(1, 0, 0), r);
  EXPECT_NEAR(p.x, 1, 1e-6f);

  // Reversed edge: the edge itself needs a half turn (the fallback perpendicular).
  const Vec3 reversedB[3] = {{0, 0, 0}, {-1, 0, 0}, {0, 1, 0}};
  // Here x must go to -x while y stays, which amounts to a half turn about y.
  Mat4::FromTwoPoints(r, flatA, reversedB);
  for (float e : r.m) EXPECT_TRUE(std::isfinite(e));
  p.TransformPoint(Vec3(1, 0, 0), r);
  EXPECT_NEAR(p.x, -1, 1e-6f);
  p.TransformPoint(Vec3(0, 1, 0), r);
  EXPECT_NEAR(p.y, 1, 1e-6f);
}

}  // namespace
