/*
 * Checks a three-component double vector: arithmetic, normalisation, angles, rotation by a matrix,
 * and distances to segments and lines. Segment queries report whether the foot of the
 * perpendicular lies between the end points, while line queries have no such limit. Methods ending
 * in InPlace, like the normalising ones, modify the vector they are called on, so the order of
 * statements matters.
 */
#include "camera/math/vec3d.h"

#include "camera/math/angle.h"
#include "camera/math/matrixd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

void ExpectVec(const Vec3d& v, double x, double y, double z, double tolerance = 1e-12) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

TEST(Vec3d, ConstructionAndBasicArithmetic) {
  Vec3d zero;
  ExpectVec(zero, 0, 0, 0, 0);
  Vec3d v(1, 2, 3);
  v.AddInPlace(Vec3d(1, 1, 1));
  // The sum (2, 3, 4) minus (0, 1, 2) leaves (2, 2, 2).
  v.SubtractInPlace(Vec3d(0, 1, 2));
  ExpectVec(v, 2, 2, 2, 0);
  v.ScaleInPlace(3);
  v.DivideInPlace(2);
  ExpectVec(v, 3, 3, 3, 0);
  EXPECT_EQ(Vec3d(1, 2, 3).Dot(Vec3d(4, -5, 6)), 12);
  v.Clear();
  ExpectVec(v, 0, 0, 0, 0);
  v.Set(4, 5, 6);
  EXPECT_EQ(v.Y(), 5);
}

TEST(Vec3d, CrossIsRightHandedAndMayAliasItsOperands) {
  Vec3d x(1, 0, 0);
  Vec3d c;
  c.Cross(x, Vec3d(0, 1, 0));
  ExpectVec(c, 0, 0, 1, 0);
  // Needs every component computed before any is stored. Were x.x overwritten with 0 first, the y
  // term 0 * 0 - 1 * 1 would come out as 0 instead of -1.
  x.Cross(x, Vec3d(0, 0, 1));  // x = x cross z = -y
  ExpectVec(x, 0, -1, 0, 0);
}

TEST(Vec3d, LengthAndNormalisation) {
  Vec3d v(3, 4, 12);
  EXPECT_EQ(v.Length(), 13);
  EXPECT_EQ(v.Norm(), 13);
  EXPECT_EQ(v.Distance(Vec3d(3, 4, 0)), 12);
  EXPECT_EQ(v.Normalize(), 13);
  EXPECT_NEAR(v.Length(), 1, 1e-15);

  Vec3d tiny(1e-9, 0, 0);
  // The measured length is returned even when the vector is too short to be scaled.
  EXPECT_EQ(tiny.NormalizeSafe(), 1e-9);
  EXPECT_EQ(tiny.x, 1e-9);  // at or below 1e-8 left alone
  Vec3d small(2e-8, 0, 0);
  small.NormalizeSafe();
  EXPECT_EQ(small.x, 1);

  // Normalize has no zero test: the stated outcome is non-finite components.
  Vec3d zero;
  EXPECT_EQ(zero.Normalize(), 0);
  EXPECT_FALSE(std::isfinite(zero.x));
}

TEST(Vec3d, AngleToClampsAndHandlesZero) {
  EXPECT_NEAR(Vec3d(1, 0, 0).AngleTo(Vec3d(0, 5, 0)), std::numbers::pi / 2, 1e-15);
  EXPECT_NEAR(Vec3d(1, 0, 0).AngleTo(Vec3d(-2, 0, 0)), std::numbers::pi, 1e-15);
  // Parallel vectors whose rounded cosine exceeds 1 still give 0, not NaN.
  const Vec3d v(0.1, 0.2, 0.3);
  // The arccosine is very steep near 1: a cosine one rounding step below 1 already gives about
  // 1.5e-8 radians, so a tolerance like 1e-15 could fail.
  EXPECT_NEAR(v.AngleTo(v), 0, 1e-7);
  // A zero vector has no direction; the cosine counts as 0, which makes the angle a quarter turn.
  EXPECT_NEAR(Vec3d().AngleTo(Vec3d(1, 2, 3)), std::acos(0.0), 0);
}

