// Marker reconstructor on the synthetic rig: milliseconds per frame (BeginFrame, every
// observation, the solve) for ring rigs of 8, 16 and 32 cameras with 50, 200 and 500
// moving markers at 0.1 pixel noise; and accuracy against the truth and against a
// least-squares triangulation of the same 2D points. At 200 frames per second the whole
// frame step has 5 ms.

#include "tracking/reconstruction/marker_reconstructor.h"
#include "tracking/testing/synthetic_rig.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace SyntheticRig;

namespace {

constexpr int kFrames = 60;

RigConfig Rig(int cameras, int markers) {
  RigConfig config;
  config.cameras = cameras;
  config.markers = markers;
  config.noisePixels = 0.1;
  config.seed = 7u + static_cast<uint32_t>(cameras * 1000 + markers);
  return config;
}

// Steady state: the frames play forward and back, so motion never jumps. One full pass
// runs before timing: a cold start leaves crossings seeded as markers that fade over
// the next twenty frames or so, and a short run would count them as steady ghosts.
void BM_ReconstructFrame(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  const int markers = static_cast<int>(state.range(1));
  cSyntheticRig rig(Rig(cameras, markers));
  std::vector<RigFrame> frames;
  for (int f = 0; f < kFrames; ++f) frames.push_back(rig.Frame(f));
  cMarkerReconstructor reconstructor;
  rig.Configure(reconstructor);
  for (int f = 0; f < kFrames; ++f) {
    rig.Feed(reconstructor, frames[f]);
    reconstructor.Reconstruct();
  }
  int step = kFrames;
  int64_t found = 0;
  int64_t required = 0;
  int64_t ghosts = 0;
  int64_t solves = 0;
  for (auto _ : state) {
    const int cycle = step % (2 * kFrames);
    const RigFrame& frame = frames[cycle < kFrames ? cycle : 2 * kFrames - 1 - cycle];
    rig.Feed(reconstructor, frame);
    reconstructor.Reconstruct();
    ++step;
    state.PauseTiming();
    const FrameScore score = rig.Score(frame, reconstructor, 2, 10.0);
    found += score.found;
    required += score.required;
    ghosts += score.ghosts;
    ++solves;
    state.ResumeTiming();
  }
  state.counters["found_fraction"] = required ? static_cast<double>(found) / required : 0.0;
  state.counters["ghosts_per_frame"] = solves ? static_cast<double>(ghosts) / solves : 0.0;
  state.counters["markers"] = solves ? static_cast<double>(required) / solves : 0.0;
}
BENCHMARK(BM_ReconstructFrame)
    ->ArgsProduct({{8, 16, 32}, {50, 200, 500}})
    ->ArgNames({"cameras", "markers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

// The first solve of a take: nothing to seed from, every ray against every ray.
void BM_ReconstructColdFrame(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  const int markers = static_cast<int>(state.range(1));
  cSyntheticRig rig(Rig(cameras, markers));
  const RigFrame frame = rig.Frame(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto reconstructor = std::make_unique<cMarkerReconstructor>();
    rig.Configure(*reconstructor);
    state.ResumeTiming();
    rig.Feed(*reconstructor, frame);
    reconstructor->Reconstruct();
    state.PauseTiming();
    reconstructor.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReconstructColdFrame)
    ->ArgsProduct({{8, 16, 32}, {200, 500}})
    ->ArgNames({"cameras", "markers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Mean 3D error of the reconstructor and of a least-squares triangulation (linear start,
// Gauss-Newton on the pixel error) of the same 2D points, and their ratio.
void BM_Accuracy(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  const int markers = static_cast<int>(state.range(1));
  cSyntheticRig rig(Rig(cameras, markers));
  Accuracy sums;
  for (auto _ : state) {
    cMarkerReconstructor reconstructor;
    rig.Configure(reconstructor);
    for (int f = 0; f < 20; ++f) {
      const RigFrame frame = rig.Frame(f);
      rig.Feed(reconstructor, frame);
      reconstructor.Reconstruct();
      if (f == 0) continue;
      AddAccuracy(rig, frame, rig.Score(frame, reconstructor, 2, 10.0), reconstructor, sums);
    }
  }
  const double reconstructorMean = sums.markers ? sums.reconstructor / sums.markers : 0.0;
  const double leastSquaresMean = sums.markers ? sums.leastSquares / sums.markers : 0.0;
  state.counters["reconstructor_error_mm"] = reconstructorMean * 1000.0;
  state.counters["least_squares_error_mm"] = leastSquaresMean * 1000.0;
  state.counters["error_ratio"] = leastSquaresMean > 0.0 ? reconstructorMean / leastSquaresMean : 0.0;
}
BENCHMARK(BM_Accuracy)
    ->ArgsProduct({{4, 8, 16}, {50, 200}})
    ->ArgNames({"cameras", "markers"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
