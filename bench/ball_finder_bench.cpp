// Ball finder: one 640 x 480 camera image searched in a ROI covering all of it, with 1,
// 5 and 20 balls (radius 6, light blur and noise). Rows: balls × fit (0 least squares
// over all points, 1 RANSAC) × OpenCV threads (1, or 0 = OpenCV's default for this
// machine). Each iteration copies the pristine image first (the finder draws into it);
// the copy is a few microseconds of the time. Counters: found balls and the worst centre
// and radius error against the truth, in pixels.
#include "modules/ball/ball_finder.h"
#include "modules/ball/testing/synthetic_balls.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

void BM_FindCircles(benchmark::State& state) {
  const int balls = static_cast<int>(state.range(0));
  const bool ransac = state.range(1) != 0;
  const int threads = static_cast<int>(state.range(2));
  const int previousThreads = cv::getNumThreads();
  cv::setNumThreads(threads == 0 ? -1 : threads);

  BallTesting::Scene scene;
  scene.width = kWidth;
  scene.height = kHeight;
  scene.noiseSigma = 2.0;
  scene.blurSigma = 0.6;
  scene.discs = BallTesting::DiscGrid(balls, 6.0, 0, 0, kWidth, kHeight);
  const BallTesting::Image pristine = BallTesting::Render(scene);
  BallTesting::Image image = pristine;

  BallFinder finder;
  finder.mROILeft = 0;
  finder.mROITop = 0;
  finder.mROIWidth = kWidth;
  finder.mROIHeight = kHeight;
  finder.mUseRANSAC = ransac;
  int found = 0;
  CircleResult* results = nullptr;
  for (auto _ : state) {
    std::memcpy(image.pixels.data(), pristine.pixels.data(), pristine.pixels.size());
    found = finder.FindCircles(image.pixels.data(), image.width, image.height, 8, image.Size(),
                               &results);
    benchmark::DoNotOptimize(results);
  }
  double centreError = 0.0;
  double radiusError = 0.0;
  for (const BallTesting::Disc& disc : scene.discs) {
    double best = 1e9;
    int bestIndex = -1;
    for (int i = 0; i < found; ++i) {
      const double d = std::hypot(results[i].x - disc.x, results[i].y - disc.y);
      if (d < best) best = d, bestIndex = i;
    }
    if (bestIndex < 0) continue;
    centreError = std::max(centreError, best);
    radiusError = std::max(radiusError, std::fabs(results[bestIndex].radius - disc.radius));
  }
  state.counters["found"] = found;
  state.counters["centre_err_px"] = centreError;
  state.counters["radius_err_px"] = radiusError;
  state.counters["cv_threads"] = cv::getNumThreads();
  cv::setNumThreads(previousThreads);
}

BENCHMARK(BM_FindCircles)
    ->ArgsProduct({{1, 5, 20}, {0, 1}, {1, 0}})
    ->ArgNames({"balls", "ransac", "threads"})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
