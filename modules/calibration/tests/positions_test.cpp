#include "modules/calibration/tests/calibration_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "camera/math/quatd.h"

using namespace CalibrationTesting;

namespace {

class PositionsTest : public RigTest {
 protected:
  void Build(int cameras, int frames, double noise = 0.0) { RigTest::Build(cameras, frames, noise, false); }
  // Replaces every camera's samples by `rows` rows; found where seen(row, camera).
  void Craft(int rows, const std::function<bool(int, int)>& seen) {
    for (int i = 0; i < engine->CameraCount(); ++i) {
      std::deque<cWandSample>& list = engine->Camera(i)->samples;
      list.clear();
      for (int r = 0; r < rows; ++r) {
        cWandSample s;
        s.found = seen(r, i) ? 1 : 0;
        s.frameNumber = r + 1;
        list.push_back(s);
      }
    }
  }
  std::vector<int> Parents() {
    std::vector<int> out;
    for (int i = 0; i < engine->CameraCount(); ++i) {
      int parent = -1;
      for (int j = 0; j < engine->CameraCount(); ++j) {
        if (engine->Camera(i)->parent == engine->Camera(j)) parent = j;
      }
      out.push_back(parent);
    }
    return out;
  }
};

}  // namespace

TEST_F(PositionsTest, NeighboursShareMoreThanTenFrameGroups) {
  Build(3, 1);
  // Cameras 0 and 1 share 11 frame groups, 1 and 2 exactly 10.
  Craft(30, [](int r, int i) { return (r < 11 && i < 2) || (r >= 15 && r < 25 && i > 0); });
  engine->ComputeOverlap();
  EXPECT_EQ(engine->Overlap(0, 1), 11);
  EXPECT_EQ(engine->Overlap(1, 0), 11);
  EXPECT_EQ(engine->Overlap(1, 2), 10);
  EXPECT_EQ(engine->RootCamera(), 0);  // one neighbour each for 0 and 1: the earlier wins
  engine->BuildHierarchy();
  EXPECT_EQ(engine->State(), kCalibrationError);
  EXPECT_EQ(engine->ErrorCode(), kCalibrationErrorNoHierarchy);
}

TEST_F(PositionsTest, HierarchyHangsEachCameraUnderTheFirstTreeCameraThatOverlapsIt) {
  Build(4, 1);
  // A chain 0 - 1 - 2 - 3; camera 1 and 2 both have two neighbours, 1 is earlier.
  Craft(60, [](int r, int i) { return (r < 20 && i <= 1) || (r >= 20 && r < 40 && (i == 1 || i == 2)) ||
                                      (r >= 40 && i >= 2); });
  engine->ComputeOverlap();
  EXPECT_EQ(engine->RootCamera(), 1);
  engine->BuildHierarchy();
  EXPECT_EQ(engine->State(), kCalibrationWanding);
  EXPECT_EQ(Parents(), std::vector<int>({1, -1, 1, 2}));
}

// Noise-free wanding and true lenses: the single-camera estimates are exact, so the
// poses grown from the root are the truth seen from the root.
TEST_F(PositionsTest, InitialPositionsAlignEveryCameraWithTheRoot) {
  Build(4, 400);
  SetToTruth(*rig, *engine);
  engine->ResetCameraPoses();
  for (int i = 0; i < engine->CameraCount(); ++i) engine->Camera(i)->EstimateWands();
  engine->ComputeOverlap();
  engine->BuildHierarchy();
  engine->SelectPairSamples();
  const int root = engine->RootCamera();
  for (int i = 0; i < engine->CameraCount(); ++i) {
    if (i == root) continue;
    EXPECT_EQ(engine->Camera(i)->parent, engine->Camera(root));
  }
  // About ten frame groups per non-root camera, each pairing it with the root.
  EXPECT_NEAR(static_cast<double>(engine->Camera(root)->workingSet.size()), 10.0 * (engine->CameraCount() - 1), 4.0);
  engine->InitialPositions();
  const PoseComparison c = CompareEngine(*rig, *engine);
  EXPECT_NEAR(c.scale, 1.0, 1e-4);
  EXPECT_LT(c.maxPositionError, 1e-3);
  EXPECT_LT(c.maxAngleError, 0.02);
}

