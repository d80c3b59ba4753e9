#include "common/src/types/quat.h"

#include "common/src/types/mat4.h"
#include "common/src/types/vec3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectQuat(const Quat& q, float x, float y, float z, float w, float tolerance = 1e-6f) {
  EXPECT_NEAR(q.x, x, tolerance);
  EXPECT_NEAR(q.y, y, tolerance);
  EXPECT_NEAR(q.z, z, tolerance);
  EXPECT_NEAR(q.w, w, tolerance);
}

void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

Vec3 Rotated(const Vec3& p, const Quat& q) {
  Mat4 m;
  m.FromQuat(q);
  Vec3 out;
  out.TransformPoint(p, m);
  return out;
}

const float kHalf = std::sqrt(0.5f);

TEST(Quat, LayoutAndIdentity) {
  static_assert(offsetof(Quat, x) == 0 && offsetof(Quat, w) == 12);
  Quat q;
  ExpectQuat(q, 0, 0, 0, 1, 0);
  q.Set(1, 2, 3, 4);
  ExpectQuat(q, 1, 2, 3, 4, 0);
  q.Identity();
  ExpectQuat(q, 0, 0, 0, 1, 0);
  q.Set(0, 3, 0, 4);
  q.Normalize();
  ExpectQuat(q, 0, 0.6f, 0, 0.8f);
  q.Set(0, 0, 0, 0);
  q.Normalize();  // not guarded
  EXPECT_FALSE(std::isfinite(q.w));
}

TEST(Quat, AxisAngleRotatesActivelyAndRoundTrips) {
  struct Case { Vec3 axis; Vec3 in, out; };
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 2, 0}, {0, 0, 1}, {1, 0, 0}},  // axis length does not matter
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    Quat q;
    q.FromAxisAngle(c.axis, 1.5707964f);
    ExpectVec(Rotated(c.in, q), c.out.x, c.out.y, c.out.z);
    Vec3 axis;
    float angle;
    Quat::ToAxisAngle(q, axis, angle);
    EXPECT_NEAR(angle, 1.5707964f, 1e-6f);
    Vec3 unitAxis;
    unitAxis.Normalized(c.axis);
    // The axis comes back unscaled: length sin(angle / 2).
    ExpectVec(axis, unitAxis.x * kHalf, unitAxis.y * kHalf, unitAxis.z * kHalf);
  }
}

TEST(Quat, ToAxisAngleEdgeCases) {
  Vec3 axis(9, 9, 9);
  float angle = 9;
  Quat::ToAxisAngle(Quat(), axis, angle);
  EXPECT_EQ(angle, 0);
  ExpectVec(axis, 0, 0, 0, 0);

  // Three-quarter turn comes back as the equivalent negative quarter turn.
  Quat q;
  q.FromAxisAngle(Vec3(0, 0, 1), 4.712389f);
  Quat::ToAxisAngle(q, axis, angle);
  EXPECT_NEAR(angle, -1.5707964f, 1e-5f);

  // A tiny identity whose squared w is rounded in the subnormal range: the normalised
  // w lands above 1, where acos has no value. It must still read as angle 0.
  q.Set(0, 0, 0, 1e-22f);
  Quat::ToAxisAngle(q, axis, angle);
  EXPECT_EQ(angle, 0);
  q.Set(0, 0, 0, -3.0f);  // the same rotation on the other hemisphere: a full turn, wrapped
  Quat::ToAxisAngle(q, axis, angle);
  EXPECT_NEAR(angle, 0, 1e-6f);
}

