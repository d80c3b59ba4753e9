// The three-marker wand calibration on the wand-waving rig: 4, 8 and 16 cameras on a
// ring, 2000 frame groups of a 0.5 m wand at 0.1 pixel noise with stray blobs, solved
// from scratch (automatic lens) at each quality. One solver thread per run. Reported per
// run: seconds to the final phase and to the end of its first round over every camera,
// the mean reprojection error (pixels) and wand-length error (mm) of the working sets,
// and the cameras against the truth after the best similarity transform (position mm,
// orientation degrees, scale). The first global phase's stall window is counted in
// search steps (40) rather than 15 s, so the figures do not depend on machine load.

#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/testing/wand_rig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

using namespace CalibrationTesting;

namespace {

constexpr int kFrameGroups = 2000;
constexpr int kStallSteps = 40;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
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
  double meanError = 0.0, wandMean = 0.0;
  int finalState = 0;
  int lens = 0;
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
    while (engine.State() != kCalibrationGlobalFinal && engine.State() != kCalibrationError) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    toFinal = Seconds(start);
    while (engine.State() == kCalibrationGlobalFinal && engine.PassCounter() < 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine.StopSolver();
    total = Seconds(start);
    finalState = engine.State();
    engine.EvaluateError(false);
    meanError = engine.MeanError();
    wandMean = engine.WandMean();
    std::vector<Vec3> positions(cameras);
    std::vector<std::array<double, 9>> orientations(cameras);
    for (int e = 0; e < engine.CameraCount(); ++e) {
      for (int i = 0; i < cameras; ++i) {
        if (rig.Device(i) != engine.Camera(e)->camera) continue;
        for (int k = 0; k < 3; ++k) positions[i][k] = engine.Camera(e)->pose.position[k];
        for (int k = 0; k < 9; ++k) orientations[i][k] = engine.Camera(e)->pose.orientation[k];
      }
    }
    comparison = ComparePoses(rig, positions, orientations);
    lens = engine.LensTypeInUse();
  }
  state.counters["threads"] = 1;
  state.counters["final_state"] = finalState;
  state.counters["lens"] = lens;
  state.counters["s_to_final"] = toFinal;
  state.counters["s_total"] = total;
  state.counters["reproj_px"] = meanError;
  state.counters["wand_mm"] = wandMean;
  state.counters["pos_max_mm"] = comparison.maxPositionError * 1000.0;
  state.counters["pos_mean_mm"] = comparison.meanPositionError * 1000.0;
  state.counters["ang_max_deg"] = comparison.maxAngleError;
  state.counters["scale"] = comparison.scale;
}

}  // namespace

BENCHMARK(BM_WandCalibration)
    ->ArgNames({"cameras", "quality", "lens"})
    ->ArgsProduct({{4, 8, 16}, {0, 1, 2, 3}, {-2, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