TEST_F(PositionsTest, TheSameSamplesGiveTheSameWorkingSetsAndPoses) {
  Build(4, 300, 0.1);
  cCalibrationOptions otherOptions;
  otherOptions.samplingSpeed = 100;
  cCalibrationEngine other(&otherOptions);
  rig->Feed(other, 0, 300);
  for (cCalibrationEngine* e : {engine.get(), &other}) {
    for (int i = 0; i < e->CameraCount(); ++i) e->Camera(i)->EstimateWands();
    e->ComputeOverlap();
    e->BuildHierarchy();
    e->SelectPairSamples();
    e->InitialPositions();
  }
  for (int i = 0; i < engine->CameraCount(); ++i) {
    const cCalibrationCamera& a = *engine->Camera(i);
    const cCalibrationCamera& b = *other.Camera(i);
    ASSERT_EQ(a.workingSet.size(), b.workingSet.size());
    for (size_t r = 0; r < a.workingSet.size(); ++r) EXPECT_EQ(a.workingSet[r].frameNumber, b.workingSet[r].frameNumber);
    EXPECT_EQ(std::memcmp(&a.pose, &b.pose, sizeof(cCameraPose)), 0) << i;
  }
  for (cCalibrationEngine* e : {engine.get(), &other}) ASSERT_TRUE(e->SelectSolverSamples(cCalibrationEngine::Budget(2, 4)));
  for (int i = 0; i < engine->CameraCount(); ++i) {
    ASSERT_EQ(engine->Camera(i)->workingSet.size(), other.Camera(i)->workingSet.size());
    for (size_t r = 0; r < engine->Camera(i)->workingSet.size(); ++r) {
      EXPECT_EQ(engine->Camera(i)->workingSet[r].frameNumber, other.Camera(i)->workingSet[r].frameNumber);
    }
  }
}

TEST_F(PositionsTest, RePosingWithoutTriangulatedPointsKeepsThePose) {
  Build(3, 200);
  SetToTruth(*rig, *engine);
  ASSERT_TRUE(engine->SelectSolverSamples(20));
  const cCameraPose before = engine->Camera(1)->pose;
  engine->RePoseCamera(1);  // no evaluation yet: no point is linked
  EXPECT_EQ(std::memcmp(&before, &engine->Camera(1)->pose, sizeof before), 0);
  // With points, a camera moved off its place comes back near it (the points lean a
  // little towards where it was).
  engine->Camera(1)->pose.position[1] += 0.05;
  engine->EvaluateError(false);
  const double offError = engine->Camera(1)->meanError;
  engine->RePoseCamera(1);
  EXPECT_NEAR(engine->Camera(1)->pose.position[1], before.position[1], 0.02);
  EXPECT_LT(engine->Camera(1)->meanError, offError);
}

TEST_F(PositionsTest, CentringMovesTheTriangulatedPointsToTheOrigin) {
  Build(3, 200);
  SetToTruth(*rig, *engine);
  ASSERT_TRUE(engine->SelectSolverSamples(20));
  engine->SetGroundPlaneSet(true);
  engine->EvaluateError(false);
  const double x = engine->Camera(0)->pose.position[0];
  engine->CentreVolume();
  EXPECT_EQ(engine->Camera(0)->pose.position[0], x);
  engine->SetGroundPlaneSet(false);
  engine->CentreVolume();
  engine->EvaluateError(false);
  Vec3d mean;
  for (const cWandPoint& p : engine->Points()) mean.AddInPlace(p.position);
  mean.DivideInPlace(engine->PointCount());
  EXPECT_NEAR(mean.Length(), 0.0, 1e-6);
}

// Hypotheses of a half turn about a diagonal axis come out of the matrix conversion in
// both hemispheres (q and -q); the mean must still be that half turn.
TEST_F(PositionsTest, HalfTurnPosesAverageAcrossQuaternionHemispheres) {
  Build(2, 1);
  const double s = std::sqrt(0.5);
  Quatd half(s, -s, 0.0, 0.0);  // 180 degrees about (1, -1, 0) / sqrt 2
  double R[9];
  half.ToMatrix(R);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> spread(-1.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.002);
  for (int i = 0; i < 2; ++i) engine->Camera(i)->workingSet.clear();
  for (int r = 0; r < 60; ++r) {
    cWandSample child, parent;
    child.found = parent.found = 1;
    for (int m : {0, 2}) {
      double p[3] = {spread(random), spread(random), 4.0 + spread(random)};
      for (int k = 0; k < 3; ++k) {
        child.estimate[m][k] = p[k];
        parent.estimate[m][k] = R[k * 3] * p[0] + R[k * 3 + 1] * p[1] + R[k * 3 + 2] * p[2] + noise(random);
      }
    }
    engine->Camera(0)->workingSet.push_back(parent);
    engine->Camera(1)->workingSet.push_back(child);
  }
  engine->ResetCameraPoses();
  engine->RelativePose(0, 1);
  const double* got = engine->Camera(1)->pose.orientation;
  double worst = 0.0;
  for (int k = 0; k < 9; ++k) worst = std::max(worst, std::fabs(got[k] - R[k]));
  EXPECT_LT(worst, 0.01);
}