TEST(Vec3d, RotateAppliesTheMatrixToAColumnVector) {
  Matrixd rz;
  rz.FromEulerDegrees(0, 90, 0);  // Rz(90)
  Vec3d v(1, 0, 0);
  v.Rotate(rz);
  ExpectVec(v, 0, 1, 0, 1e-9);
  EXPECT_THROW(v.Rotate(Matrixd(3, 1)), const char*);
}

TEST(Vec3d, DistanceToSegmentOnlyInsideTheSegment) {
  const Vec3d a(0, 0, 0), b(10, 0, 0);
  struct Case { const char* name; Vec3d p; bool inside; float d; };
  // The position along the segment decides: 5 / 10 = 0.5 is inside, as are exactly 0 and 1, while
  // -0.05 and 1.05 are outside.
  const Case cases[] = {
      {"middle", {5, 3, 4}, true, 5.0f},
      {"at start", {0, 2, 0}, true, 2.0f},
      {"at end", {10, 0, 1}, true, 1.0f},
      {"before start", {-0.5, 1, 0}, false, 0},
      {"beyond end", {10.5, 1, 0}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No distance can be negative, so -1 reveals whether the output was written.
    float d = -1.0f;
    EXPECT_EQ(c.p.DistanceToSegment(a, b, d), c.inside);
    EXPECT_FLOAT_EQ(d, c.inside ? c.d : -1.0f);  // untouched when outside
  }
}

TEST(Vec3d, ZeroLengthSegmentAndLineAreTheirPoint) {
  const Vec3d a(1, 1, 1);
  const Vec3d p(1, 4, 5);
  float d = -1.0f;
  // Dividing by the squared segment length would give 0 / 0 here. The point a stands in for the
  // segment, and the offset (0, 3, 4) gives 5.
  EXPECT_TRUE(p.DistanceToSegment(a, a, d));
  EXPECT_FLOAT_EQ(d, 5.0f);
  Vec3d q;
  EXPECT_TRUE(Vec3d::ProjectOntoSegment(p, a, a, q));
  ExpectVec(q, 1, 1, 1, 0);
  Vec3d::ClosestPointOnLine(q, p, a, a);
  ExpectVec(q, 1, 1, 1, 0);
  EXPECT_EQ(Vec3d::DistanceToLine(p, a, a), 5);
  EXPECT_EQ(p.LineDistance(a, a), 5.0f);
}

TEST(Vec3d, ProjectionOntoSegmentAndLine) {
  const Vec3d a(0, 0, 0), b(0, 0, 2);
  Vec3d p;
  EXPECT_TRUE(Vec3d::ProjectOntoSegment(Vec3d(1, 1, 1), a, b, p));
  ExpectVec(p, 0, 0, 1);
  EXPECT_FALSE(Vec3d::ProjectOntoSegment(Vec3d(1, 1, 3), a, b, p));
  ExpectVec(p, 0, 0, 3);  // written even when outside
  Vec3d::ClosestPointOnLine(p, Vec3d(3, 4, -7), a, b);
  // The foot lies at z = -7, far outside a to b, because the line runs on past both points.
  ExpectVec(p, 0, 0, -7);
  EXPECT_NEAR(Vec3d::DistanceToLine(Vec3d(3, 4, -7), a, b), 5, 1e-12);
  EXPECT_FLOAT_EQ(Vec3d(3, 4, -7).LineDistance(a, b), 5.0f);
}

TEST(Vec3d, ClosestPointsOfSkewLines) {
  Vec3d c1, c2;
  // Line 1 along x at z = 0, line 2 along y at z = 1, crossing above (2, 3).
  EXPECT_TRUE(Vec3d::ClosestPointsOfLines(Vec3d(0, 3, 0), Vec3d(1, 3, 0), Vec3d(2, 0, 1),
                                          Vec3d(2, 5, 1), c1, c2));
  ExpectVec(c1, 2, 3, 0);
  ExpectVec(c2, 2, 3, 1);
  // Parallel lines are not detected; the result is non-finite but still "true".
  EXPECT_TRUE(Vec3d::ClosestPointsOfLines(Vec3d(0, 0, 0), Vec3d(1, 0, 0), Vec3d(0, 1, 0),
                                          Vec3d(1, 1, 0), c1, c2));
  EXPECT_FALSE(std::isfinite(c1.x));
}

}  // namespace
