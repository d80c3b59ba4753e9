#include "modules/calibration/tests/calibration_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace CalibrationTesting;

namespace {

// Noise-free wanding seen by cameras set to their true pose and lens.
class TriangulationTest : public RigTest {
 protected:
  void Build(int cameras, double noise = 0.0) {
    RigTest::Build(cameras, 300, noise, false);
    SetToTruth(*rig, *engine);
    ASSERT_TRUE(engine->SelectSolverSamples(40));
  }
};

}  // namespace

TEST_F(TriangulationTest, ThePerfectCalibrationMeasuresNoError) {
  Build(4);
  engine->EvaluateError(false);
  ASSERT_GT(engine->PointCount(), 60);
  // Centroids are 32-bit floats: that rounding is all that is left.
  EXPECT_LT(engine->MeanError(), 1e-3);
  EXPECT_LT(engine->WandMean(), 0.01);
  for (int i = 0; i < engine->CameraCount(); ++i) {
    EXPECT_LT(engine->Camera(i)->meanError, 1e-3);
    EXPECT_LT(engine->Camera(i)->RayCost(true, options.wandLength), 1e-10);
  }
  for (const cWandPoint& point : engine->Points()) {
    if (point.marker != 3) continue;
    EXPECT_LT(point.wandError, 1e-5);
    ASSERT_NE(point.partner, nullptr);
    EXPECT_EQ(point.partner->marker, 1);
  }
  const double mean = engine->MeanError();
  engine->UpdateReconstruction();
  EXPECT_NEAR(engine->MeanError(), mean, 1e-9);
  engine->EvaluateForReport();
  const cCalibrationResult result = engine->ResultCopy();
  EXPECT_NEAR(result.suggestedResidual, 0.005, 1e-4);
  EXPECT_LT(result.residualMax, 1e-4);
}

TEST_F(TriangulationTest, PointsAreMeansOfEveryPairsClosestPoints) {
  Build(3);
  engine->EvaluateError(false);
  std::vector<int> full;  // working-set rows seen by all three cameras
  for (size_t r = 0; r < engine->Camera(0)->workingSet.size(); ++r) {
    bool all = true;
    for (int i = 0; i < 3; ++i) all = all && engine->Camera(i)->workingSet[r].found;
    if (all) full.push_back(static_cast<int>(r));
  }
  ASSERT_GE(full.size(), 2u);
  const cWandPoint* point = engine->Camera(0)->workingSet[full[0]].pointA;
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->closestCount, 6);
  EXPECT_EQ(point->pairs.size(), 3u);
  EXPECT_FLOAT_EQ(point->pairShare, 2.0f);
  // A frame group seen by one camera makes no point, and its sample stays unprojected.
  for (int i = 1; i < 3; ++i) engine->Camera(i)->workingSet[full[0]].found = 0;
  engine->EvaluateError(false);
  const cWandSample& alone = engine->Camera(0)->workingSet[full[0]];
  EXPECT_EQ(alone.projected, 0);
  EXPECT_EQ(alone.pointA, nullptr);
  EXPECT_EQ(alone.pointC, nullptr);
  EXPECT_EQ(engine->Camera(0)->workingSet[full[1]].projected, 1);
}

TEST_F(TriangulationTest, ReTriangulationMeasuresTheWandAgainOnEveryPoint) {
  Build(4, 0.2);
  engine->EvaluateError(false);
  // A camera moved and turned: every wand length changes, and so does their spread.
  cCalibrationCamera& camera = *engine->Camera(1);
  camera.pose.position[0] += 0.03;
  camera.intrinsics.fx *= 1.01;
  const double before = engine->WandSpread();
  engine->UpdateReconstruction();
  const double mean = engine->WandMean(), spread = engine->WandSpread();
  std::vector<double> errors;
  for (const cWandPoint& point : engine->Points()) {
    if (point.marker == 3) errors.push_back(point.wandError);
  }
  // A fresh evaluation with the same cameras builds the same points from scratch.
  engine->EvaluateError(false);
  EXPECT_NE(spread, before);
  EXPECT_NEAR(engine->WandMean(), mean, 1e-9);
  EXPECT_NEAR(engine->WandSpread(), spread, 1e-9);
  size_t k = 0;
  for (const cWandPoint& point : engine->Points()) {
    if (point.marker != 3) continue;
    ASSERT_LT(k, errors.size());
    EXPECT_NEAR(point.wandError, errors[k++], 1e-12);
  }
  EXPECT_EQ(k, errors.size());
}

