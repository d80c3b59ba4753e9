// Take exports: a synthetic take replayed and written to CSV and to C3D side by side.
// Rows: format (0 CSV, 1 C3D) x frames x markers per frame, with two trackables of five
// markers tracked in every frame. The replay itself costs nothing here (the take is in
// memory), so the figures are the exporters' own: formatting, the point store, the
// write beside the target and its rename. One thread. Counters: ms per 1000 frames.
#include "files/export/c3d_export.h"
#include "files/export/csv_export.h"
#include "files/testing/fake_take.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

FakeTake MakeTake(int frames, int markers) {
  FakeTake take;
  for (int t = 0; t < 2; ++t) {
    ExportTrackable d;
    d.name = "Body" + std::to_string(t);
    d.id = t + 1;
    d.modelMarkers.resize(5, {0.1f, 0.2f, 0.3f, 0});
    take.definitions.push_back(d);
  }
  take.frames.resize(frames);
  for (int f = 0; f < frames; ++f) {
    FakeTake::Frame& frame = take.frames[f];
    frame.t = f / 120.0;
    for (int m = 0; m < markers; ++m) {
      frame.markers.push_back({0.001f * f, 0.01f * m, 1.5f, m < 10 ? m + 1 : 1000 + m});
    }
    for (int t = 0; t < 2; ++t) {
      ExportTrackable solved;
      solved.tracked = true;
      solved.x = 0.001f * f;
      solved.qw = 1;
      solved.markers.resize(5, {0.1f, 0.2f, 0.3f, 1, true, 0.1f, 0.2f, 0.3f, 1.0f});
      frame.trackables.push_back(solved);
    }
  }
  return take;
}

void BM_ExportTake(benchmark::State& state) {
  const bool c3d = state.range(0) != 0;
  const int frames = static_cast<int>(state.range(1));
  const int markers = static_cast<int>(state.range(2));
  FakeTake take = MakeTake(frames, markers);
  const std::string path = "/tmp/lm_export_bench_" + std::to_string(::getpid()) + (c3d ? ".c3d" : ".csv");
  double seconds = 0;
  for (auto _ : state) {
    take.visits.clear();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = c3d ? ExportC3D(take, path.c_str()) : ExportCSV(take, path.c_str());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) state.SkipWithError("export failed");
  }
  std::remove(path.c_str());
  state.counters["threads"] = 1;
  state.counters["ms_per_1000_frames"] = seconds * 1000.0 / static_cast<double>(state.iterations()) * 1000.0 / frames;
}

BENCHMARK(BM_ExportTake)
    ->ArgsProduct({{0, 1}, {1000, 10000}, {20, 200}})
    ->ArgNames({"c3d", "frames", "markers"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
