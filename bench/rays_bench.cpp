// Ray construction for one camera's frame: 500 image points turned into rays in place
// (the reconstruction workers' per-frame job), for the lens and the projective model.

#include "tracking/core/calibration_record.h"
#include "tracking/core/camera_param.h"
#include "tracking/core/point_2d.h"
#include "tracking/core/ray.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kPoints = 500;

CameraCalibrationRecord BenchRecord(float modelSelector) {
  // A camera 3 m back looking along +z, 640 x 480, mild radial distortion.
  const std::array<float, 9> R{-1, 0, 0, 0, 1, 0, 0, 0, -1};
  auto record = CameraCalibrationRecord::FromCameraModel(640, 480, 740, 745, 322, 238, -0.08f, 0.01f, 0.001f, R,
                                                         {0.0f, 1.0f, -3.0f});
  record.modelSelector = modelSelector;
  return record;
}

void BuildRays(benchmark::State& state, float modelSelector) {
  CCameraParam camera(1234, BenchRecord(modelSelector));
  camera.SetCameraNumber(1);
  C2DPointSet points;
  points.EnsureSize(kPoints);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> x(0.0f, 640.0f), y(0.0f, 480.0f);
  for (int i = 0; i < kPoints; ++i) points.SetPoint(i, i + 1, x(rng), y(rng), 20);
  CRaySet rays;
  rays.Allocate(kPoints);

  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) rays.SetRay(i, *points.GetAt(i), camera);
    benchmark::DoNotOptimize(rays.GetAt(kPoints - 1)->GetDirection());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_RaysLensModel(benchmark::State& state) { BuildRays(state, 0.0f); }
void BM_RaysProjectiveModel(benchmark::State& state) { BuildRays(state, 1.0f); }

BENCHMARK(BM_RaysLensModel);
BENCHMARK(BM_RaysProjectiveModel);

}  // namespace
