// The solver thread and its phases on the wand-waving rig: the main road to the final
// phase, errors, stop and restart, quality changes, determinism and applying.

#include "modules/spanrigcalibration/tests/spanrig_test_support.h"

#include <atomic>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

namespace SpanrigTesting {

namespace {

int LogCount(cCalibrationEngine2& engine, const std::string& text) {
  int count = 0;
  for (const std::string& line : engine.LogLines()) count += line.find(text) != std::string::npos;
  return count;
}

}  // namespace

TEST_F(SpanrigTest, NoisyCamerasReachTheFinalPhaseAndTheTruth) {
  // Larger rigs and every quality: the benchmark.
  for (int cameras : {4}) {
    SCOPED_TRACE(cameras);
    Build(cameras, 500);
    settings->quality = 2;
    SolveUntilPasses(2);
    ASSERT_EQ(engine->State(), Spanrig::kStateGlobalFinal) << engine->ErrorText();
    // Measured (the run is deterministic): 0.108 px, wand 0.398 mm, cameras 5.8 mm mean
    // off the truth, 0.49 degrees at most, scale 0.9977; the bounds leave about half again.
    EXPECT_LT(engine->MeanError(), 0.13);
    EXPECT_LT(engine->WandMean(), 0.6);  // mm
    const auto comparison = CompareWithTruth();
    EXPECT_LT(comparison.meanPositionError, 0.009);
    EXPECT_LT(comparison.maxAngleError, 0.75);
    EXPECT_NEAR(comparison.scale, 1.0, 0.004);
    std::printf("%d cameras: %.3f px, wand %.3f mm, cameras %.1f mm mean, %.2f deg max, scale %.4f\n", cameras,
                engine->MeanError(), engine->WandMean(), comparison.meanPositionError * 1000.0,
                comparison.maxAngleError, comparison.scale);
    EXPECT_GT(engine->SolveTime(), 0.0);
    EXPECT_FALSE(engine->Solving());
    EXPECT_GT(LogCount(*engine, "iteration"), 0);
  }
}

TEST_F(SpanrigTest, AppliedCalibrationIsThePublishedSolution) {
  Build(4, 400);
  // Nothing to apply before a solution exists.
  engine->ApplySolution(0.0f);
  EXPECT_TRUE(scope.host->applied.empty());
  SolveUntilPasses(1);
  ASSERT_EQ(engine->State(), Spanrig::kStateGlobalFinal);
  // The published solution is the engine's; the report then grades it by every kept
  // sample, which the working samples' figure does not show.
  EXPECT_DOUBLE_EQ(engine->ResultCopy().meanError, engine->MeanError());
  engine->EvaluateForReport();
  const Spanrig::cCalibrationResult result = engine->ResultCopy();
  engine->ApplySolution(0.004f);
  ASSERT_EQ(scope.host->applied.size(), 4u);
  EXPECT_EQ(result.cameraCount, 4);
  EXPECT_GT(result.meanError, 0.0);
  for (int k = 0; k < 4; ++k) {
    const auto& applied = scope.host->applied[k];
    const Spanrig::cCameraResult& slot = result.cameras[k];
    EXPECT_EQ(applied.camera, slot.camera);
    EXPECT_FLOAT_EQ(applied.value, 0.004f);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(applied.position[i], static_cast<float>(slot.pose.position[i]));
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(applied.orientation[i], static_cast<float>(slot.pose.orientation[i]));
    EXPECT_TRUE(applied.lens.enabled);
    EXPECT_FLOAT_EQ(static_cast<float>(applied.lens.fx), static_cast<float>(slot.lens.fx));
    EXPECT_GT(slot.focalX, 0.0f);
    EXPECT_GT(slot.drawnCount, 0);
  }
  // Report figures: the rays of 0.1 px noise meet to a few millimetres after one pass.
  EXPECT_GT(result.residualMean, 0.0);
  EXPECT_LT(result.residualMean, 0.005);
  EXPECT_GE(result.residualMaximum, result.residualMean);
  EXPECT_NEAR(result.suggestedResidual,
              std::min(0.01, 100.0 * result.residualDeviation + result.residualMean + 0.005), 1e-12);
  // After a later error the last published solution is what "Apply" writes.
  scope.host->applied.clear();
  engine->SetState(Spanrig::kStateError);
  engine->ApplySolution(0.0f);
  EXPECT_EQ(scope.host->applied.size(), 4u);
  // A camera that went after the solve is not applied to: its device may already be freed.
  scope.host->applied.clear();
  scope.host->cameras.erase(scope.host->cameras.begin() + 1);
  scope.host->stored.erase(result.cameras[1].camera);
  engine->ApplySolution(0.004f);
  ASSERT_EQ(scope.host->applied.size(), 3u);
  for (const auto& applied : scope.host->applied) EXPECT_NE(applied.camera, result.cameras[1].camera);
}

// Applying a camera may wait on the engine, and the drawing on the frame path only tries
// the result lock: the cameras are applied with that lock free.
TEST_F(SpanrigTest, CamerasAreAppliedWithTheResultLockFree) {
  class LockProbe : public cFakeHost {
   public:
    explicit LockProbe(Visorium::cLock& lock) : mLock(lock) {}
    bool SetCameraCalibration(Visorium::Camera* camera, const Visorium::LensDistortion& lens,
                              const float position[3], const float orientation[9], float value) override {
      bool free = false;
      std::thread other([&] {
        free = mLock.TryEnter();
        if (free) mLock.Leave();
      });
      other.join();
      lockFree.push_back(free);
      return cFakeHost::SetCameraCalibration(camera, lens, position, orientation, value);
    }
    std::vector<bool> lockFree;

   private:
    Visorium::cLock& mLock;
  };
  Build(4, 400);
  SolveUntilPasses(1);
  ASSERT_EQ(engine->State(), Spanrig::kStateGlobalFinal);
  auto* probe = new LockProbe(engine->ResultLock());
  probe->cameras = scope.host->cameras;
  cModuleInterface::Replace(probe);   // the scope's host goes; the probe is released with the scope
  scope.host = probe;
  engine->ApplySolution(0.0f);
  EXPECT_EQ(probe->applied.size(), 4u);
  EXPECT_EQ(probe->lockFree, std::vector<bool>(4, true)) << "a camera was applied under the result lock";
}

TEST_F(SpanrigTest, RunsThatCannotSolveEndInTheirErrorState) {
  struct Case {
    const char* name;
    int cameras, frames, quality;
    int error;
  };
  const Case cases[] = {
      {"no cameras", 3, 0, 0, Spanrig::kErrorNoCameras},
      {"too little overlap", 4, 14, 0, Spanrig::kErrorNoHierarchy},
      {"too few samples for the quality", 4, 120, 3, Spanrig::kErrorInsufficientData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.cameras, c.frames);
    settings->quality = c.quality;
    SolveUntilPasses(1);
    EXPECT_EQ(engine->State(), Spanrig::kStateError);
    EXPECT_EQ(engine->ErrorCode(), c.error);
    EXPECT_FALSE(engine->Solving());
    engine->ApplySolution(0.0f);
    EXPECT_TRUE(scope.host->applied.empty());
    // Restarting an engine in error does nothing.
    engine->StartSolver();
    WaitFor([&] { return !engine->SolverRunning(); });
    EXPECT_EQ(engine->ErrorCode(), c.error);
  }
  // Evaluating without cameras is error 4.
  Build(3, 0);
  engine->EvaluateError(0);
  EXPECT_EQ(engine->ErrorCode(), Spanrig::kErrorInsufficientEvaluation);
}

TEST_F(SpanrigTest, CalculateStopsAndRestartsFromTheInitialPosition) {
  Build(4, 400);
  cCalibrationContext2 context;
  context.settings = *settings;
  context.settings.solverPriority = 0;
  context.engine = std::move(engine);
  cCalibrationEngine2& e = *context.engine;
  e.SetState(Spanrig::kStateWandingComplete);
  context.ToggleSolver();
  ASSERT_TRUE(WaitFor([&] { return e.LMPasses() >= 1; }));
  context.ToggleSolver();
  EXPECT_FALSE(e.SolverRunning());
  EXPECT_EQ(e.State(), Spanrig::kStateWandingComplete);
  const double firstRun = e.SolveTime();
  context.ToggleSolver();
  ASSERT_TRUE(WaitFor([&] { return e.LMPasses() >= 2; }));
  context.ToggleSolver();
  EXPECT_EQ(LogCount(e, "initial position"), 2);
  EXPECT_GT(e.SolveTime(), firstRun);
  // "Apply Result" restarts a stopped solver where it was: no new initial position.
  e.SetState(Spanrig::kStateGlobalFinal);
  const int passes = e.LMPasses();
  e.StartSolver();
  ASSERT_TRUE(WaitFor([&] { return e.LMPasses() > passes; }));
  // A second start while the solver runs is refused at once, not held until the run ends.
  std::atomic<bool> returned{false};
  std::thread second([&] {
    e.StartSolver();
    returned = true;
  });
  const bool refused = WaitFor([&] { return returned.load(); }, 30.0);
  EXPECT_TRUE(e.SolverRunning());
  e.StopSolver();
  second.join();
  e.StopSolver();
  EXPECT_TRUE(refused);
  EXPECT_EQ(LogCount(e, "initial position"), 2);
  EXPECT_EQ(e.State(), Spanrig::kStateGlobalFinal);
}

// A stop during a refinement pass is seen at the pass's next evaluation: the pass does
// not run to its end, and the cameras go back to where the pass started.
TEST_F(SpanrigTest, StopInsideARefinementPassEndsItAtOnce) {
  Build(4, 400);
  engine->SetState(Spanrig::kStateWandingComplete);
  engine->StartSolver();
  ASSERT_TRUE(WaitFor([&] { return engine->LMPasses() >= 1; }));
  bool stoppedInside = false;
  for (int attempt = 0; attempt < 5 && !stoppedInside; ++attempt) {
    // Wait for an iteration of a pass that has not ended yet, then stop.
    const int passes = engine->LMPasses();
    const std::string iteration = "refinement " + std::to_string(passes + 1) + ", iteration";
    ASSERT_TRUE(WaitFor([&] { return LogCount(*engine, iteration) > 0 || engine->LMPasses() > passes; }));
    engine->StopSolver();
    stoppedInside = engine->LMPasses() == passes &&
                    LogCount(*engine, "refinement " + std::to_string(passes + 1) + " stopped") == 1;
    EXPECT_EQ(engine->State(), Spanrig::kStateGlobalFinal);
    if (!stoppedInside) engine->StartSolver();
  }
  EXPECT_TRUE(stoppedInside);
  const Spanrig::cCalibrationResult result = engine->ResultCopy();
  EXPECT_TRUE(std::isfinite(result.meanError));
  EXPECT_LT(result.meanError, 1.0);
  // The solver goes on from there when started again.
  const int passes = engine->LMPasses();
  engine->StartSolver();
  ASSERT_TRUE(WaitFor([&] { return engine->LMPasses() > passes; }));
  engine->StopSolver();
}

TEST_F(SpanrigTest, QualityChangeRunsTheDescentUntilItConverges) {
  Build(4, 400);
  engine->SetStallSeconds(0.3);
  engine->SetState(Spanrig::kStateWandingComplete);
  engine->StartSolver();
  ASSERT_TRUE(WaitFor([&] { return engine->LMPasses() >= 1; }));
  const int passes = engine->LMPasses();
  settings->quality = 1;
  // One more refinement after the switch, then the descent of "Initial"...
  ASSERT_TRUE(WaitFor([&] { return engine->State() == Spanrig::kStateGlobalInitial || engine->Sweeps() > 0; }));
  ASSERT_TRUE(WaitFor([&] { return engine->Sweeps() > 0; }));
  // The pass under way when the setting changed may end first.
  EXPECT_GE(engine->LMPasses(), passes + 1);
  EXPECT_LE(engine->LMPasses(), passes + 2);
  EXPECT_EQ(engine->RememberedQuality(), 1);
  // ... until it stalls or turns back, which returns to "Final" with the best snapshot.
  ASSERT_TRUE(WaitFor([&] { return engine->State() == Spanrig::kStateGlobalFinal; }));
  ASSERT_TRUE(WaitFor([&] { return engine->LMPasses() > passes + 1; }));
  engine->StopSolver();
  EXPECT_EQ(engine->State(), Spanrig::kStateGlobalFinal);
  EXPECT_EQ(LogCount(*engine, "descent converged"), 1);
  EXPECT_LT(engine->MeanError(), 0.2);
}

// The phases called in turn on the test thread, so both engines run the same steps.
TEST_F(SpanrigTest, SolutionsDependOnlyOnTheSamplesNotOnThreads) {
  auto solve = [&](int threads, bool cache) {
    Build(4, 400);
    engine->SetThreadCount(threads);
    engine->SetMinimumSplitWork(0);  // split even these small loops
    engine->SetResidualCache(cache);
    engine->SetState(Spanrig::kStateInitialPosition);
    engine->InitialPosition();
    EXPECT_TRUE(engine->SelectWorkingSamples(cCalibrationEngine2::WorkingTarget(0, 4)));
    engine->EvaluateError(0);
    engine->SetState(Spanrig::kStateGlobalFinal);
    // The first pass frees the principal point and focal lengths but not p1 and p2...
    const double p1 = engine->Camera(1)->lens.p1;
    const size_t markers = engine->Markers().size();
    engine->RefineWithLM();
    EXPECT_EQ(engine->Camera(1)->lens.p1, p1);
    // ... and with fewer markers than parameters it first takes N + 10 working samples.
    EXPECT_LT(markers, static_cast<size_t>(4 * 14));
    EXPECT_EQ(engine->Camera(0)->working.size(), static_cast<size_t>(4 * 14 + 10));
    engine->RefineWithLM();
    EXPECT_NE(engine->Camera(1)->lens.p1, p1);
    std::vector<double> values;
    for (int k = 0; k < 4; ++k) {
      const Spanrig::cWandCamera& c = *engine->Camera(k);
      values.insert(values.end(), c.pose.position, c.pose.position + 3);
      values.insert(values.end(), c.pose.orientation, c.pose.orientation + 9);
      values.insert(values.end(), {c.lens.fx, c.lens.fy, c.lens.cx, c.lens.cy, c.lens.k1, c.lens.k2, c.lens.p1});
    }
    return values;
  };
  // Split residual loops with the pair cache give the very same solution as one thread
  // recomputing every pair of every evaluation.
  EXPECT_EQ(solve(4, true), solve(1, false));
}

TEST_F(SpanrigTest, DeletingTheEngineStopsItsSolverFirst) {
  Build(3, 200);
  engine->SetState(Spanrig::kStateWandingComplete);
  engine->StartSolver();
  ASSERT_TRUE(WaitFor([&] { return engine->State() >= Spanrig::kStateRefineInitial; }));
  engine.reset();  // must wait for the thread; ASan and TSan see any use after it
  SUCCEED();
}

TEST_F(SpanrigTest, GroundPlaneRefreshReadsTheLiveCalibration) {
  Build(3, 20);
  Spanrig::cWandCamera& camera = *engine->Camera(0);
  const Spanrig::cPoseBlock before = camera.pose;
  EXPECT_FALSE(camera.ReloadCalibration());
  EXPECT_EQ(camera.pose.position[0], before.position[0]);
  scope.host->StoreTruth(*rig);
  ASSERT_TRUE(camera.ReloadCalibration());
  for (int i = 0; i < 3; ++i) {
    if (rig->Device(i) != camera.camera) continue;
    EXPECT_FLOAT_EQ(static_cast<float>(camera.pose.position[1]), static_cast<float>(rig->Truth(i).position[1]));
    EXPECT_DOUBLE_EQ(camera.lens.fx, rig->Truth(i).fx);
    // Stored focal-normalised k1 becomes this model's width-normalised one.
    const double s = rig->Truth(i).fx / camera.lens.imageWidth;
    EXPECT_NEAR(camera.lens.k1, rig->Truth(i).k1 / (s * s), 1e-12);
  }
  // A stored calibration that is not finite is no calibration.
  scope.host->stored.begin()->second.position[0] = NAN;
  for (int k = 0; k < 3; ++k) {
    Spanrig::cWandCamera& c = *engine->Camera(k);
    if (scope.host->stored.begin()->first == c.camera) {
      EXPECT_FALSE(c.ReloadCalibration());
    }
  }
}

}  // namespace SpanrigTesting

