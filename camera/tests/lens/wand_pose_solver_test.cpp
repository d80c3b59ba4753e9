#include "camera/lens/wand_pose_solver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Visorium::cWandPoseSolver;

struct Point3 {
  double x, y, z;
};

constexpr double kFx = 740.0;
constexpr double kFy = 736.0;
constexpr double kCx = 322.5;
constexpr double kCy = 241.25;
constexpr double kOffset = 81.813;
constexpr double kLength = 140.893;

// Pixel of a point in front of the camera; the solver's rays are
// (-(x - cx) / fx, -(y - cy) / fy, 1), a mirrored image.
void Project(const Point3& p, double& x, double& y) {
  x = kCx - kFx * p.x / p.z;
  y = kCy - kFy * p.y / p.z;
}

cWandPoseSolver MakeSolver() {
  cWandPoseSolver solver;
  solver.SetWandDimensions(kOffset, kLength);
  solver.SetIntrinsics(3.84, 2.88, kFx, kFy, 640, 480, kCx, kCy);
  return solver;
}

// A wand with its far end at a, pointing along the unit direction dir.
struct Wand {
  Point3 a, b, c;
};

Wand MakeWand(const Point3& a, const Point3& dir) {
  const double f = kOffset / kLength;
  return {a,
          {a.x + f * kLength * dir.x, a.y + f * kLength * dir.y, a.z + f * kLength * dir.z},
          {a.x + kLength * dir.x, a.y + kLength * dir.y, a.z + kLength * dir.z}};
}

bool SolveWand(cWandPoseSolver& solver, const Wand& w) {
  double px[6];
  Project(w.a, px[0], px[1]);
  Project(w.b, px[2], px[3]);
  Project(w.c, px[4], px[5]);
  return solver.Solve(px[0], px[1], px[2], px[3], px[4], px[5]);
}

TEST(WandPoseSolver, WandDimensionsGiveTheOffsetFraction) {
  cWandPoseSolver solver;
  EXPECT_DOUBLE_EQ(solver.WandLength(), 290.82);
  EXPECT_DOUBLE_EQ(solver.OffsetFraction(), 0.3274877931366481);
  solver.SetWandDimensions(81.813, 140.893);
  EXPECT_DOUBLE_EQ(solver.OffsetFraction(), 0.5806746964008148);
  EXPECT_DOUBLE_EQ(solver.WandLength(), 140.893);
}

// A wand held at known poses: the solve returns its three markers and its tilt against
// the plane square to the far end's ray.
TEST(WandPoseSolver, RecoversWandPoses) {
  struct Case {
    const char* name;
    Point3 a;
    double tiltDegrees;  // rotation of the wand towards the camera, about the y axis
  };
  const Case cases[] = {
      {"broadside on the axis", {0, 0, 1000}, 0.0},
      {"tilted 30 degrees", {0, 0, 900}, 30.0},
      {"tilted 55 degrees", {0, 0, 1200}, 55.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double t = c.tiltDegrees * M_PI / 180.0;
    const Wand wand = MakeWand(c.a, {std::cos(t), 0.0, -std::sin(t)});
    cWandPoseSolver solver = MakeSolver();
    ASSERT_TRUE(SolveWand(solver, wand));
    double r[9];
    solver.GetResult(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
    const Point3* truth[3] = {&wand.a, &wand.b, &wand.c};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(r[3 * i], truth[i]->x, 1e-6);
      EXPECT_NEAR(r[3 * i + 1], truth[i]->y, 1e-6);
      EXPECT_NEAR(r[3 * i + 2], truth[i]->z, 1e-6);
    }
    EXPECT_NEAR(solver.TiltAngle(), -c.tiltDegrees, 1e-5);
  }
}

TEST(WandPoseSolver, ReportsItsInputsAndPlanarSolution) {
  cWandPoseSolver solver = MakeSolver();
  const Wand wand = MakeWand({-40, 25, 800}, {0.8, 0.0, -0.6});
  ASSERT_TRUE(SolveWand(solver, wand));
  double px[6];
  Project(wand.a, px[0], px[1]);
  Project(wand.b, px[2], px[3]);
  Project(wand.c, px[4], px[5]);
  double in[6];
  solver.GetImagePoints(in[0], in[1], in[2], in[3], in[4], in[5]);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(in[i], px[i]);

  double j, zero, k, m, i, o;
  solver.GetPlanarSolution(j, zero, k, m, i, o);
  EXPECT_EQ(zero, 0.0);
  const double distanceA = std::sqrt(wand.a.x * wand.a.x + wand.a.y * wand.a.y + wand.a.z * wand.a.z);
  EXPECT_NEAR(j, distanceA, 1e-6);
  // The planar points keep the wand's geometry: |AC| = L, |AB| = offset.
  EXPECT_NEAR(std::hypot(i - j, o), kLength, 1e-6);
  EXPECT_NEAR(std::hypot(k - j, m), kOffset, 1e-6);
}

// Image points that admit no wand fail with zeros and an end-on tilt, never NaN; the
// tilt then lies outside any accepted range.
TEST(WandPoseSolver, DegenerateInputFailsWithoutNaN) {
  struct Case {
    const char* name;
    double offset, length, fx;
    double px[6];
  };
  const Case cases[] = {
      {"all points coincide", kOffset, kLength, kFx, {300, 200, 300, 200, 300, 200}},
      {"middle on the far end", kOffset, kLength, kFx, {300, 200, 300, 200, 360, 200}},
      {"middle fraction of one", 100.0, 100.0, kFx, {300, 200, 330, 200, 360, 200}},
      {"no wand length", 10.0, 0.0, kFx, {300, 200, 330, 200, 360, 200}},
      {"no focal length", kOffset, kLength, 0.0, {300, 200, 330, 200, 360, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cWandPoseSolver solver;
    solver.SetWandDimensions(c.offset, c.length);
    solver.SetIntrinsics(3.84, 2.88, c.fx, kFy, 640, 480, kCx, kCy);
    EXPECT_FALSE(solver.Solve(c.px[0], c.px[1], c.px[2], c.px[3], c.px[4], c.px[5]));
    double r[9];
    solver.GetResult(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
    for (double v : r) EXPECT_EQ(v, 0.0);
    double p[6];
    solver.GetPlanarSolution(p[0], p[1], p[2], p[3], p[4], p[5]);
    for (double v : p) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(solver.TiltAngle(), -90.0);
  }
}

// Rays whose dot product rounds past 1 still give an angle (of 0) rather than NaN.
TEST(WandPoseSolver, NearlyParallelRaysDoNotLeakNaN) {
  cWandPoseSolver solver = MakeSolver();
  for (double dx : {1e-9, 1e-7, 1e-5}) {
    SCOPED_TRACE(dx);
    solver.Solve(300, 200, 300 + dx, 200 + dx, 360, 215);
    double r[9];
    solver.GetResult(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
    for (double v : r) EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(solver.TiltAngle()));
  }
}

}  // namespace
