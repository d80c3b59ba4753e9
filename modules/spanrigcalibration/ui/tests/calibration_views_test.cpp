// The calibration views' figures: how many 2D samples are drawn, the error colours, the
// distortion grid's lines and where a camera body lands.
#include "modules/spanrigcalibration/spanrig_records.h"
#include "modules/spanrigcalibration/ui/calibration_views.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SpanrigViews, CoverageDrawsAbout20000SamplesOverAllCameras) {
  struct Case {
    int samples, cameras, step;
  };
  const Case cases[] = {{5000, 10, 2}, {1999, 10, 1}, {0, 10, 1}, {30000, 8, 12}, {100, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(SpanrigViews::CoverageStep(c.samples, c.cameras), c.step) << c.samples << " x " << c.cameras;
  }
}

TEST(SpanrigViews, ErrorColours) {
  // Residual scale 6 mm: blue (alpha 180) at or below 0, red (opaque) from the scale on,
  // a ramp between; a scale of 0 colours everything blue.
  struct Case {
    double scaleMM;
    float error;
    uint32_t colour;
  };
  const Case quality[] = {
      {6.0, 0.0f, 0xB4FF0000}, {6.0, -0.001f, 0xB4FF0000}, {6.0, 0.006f, 0xFF0000FF}, {6.0, 0.01f, 0xFF0000FF},
      {6.0, 0.003f, 0xD97F007F},  // t = 0.5: red 127, blue 127, alpha 217
      {0.0, 0.003f, 0xB4FF0000},
  };
  for (const Case& c : quality) {
    EXPECT_EQ(SpanrigViews::QualityColour(c.scaleMM, c.error), c.colour) << c.scaleMM << " " << c.error;
  }
  // Wand scale 8 mm: orange exactly at the scale, red only above it, blue at no error.
  EXPECT_EQ(SpanrigViews::WandLineColour(8.0, 0.008f), 0xB41E64FFu);
  EXPECT_EQ(SpanrigViews::WandLineColour(8.0, 0.0081f), 0xFF0000FFu);
  EXPECT_EQ(SpanrigViews::WandLineColour(8.0, 0.0f), 0xB4FF0000u);
}

TEST(SpanrigViews, DistortionGridOf640x480) {
  Spanrig::cLensModel lens;
  lens.imageWidth = 640, lens.imageHeight = 480;
  lens.cx = 330, lens.cy = 250;
  lens.fx = lens.fy = 600;
  const std::vector<SpanrigViews::GridStrip> strips = SpanrigViews::DistortionGrid(lens);
  ASSERT_EQ(strips.size(), 9u + 13u) << "9 rows then 13 columns";
  // Without distortion the grid is straight: rows 53.33 pixels apart from cy - 240 + 26.67,
  // columns 53.33 apart from cx - 320.
  for (int r = 0; r < 9; ++r) {
    ASSERT_EQ(strips[r].points.size(), 2u * 13u);
    EXPECT_NEAR(strips[r].points[1], 250 - 240 + 26.667 + r * 53.333, 1e-2) << r;
    EXPECT_NEAR(strips[r].points[0], 330 - 320, 1e-3);
  }
  for (int c = 0; c < 13; ++c) {
    ASSERT_EQ(strips[9 + c].points.size(), 2u * 9u);
    EXPECT_NEAR(strips[9 + c].points[0], 330 - 320 + c * 53.333, 1e-2) << c;
  }
  // Barrel distortion pulls the corners in, leaves the principal point's row straight.
  lens.k1 = 0.1;
  const std::vector<SpanrigViews::GridStrip> bent = SpanrigViews::DistortionGrid(lens);
  EXPECT_GT(bent[0].points[0], strips[0].points[0]);
  EXPECT_GT(bent[0].points[1], strips[0].points[1]);
  // Radial terms are on offsets over the image width: k1 = 0.1 moves the top-left
  // corner (-0.5, -0.375 of the width from the principal point) in by the factor 1 + 0.1 s.
  const double u = -320.0 / 640, v = -213.333 / 640, f = 1 + 0.1 * (u * u + v * v);
  EXPECT_NEAR(bent[0].points[0], 330 + u / f * 640, 1e-2);
  EXPECT_NEAR(bent[0].points[1], 250 + v / f * 640, 1e-2);
  // A lens whose factor turns negative towards the corners breaks the lines there rather
  // than draw them across the view.
  lens.k1 = -5;
  const std::vector<SpanrigViews::GridStrip> broken = SpanrigViews::DistortionGrid(lens);
  size_t points = 0;
  for (const auto& strip : broken) {
    points += strip.points.size();
    for (size_t k = 0; k + 1 < strip.points.size(); k += 2) {
      EXPECT_LE(std::fabs(strip.points[k] - 330), 640.0f);
      EXPECT_LE(std::fabs(strip.points[k + 1] - 250), 480.0f);
    }
  }
  EXPECT_GT(points, 0u);
  EXPECT_LT(points, 2u * 2u * 13u * 9u) << "the outer vertices are left out";
  // A lens without an image gives no grid rather than a division by zero.
  lens.imageWidth = 0;
  EXPECT_TRUE(SpanrigViews::DistortionGrid(lens).empty());
}

TEST(SpanrigViews, CameraBodyLandsAtThePoseWithTheBodyZFlipped) {
  const double p[3] = {1.0, 2.0, -3.0};
  // 30 degrees about x, then 50 about y: a rotation with every element in use.
  const double a = 30 * M_PI / 180, b = 50 * M_PI / 180;
  const double Rx[9] = {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)};
  const double Ry[9] = {std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b)};
  double R[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[3 * i + j] = Ry[3 * i] * Rx[j] + Ry[3 * i + 1] * Rx[3 + j] + Ry[3 * i + 2] * Rx[6 + j];
  const Mat4 m = SpanrigViews::CameraBodyTransform(p, R);
  const double bodyPoints[][3] = {{0, 0, 0}, {0, 0, -0.2}, {0.1, 0.075, 0}, {-0.1, -0.075, 0.04}};
  for (const auto& x : bodyPoints) {
    const double in[4] = {x[0], x[1], x[2], 1.0};
    for (int k = 0; k < 3; ++k) {
      double out = 0;
      for (int r = 0; r < 4; ++r) out += in[r] * m.m[4 * r + k];  // row vector from the left
      const double expected = p[k] + R[3 * k] * x[0] + R[3 * k + 1] * x[1] - R[3 * k + 2] * x[2];
      EXPECT_NEAR(out, expected, 1e-5) << k;
    }
  }
}

}  // namespace
