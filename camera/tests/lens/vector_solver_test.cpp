#include "camera/lens/vector_solver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Visorium::cVectorSolver;

struct Point3 {
  double x, y, z;
};

double Distance(const Point3& a, const Point3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A camera like the clip's: 2.2 x 1.8 mm imager, 2.45 mm lens, 640 x 480 pixels.
constexpr double kImagerWidth = 2.2;
constexpr double kImagerHeight = 1.8;
constexpr double kFocal = 2.45;
constexpr double kImageWidth = 640.0;
constexpr double kImageHeight = 480.0;

// Image offset (from the principal point) of a point in front of the camera (z > 0):
// the solver's rays are (x w / W, y h / H, -f), so the image is mirrored.
void Project(const Point3& p, double& x, double& y) {
  x = -p.x / p.z * kFocal * kImageWidth / kImagerWidth;
  y = -p.y / p.z * kFocal * kImageHeight / kImagerHeight;
}

struct Solved {
  bool ok;
  Point3 p[3];
};

Solved SolveFor(cVectorSolver& solver, const Point3 markers[3]) {
  double img[6];
  for (int i = 0; i < 3; ++i) Project(markers[i], img[2 * i], img[2 * i + 1]);
  Solved s;
  s.ok = solver.Solve(img[0], img[1], img[2], img[3], img[4], img[5]);
  solver.GetPositions(s.p[0].x, s.p[0].y, s.p[0].z, s.p[1].x, s.p[1].y, s.p[1].z, s.p[2].x,
                      s.p[2].y, s.p[2].z);
  return s;
}

cVectorSolver MakeSolver(int mode) {
  cVectorSolver solver;
  solver.SetImager(kImagerWidth, kImagerHeight, kFocal, kImageWidth, kImageHeight, 320.0, 240.0);
  solver.SetGeometry(mode, 116.052, 116.052, 69.621);
  return solver;
}

// The default triangle held at several poses in front of the camera: the solve
// reproduces the marker distances and puts every marker in front of the camera.
TEST(VectorSolver, ReproducesTheClipTriangle) {
  struct Case {
    const char* name;
    Point3 markers[3];
  };
  // Marker 1 at the apex, markers 2 and 3 the short side (69.621), sides 116.052.
  const double h = std::sqrt(116.052 * 116.052 - 34.8105 * 34.8105);
  const Case cases[] = {
      {"facing the camera", {{0, -h / 2, 600}, {-34.8105, h / 2, 600}, {34.8105, h / 2, 600}}},
      {"off centre", {{80, -h / 2 + 40, 700}, {80 - 34.8105, h / 2 + 40, 690}, {80 + 34.8105, h / 2 + 40, 710}}},
      {"leaning back", {{0, -h / 2 * 0.9, 520}, {-34.8105, h / 2 * 0.9, 520 + h * 0.43}, {34.8105, h / 2 * 0.9, 520 + h * 0.43}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NEAR(Distance(c.markers[0], c.markers[1]), 116.052, 0.5);
    for (int mode : {0, 1}) {
      SCOPED_TRACE(mode);
      cVectorSolver solver = MakeSolver(mode);
      const Solved s = SolveFor(solver, c.markers);
      EXPECT_TRUE(s.ok);
      const double d12 = Distance(c.markers[0], c.markers[1]);
      const double d13 = Distance(c.markers[0], c.markers[2]);
      const double d23 = Distance(c.markers[1], c.markers[2]);
      solver.SetGeometry(mode, d12, d13, d23);
      const Solved exact = SolveFor(solver, c.markers);
      EXPECT_NEAR(Distance(exact.p[0], exact.p[1]), d12, 1e-6);
      EXPECT_NEAR(Distance(exact.p[0], exact.p[2]), d13, 1e-6);
      EXPECT_NEAR(Distance(exact.p[1], exact.p[2]), d23, 1e-6);
      for (int i = 0; i < 3; ++i) {
        EXPECT_GT(exact.p[i].z, 0.0);
        EXPECT_LT(solver.GetDistance(i), 0.0);
      }
    }
  }
}

// A triangle that already satisfies the equations at a mode's starting distances makes
// no Newton progress: the result is the starting guess, which shows which one was used.
TEST(VectorSolver, ModePicksTheStartingGuess) {
  struct Case {
    int mode;
    double s[3];
  };
  const Case cases[] = {{1, {-780, -830, -780}}, {0, {-700, -500, -500}}, {5, {-700, -500, -500}}};
  const double image[6] = {12.0, -40.0, -35.0, 30.0, 41.0, 28.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    cVectorSolver solver = MakeSolver(c.mode);
    // Unit rays of the image points, then the triangle at the starting distances.
    Point3 p[3];
    for (int i = 0; i < 3; ++i) {
      const double r[3] = {image[2 * i] * kImagerWidth / kImageWidth,
                           image[2 * i + 1] * kImagerHeight / kImageHeight, -kFocal};
      const double n = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
      p[i] = {c.s[i] * r[0] / n, c.s[i] * r[1] / n, c.s[i] * r[2] / n};
    }
    solver.SetGeometry(c.mode, Distance(p[0], p[1]), Distance(p[0], p[2]), Distance(p[1], p[2]));
    EXPECT_TRUE(solver.Solve(image[0], image[1], image[2], image[3], image[4], image[5]));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(solver.GetDistance(i), c.s[i], 1e-6);
  }
}

TEST(VectorSolver, DistanceIndexOutsideTheMarkersIsZero) {
  cVectorSolver solver = MakeSolver(0);
  solver.Solve(10, 20, -30, 40, 50, -60);
  EXPECT_EQ(solver.GetDistance(3), 0.0);
  EXPECT_EQ(solver.GetDistance(-1), 0.0);
  EXPECT_NE(solver.GetDistance(0), 0.0);
}

// Singular systems and unusable imagers report failure with finite results.
TEST(VectorSolver, DegenerateInputFailsWithoutNaN) {
  struct Case {
    const char* name;
    double imageWidth;
    double points[6];
  };
  const Case cases[] = {
      {"three markers on one pixel", 640.0, {15, 15, 15, 15, 15, 15}},
      {"all at the principal point", 640.0, {0, 0, 0, 0, 0, 0}},
      {"imager without size", 0.0, {10, 20, -30, 40, 50, -60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cVectorSolver solver;
    solver.SetImager(kImagerWidth, kImagerHeight, kFocal, c.imageWidth, kImageHeight, 320, 240);
    solver.SetGeometry(0, 116.052, 116.052, 69.621);
    EXPECT_FALSE(solver.Solve(c.points[0], c.points[1], c.points[2], c.points[3], c.points[4],
                              c.points[5]));
    double v[9];
    solver.GetPositions(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    for (double value : v) EXPECT_TRUE(std::isfinite(value));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(solver.GetDistance(i)));
  }
}

// Collinear image points: whatever the iteration does, nothing non-finite comes out.
TEST(VectorSolver, CollinearImagePointsStayFinite) {
  cVectorSolver solver = MakeSolver(0);
  solver.Solve(-50, -50, 0, 0, 50, 50);
  double v[9];
  solver.GetPositions(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
  for (double value : v) EXPECT_TRUE(std::isfinite(value));
}

}  // namespace
