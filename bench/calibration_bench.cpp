// The three-marker wand calibration on the wand-waving rig: 4, 8 and 16 cameras on a
// ring, 2000 frame groups of a 0.5 m wand at 0.1 pixel noise with stray blobs, solved
// from scratch at each quality, with the automatic lens choice, with the lens fixed
// (lens 0, 740 px, beside the rig's 752 px) and with lens 0 and "Single Focal" (the rig's
// pixels are square). One solver thread per run.
//
// Reported per run: seconds to the final phase and to the end of its eighth round over
// every camera; then the mean reprojection error (pixels) and wand-length error (mm) of
// the working sets beside what the true calibration scores on the same working sets
// (the floor the noise sets), and the cameras against the truth after the best
// similarity transform (position mm, orientation degrees, scale). The first global
// phase's stall window is counted in search steps (40) rather than 15 s, so the error
// figures do not depend on machine load; the seconds do. The final phase's own cost of
// the solve and of the truth on the same working sets shows whether the search stopped
// short (the truth scores lower) or the samples cannot tell the two apart; the mean
// focal aspect fy/fx (1 in the rig) shows the lens error the search leaves.
//
// Then the same engine runs eight more final rounds started from the true calibration on
// the same working sets (counters t_...): where it settles is where the minimum of the
// final phase's cost lies, the best any search of it could give on those samples.

#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/testing/engine_truth.h"
#include "modules/calibration/testing/wand_rig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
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

WandRigConfig RigConfig(int cameras) {
  WandRigConfig config;
  config.cameras = cameras;
  config.seed = 11u + static_cast<uint32_t>(cameras);
  return config;
}

void SetOptions(cCalibrationOptions& options, const WandRigConfig& config, int quality, int lensType,
                int singleFocal) {
  options.samplingSpeed = 100;
  options.singleFocal = singleFocal;
  options.quality = quality;
  options.lensType = lensType;
  // The rig's wand, whatever the user's stored wand settings say.
  options.wandType = 3;
  options.wandLength = config.wandLength;
  options.centreOffset = config.centreOffset;
}

// Runs the final phase until the pass counter, which counts camera 0's searches, has
// gone kFinalRounds rounds over every camera past its value at the call.
void RunFinalRounds(cCalibrationEngine& engine) {
  const int until = engine.PassCounter() + kFinalRounds;
  while (!(engine.State() == kCalibrationGlobalFinal && engine.PassCounter() > until) &&
         engine.State() != kCalibrationError) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  engine.StopSolver();
}

double MeanFocalAspect(cCalibrationEngine& engine) {
  double sum = 0.0;
  for (int i = 0; i < engine.CameraCount(); ++i) sum += engine.Camera(i)->intrinsics.fy / engine.Camera(i)->intrinsics.fx;
  return engine.CameraCount() > 0 ? sum / engine.CameraCount() : 0.0;
}

// Counters of the engine's cameras; the prefix names the run.
void ReportErrors(benchmark::State& state, const std::string& prefix, cWandRig& rig, cCalibrationEngine& engine) {
  engine.EvaluateError(false);
  const double meanError = engine.MeanError();
  const double wandMean = engine.WandMean();
  const double cost = engine.FinalCost();
  const double aspect = MeanFocalAspect(engine);
  const TruthScores truth = ScoreTruth(rig, engine);
  const PoseComparison comparison = CompareEngine(rig, engine);
  state.counters[prefix + "reproj_px"] = meanError;
  state.counters[prefix + "wand_mm"] = wandMean;
  state.counters[prefix + "cost"] = cost;
  if (prefix.empty()) {
    state.counters["truth_px"] = truth.meanError;
    state.counters["truth_wand_mm"] = truth.wandMean;
    state.counters["truth_cost"] = truth.finalCost;
  }
  state.counters[prefix + "fy_fx"] = aspect;
  state.counters[prefix + "pos_max_mm"] = comparison.maxPositionError * 1000.0;
  state.counters[prefix + "pos_mean_mm"] = comparison.meanPositionError * 1000.0;
  state.counters[prefix + "ang_max_deg"] = comparison.maxAngleError;
  state.counters[prefix + "ang_mean_deg"] = comparison.meanAngleError;
  state.counters[prefix + "scale"] = comparison.scale;
}

void BM_WandCalibration(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  const int quality = static_cast<int>(state.range(1));
  const int lensType = static_cast<int>(state.range(2));
  const int singleFocal = static_cast<int>(state.range(3));
  const WandRigConfig config = RigConfig(cameras);
  cWandRig rig(config);
  for (auto _ : state) {
    cCalibrationOptions options;
    SetOptions(options, config, quality, lensType, singleFocal);
    cCalibrationEngine engine(&options);
    engine.SetStallSteps(kStallSteps);
    rig.Feed(engine, 0, kFrameGroups);
    engine.SetState(kCalibrationWandingComplete);
    const auto start = std::chrono::steady_clock::now();
    engine.StartSolver();
    WaitUntil(engine, [](const cCalibrationEngine& e) { return e.State() == kCalibrationGlobalFinal; });
    state.counters["s_to_final"] = Seconds(start);
    RunFinalRounds(engine);
    state.counters["s_total"] = Seconds(start);
    state.counters["threads"] = 1;
    state.counters["final_state"] = engine.State();
    state.counters["lens"] = engine.LensTypeInUse();
    if (engine.CameraCount() == 0) continue;
    state.counters["working_set"] = static_cast<double>(engine.Camera(0)->workingSet.size());
    ReportErrors(state, "", rig, engine);
    SetToTruth(rig, engine);
    engine.EvaluateError(false);
    engine.StartSolver();
    RunFinalRounds(engine);
    ReportErrors(state, "t_", rig, engine);
  }
}

}  // namespace

// Per rig and quality: the automatic lens, lens 0, and lens 0 with "Single Focal".
void Variants(benchmark::internal::Benchmark* b) {
  for (int cameras : {4, 8, 16}) {
    for (int quality = 0; quality <= 3; ++quality) {
      b->Args({cameras, quality, -2, 0});
      b->Args({cameras, quality, 0, 0});
      b->Args({cameras, quality, 0, 1});
    }
  }
}

BENCHMARK(BM_WandCalibration)
    ->ArgNames({"cameras", "quality", "lens", "single_focal"})
    ->Apply(Variants)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