TEST_F(TriangulationTest, DisplayEvaluationThinsTheFullListsBySampleSpacing) {
  Build(3);
  // Called here outside the solver thread: the engine's copy of the options is refreshed
  // by hand, as the solver does before each pass.
  options.sampleSpacing = 1;
  engine->TakeOptions();
  engine->EvaluateError(true);
  const size_t every = engine->ResultCopy().display.size();
  options.sampleSpacing = 4;
  engine->TakeOptions();
  engine->EvaluateError(true);
  const size_t fourth = engine->ResultCopy().display.size();
  EXPECT_GT(every, 200u);
  EXPECT_NEAR(static_cast<double>(fourth), every / 4.0, every / 20.0);
  // No sample of the full lists keeps a link to the temporary points.
  for (int i = 0; i < engine->CameraCount(); ++i) {
    for (const cWandSample& s : engine->Camera(i)->samples) EXPECT_EQ(s.pointA, nullptr);
  }
}

TEST_F(TriangulationTest, TheSuggestedResidualNeverExceedsOneCentimetre) {
  Build(3, 0.1);
  engine->Camera(1)->pose.position[0] += 0.05;
  engine->EvaluateForReport();
  const cCalibrationResult result = engine->ResultCopy();
  EXPECT_GT(result.residualMean, 0.001);
  EXPECT_EQ(result.suggestedResidual, 0.01);
}

// The report grades by every kept sample: a calibration that explains the frame groups
// the solver fitted, and not the rest of the wanding, reads as what it is.
TEST_F(TriangulationTest, TheReportGradesEveryKeptSampleNotOnlyTheWorkingSet) {
  Build(4);
  engine->EvaluateForReport();
  const cCalibrationResult truth = engine->ResultCopy();
  for (int i = 0; i < 4; ++i) EXPECT_LT(truth.cameras[i].meanError, 1e-3) << i;
  EXPECT_LT(truth.meanError, 1e-3);
  EXPECT_LT(truth.wandMean, 0.01);

  // Camera 1 sees every frame group outside the working set 2 px to the right.
  std::set<int> solved;
  for (const cWandSample& s : engine->Camera(1)->workingSet) solved.insert(s.frameNumber);
  int moved = 0;
  for (cWandSample& s : engine->Camera(1)->samples) {
    if (!s.found || solved.count(s.frameNumber)) continue;
    s.a[0] += 2.0;
    s.c[0] += 2.0;
    ++moved;
  }
  ASSERT_GT(moved, 100);
  engine->EvaluateError(false);
  engine->PublishResult();
  const cCalibrationResult working = engine->ResultCopy();
  EXPECT_LT(working.cameras[1].meanError, 1e-3);
  EXPECT_STREQ(cCalibrationEngine::ErrorGrade(working.cameras[1].meanError), "Exceptional");

  engine->EvaluateForReport();
  const cCalibrationResult report = engine->ResultCopy();
  EXPECT_GT(report.cameras[1].meanError, 0.5);
  EXPECT_STREQ(cCalibrationEngine::ErrorGrade(report.cameras[1].meanError), "Poor");
  EXPECT_GT(report.cameras[1].errorSd, 0.0f);
  EXPECT_GT(report.meanError, 0.1);
  EXPECT_GT(report.wandMean, truth.wandMean);
}

TEST(Triangulation, EvaluatingWithoutCamerasIsAnError) {
  HostScope scope;
  cCalibrationOptions options;
  cCalibrationEngine engine(&options);
  engine.EvaluateError(false);
  EXPECT_EQ(engine.State(), kCalibrationError);
  EXPECT_EQ(engine.ErrorCode(), kCalibrationErrorNoRecords);
}
