#include "camera/math/curve_segment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Visorium::CurveSegment;

TEST(CurveSegment, RunsFromP1ToP2) {
  CurveSegment curve;
  curve.Set(Vec3d(-1, 0, 0), Vec3d(0, 0, 0), Vec3d(2, 0, 0), Vec3d(3, 0, 0));
  const Vec3d start = curve.Evaluate(0);
  const Vec3d end = curve.Evaluate(1);
  EXPECT_EQ(start.x, 0);
  EXPECT_EQ(end.x, 2);
  // h = 1; A = (t, 0, 0); B = (2 - (1 - t), 0, 0); at t = 0.5: A = 0.5, B = 1.5 -> 1.
  EXPECT_DOUBLE_EQ(curve.Evaluate(0.5).x, 1.0);
}

TEST(CurveSegment, TangentsBendTheMiddle) {
  CurveSegment curve;
  curve.Set(Vec3d(0, -2, 0), Vec3d(0, 0, 0), Vec3d(2, 0, 0), Vec3d(2, -2, 0));
  // A = P1 + unit(P2 - P0) t, B = P2 + unit(P1 - P3) (1 - t), h = 1.
  const double u = 1 / std::sqrt(2.0);
  const Vec3d a(0.5 * u, 0.5 * u, 0), b(2 - 0.5 * u, 0.5 * u, 0);
  const Vec3d mid = curve.Evaluate(0.5);
  EXPECT_NEAR(mid.x, a.x + (b.x - a.x) * 0.5, 1e-6);
  EXPECT_NEAR(mid.y, a.y, 1e-6);
}

TEST(CurveSegment, CoincidingNeighboursGiveNoNaN) {
  CurveSegment curve;
  const Vec3d p(1, 2, 3);
  curve.Set(p, p, p, p);
  const Vec3d r = curve.Evaluate(0.3);
  EXPECT_EQ(r.x, 1);
  EXPECT_EQ(r.y, 2);
  EXPECT_EQ(r.z, 3);
  // An end segment whose outer neighbour repeats the far point.
  curve.Set(Vec3d(2, 0, 0), Vec3d(0, 0, 0), Vec3d(2, 0, 0), Vec3d(0, 0, 0));
  EXPECT_TRUE(std::isfinite(curve.Evaluate(0.5).x));
}

}  // namespace
