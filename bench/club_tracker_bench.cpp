// Club tracker: accuracy of the strike values on a generated swing of a known club, and
// the time of one frame (solve of head and shaft, sample, impact test; the capture and
// the swing extraction fall into the frames they run in).
//
// Tolerances this benchmark holds the tracker to (a run outside them is reported as an
// error), for a 100 mph swing sampled at 240 to 500 Hz:
//   exact markers:        impact time within 0.1 frame, head speed within 1 mph,
//                         club path, face and loft within 0.5 degrees;
//   0.3 mm marker noise:  impact time within 0.5 frame, head speed within 2 mph,
//                         path within 2 degrees, face and loft within 1.5 degrees.
#include "modules/club/club_tracker.h"
#include "modules/club/testing/club_rig.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

using namespace ClubTesting;

namespace {

struct Variant {
  double frameRate;
  double noise;  // m
};

void BM_ClubTrackerSwing(benchmark::State& state) {
  static bool printed = false;
  if (!printed) {
    std::printf("club tracker bench: 1 thread (the tracker runs on the user-interface thread), %u cores\n",
                std::thread::hardware_concurrency());
    printed = true;
  }
  SwingSpec spec;
  spec.frameRate = static_cast<double>(state.range(0));
  spec.noise = static_cast<double>(state.range(1)) * 1e-4;  // tenths of a millimetre
  const bool noisy = spec.noise > 0.0;
  const SyntheticClub club = MakeClub();
  const SyntheticSwing swing(club, spec);
  std::vector<std::vector<Marker>> frames;
  for (int i = 0; i < swing.FrameCount(); ++i) frames.push_back(swing.Markers(i));
  ClubTrackerSettings settings;
  InstallClubDefinition(settings, club.Definition());
  swing.ApplyBall(settings);

  ClubImpact impact;
  bool captured = false;
  for (auto _ : state) {
    cClubTracker tracker;
    tracker.SetClubDefinition(settings);
    for (int i = 0; i < swing.FrameCount(); ++i) {
      tracker.Update(swing.FrameTime(i), static_cast<int>(frames[i].size()), frames[i].data());
    }
    captured = tracker.ImpactCaptured();
    impact = tracker.Impact();
    benchmark::DoNotOptimize(impact);
  }
  state.SetItemsProcessed(state.iterations() * swing.FrameCount());
  state.counters["us_per_frame"] = benchmark::Counter(
      static_cast<double>(swing.FrameCount()) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  if (!captured) {
    state.SkipWithError("no impact captured");
    return;
  }
  const double frame = 1.0 / spec.frameRate;
  const double timeFrames = std::fabs(impact.time - swing.ImpactTime()) / frame;
  const double speed = std::fabs(impact.headSpeed - spec.headSpeedMph);
  const double path = std::max(std::fabs(impact.clubPathHorizontal - spec.pathHorizontal),
                               std::fabs(impact.clubPathVertical - spec.pathVertical));
  const double face = std::fabs(impact.clubFace - spec.face);
  const double loft = std::fabs(impact.clubLoft - spec.loft);
  state.counters["time_err_frames"] = timeFrames;
  state.counters["speed_err_mph"] = speed;
  state.counters["path_err_deg"] = path;
  state.counters["face_err_deg"] = face;
  state.counters["loft_err_deg"] = loft;
  const bool within = noisy ? timeFrames <= 0.5 && speed <= 2.0 && path <= 2.0 && face <= 1.5 && loft <= 1.5
                            : timeFrames <= 0.1 && speed <= 1.0 && path <= 0.5 && face <= 0.5 && loft <= 0.5;
  if (!within) state.SkipWithError("strike values outside the stated tolerances");
}

// Arguments: frame rate (Hz), marker noise (tenths of a millimetre).
BENCHMARK(BM_ClubTrackerSwing)
    ->ArgNames({"hz", "noise_0.1mm"})
    ->Args({240, 0})
    ->Args({360, 0})
    ->Args({500, 0})
    ->Args({240, 3})
    ->Args({360, 3})
    ->Args({500, 3})
    ->Unit(benchmark::kMillisecond);

}  // namespace
