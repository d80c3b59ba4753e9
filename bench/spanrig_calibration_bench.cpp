// The span-rig wand calibration on the wand-waving rig: 4, 8 and 16 cameras on a ring,
// 2000 frame groups of a 0.5 m wand at 0.1 pixel noise with stray blobs (the first wand
// calibration's benchmark rig and seeds, so its figures are on the same samples), solved
// from scratch at each quality. The phases run in turn on the benchmark thread, so every
// row is deterministic: initial position, the working samples of the quality, then
// kPasses Levenberg-Marquardt passes of the final phase. Rows: threads of the residual
// loop (1, and 0 = the machine's) x cameras x quality. Reported: seconds of the
// initial position and of one refinement pass (mean), the mean reprojection error
// (pixels) and wand-length error (mm) of the working samples, and the cameras against
// the truth after the best similarity transform (position mm, orientation degrees).
// BM_FirstWandCalibration runs the first wand calibration on the same samples (one
// solver thread, 40-step stall window, stopped after its first final-phase round, as in
// its own benchmark) for the comparison.

#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/testing/engine_truth.h"
#include "modules/calibration/testing/wand_rig.h"
#include "modules/spanrigcalibration/calibration_engine2.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace CalibrationTesting;

namespace {

constexpr int kFrameGroups = 2000;
constexpr int kPasses = 2;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

WandRigConfig RigConfig(int cameras) {
  WandRigConfig config;
  config.cameras = cameras;
  config.seed = 11u + static_cast<uint32_t>(cameras);
  return config;
}

void Report(benchmark::State& state, const PoseComparison& comparison, double meanError, double wandMean) {
  state.counters["reproj_px"] = meanError;
  state.counters["wand_mm"] = wandMean;
  state.counters["pos_mean_mm"] = comparison.meanPositionError * 1000.0;
  state.counters["pos_max_mm"] = comparison.maxPositionError * 1000.0;
  state.counters["angle_max_deg"] = comparison.maxAngleError;
  state.counters["scale"] = comparison.scale;
}

void BM_SpanrigCalibration(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int cameras = static_cast<int>(state.range(1));
  const int quality = static_cast<int>(state.range(2));
  cWandRig rig(RigConfig(cameras));
  const WandRigConfig& config = rig.Config();
  for (auto _ : state) {
    cCalibrationSettings2 settings;
    settings.samplingSpeed = 100;
    settings.quality = quality;
    settings.wandType = 3;
    settings.wandLength = config.wandLength;
    settings.centreOffset = config.centreOffset;
    cCalibrationEngine2 engine(&settings);
    engine.SetThreadCount(threads);
    rig.Feed(engine, 0, kFrameGroups);
    state.counters["threads"] = engine.ThreadCount();

    auto start = std::chrono::steady_clock::now();
    engine.SetState(Spanrig::kStateInitialPosition);
    engine.InitialPosition();
    const bool selected = engine.SelectWorkingSamples(cCalibrationEngine2::WorkingTarget(quality, cameras));
    engine.SetState(Spanrig::kStateRefineInitial);
    engine.EvaluateError(0);
    state.counters["initial_s"] = Seconds(start);
    if (!selected || engine.State() == Spanrig::kStateError) {
      state.SkipWithError("no initial position");
      return;
    }
    engine.SetState(Spanrig::kStateGlobalFinal);
    start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kPasses; ++pass) engine.RefineWithLM();
    state.counters["lm_pass_s"] = Seconds(start) / kPasses;
    state.counters["markers"] = static_cast<double>(engine.Markers().size());
    Report(state, CompareEngine(rig, engine), engine.MeanError(), engine.WandMean());
  }
}

void BM_FirstWandCalibration(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  const int quality = static_cast<int>(state.range(1));
  cWandRig rig(RigConfig(cameras));
  const WandRigConfig& config = rig.Config();
  for (auto _ : state) {
    cCalibrationOptions options;
    options.samplingSpeed = 100;
    options.quality = quality;
    options.wandType = 3;
    options.wandLength = config.wandLength;
    options.centreOffset = config.centreOffset;
    cCalibrationEngine engine(&options);
    engine.SetStallSteps(40);
    rig.Feed(engine, 0, kFrameGroups);
    engine.SetState(kCalibrationWandingComplete);
    const auto start = std::chrono::steady_clock::now();
    engine.StartSolver();
    while (engine.State() != kCalibrationGlobalFinal && engine.State() != kCalibrationError) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (engine.State() == kCalibrationGlobalFinal && engine.PassCounter() < 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine.StopSolver();
    state.counters["threads"] = 1;
    state.counters["total_s"] = Seconds(start);
    engine.EvaluateError(false);
    Report(state, CompareEngine(rig, engine), engine.MeanError(), engine.WandMean());
  }
}

}  // namespace

// Threads vary fastest, so the two variants of a row run one after the other under the
// same load of the shared machine.
BENCHMARK(BM_SpanrigCalibration)
    ->ArgsProduct({{1, 0}, {4, 8, 16}, {0, 1, 2, 3}})
    ->ArgNames({"threads", "cameras", "quality"})  // threads 0 = the machine's
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_FirstWandCalibration)
    ->ArgsProduct({{4, 8, 16}, {0, 1, 2, 3}})
    ->ArgNames({"cameras", "quality"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
