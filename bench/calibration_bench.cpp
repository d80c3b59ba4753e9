// The three-marker wand calibration on the wand-waving rig: 4, 8 and 16 cameras on a
// ring, 2000 frame groups of a 0.5 m wand at 0.1 pixel noise with stray blobs, solved
// from scratch at each quality, with the automatic lens choice and with the lens fixed
// (lens 0, 740 px, beside the rig's 752 px). One solver thread per run.
//
// Reported per run: seconds to the final phase and to the end of its eighth round over
// every camera; then the mean reprojection error (pixels) and wand-length error (mm) of
// the working sets beside what the true calibration scores on the same working sets
// (the floor the noise sets), and the cameras against the truth after the best
// similarity transform (position mm, orientation degrees, scale). The first global
// phase's stall window is counted in search steps (40) rather than 15 s, so the error
// figures do not depend on machine load; the seconds do.

#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/testing/engine_truth.h"
#include "modules/calibration/testing/wand_rig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace CalibrationTesting;

namespace {

constexpr int kFrameGroups = 2000;
constexpr int kStallSteps = 40;
constexpr int kFinalRounds = 8;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void WaitUntil(const cCalibrationEngine& engine, bool (*done)(const cCalibrationEngine&)) {
  while (!done(engine) && engine.State() != kCalibrationError) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void BM_WandCalibration(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  const int quality = static_cast<int>(state.range(1));
  const int lensType = static_cast<int>(state.range(2));
  WandRigConfig config;
  config.cameras = cameras;
  config.seed = 11u + static_cast<uint32_t>(cameras);
  cWandRig rig(config);
  double toFinal = 0.0, total = 0.0;
  PoseComparison comparison;
  TruthScores truth;
  double meanError = 0.0, wandMean = 0.0;
  int finalState = 0, lens = 0, workingSet = 0;
  for (auto _ : state) {
    cCalibrationOptions options;
    options.samplingSpeed = 100;
    options.quality = quality;
    options.lensType = lensType;
    // The rig's wand, whatever the user's stored wand settings say.
    options.wandType = 3;
    options.wandLength = config.wandLength;
    options.centreOffset = config.centreOffset;
    cCalibrationEngine engine(&options);
    engine.SetStallSteps(kStallSteps);
    rig.Feed(engine, 0, kFrameGroups);
    engine.SetState(kCalibrationWandingComplete);
    const auto start = std::chrono::steady_clock::now();
    engine.StartSolver();
    WaitUntil(engine, [](const cCalibrationEngine& e) { return e.State() == kCalibrationGlobalFinal; });
    toFinal = Seconds(start);
    // The pass counter counts the final searches of camera 0.
    WaitUntil(engine, [](const cCalibrationEngine& e) {
      return e.State() == kCalibrationGlobalFinal && e.PassCounter() > kFinalRounds;
    });
    engine.StopSolver();
    total = Seconds(start);
    finalState = engine.State();
    lens = engine.LensTypeInUse();
    if (engine.CameraCount() == 0) continue;
    workingSet = static_cast<int>(engine.Camera(0)->workingSet.size());
    engine.EvaluateError(false);
    meanError = engine.MeanError();
    wandMean = engine.WandMean();
    truth = ScoreTruth(rig, engine);
    comparison = CompareEngine(rig, engine);
  }
  state.counters["threads"] = 1;
  state.counters["final_state"] = finalState;
  state.counters["lens"] = lens;
  state.counters["working_set"] = workingSet;
  state.counters["s_to_final"] = toFinal;
  state.counters["s_total"] = total;
  state.counters["reproj_px"] = meanError;
  state.counters["truth_px"] = truth.meanError;
  state.counters["wand_mm"] = wandMean;
  state.counters["truth_wand_mm"] = truth.wandMean;
  state.counters["pos_max_mm"] = comparison.maxPositionError * 1000.0;
  state.counters["pos_mean_mm"] = comparison.meanPositionError * 1000.0;
  state.counters["ang_max_deg"] = comparison.maxAngleError;
  state.counters["ang_mean_deg"] = comparison.meanAngleError;
  state.counters["scale"] = comparison.scale;
}

}  // namespace

BENCHMARK(BM_WandCalibration)
    ->ArgNames({"cameras", "quality", "lens"})
    ->ArgsProduct({{4, 8, 16}, {0, 1, 2, 3}, {-2, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