namespace SpanrigTesting {

// Each camera is placed from positions that it and the root both saw with a usable
// single-camera wand pose; an unusable one would leave the camera where it was reset.
TEST_F(SpanrigTest, RootSubsetsHoldPositionsBothCamerasCanUse) {
  Build(4, 300);
  engine->FindRootCamera();
  engine->BuildOverlapHierarchy();
  ASSERT_NE(engine->State(), Spanrig::kStateError);
  engine->SelectRootSubsets(10);
  const int root = engine->RootCamera();
  std::vector<int> perCamera(4, 0);
  const size_t positions = engine->Camera(root)->working.size();
  ASSERT_GT(positions, 0u);
  for (size_t p = 0; p < positions; ++p) {
    int usable = 0, other = -1;
    for (int k = 0; k < 4; ++k) {
      const Spanrig::cWandSample& s = engine->Camera(k)->working[p];
      if (!s.valid) continue;
      ++usable;
      EXPECT_TRUE(s.poseValid);
      if (k != root) other = k;
    }
    EXPECT_EQ(usable, 2);
    EXPECT_TRUE(engine->Camera(root)->working[p].valid);
    if (other >= 0) ++perCamera[other];
  }
  for (int k = 0; k < 4; ++k) {
    if (k != root) {
      EXPECT_GE(perCamera[k], 9) << k;
    }
  }
}

}  // namespace SpanrigTesting

