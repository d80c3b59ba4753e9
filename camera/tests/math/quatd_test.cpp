#include "camera/math/quatd.h"

#include "camera/math/matrixd.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectQuat(const Quatd& q, double x, double y, double z, double w, double tolerance = 1e-12) {
  EXPECT_NEAR(q.x, x, tolerance);
  EXPECT_NEAR(q.y, y, tolerance);
  EXPECT_NEAR(q.z, z, tolerance);
  EXPECT_NEAR(q.w, w, tolerance);
}

const double kHalf = std::sqrt(0.5);

TEST(Quatd, IdentityBothWays) {
  Quatd q(1, 2, 3, 4);
  q.FromMatrix(Matrixd::Identity3().mData);
  ExpectQuat(q, 0, 0, 0, 1, 0);
  EXPECT_EQ(Quatd().w, 1);

  double m[9];
  Quatd(0, 0, 0, 2).ToMatrix(m);  // scaled quaternion: still a rotation
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], identity[i]);
}

TEST(Quatd, QuarterTurnsMatchTheMatrixConvention) {
  // Active rotations: 90 degrees about x, y, z as (axis sin 45, cos 45).
  struct Case { Quatd q; double a1, a2, a3; };
  const Case cases[] = {
      {{kHalf, 0, 0, kHalf}, 0, 0, 90},  // Rx
      {{0, kHalf, 0, kHalf}, 90, 0, 0},  // Ry
      {{0, 0, kHalf, kHalf}, 0, 90, 0},  // Rz
  };
  for (const Case& c : cases) {
    Matrixd expected;
    expected.FromEulerDegrees(c.a1, c.a2, c.a3);
    double m[9];
    c.q.ToMatrix(m);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected.mData[i], 1e-9);
    Quatd back;
    back.FromMatrix(expected.mData);
    ExpectQuat(back, c.q.x, c.q.y, c.q.z, c.q.w, 1e-9);
  }
}

TEST(Quatd, MatrixRoundTripThroughEveryBranch) {
  // Small angle (trace branch) and half turns about x, y and z (the three other branches).
  const Quatd cases[] = {
      {0.1, -0.2, 0.3, 0.927},   {1, 0, 0, 0},     {0, 1, 0, 0},       {0, 0, 1, 0},
      {0.7, 0.1, -0.1, 0.05},    {0.1, -0.8, 0.2, 0.1}, {-0.1, 0.2, 0.9, -0.1},
  };
  for (Quatd q : cases) {
    q.Normalize();
    if (q.w < 0) q.Negate();
    SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
    double m[9];
    q.ToMatrix(m);
    Quatd back;
    back.FromMatrix(m);
    if (back.w < 0 || (back.w == 0 && back.x + back.y + back.z < 0)) back.Negate();
    ExpectQuat(back, q.x, q.y, q.z, q.w, 1e-12);

    float mf[9];
    q.ToMatrixf(mf);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(mf[i], static_cast<float>(m[i]));
    Quatd backf;
    backf.FromMatrixf(mf);
    if (backf.w < 0 || (backf.w == 0 && backf.x + backf.y + backf.z < 0)) backf.Negate();
    ExpectQuat(backf, q.x, q.y, q.z, q.w, 1e-6);
  }
}

TEST(Quatd, NormalizeAndNegate) {
  Quatd q(0, 3, 0, 4);
  EXPECT_EQ(q.Normalize(), 5);
  ExpectQuat(q, 0, 0.6, 0, 0.8);
  q.Negate();
  ExpectQuat(q, 0, -0.6, 0, -0.8);

  Quatd zero(0, 0, 0, 0);
  EXPECT_EQ(zero.Normalize(), 0);
  ExpectQuat(zero, 0, 0, 0, 0, 0);  // stays zero, no NaN
}

TEST(Quatd, Slerp) {
  const Quatd identity;
  const Quatd quarterZ(0, 0, kHalf, kHalf);
  Quatd r;
  r.Slerp(identity, quarterZ, 0.5);
  ExpectQuat(r, 0, 0, std::sin(M_PI / 8), std::cos(M_PI / 8));
  r.Slerp(identity, quarterZ, 0);
  ExpectQuat(r, 0, 0, 0, 1);
  r.Slerp(identity, quarterZ, 1);
  ExpectQuat(r, 0, 0, kHalf, kHalf);

  // Equal unit quaternions: the first comes back unchanged.
  r.Slerp(quarterZ, quarterZ, 0.3);
  ExpectQuat(r, 0, 0, kHalf, kHalf, 0);

  // Nearly opposite (sine of the angle below 0.001): the plain average.
  const Quatd a(0, 0, 0, 1);
  const Quatd b(0.0005, 0, 0, -std::sqrt(1 - 0.0005 * 0.0005));
  r.Slerp(a, b, 0.9);
  ExpectQuat(r, 0.5 * a.x + 0.5 * b.x, 0, 0, 0.5 * a.w + 0.5 * b.w, 1e-15);

  // The result may land in an operand.
  Quatd inPlace = identity;
  inPlace.Slerp(inPlace, quarterZ, 0.5);
  ExpectQuat(inPlace, 0, 0, std::sin(M_PI / 8), std::cos(M_PI / 8));
}

}  // namespace
