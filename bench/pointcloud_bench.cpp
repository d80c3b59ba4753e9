// Reconstruction engine 1 (CPointCloud with its worker pool) on the synthetic rig:
// milliseconds per frame (every camera's frame intake and the solve) for ring rigs of 8,
// 16 and 32 cameras with 50, 200 and 500 moving markers at 0.1 pixel noise, the sizes
// the marker reconstructor's benchmark uses. A camera frame holds at most 254 points,
// so a camera that sees more markers hands over its first 254 (in image row order), and
// the 500-marker rigs find fewer markers.
//
// Each iteration is one frame: Time is wall time, CPU the whole process's CPU time
// (worker threads included), both in ms per frame; ms_per_frame repeats the wall time.
// Counters: found_fraction (true markers with a point within 2 cm), extra_per_frame
// (points with no true marker within 2 cm).

#include "tracking/pointcloud/point_cloud.h"
#include "tracking/testing/synthetic_rig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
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
  // The calibration record carries the radial terms k1 and k2 only.
  config.k3 = 0.0;
  config.p1 = 0.0;
  config.p2 = 0.0;
  return config;
}

void PutInt(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<uint8_t>(u >> (8 * b));
}

void PutFloat(std::vector<uint8_t>& bytes, size_t at, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutInt(bytes, at, static_cast<int32_t>(u));
}

std::vector<uint8_t> Block(const cSyntheticRig& rig) {
  std::vector<uint8_t> bytes(CalibrationBlock::kSize, 0);
  PutInt(bytes, 0, 2);
  PutInt(bytes, 4, rig.CameraCount());
  PutInt(bytes, 8, 3);
  PutFloat(bytes, 12, 0.02f);
  PutFloat(bytes, 16, 0.2f);
  PutFloat(bytes, 20, 10.0f);
  PutFloat(bytes, 24, 0.17453294f);
  for (int c = 0; c < rig.CameraCount(); ++c) {
    rig.Camera(c).Record().Write(bytes.data() + CalibrationBlock::kCameraRecords + CameraCalibrationRecord::kSize * c);
    PutInt(bytes, CalibrationBlock::kIdentityRecords + CalibrationBlock::kIdentitySize * c, rig.Camera(c).id);
  }
  return bytes;
}

void Feed(CPointCloud& cloud, const cSyntheticRig& rig, const RigFrame& frame, float time) {
  for (int c = 0; c < rig.CameraCount(); ++c) {
    const auto& observations = frame.observations[c];
    const int n = std::min(static_cast<int>(observations.size()), CPointCloud::kCapacity - 1);
    const int id = rig.Camera(c).id;
    C2DPointSet* set = cloud.BeginCameraFrame(id, n);
    if (!set) continue;
    for (int i = 0; i < n; ++i) {
      set->SetPoint(i, i + 1, observations[i].x, observations[i].y, static_cast<int32_t>(observations[i].area));
    }
    set->SetTime(time);
    set->SetFrameId(frame.number & 0xFF);
    set->SetCameraId(id);
    cloud.EndCameraFrame(id);
  }
}

// Found markers (within the residual of the truth) and extra points of one solve.
void Score(const CPointCloud& cloud, const RigFrame& frame, int64_t& found, int64_t& extra) {
  std::vector<bool> hit(frame.truth.size(), false);
  for (int i = 0; i < cloud.MarkerCount(); ++i) {
    const Vec3& p = cloud.MarkerAt(i)->GetPosition();
    bool near = false;
    for (size_t m = 0; m < frame.truth.size(); ++m) {
      const double dx = p.x - frame.truth[m][0], dy = p.y - frame.truth[m][1], dz = p.z - frame.truth[m][2];
      if (dx * dx + dy * dy + dz * dz < 0.02 * 0.02) {
        near = true;
        hit[m] = true;
      }
    }
    extra += near ? 0 : 1;
  }
  found += std::count(hit.begin(), hit.end(), true);
}

// Steady state: the frames play forward and back, so motion never jumps.
void BM_PointCloudFrame(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  const int markers = static_cast<int>(state.range(1));
  cSyntheticRig rig(Rig(cameras, markers));
  std::vector<RigFrame> frames;
  for (int f = 0; f < kFrames; ++f) frames.push_back(rig.Frame(f));
  CPointCloud cloud;
  const std::vector<uint8_t> block = Block(rig);
  cloud.LoadCalibration(block.data(), block.size());
  int step = 0;
  for (; step < 3; ++step) {
    Feed(cloud, rig, frames[step], step / 120.0f);
    cloud.Solve();
  }
  int64_t found = 0, extra = 0, truth = 0, solves = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const int cycle = step % (2 * kFrames);
    const RigFrame& frame = frames[cycle < kFrames ? cycle : 2 * kFrames - 1 - cycle];
    const auto start = std::chrono::steady_clock::now();
    Feed(cloud, rig, frame, step / 120.0f);
    cloud.Solve();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++step;
    state.PauseTiming();
    Score(cloud, frame, found, extra);
    truth += static_cast<int64_t>(frame.truth.size());
    ++solves;
    state.ResumeTiming();
  }
  state.counters["found_fraction"] = truth ? static_cast<double>(found) / truth : 0.0;
  state.counters["extra_per_frame"] = solves ? static_cast<double>(extra) / solves : 0.0;
  state.counters["ms_per_frame"] = solves ? 1000.0 * seconds / static_cast<double>(solves) : 0.0;
}
// One pass over the frames per size: the set-up (rig frames and the first, unlabelled
// solves) then runs once, which keeps the big rigs' run short.
BENCHMARK(BM_PointCloudFrame)
    ->ArgsProduct({{8, 16, 32}, {50, 200, 500}})
    ->ArgNames({"cameras", "markers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(kFrames);

// The first solve after a calibration load: no labels, every camera pair intersected.
void BM_PointCloudColdFrame(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  const int markers = static_cast<int>(state.range(1));
  cSyntheticRig rig(Rig(cameras, markers));
  const RigFrame frame = rig.Frame(0);
  const std::vector<uint8_t> block = Block(rig);
  for (auto _ : state) {
    state.PauseTiming();
    auto cloud = std::make_unique<CPointCloud>();
    cloud->LoadCalibration(block.data(), block.size());
    state.ResumeTiming();
    Feed(*cloud, rig, frame, 0.0f);
    cloud->Solve();
    state.PauseTiming();
    cloud.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PointCloudColdFrame)
    ->ArgsProduct({{8, 16, 32}, {200, 500}})
    ->ArgNames({"cameras", "markers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(2);

}  // namespace