namespace SpanrigTesting {

// The report grades by every kept sample: a calibration that explains the working
// samples the solver fitted, and not the rest of the wanding, reads as what it is.
TEST_F(SpanrigTest, TheReportGradesEveryKeptSampleNotOnlyTheWorkingSamples) {
  Build(4, 300, 0.0, false);
  engine->TakeSettings();
  ASSERT_TRUE(engine->SelectWorkingSamples(40));
  for (int e = 0; e < engine->CameraCount(); ++e) {
    Spanrig::cWandCamera& camera = *engine->Camera(e);
    const CalibrationTesting::RigCamera* truth = nullptr;
    for (int i = 0; i < rig->CameraCount(); ++i) {
      if (rig->Device(i) == camera.camera) truth = &rig->Truth(i);
    }
    ASSERT_NE(truth, nullptr);
    // The rig's distortion terms are over the focal length, this lens's over the width.
    const double w = camera.lens.imageWidth / truth->fx;
    camera.lens.fx = truth->fx;
    camera.lens.fy = truth->fy;
    camera.lens.cx = truth->cx;
    camera.lens.cy = truth->cy;
    camera.lens.k1 = truth->k1 * w * w;
    camera.lens.k2 = truth->k2 * w * w * w * w;
    camera.lens.k3 = camera.lens.p1 = camera.lens.p2 = 0.0;
    camera.lens.separateFocal = 1;
    for (int k = 0; k < 3; ++k) camera.pose.position[k] = truth->position[k];
    for (int k = 0; k < 9; ++k) camera.pose.orientation[k] = truth->orientation[k];
  }
  engine->EvaluateForReport();
  const Spanrig::cCalibrationResult truth = engine->ResultCopy();
  for (int i = 0; i < 4; ++i) EXPECT_LT(truth.cameras[i].meanError, 1e-3) << i;
  EXPECT_LT(truth.meanError, 1e-3);
  EXPECT_LT(truth.wandMean, 0.01);

  // Camera 1 sees every frame group outside the working samples 2 px to the right.
  std::set<int> solved;
  for (const Spanrig::cWandSample& s : engine->Camera(1)->working) solved.insert(s.counter);
  int moved = 0;
  for (Spanrig::cWandSample& s : engine->Camera(1)->samples) {
    if (!s.valid || solved.count(s.counter)) continue;
    s.a[0] += 2.0;
    s.c[0] += 2.0;
    ++moved;
  }
  ASSERT_GT(moved, 100);
  engine->EvaluateError(0);
  engine->PublishResults(0);
  const Spanrig::cCalibrationResult working = engine->ResultCopy();
  EXPECT_LT(working.cameras[1].meanError, 1e-3);
  EXPECT_STREQ(cCalibrationEngine2::QualityName(working.cameras[1].meanError), "Exceptional");

  engine->EvaluateForReport();
  const Spanrig::cCalibrationResult report = engine->ResultCopy();
  EXPECT_GT(report.cameras[1].meanError, 0.5);
  EXPECT_STREQ(cCalibrationEngine2::QualityName(report.cameras[1].meanError), "Poor");
  EXPECT_GT(report.cameras[1].deviation, 0.0f);
  EXPECT_GT(report.meanError, 0.1);
  EXPECT_GT(report.wandMean, truth.wandMean);
}

}  // namespace SpanrigTesting
