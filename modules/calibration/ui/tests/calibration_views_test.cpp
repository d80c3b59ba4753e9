// The three-marker calibration's drawing figures: the distortion grid's lines, the error
// colours, where a camera body lands in the 3D view and in the stage view, and the marker
// quads the stage view batches.
#include "app/views/stage/dx_engine.h"
#include "modules/calibration/calibration_records.h"
#include "modules/calibration/ui/calibration_views.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace CalibrationViews;

TEST(CalibrationViews, DistortionGridOf640x480) {
  cIntrinsics lens;
  lens.imageWidth = 640, lens.imageHeight = 480;
  lens.cx = 330, lens.cy = 250;
  lens.fx = lens.fy = 600;
  const std::vector<GridStrip> strips = DistortionGrid(lens);
  ASSERT_EQ(strips.size(), 9u + 13u) << "9 rows then 13 columns";
  for (int r = 0; r < 9; ++r) {
    ASSERT_EQ(strips[r].points.size(), 2u * 13u);
    EXPECT_NEAR(strips[r].points[1], 250 - 240 + 26.667 + r * 53.333, 1e-2) << r;
    EXPECT_NEAR(strips[r].points[0], 330 - 320, 1e-3);
  }
  for (int c = 0; c < 13; ++c) {
    ASSERT_EQ(strips[9 + c].points.size(), 2u * 9u);
    EXPECT_NEAR(strips[9 + c].points[0], 330 - 320 + c * 53.333, 1e-2) << c;
  }
  // The radial terms act on offsets over the focal lengths: k1 = 0.1 pulls the top-left
  // vertex in by the factor 1 + 0.1 s.
  lens.k1 = 0.1;
  const std::vector<GridStrip> bent = DistortionGrid(lens);
  const double u = -320.0 / 600, v = -213.333 / 600, f = 1 + 0.1 * (u * u + v * v);
  EXPECT_NEAR(bent[0].points[0], 330 + u / f * 600, 1e-2);
  EXPECT_NEAR(bent[0].points[1], 250 + v / f * 600, 1e-2);
  // A factor that turns negative towards the corners breaks the lines there rather than
  // flip the vertices through the principal point.
  lens.k1 = -3;
  size_t points = 0;
  for (const GridStrip& strip : DistortionGrid(lens)) {
    points += strip.points.size();
    for (size_t k = 0; k + 1 < strip.points.size(); k += 2) {
      const double x = strip.points[k], y = strip.points[k + 1];
      EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
    }
  }
  EXPECT_GT(points, 0u);
  EXPECT_LT(points, 2u * 2u * 13u * 9u) << "the outer vertices are left out";
  const std::vector<GridStrip> broken = DistortionGrid(lens);
  ASSERT_FALSE(broken.empty());
  EXPECT_LT(broken.front().points[1], 250.0f) << "the top row's vertices stay above the principal point";
  // No image or no focal length: no grid rather than a division by zero.
  cIntrinsics empty;
  EXPECT_TRUE(DistortionGrid(empty).empty());
}

TEST(CalibrationViews, ErrorColours) {
  struct Case {
    double scaleMM;
    float error;
    uint32_t colour;
  };
  const Case quality[] = {
      {6.0, 0.0f, 0xB4FF0000}, {6.0, 0.006f, 0xFF0000FF}, {6.0, 0.003f, 0xD97F007F}, {0.0, 0.003f, 0xB4FF0000},
  };
  for (const Case& c : quality) EXPECT_EQ(QualityColour(c.scaleMM, c.error), c.colour) << c.scaleMM << " " << c.error;
  EXPECT_EQ(WandLineColour(8.0, 0.008f), 0xB41E64FFu) << "orange exactly at the scale";
  EXPECT_EQ(WandLineColour(8.0, 0.0081f), 0xFF0000FFu) << "red only above it";
  EXPECT_EQ(CoverageStep(5000, 10), 2);
  EXPECT_EQ(CoverageStep(1999, 10), 1);
}

// 30 degrees about x, then 50 about y: every element of R in use.
void Rotation(double R[9]) {
  const double a = 30 * M_PI / 180, b = 50 * M_PI / 180;
  const double Rx[9] = {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)};
  const double Ry[9] = {std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b)};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[3 * i + j] = Ry[3 * i] * Rx[j] + Ry[3 * i + 1] * Rx[3 + j] + Ry[3 * i + 2] * Rx[6 + j];
}

double Apply(const Mat4& m, const double x[3], int k) {
  const double in[4] = {x[0], x[1], x[2], 1.0};
  double out = 0;
  for (int r = 0; r < 4; ++r) out += in[r] * m.m[4 * r + k];
  return out;
}

TEST(CalibrationViews, CameraBodiesLandAtThePose) {
  const double p[3] = {1.0, 2.0, -3.0};
  double R[9];
  Rotation(R);
  const double bodyPoints[][3] = {{0, 0, 0}, {0, 0, -0.2}, {0.1, 0.075, 0}, {-0.1, -0.075, 0.04}};
  // 3D view: p + R (x, y, -z) (the hook's frame flips z back on its side).
  const Mat4 gl = CameraBodyTransform(p, R);
  // Stage view: p + R (-x', y', -z') of the body point lifted by 0.04 and scaled by 0.8.
  const Mat4 dx = CameraBodyWorldDX(p, R);
  for (const auto& x : bodyPoints) {
    const double lifted[3] = {0.8 * x[0], 0.8 * x[1], 0.8 * (x[2] + 0.04)};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(Apply(gl, x, k), p[k] + R[3 * k] * x[0] + R[3 * k + 1] * x[1] - R[3 * k + 2] * x[2], 1e-5) << k;
      EXPECT_NEAR(Apply(dx, x, k), p[k] - R[3 * k] * lifted[0] + R[3 * k + 1] * lifted[1] - R[3 * k + 2] * lifted[2],
                  1e-5)
          << k;
    }
  }
}

TEST(CalibrationViews, MarkerQuadIsThreeDiamondsAroundThePoint) {
  std::vector<CDXColorVertex> out;
  const float colour[4] = {0.6f, 0.0f, 1.0f, 0.5f};
  AppendMarkerQuad(out, 1.0f, 2.0f, 3.0f, 0.5f, colour);
  ASSERT_EQ(out.size(), 18u) << "two triangles for each of three diamonds";
  for (const CDXColorVertex& v : out) {
    // Every corner lies half a unit from the centre along one axis.
    const float d = std::fabs(v.x - 1.0f) + std::fabs(v.y - 2.0f) + std::fabs(v.z - 3.0f);
    EXPECT_FLOAT_EQ(d, 0.5f);
    EXPECT_EQ(v.a, 0.5f);
    EXPECT_EQ(v.b, 1.0f);
  }
  // Each diamond lies in one axis plane: z, y, then x constant.
  for (int d = 0; d < 3; ++d) {
    for (int k = 0; k < 6; ++k) {
      const CDXColorVertex& v = out[static_cast<size_t>(6 * d + k)];
      const float fixed = d == 0 ? v.z - 3.0f : d == 1 ? v.y - 2.0f : v.x - 1.0f;
      EXPECT_EQ(fixed, 0.0f) << d << " " << k;
    }
  }
}

}  // namespace
