/*
 * Checks a lens model that moves a pixel in place, from ideal to observed position with Distort
 * and back with Undistort, which also returns a verdict. The cases go from a disabled model, zero
 * coefficients and the principal point to four sample lenses compared with OpenCV, then a round
 * trip and degenerate models. MakeLens builds the model, while CameraMatrix and DistortionVector
 * restate the same numbers for OpenCV, so both sides compute from identical input.
 */
#include "camera/lens/lens_distortion.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using Visorium::LensDistortion;

struct Coefficients {
  const char* name;
  double k1, k2, k3, p1, p2;
};

// Typical lenses of the camera families: barrel, pincushion, strong tangential.
const Coefficients kLenses[] = {
    {"barrel", -0.25, 0.08, -0.01, 0.001, -0.0005},
    {"pincushion", 0.12, -0.03, 0.004, -0.0008, 0.0012},
    {"tangential", -0.05, 0.0, 0.0, 0.006, -0.004},
    {"radial only", -0.18, 0.02, 0.0, 0.0, 0.0},
};

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

LensDistortion MakeLens(const Coefficients& c) {
  LensDistortion lens;
  // The principal point is off the exact centre (640, 512) and fx differs from fy, so a mix-up of
  // the axes shows in the comparisons with OpenCV.
  lens.cx = 652.3;
  lens.cy = 498.7;
  lens.fx = 1210.5;
  lens.fy = 1206.2;
  lens.k1 = c.k1;
  lens.k2 = c.k2;
  lens.k3 = c.k3;
  lens.p1 = c.p1;
  lens.p2 = c.p2;
  lens.enabled = true;
  return lens;
}

cv::Matx33d CameraMatrix(const LensDistortion& lens) {
  return cv::Matx33d(lens.fx, 0, lens.cx, 0, lens.fy, lens.cy, 0, 0, 1);
}

std::vector<double> DistortionVector(const LensDistortion& lens) {
  return {lens.k1, lens.k2, lens.p1, lens.p2, lens.k3};  // OpenCV's order
}

// A fixed seed gives the same points on each run of a build, so a reported point index can be
// reproduced. Coordinates run from 0 up to 1279 and 1023.
std::vector<cv::Point2f> RandomPixels(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> x(0.0f, kWidth - 1.0f);
  std::uniform_real_distribution<float> y(0.0f, kHeight - 1.0f);
  std::vector<cv::Point2f> points;
  for (int i = 0; i < count; ++i) points.emplace_back(x(rng), y(rng));
  return points;
}

TEST(LensDistortion, DisabledModelLeavesPointsAlone) {
  LensDistortion lens = MakeLens(kLenses[0]);
  lens.enabled = false;
  float x = 17.25f;
  float y = 900.5f;
  lens.Distort(x, y);
  EXPECT_EQ(x, 17.25f);
  EXPECT_EQ(y, 900.5f);
  // Passing a point through a disabled model counts as success, not as a failed inversion.
  EXPECT_TRUE(lens.Undistort(x, y));
  EXPECT_EQ(x, 17.25f);
  EXPECT_EQ(y, 900.5f);
}

TEST(LensDistortion, ConstructionLeavesTheModelInert) {
  const LensDistortion lens;
  EXPECT_FALSE(lens.enabled);
  EXPECT_EQ(lens.p1, 0.0);
  EXPECT_EQ(lens.p2, 0.0);
  float x = 3.0f;
  float y = 4.0f;
  lens.Distort(x, y);
  EXPECT_EQ(x, 3.0f);
  EXPECT_EQ(y, 4.0f);
}

TEST(LensDistortion, ZeroCoefficientsAreTheIdentity) {
  const LensDistortion lens = MakeLens({"none", 0, 0, 0, 0, 0});
  for (const cv::Point2f& p : RandomPixels(200, 7)) {
    float x = p.x;
    float y = p.y;
    lens.Distort(x, y);
    EXPECT_NEAR(x, p.x, 1e-3);
    EXPECT_NEAR(y, p.y, 1e-3);
    // Undistort starts from the original pixel again, so an error in Distort cannot cancel one in
    // Undistort.
    x = p.x;
    y = p.y;
    EXPECT_TRUE(lens.Undistort(x, y));
    EXPECT_NEAR(x, p.x, 1e-3);
    EXPECT_NEAR(y, p.y, 1e-3);
  }
}

TEST(LensDistortion, PrincipalPointIsAFixedPoint) {
  for (const Coefficients& c : kLenses) {
    SCOPED_TRACE(c.name);
    const LensDistortion lens = MakeLens(c);
    float x = static_cast<float>(lens.cx);
    float y = static_cast<float>(lens.cy);
    lens.Distort(x, y);
    // At the principal point the normalised coordinates are almost zero, so the radial and
    // tangential terms vanish. The tolerance covers storing 652.3 as a float, which alone is off
    // by up to about 3e-5.
    EXPECT_NEAR(x, lens.cx, 1e-4);
    EXPECT_NEAR(y, lens.cy, 1e-4);
    x = static_cast<float>(lens.cx);
    y = static_cast<float>(lens.cy);
    EXPECT_TRUE(lens.Undistort(x, y));
    EXPECT_NEAR(x, lens.cx, 1e-4);
    EXPECT_NEAR(y, lens.cy, 1e-4);
  }
}

