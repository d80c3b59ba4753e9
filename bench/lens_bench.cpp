// Lens model cost on the frame path: one camera frame of 500 centroids, undistorted
// (and, for comparison, distorted) point by point. Items are points, so the reported
// rate gives the time per point.
#include "camera/lens/lens_distortion.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kPoints = 500;

struct Pixel {
  float x, y;
};

Visorium::LensDistortion MakeLens(double k1, double k2, double k3, double p1, double p2) {
  Visorium::LensDistortion lens;
  lens.cx = 652.3;
  lens.cy = 498.7;
  lens.fx = 1210.5;
  lens.fy = 1206.2;
  lens.k1 = k1;
  lens.k2 = k2;
  lens.k3 = k3;
  lens.p1 = p1;
  lens.p2 = p2;
  lens.enabled = true;
  return lens;
}

std::vector<Pixel> FramePixels() {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> x(0.0f, 1279.0f);
  std::uniform_real_distribution<float> y(0.0f, 1023.0f);
  std::vector<Pixel> pixels(kPoints);
  for (Pixel& p : pixels) p = {x(rng), y(rng)};
  return pixels;
}

// Runs `apply` on a copy of every pixel of one frame per iteration.
template <class Apply>
void RunOverFrame(benchmark::State& state, Apply apply) {
  const std::vector<Pixel> pixels = FramePixels();
  for (auto _ : state) {
    for (const Pixel& p : pixels) {
      float x = p.x;
      float y = p.y;
      apply(x, y);
      benchmark::DoNotOptimize(x);
      benchmark::DoNotOptimize(y);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_Undistort500(benchmark::State& state, Visorium::LensDistortion lens) {
  RunOverFrame(state, [&lens](float& x, float& y) { lens.Undistort(x, y); });
}

void BM_Distort500(benchmark::State& state, Visorium::LensDistortion lens) {
  RunOverFrame(state, [&lens](float& x, float& y) { lens.Distort(x, y); });
}

BENCHMARK_CAPTURE(BM_Undistort500, barrel, MakeLens(-0.25, 0.08, -0.01, 0.001, -0.0005));
BENCHMARK_CAPTURE(BM_Undistort500, radial_only, MakeLens(-0.18, 0.02, 0.0, 0.0, 0.0));
BENCHMARK_CAPTURE(BM_Distort500, barrel, MakeLens(-0.25, 0.08, -0.01, 0.001, -0.0005));

}  // namespace
