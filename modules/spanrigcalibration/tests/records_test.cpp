// Settings, texts, colours and the lens model.

#include "camera/lens/lens_distortion.h"
#include "modules/spanrigcalibration/first_tool_shared.h"
#include "modules/spanrigcalibration/tests/spanrig_test_support.h"

#include <cmath>

namespace SpanrigTesting {

TEST(SpanrigSettings, StoredWandValuesAndPresets) {
  {
    // The inner block ends this host's life before the next one is created, so the values stored
    // below can't affect these defaults.
    HostScope scope;
    cCalibrationContext2 context;
    EXPECT_EQ(context.settings.wandType, 4);
    EXPECT_DOUBLE_EQ(context.settings.wandLength, 0.5);
    EXPECT_DOUBLE_EQ(context.settings.centreOffset, 0.175);
    EXPECT_EQ(context.settings.quality, 2);
    EXPECT_EQ(context.settings.samplingSpeed, 80);
  }
  HostScope scope;
  scope.host->ints["WandexType"] = 1;
  scope.host->doubles["WandexLength"] = 0.3;
  scope.host->doubles["WandexCenterOffset"] = 0.1;
  // Settings built alone keep the stored 0.3. The context built next replaces it with the preset
  // of wand type 1, 0.4 long with its centre offset at 0.14.
  EXPECT_DOUBLE_EQ(cCalibrationSettings2().wandLength, 0.3);
  cCalibrationContext2 context;
  EXPECT_DOUBLE_EQ(context.settings.wandLength, 0.4);
  EXPECT_DOUBLE_EQ(context.settings.centreOffset, 0.14);
  // Type 3 has no preset overriding the stored length, so a context built after this change keeps
  // 0.3. The earlier context has already read its values.
  scope.host->ints["WandexType"] = 3;
  cCalibrationContext2 custom;
  EXPECT_DOUBLE_EQ(custom.settings.wandLength, 0.3);
}

TEST(SpanrigTexts, StatesErrorsAndGrades) {
  EXPECT_STREQ(cCalibrationEngine2::StateName(7), "Global Optimization: Final");
  EXPECT_STREQ(cCalibrationEngine2::StateName(9), "Calibration Error");
  EXPECT_STREQ(cCalibrationEngine2::StateName(10), "");
  EXPECT_STREQ(cCalibrationEngine2::ErrorText(7), "Unable to find camera overlap hierarchy.");
  EXPECT_STREQ(cCalibrationEngine2::ErrorText(8), "No cameras to calibrate.");
  // Codes on either side of the known range, negative ones included, must still give a printable
  // text.
  for (int code : {0, 9, -1, 100}) EXPECT_STREQ(cCalibrationEngine2::ErrorText(code), "No error");
  struct Case { double error; const char* name; };
  const Case grades[] = {{0.1, "Exceptional"}, {0.15, "Excellent"}, {0.25, "Great"},
                         {0.35, "Good"}, {0.45, "Fair"}, {0.5, "Poor"}};
  for (const Case& c : grades) EXPECT_STREQ(cCalibrationEngine2::QualityName(c.error), c.name) << c.error;
  const int targets[] = {9, 13, 112, 232};
  for (int q = 0; q < 4; ++q) EXPECT_EQ(cCalibrationEngine2::WorkingTarget(q, 4), targets[q]);
}

TEST(SpanrigColours, RampAndBlend) {
  struct Case { double x; uint32_t colour; };
  // Inputs below zero take the colour of zero. At 0.05, halfway between the colours at 0 and 0.1,
  // green would be 127.5 and is expected as 0x7F, so the fraction is dropped, not rounded.
  const Case ramp[] = {{-1.0, 0x0000FF}, {0.0, 0x0000FF}, {0.05, 0x007FFF}, {0.1, 0x00FFFF},
                       {0.25, 0x7FFF00}, {0.3, 0xFFFF00}, {0.4, 0xFF0000}, {0.5, 0xFF00FF}};
  for (const Case& c : ramp) EXPECT_EQ(cCalibrationEngine2::RampColour(c.x), c.colour) << c.x;
  // A camera error of 0.3 px sits halfway between 0xAAFFAA and 0xAAFFFF.
  EXPECT_EQ(Spanrig::BlendColour(0.3, 0.2, 0.4, 0xAAFFAA, 0xAAFFFF), 0xAAFFD4u);
  // Equal limits leave a range of zero width to divide by. The first colour is expected, although
  // 0.3 lies above both limits.
  EXPECT_EQ(Spanrig::BlendColour(0.3, 0.2, 0.2, 0xAAFFAA, 0xAAFFFF), 0xAAFFAAu);
}

TEST(SpanrigLens, FreeParameterLists) {
  struct Case {
    const char* name;
    uint8_t principal, radial, k3, focal, tie, separate, tangential;
    std::vector<int> list;
  };
  // The flags combine: the focal flag frees nothing by itself in the list unless set, even with
  // separate focal lengths chosen. With it set, separate lengths give 7 and 8, or 7 alone when
  // tied; a single length gives 6 then 5, or 5 alone when tied.
  const Case cases[] = {
      {"new camera", 0, 1, 1, 0, 0, 1, 0, {2, 3, 4}},
      {"refinement", 1, 1, 1, 1, 0, 1, 1, {0, 1, 2, 3, 4, 7, 8, 9, 10}},
      {"tied focal", 0, 1, 0, 1, 1, 1, 0, {2, 3, 7}},
      {"focal and aspect", 0, 0, 0, 1, 0, 0, 0, {6, 5}},
      {"tied single focal", 0, 0, 0, 1, 1, 0, 0, {5}},
  };
  for (const Case& c : cases) {
    Spanrig::cLensModel lens;
    lens.freePrincipalPoint = c.principal;
    lens.freeRadial = c.radial;
    lens.freeK3 = c.k3;
    lens.freeFocal = c.focal;
    lens.tieFocal = c.tie;
    lens.separateFocal = c.separate;
    lens.freeTangential = c.tangential;
    lens.BuildFreeList();
    // Only the first freeCount entries count, and the vector comparison also checks their order,
    // so {5, 6} would fail where {6, 5} is expected.
    EXPECT_EQ(std::vector<int>(lens.freeList, lens.freeList + lens.freeCount), c.list) << c.name;
  }
}

TEST(SpanrigLens, CorrectionIsNormalisedByTheImageWidth) {
  Spanrig::cLensModel lens;
  lens.imageWidth = 640;
  lens.imageHeight = 480;
  lens.cx = 320;
  lens.cy = 240;
  lens.fx = lens.fy = 600;
  lens.k1 = 0.1;
  double x, y;
  // The offset is 320 / 640 = 0.5, so r2 = 0.25 and the factor is 1 + 0.1 * 0.25 = 1.025, giving
  // 320 + 320 * 1.025 = 648. Dividing by the focal length of 600 instead would give about 649.1.
  lens.Correct(640, 240, x, y);
  EXPECT_DOUBLE_EQ(x, 648.0);
  EXPECT_DOUBLE_EQ(y, 240.0);
  lens.k2 = -0.3;
  lens.k3 = 0.2;
  lens.p1 = 0.01;
  lens.p2 = -0.02;
  // At the principal point the offset is zero, so every radial and tangential term vanishes
  // whatever its coefficient.
  lens.Correct(320, 240, x, y);
  EXPECT_DOUBLE_EQ(x, 320.0);
  EXPECT_DOUBLE_EQ(y, 240.0);

  // Written out for the system, the same correction in focal-normalised terms.
  lens.fy = 590;
  Visorium::LensDistortion out;
  lens.ToLensDistortion(out);
  for (const auto& p : {std::array<double, 2>{100, 50}, std::array<double, 2>{600, 400}}) {
    // Offsets are now divided by the focal lengths, so the coefficients must be rescaled to match:
    // k1 = 0.1 over the width becomes 0.1 * (600 / 640)^2, about 0.0879.
    const double xn = (p[0] - out.cx) / out.fx, yn = (p[1] - out.cy) / out.fy;
    const double r2 = xn * xn + yn * yn;
    const double radial = 1 + out.k1 * r2 + out.k2 * r2 * r2 + out.k3 * r2 * r2 * r2;
    const double ex = out.cx + out.fx * (radial * xn + 2 * out.p1 * xn * yn + out.p2 * (r2 + 2 * xn * xn));
    const double ey = out.cy + out.fy * (radial * yn + out.p1 * (r2 + 2 * yn * yn) + 2 * out.p2 * xn * yn);
    lens.Correct(p[0], p[1], x, y);
    EXPECT_NEAR(ex, x, 1e-3);
    EXPECT_NEAR(ey, y, 1e-3);
    // And the system's own correction of a centroid with that lens (single precision).
    float sx = static_cast<float>(p[0]), sy = static_cast<float>(p[1]);
    // Distort overwrites its arguments and must move the point the same way as Correct.
    out.Distort(sx, sy);
    EXPECT_NEAR(sx, x, 1e-2);
    EXPECT_NEAR(sy, y, 1e-2);
  }
  Spanrig::cLensModel back;
  // The width must be set before converting back, since k1 returns to 0.1 only when scaled by the
  // same 640.
  back.imageWidth = 640;
  back.FromLensDistortion(out);
  EXPECT_NEAR(back.k1, lens.k1, 1e-6);
  EXPECT_NEAR(back.k2, lens.k2, 1e-6);
}

TEST(SpanrigLens, HypothesisFitRecoversTheChildPose) {
  // Child frame = parent frame turned 90 degrees about z and moved by (1, 2, 3); the
  // parent itself stands at (0, 0, 5) turned a half turn about x.
  Spanrig::cPoseHypothesis h;
  const double parentR[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  for (int i = 0; i < 9; ++i) h.parentPose.orientation[i] = parentR[i];
  h.parentPose.position[2] = 5.0;
  const float child[3][3] = {{0.1f, 0.2f, -2.0f}, {0.6f, -0.1f, -2.5f}, {-0.3f, 0.4f, -1.8f}};
  const double rel[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  const double t[3] = {1, 2, 3};
  for (int m = 0; m < 3; ++m) {
    for (int r = 0; r < 3; ++r) {
      h.childPoints[m][r] = child[m][r];
      // Matrices are stored row by row. This one maps (x, y, z) to (-y, x, z) before the shift, so
      // the first marker (0.1, 0.2, -2.0) becomes (0.8, 2.1, 1.0).
      h.parentPoints[m][r] = static_cast<float>(rel[r * 3] * child[m][0] + rel[r * 3 + 1] * child[m][1] +
                                                rel[r * 3 + 2] * child[m][2] + t[r]);
      // Each of the three markers adds a third, which gives the mean only if the centroids start
      // at zero.
      h.childCentroid[r] += h.childPoints[m][r] / 3.0f;
      h.parentCentroid[r] += h.parentPoints[m][r] / 3.0f;
    }
  }
  ASSERT_TRUE(h.Fit());
  // Expected: R = parentR rel, position = parent position + parentR t.
  const double expectedPosition[3] = {1.0, -2.0, 2.0};
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(h.childPose.position[r], expectedPosition[r], 1e-5);
    for (int c = 0; c < 3; ++c) {
      double e = 0.0;
      for (int k = 0; k < 3; ++k) e += parentR[r * 3 + k] * rel[k * 3 + c];
      EXPECT_NEAR(h.childPose.orientation[r * 3 + c], e, 1e-5);
    }
  }
  // Three points on one line give no frame.
  Spanrig::cPoseHypothesis line;
  // The markers sit at 0, 1 and 2 along x, which leaves the rotation about that axis undetermined.
  // Fit must report this both by its return value and in the rejected flag.
  for (int m = 0; m < 3; ++m) line.parentPoints[m][0] = line.childPoints[m][0] = static_cast<float>(m);
  EXPECT_FALSE(line.Fit());
  EXPECT_TRUE(line.rejected);
}

}  // namespace SpanrigTesting
