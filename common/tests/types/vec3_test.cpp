#include "common/src/types/vec3.h"

#include "common/src/types/angles.h"
#include "common/src/types/mat4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 1e-6f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

TEST(Vec3, ArithmeticIntoAnOutputRecord) {
  const Vec3 a(1, 2, 3), b(4, -5, 6);
  Vec3 out;
  ExpectVec(out, 0, 0, 0, 0);
  out.Add(a, b);
  ExpectVec(out, 5, -3, 9, 0);
  out.Sub(a, b);
  ExpectVec(out, -3, 7, -3, 0);
  out.Scale(a, 2);
  ExpectVec(out, 2, 4, 6, 0);
  out.Negate(a);
  ExpectVec(out, -1, -2, -3, 0);
  out.AddInPlace(b);
  ExpectVec(out, 3, -7, 3, 0);
  out.Set(2, 4, 8);
  out.DivideInPlace(4);
  ExpectVec(out, 0.5f, 1, 2, 0);
  out.Copy(a);
  ExpectVec(out, 1, 2, 3, 0);
  out.Clear();
  ExpectVec(out, 0, 0, 0, 0);

  EXPECT_EQ(Vec3::Dot(a, b), 12);
  EXPECT_EQ(a.Dot(b), 12);
  out.Cross(Vec3(1, 0, 0), Vec3(0, 1, 0));
  ExpectVec(out, 0, 0, 1, 0);
  out.Cross(out, Vec3(1, 0, 0));  // operand may be the output: z x x = y
  ExpectVec(out, 0, 1, 0, 0);
}

TEST(Vec3, LengthsDistancesAndNormalisation) {
  const Vec3 v(2, 3, 6);
  EXPECT_EQ(v.LengthSquared(), 49);
  EXPECT_EQ(v.Length(), 7);
  EXPECT_EQ(v.DistanceSquared(Vec3(1, 1, 1)), 1 + 4 + 25);
  EXPECT_FLOAT_EQ(v.Distance(Vec3(2, 0, 2)), 5);
  Vec3 n;
  n.Normalized(v);
  ExpectVec(n, 2.0f / 7, 3.0f / 7, 6.0f / 7);
  n = v;
  n.Normalize();
  ExpectVec(n, 2.0f / 7, 3.0f / 7, 6.0f / 7);

  // Not guarded: a zero vector normalises to non-finite components.
  Vec3 zero;
  zero.Normalize();
  EXPECT_FALSE(std::isfinite(zero.x));
}

TEST(Vec3, TransformPointUsesRowVectorsAndTranslationRow) {
  Mat4 m;
  // Rotation of 90 degrees about z in the row-vector convention: x -> y.
  m.Set(0, 1, 0, 0,
        -1, 0, 0, 0,
        0, 0, 1, 0,
        10, 20, 30, 1);
  Vec3 p;
  p.TransformPoint(Vec3(1, 0, 0), m);
  ExpectVec(p, 10, 21, 30, 0);
  p.Set(0, 2, 5);
  p.TransformInPlace(m);
  ExpectVec(p, 8, 20, 35, 0);
}

TEST(Vec3, DegreeConversionInPlace) {
  float angle = 1.0f;
  ToDegreesInPlace(angle);
  EXPECT_EQ(angle, 57.29578f);
  ToRadiansInPlace(angle);
  EXPECT_FLOAT_EQ(angle, 1.0f);
}

// Perpendicular must give a finite unit vector at right angles to its input for every
// finite input, including the axis-aligned and tied cases where the plain rule divides
// zero by zero.
TEST(Vec3, PerpendicularIsAFiniteUnitNormalForEveryInput) {
  const Vec3 inputs[] = {
      {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {-5, 0, 0},          // negative axes
      {1, 0, 0},  {0, 1, 0},  {0, 0, 1},                        // positive axes (ties at 0)
      {1, 1, 1},  {-1, -1, -1}, {2, 2, 5}, {3, -1, -1}, {0, 0, 7},  // tied components
      {1, 2, 3},  {-3, 2, 1}, {0.2f, -0.7f, 0.4f},            // ordinary
      {1e-30f, 0, 0}, {-1e-30f, 2e-30f, 0}, {1e30f, -1e30f, 5},  // extreme scales
      {-1, 1e-4f, 0},
  };
  for (const Vec3& a : inputs) {
    SCOPED_TRACE(testing::Message() << a.x << " " << a.y << " " << a.z);
    Vec3 p;
    p.Perpendicular(a);
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_NEAR(p.Length(), 1.0f, 1e-6f);
    const float largest = std::fmax(std::fabs(a.x), std::fmax(std::fabs(a.y), std::fabs(a.z)));
    // Compare against a scaled to unit size so tiny and huge inputs are judged alike.
    const Vec3 unit(a.x / largest, a.y / largest, a.z / largest);
    EXPECT_NEAR(p.Dot(unit) / unit.Length(), 0.0f, 2e-4f);
  }
}

TEST(Vec3, PerpendicularKeepsTheRuleWhereItWorksAndFallsBackOtherwise) {
  struct Case { const char* name; Vec3 in; Vec3 out; };
  const Case cases[] = {
      // Strictly smallest component: result = normalised(n (n . e) - e).
      {"x smallest", {0, 1, 1}, {-1, 0, 0}},
      {"y smallest", {1, -1, 0}, {-0.70710678f, -0.70710678f, 0}},
      // The rule gives 0/0 here: cross with the axis of the smallest |component|.
      {"negative x axis", {-1, 0, 0}, {0, 0, -1}},
      {"negative z axis", {0, 0, -1}, {0, -1, 0}},
      {"all tied", {1, 1, 1}, {0, 0.70710678f, -0.70710678f}},
      {"zero", {0, 0, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3 p;
    p.Perpendicular(c.in);
    ExpectVec(p, c.out.x, c.out.y, c.out.z);
  }
}

TEST(Vec3, PerpendicularOfNonFiniteInputStaysNonFinite) {
  Vec3 p;
  p.Perpendicular(Vec3(NAN, 0, 0));
  EXPECT_FALSE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

}  // namespace