// Distort is the model OpenCV projects with: a ray (xn, yn, 1) through an identity pose.
TEST(LensDistortion, DistortAgreesWithOpenCvProjection) {
  for (const Coefficients& c : kLenses) {
    SCOPED_TRACE(c.name);
    const LensDistortion lens = MakeLens(c);
    const std::vector<cv::Point2f> ideal = RandomPixels(500, 11);
    std::vector<cv::Point3d> rays;
    for (const cv::Point2f& p : ideal) {
      // Normalising with the lens's own intrinsics turns the ideal pixel into the ray that OpenCV
      // distorts and maps back to pixels.
      rays.emplace_back((p.x - lens.cx) / lens.fx, (p.y - lens.cy) / lens.fy, 1.0);
    }
    std::vector<cv::Point2d> projected;
    cv::projectPoints(rays, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), CameraMatrix(lens),
                      DistortionVector(lens), projected);
    for (size_t i = 0; i < ideal.size(); ++i) {
      float x = ideal[i].x;
      float y = ideal[i].y;
      lens.Distort(x, y);
      // Tolerance in pixels. The ASSERT form leaves the whole test at the first bad point, so one
      // wrong lens does not print hundreds of failures, but later lenses are then not tried.
      ASSERT_NEAR(x, projected[i].x, 2e-3) << "point " << i;
      ASSERT_NEAR(y, projected[i].y, 2e-3) << "point " << i;
    }
  }
}

// Undistort agrees with OpenCV's iterative inverse run to full convergence.
TEST(LensDistortion, UndistortAgreesWithOpenCvUndistortion) {
  for (const Coefficients& c : kLenses) {
    SCOPED_TRACE(c.name);
    const LensDistortion lens = MakeLens(c);
    const std::vector<cv::Point2f> observed = RandomPixels(500, 23);
    std::vector<cv::Point2f> reference;
    // Passing the camera matrix a second time, as the new projection, returns pixels; without it
    // OpenCV would return normalised coordinates. The criteria allow up to 500 iterations, since
    // the default stops too early for a reference.
    cv::undistortPoints(observed, reference, CameraMatrix(lens), DistortionVector(lens),
                        cv::noArray(), CameraMatrix(lens),
                        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 500, 1e-15));
    for (size_t i = 0; i < observed.size(); ++i) {
      float x = observed[i].x;
      float y = observed[i].y;
      EXPECT_TRUE(lens.Undistort(x, y));
      ASSERT_NEAR(x, reference[i].x, 2e-3) << "point " << i;
      ASSERT_NEAR(y, reference[i].y, 2e-3) << "point " << i;
    }
  }
}

// Distort then Undistort returns the ideal point; compared in normalised image
// coordinates (pixel / focal length), where float pixels resolve far below 1e-5.
TEST(LensDistortion, ProjectThenUnprojectRoundTrips) {
  for (const Coefficients& c : kLenses) {
    SCOPED_TRACE(c.name);
    const LensDistortion lens = MakeLens(c);
    for (const cv::Point2f& p : RandomPixels(1000, 31)) {
      float x = p.x;
      float y = p.y;
      lens.Distort(x, y);
      ASSERT_TRUE(lens.Undistort(x, y));
      // For fx = 1210.5 the limit of 1e-5 is about 0.012 pixel.
      ASSERT_NEAR((x - p.x) / lens.fx, 0.0, 1e-5);
      ASSERT_NEAR((y - p.y) / lens.fy, 0.0, 1e-5);
    }
  }
}

// Degenerate models and points give a defined outcome and never NaN.
TEST(LensDistortion, DegenerateModelsNeverProduceNaN) {
  struct Case {
    const char* name;
    double fx, k1;
    float x, y;
    bool undistorts;  // Undistort's verdict
    bool unchanged;   // Undistort leaves the point as it was
  };
  // With cx = 500, cy = 400 and a focal length of 1000, pixel (1500, 400) normalises to (1, 0), so
  // r2 = 1 and 1 - 1 * 1 = 0. Pixel (1400, 1300) gives (0.9, 0.9), r2 = 1.62 and a factor of 1 - 3
  // * 1.62 = -3.86, which flips the sign of the first estimate.
  const Case cases[] = {
      // Zero focal length: the model cannot map anything and stays out of the way.
      {"zero focal length", 0.0, -0.2, 400.0f, 300.0f, true, true},
      // 1 + k1 r2 is exactly 0 at the starting estimate: no finite estimate exists.
      {"radial factor zero", 1000.0, -1.0, 1500.0f, 400.0f, false, true},
      // A fixed-point iteration that never settles within a pixel.
      {"runaway iteration", 1000.0, -3.0, 1400.0f, 1300.0f, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LensDistortion lens = MakeLens({"", c.k1, 0.0, 0.0, 0.0, 0.0});
    lens.cx = 500.0;
    lens.cy = 400.0;
    lens.fx = c.fx;
    // Both axes take the same value, so the zero case has no usable focal length in either
    // direction.
    lens.fy = c.fx;
    float x = c.x;
    float y = c.y;
    EXPECT_EQ(lens.Undistort(x, y), c.undistorts);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
    if (c.unchanged) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
    }
    // Undistort may have moved the point, so Distort is given the case's own input again.
    x = c.x;
    y = c.y;
    lens.Distort(x, y);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
  }
}

}  // namespace
