#include "modules/calibration/tests/calibration_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace CalibrationTesting;

namespace {

constexpr double kWait = 240.0;  // seconds; only a broken solver gets near it

class SolverTest : public RigTest {
 protected:
  void Build(int cameras, int frames, bool strays = true) {
    RigTest::Build(cameras, 0, 0.1, strays);
    engine->SetStallSteps(20);
    engine->SetGradeInterval(0.0);
    rig->Feed(*engine, 0, frames);
  }
  void Start() {
    if (engine->State() == kCalibrationWanding) engine->SetState(kCalibrationWandingComplete);
    engine->StartSolver();
  }
  bool RunUntil(const std::function<bool()>& done) {
    const bool held = WaitFor(done, kWait);
    engine->StopSolver();
    return held;
  }
};

std::vector<int> Range(int first, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i) out.push_back(i);
  return out;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(SolverParameters, ActiveParametersByScopeStateAndOptions) {
  HostScope scope;
  struct Case {
    const char* name;
    int scope, state, singleFocal, lockPrincipal, thirdOrder;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"all, refinement", 0, 4, 0, 0, 0, Range(0, 6)},
      {"all, global", 0, 5, 0, 0, 0, Range(0, 12)},
      {"all, single focal, locked centre", 0, 5, 1, 1, 0, Join(Range(0, 7), {9, 10})},
      {"third order in the final phase only", 0, 5, 0, 0, 2, Range(0, 12)},
      {"third order, final phase", 0, 7, 0, 0, 2, Range(0, 13)},
      {"third order always", 0, 5, 0, 0, 1, Range(0, 13)},
      {"extrinsics", 1, 7, 0, 0, 1, Range(0, 6)},
      {"intrinsics, refinement", 2, 4, 0, 0, 0, {}},
      {"intrinsics, global", 2, 5, 0, 0, 0, Range(7, 12)},
      {"extrinsics and focal", 3, 5, 0, 0, 1, Range(0, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cCalibrationOptions options;
    options.solverScope = c.scope;
    options.singleFocal = c.singleFocal;
    options.lockPrincipalPoint = c.lockPrincipal;
    options.thirdOrder = c.thirdOrder;
    cCalibrationEngine engine(&options);
    engine.SetState(c.state);
    engine.SelectParameters();
    EXPECT_EQ(engine.ActiveParameters(), c.expected);
  }
}

TEST_F(SolverTest, WorkingSetsNeedFiveFoundSamplesInTheWeakestCamera) {
  Build(3, 1, false);
  for (int i = 0; i < 3; ++i) {
    std::deque<cWandSample>& list = engine->Camera(i)->samples;
    list.clear();
    for (int r = 0; r < 100; ++r) {
      cWandSample s;
      s.found = i < 2 || r % 25 == 0 ? 1 : 0;  // camera 2: 4 found samples
      s.frameNumber = r + 1;
      list.push_back(s);
    }
  }
  EXPECT_FALSE(engine->SelectSolverSamples(20));
  for (int r = 0; r < 100; r += 4) engine->Camera(2)->samples[r].found = 1;
  EXPECT_TRUE(engine->SelectSolverSamples(20));
  EXPECT_GE(engine->Camera(0)->workingSet.size(), 20u);
  for (int i = 1; i < 3; ++i) EXPECT_EQ(engine->Camera(i)->workingSet.size(), engine->Camera(0)->workingSet.size());
}

TEST_F(SolverTest, RunsThatCannotStartEndInTheirErrorState) {
  struct Case {
    const char* name;
    int cameras;
    int frames;
    int quality;
    int code;
  };
  const Case cases[] = {
      {"no cameras", 3, 0, 1, kCalibrationErrorNoCameras},
      {"too few frame groups for very high", 3, 40, 3, kCalibrationErrorInsufficientData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.cameras, c.frames, false);
    options.quality = c.quality;
    Start();
    ASSERT_TRUE(RunUntil([&] { return !engine->SolverRunning(); }));
    EXPECT_EQ(engine->State(), kCalibrationError);
    EXPECT_EQ(engine->ErrorCode(), c.code);
    EXPECT_STREQ(engine->ErrorText(), cCalibrationEngine::ErrorText(c.code));
    EXPECT_FALSE(engine->SolverBusy());  // a status view shows the run over
    // Nothing half-solved reaches the cameras, and a new start does nothing.
    engine->ApplySolution(0.0f);
    EXPECT_TRUE(scope.host->applied.empty());
    Start();
    ASSERT_TRUE(RunUntil([&] { return !engine->SolverRunning(); }));
    EXPECT_EQ(engine->State(), kCalibrationError);
  }
}

// The automatic lens: every candidate is judged from the same start, so the lens of the
// table nearest the rig's is chosen whatever the rig's size.
TEST_F(SolverTest, TheAutomaticLensIsTheNearestOfTheTable) {
  struct Case {
    int cameras;
    double focal;
    int lens;  // 0: 740 px, 1: 605 px, 2: 960 px
  };
  for (const Case& c : {Case{4, 752.0, 0}, Case{8, 752.0, 0}, Case{16, 752.0, 0}, Case{4, 950.0, 2}}) {
    SCOPED_TRACE(testing::Message() << c.cameras << " cameras, " << c.focal << " px");
    config.focal = c.focal;
    config.seed = 11u + static_cast<uint32_t>(c.cameras);  // the benchmark's rigs
    Build(c.cameras, 400);
    ASSERT_EQ(options.lensType, -2);
    Start();
    ASSERT_TRUE(RunUntil([&] { return engine->State() >= kCalibrationRefineInitial; }));
    ASSERT_NE(engine->State(), kCalibrationError);
    EXPECT_EQ(engine->LensTypeInUse(), c.lens);
  }
}

// The first global phase ends when the error has not improved by 1 % in 15 s: on a clock
// the test moves, nothing ends it while the clock stands, and whole windows of 15 s end
// it once the error settles.
TEST_F(SolverTest, TheStallWindowOfFifteenSecondsEndsTheFirstGlobalPhase) {
  Build(4, 400);
  engine->SetStallSteps(0);
  std::atomic<double> now{0.0};
  std::atomic<int> readings{0};  // one per convergence check, i.e. per search step
  engine->SetStallClock([&] {
    ++readings;
    return now.load();
  });
  Start();
  ASSERT_TRUE(WaitFor([&] { return engine->State() == kCalibrationGlobalInitial && readings >= 30; }, kWait));
  EXPECT_EQ(engine->State(), kCalibrationGlobalInitial);  // the clock stands: no stall
  int windows = 0;
  while (engine->State() == kCalibrationGlobalInitial && windows < 40) {
    now = now.load() + 15.01;
    ++windows;
    const int seen = readings;
    WaitFor([&] { return readings >= seen + 3 || engine->State() != kCalibrationGlobalInitial; }, kWait);
  }
  engine->StopSolver();
  EXPECT_EQ(engine->State(), kCalibrationGlobalFinal);
  EXPECT_LT(windows, 40);
}

TEST_F(SolverTest, CamerasWithoutACommonViewLeaveTheHierarchyErrorBehind) {
  config.cameras = 4;
  config.stationaryBlobs = config.strayBlobs = 0;
  rig = std::make_unique<cWandRig>(config);
  options.samplingSpeed = 100;
  engine = std::make_unique<cCalibrationEngine>(&options);
  // Cameras 0 and 1 see the first half of the wanding, 2 and 3 the second.
  for (int k = 0; k < 600; ++k) {
    Visorium::Frame** frames = rig->FrameGroup(k);
    for (int i = 0; i < 4; ++i) {
      if ((k < 300) != (i < 2)) frames[i]->SetObjectCount(0);
    }
    engine->AddFrameGroup(rig->Time(k), 0, 4, frames);
  }
  Start();
  ASSERT_TRUE(RunUntil([&] { return engine->State() >= kCalibrationRefineInitial && engine->State() != kCalibrationError; }));
  EXPECT_EQ(engine->ErrorCode(), kCalibrationErrorNoHierarchy);
}

TEST_F(SolverTest, VisualizeOnlyEvaluatesTheStoredCalibration) {
  Build(3, 400);
  scope.host->StoreTruth(*rig);
  options.calibrationType = 2;
  cCalibrationEngine visual(&options);
  rig->Feed(visual, 400, 400);
  visual.SetState(kCalibrationWandingComplete);
  visual.StartSolver();
  ASSERT_TRUE(WaitFor([&] { return !visual.SolverRunning(); }, kWait));
  EXPECT_EQ(visual.State(), kCalibrationComplete);
  EXPECT_EQ(visual.LensTypeInUse(), -1);
  for (int e = 0; e < visual.CameraCount(); ++e) {
    const cCalibrationCamera& camera = *visual.Camera(e);
    const cFakeHost::Stored& stored = scope.host->stored[camera.camera];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(camera.pose.position[k], static_cast<double>(static_cast<float>(stored.position[k])));
    EXPECT_EQ(camera.intrinsics.fx, stored.lens.fx);
    EXPECT_EQ(camera.intrinsics.cx, stored.lens.cx);
  }
  const cCalibrationResult result = visual.ResultCopy();
  EXPECT_EQ(result.state, kCalibrationComplete);
  EXPECT_GT(result.meanError, 0.02);
  EXPECT_LT(result.meanError, 0.12);
  EXPECT_FALSE(result.display.empty());
}

TEST_F(SolverTest, RefineStartsFromTheStoredCalibrationAndKeepsItsFrame) {
  config.cameras = 3;
  rig = std::make_unique<cWandRig>(config);
  scope.host->StoreTruth(*rig);
  options.samplingSpeed = 100;
  options.calibrationType = 1;
  options.singleFocal = 1;
  options.lockPrincipalPoint = 1;
  engine = std::make_unique<cCalibrationEngine>(&options);
  engine->SetStallSteps(20);
  rig->Feed(*engine, 0, 500);
  Start();
  ASSERT_TRUE(RunUntil([&] { return engine->State() == kCalibrationGlobalFinal && engine->PassCounter() >= 1; }));
  ASSERT_EQ(engine->State(), kCalibrationGlobalFinal);
  for (int e = 0; e < engine->CameraCount(); ++e) {
    const cIntrinsics& in = engine->Camera(e)->intrinsics;
    EXPECT_EQ(in.fx, in.fy);
    EXPECT_EQ(in.cx, in.imageWidth / 2.0);
    EXPECT_EQ(in.cy, in.imageHeight / 2.0);
    // Refine never recentres: the cameras stay where the stored calibration put them.
    const cFakeHost::Stored& stored = scope.host->stored[engine->Camera(e)->camera];
    const double* p = engine->Camera(e)->pose.position;
    EXPECT_LT(std::hypot(p[0] - stored.position[0], p[1] - stored.position[1], p[2] - stored.position[2]), 0.03);
  }
}

// The main road on the smallest rig: wanding, the solver's phases, a stop and a resume,
// the final phase, the accuracy of the result and applying it, a change of quality
// while solving, and deleting the engine under a running solver. The accuracy is held
// against what the true calibration scores on the same working sets, the floor the
// noise sets; the benchmark reports the same figures for larger rigs and qualities.
TEST_F(SolverTest, FullCalibrationRecoversTheRig) {
  Build(4, 400);
  const cCalibrationResult wanding = engine->ResultCopy();
  ASSERT_EQ(wanding.cameraCount, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_GT(wanding.cameras[i].foundSamples, 300) << i;
    EXPECT_GT(wanding.cameras[i].spread, 0.1f) << i;
  }
  EXPECT_GE(wanding.wandingGrade, 2);

  Start();
  ASSERT_TRUE(RunUntil([&] { return engine->State() == kCalibrationRefineInitial && engine->PassCounter() >= 3; }));
  ASSERT_EQ(engine->State(), kCalibrationRefineInitial);
  EXPECT_EQ(engine->LensTypeInUse(), 0);
  EXPECT_FALSE(engine->SolverBusy());
  EXPECT_GT(engine->SolveTime(), 0.0);
  // Resuming continues the refinement: the fresh-run steps (which take the quality
  // option) are not repeated.
  options.quality = 2;
  const int passes = engine->PassCounter();
  engine->StartSolver();
  ASSERT_TRUE(RunUntil([&] { return engine->PassCounter() >= passes + 2 || engine->State() != kCalibrationRefineInitial; }));
  if (engine->State() == kCalibrationRefineInitial) {
    EXPECT_EQ(engine->QualityInUse(), 1);
  }
  options.quality = 1;

  // Rounds of the final phase over every camera (the pass counter counts camera 0's).
  constexpr int kFinalRounds = 8;
  engine->StartSolver();
  ASSERT_TRUE(RunUntil([&] { return engine->State() == kCalibrationGlobalFinal && engine->PassCounter() > kFinalRounds; }));
  engine->EvaluateError(false);
  const double meanError = engine->MeanError();
  const double wandMean = engine->WandMean();
  const TruthScores truth = ScoreTruth(*rig, *engine);
  const PoseComparison c = CompareEngine(*rig, *engine);
  std::printf("solved: mean %.4f px (truth %.4f), wand %.3f mm, cameras max %.1f mm mean %.1f mm, %.2f deg\n",
              meanError, truth.meanError, wandMean, 1000 * c.maxPositionError, 1000 * c.meanPositionError,
              c.maxAngleError);
  // Near the noise floor: the solve explains its samples within a fifth of the truth
  // (measured 1.05-1.10 times the truth's score).
  EXPECT_LT(meanError, 1.2 * truth.meanError);
  EXPECT_LT(meanError, 1.2 * config.noisePixels);
  EXPECT_LT(wandMean, truth.wandMean + 0.1);
  EXPECT_LT(wandMean, 0.5);
  // Thirteen frame groups (medium quality on four cameras) leave the cameras this loose
  // around the truth: solves of the same samples that differ by centimetres score alike
  // (measured 47-56 mm at most, 30-40 mm on average, from the clean lens start).
  EXPECT_NEAR(c.scale, 1.0, 0.02);
  EXPECT_LT(c.maxPositionError, 0.07);
  EXPECT_LT(c.meanPositionError, 0.05);
  EXPECT_LT(c.maxAngleError, 1.0);

  engine->ApplySolution(0.0f);
  ASSERT_EQ(scope.host->applied.size(), 4u);
  const cCalibrationResult published = engine->ResultCopy();
  for (int i = 0; i < 4; ++i) {
    const cFakeHost::Applied& a = scope.host->applied[i];
    EXPECT_EQ(a.camera, published.cameras[i].camera);
    EXPECT_TRUE(a.lens.enabled);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a.position[k], static_cast<float>(published.cameras[i].pose.position[k]));
    EXPECT_EQ(a.lens.fx, static_cast<float>(published.cameras[i].intrinsics.fx));
    // The engine corrects every centroid with the applied lens (its Distort): it must be
    // the correction the solve fitted, term for term, across the image.
    cCalibrationCamera& camera = *engine->Camera(i);
    const cIntrinsics solving = camera.intrinsics;
    camera.intrinsics = published.cameras[i].intrinsics;
    ASSERT_NE(camera.intrinsics.k1, 0.0) << i;
    const double points[3][2] = {{30.0, 20.0}, {640.0, 512.0}, {1250.0, 1000.0}};
    for (const double* p : points) {
      double corrected[2];
      camera.Correct(p, corrected);
      float x = static_cast<float>(p[0]), y = static_cast<float>(p[1]);
      a.lens.Distort(x, y);
      EXPECT_NEAR(x, corrected[0], 0.01) << i;
      EXPECT_NEAR(y, corrected[1], 0.01) << i;
    }
    camera.intrinsics = solving;
  }
  // A camera that went after the solve is not applied to: its device may already be freed.
  scope.host->applied.clear();
  scope.host->cameras.erase(scope.host->cameras.begin() + 2);
  scope.host->stored.erase(published.cameras[2].camera);
  engine->ApplySolution(0.0f);
  ASSERT_EQ(scope.host->applied.size(), 3u);
  for (const cFakeHost::Applied& a : scope.host->applied) EXPECT_NE(a.camera, published.cameras[2].camera);

  // A new quality during the final phase chooses new working sets and goes back to the
  // first global phase.
  options.quality = 2;
  engine->StartSolver();
  ASSERT_TRUE(WaitFor([&] { return engine->QualityInUse() == 2; }, kWait));
  EXPECT_EQ(cCalibrationEngine::Budget(2, 4), 62);
  engine.reset();  // waits for the running solver
}
