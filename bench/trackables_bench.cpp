// The trackable solver on the trackable rig, milliseconds per frame for 1, 8 and 32
// trackables of 3 to 7 markers (one marker of a trackable of four or more hidden in 10%
// of frames), with and without spurious markers near the trackables (one per
// trackable), in two modes side by side:
//   mode 0, tracked: labels carried from frame to frame as the identification module
//     carries them, so each trackable is found by its label pass;
//   mode 1, acquiring: every frame starts from fresh trackables that search every frame
//     (acquisition delay 1), the worst case of a lost volume.
// Deadlines run on the real clock (5 ms per trackable by default). Counters: ms per
// frame (mean and 99th percentile), the fraction of trackable frames solved within 3 mm
// and 2 degrees of the truth, and the mean position (mm) and orientation (degrees)
// errors of those. One thread: the solver runs on the frame step's thread.

#include "tracking/testing/trackable_rig.h"
#include "tracking/trackables/trackable_list.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace SyntheticRig;

namespace {

constexpr int kFrames = 200;
constexpr int kWarmUp = 40;  // frames solved before a tracked run is timed

void Populate(cTrackableList& list, const cTrackableRig& rig, const TrackableRigConfig& config, bool everyFrame) {
  list.RemoveAll();
  for (int i = 0; i < rig.TrackableCount(); ++i) {
    const auto& model = rig.Model(i);
    auto* t = new cTrackable(static_cast<int>(model.size()), model.data(), true);
    cTrackableSettings s = t->Settings();
    s.maxMarkerDeflection = static_cast<float>(config.deflection);
    if (everyFrame) s.acquisitionDelay = 1;
    t->SetSettings(s);
    list.AddTrackable(t);
  }
}

void BM_Solve(benchmark::State& state) {
  TrackableRigConfig config;
  config.trackables = static_cast<int>(state.range(0));
  config.spurious = state.range(1) ? config.trackables : 0;
  config.occlusionRate = 0.1;
  const bool acquiring = state.range(2) == 1;
  cTrackableRig rig(config);
  std::vector<TrackableFrame> frames;
  for (int f = 0; f < kFrames; ++f) frames.push_back(rig.Frame(f));

  cTrackableList list;
  cTrackableLabeller labeller;
  Populate(list, rig, config, acquiring);
  if (!acquiring) {
    for (int f = 0; f < kWarmUp; ++f) {
      TrackableFrame frame = frames[f];
      labeller.Apply(frame);
      list.BeginFrame();
      for (const Marker& m : frame.markers) list.AddMarker(m);
      list.Solve();
      labeller.Learn(list, frame);
    }
  }

  std::vector<double> times;
  int checked = 0, good = 0;
  double positionSum = 0.0, orientationSum = 0.0;
  int next = acquiring ? 0 : kWarmUp;
  for (auto _ : state) {
    TrackableFrame frame = frames[next % kFrames];
    if (acquiring) {
      state.PauseTiming();
      Populate(list, rig, config, true);
      state.ResumeTiming();
    } else {
      labeller.Apply(frame);
    }
    const auto start = std::chrono::steady_clock::now();
    list.BeginFrame();
    for (const Marker& m : frame.markers) list.AddMarker(m);
    list.Solve();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!acquiring) labeller.Learn(list, frame);
    for (int i = 0; i < list.Count(); ++i) {
      const cTrackable* t = list.GetTrackable(i);
      ++checked;
      if (!t->State().tracked) continue;
      double position, orientation;
      cTrackableRig::PoseError(frame.truth[i], t->Yaw(), t->Pitch(), t->Roll(), t->X(), t->Y(), t->Z(), position,
                               orientation);
      if (position < 0.003 && orientation < 2.0) {
        ++good;
        positionSum += position;
        orientationSum += orientation;
      }
    }
    ++next;
  }
  std::sort(times.begin(), times.end());
  double total = 0.0;
  for (double t : times) total += t;
  state.counters["threads"] = 1;
  state.counters["ms_per_frame"] = times.empty() ? 0.0 : total / times.size();
  state.counters["ms_p99"] = times.empty() ? 0.0 : times[std::min(times.size() - 1, times.size() * 99 / 100)];
  state.counters["solved_fraction"] = checked ? static_cast<double>(good) / checked : 0.0;
  state.counters["position_mm"] = good ? 1000.0 * positionSum / good : 0.0;
  state.counters["orientation_deg"] = good ? orientationSum / good : 0.0;
}

BENCHMARK(BM_Solve)
    ->ArgsProduct({{1, 8, 32}, {0, 1}, {0, 1}})
    ->ArgNames({"trackables", "clutter", "acquiring"})
    ->Iterations(kFrames - kWarmUp)
    ->Unit(benchmark::kMillisecond);

}  // namespace