TEST(Quat, MultiplyAppliesFirstOperandFirst) {
  Quat aboutX, aboutZ, both;
  aboutX.FromAxisAngle(Vec3(1, 0, 0), 1.5707964f);
  aboutZ.FromAxisAngle(Vec3(0, 0, 1), 1.5707964f);
  both.Multiply(aboutX, aboutZ);
  // y --x--> z --z--> z
  ExpectVec(Rotated(Vec3(0, 1, 0), both), 0, 0, 1);
  // x --x--> x --z--> y
  ExpectVec(Rotated(Vec3(1, 0, 0), both), 0, 1, 0);
  // Matches the row-vector matrix product a x b.
  Mat4 ma, mb, product, direct;
  ma.FromQuat(aboutX);
  mb.FromQuat(aboutZ);
  Mat4::Multiply(product, ma, mb);
  direct.FromQuat(both);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(direct.m[i], product.m[i], 1e-6f);
  // Output may alias an operand.
  aboutX.Multiply(aboutX, aboutZ);
  ExpectQuat(aboutX, both.x, both.y, both.z, both.w, 0);
}

TEST(Quat, FromMatrixInvertsFromQuatInEachCase) {
  Quat identityQ;
  Mat4 identity;
  identity.Identity();
  identityQ.Set(5, 5, 5, 5);
  identityQ.FromMatrix(identity);
  ExpectQuat(identityQ, 0, 0, 0, 1, 0);

  // Near identity (case 0) and half turns about x, y, z (cases 1 to 3).
  const Quat cases[] = {
      [] { Quat q; q.Set(0.1f, -0.2f, 0.3f, 0.927362f); return q; }(),
      [] { Quat q; q.Set(1, 0, 0, 0); return q; }(),
      [] { Quat q; q.Set(0, 1, 0, 0); return q; }(),
      [] { Quat q; q.Set(0, 0, 1, 0); return q; }(),
      [] { Quat q; q.Set(0.6f, 0.1f, -0.2f, 0.1f); return q; }(),
  };
  for (Quat q : cases) {
    q.Normalize();
    SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
    Mat4 m;
    m.FromQuat(q);
    Quat back;
    back.FromMatrix(m);
    const float sign = (back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w) < 0 ? -1 : 1;
    ExpectQuat(back, sign * q.x, sign * q.y, sign * q.z, sign * q.w, 1e-6f);
  }
}

TEST(Quat, FromTwoVectors) {
  Quat q;
  q.FromTwoVectors(Vec3(0, 0, 2), Vec3(0, 0, 5));
  ExpectQuat(q, 0, 0, 0, 1);

  const Vec3 pairs[][2] = {{{1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}, {-3, 0.5f, 2}}, {{0, 0, 1}, {0, 1, 0.01f}}};
  for (const auto& pair : pairs) {
    q.FromTwoVectors(pair[0], pair[1]);
    Vec3 a, b;
    a.Normalized(pair[0]);
    b.Normalized(pair[1]);
    const Vec3 r = Rotated(a, q);
    ExpectVec(r, b.x, b.y, b.z);
  }

  // Opposite directions with a hint: half turn about the part of the hint normal to b.
  const Vec3 hint(1, 0, 1);
  q.FromTwoVectors(Vec3(0, 0, 1), Vec3(0, 0, -1), &hint);
  ExpectQuat(q, 1, 0, 0, 0);
  // Without a hint: a half turn about some perpendicular of b.
  q.FromTwoVectors(Vec3(-1, 0, 0), Vec3(1, 0, 0));
  EXPECT_NEAR(q.w, 0, 1e-6f);
  ExpectVec(Rotated(Vec3(-1, 0, 0), q), 1, 0, 0);
}

TEST(Quat, FromTwoVectorsOppositeWithUselessHintStillRotates) {
  // A hint parallel to b leaves b x hint = 0; that must not yield the zero quaternion.
  const Vec3 parallel(0, 0, 3);
  Quat q;
  q.FromTwoVectors(Vec3(0, 0, 1), Vec3(0, 0, -1), &parallel);
  EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1, 1e-6f);
  ExpectVec(Rotated(Vec3(0, 0, 1), q), 0, 0, -1);
  // And the case the perpendicular fallback mends: b along a negative axis.
  q.FromTwoVectors(Vec3(1, 0, 0), Vec3(-1, 0, 0));
  ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.w));
  ExpectVec(Rotated(Vec3(1, 0, 0), q), -1, 0, 0);
}

}  // namespace
