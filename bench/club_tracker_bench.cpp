// Club tracker: accuracy of the strike values on a generated swing of a known club, and
// the time of one frame (solve of head and shaft, sample, impact test; the capture and
// the swing extraction fall into the frames they run in).
//
// Tolerances this benchmark holds the tracker to (a run outside them is reported as an
// error), for a 100 mph swing sampled at 240 to 500 Hz:
//   exact markers:        impact time within 0.1 frame, head speed within 1 mph,
//                         club path, face and loft within 0.5 degrees;
//   0.3 mm marker noise:  impact time within 0.5 frame, head speed within 2 mph,
//                         path within 4 degrees, face and loft within 1.5 degrees
//                         (largest error over ten swings; the path comes from a chord
//                         of a twentieth of a frame on the extrapolated curve, so it
//                         takes the most noise, and more at higher frame rates).
#include "modules/club/club_tracker.h"
#include "modules/club/testing/club_rig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// Largest errors of the strike values over a few swings (different noise draws).
struct Errors {
  double timeFrames = 0.0, speed = 0.0, path = 0.0, face = 0.0, loft = 0.0;
  bool captured = true;
};

Errors Measure(const SyntheticClub& club, SwingSetup setup, int swings) {
  Errors worst;
  for (int k = 0; k < swings; ++k) {
    setup.seed = 17u + 7919u * static_cast<uint32_t>(k);
    const SyntheticSwing swing(club, setup);
    cClubTracker tracker;
    tracker.SetClubDefinition(SettingsFor(club, swing));
    Play(tracker, swing);
    if (!tracker.ImpactCaptured()) {
      worst.captured = false;
      continue;
    }
    const ClubImpact& impact = tracker.Impact();
    worst.timeFrames = std::max(worst.timeFrames, std::fabs(impact.time - swing.ImpactTime()) * setup.frameRate);
    worst.speed = std::max(worst.speed, std::fabs(impact.headSpeed - setup.headSpeedMph));
    worst.path = std::max({worst.path, std::fabs(impact.clubPathHorizontal - setup.pathHorizontal),
                           std::fabs(impact.clubPathVertical - setup.pathVertical)});
    worst.face = std::max(worst.face, std::fabs(impact.clubFace - setup.face));
    worst.loft = std::max(worst.loft, std::fabs(impact.clubLoft - setup.loft));
  }
  return worst;
}

void BM_ClubTrackerSwing(benchmark::State& state) {
  static bool printed = false;
  if (!printed) {
    std::printf("club tracker bench: 1 thread (the tracker runs on the user-interface thread), %u cores\n",
                std::thread::hardware_concurrency());
    printed = true;
  }
  SwingSetup setup;
  setup.frameRate = static_cast<double>(state.range(0));
  setup.noise = static_cast<double>(state.range(1)) * 1e-4;  // tenths of a millimetre
  const bool noisy = setup.noise > 0.0;
  const SyntheticClub club = MakeClub();
  const SyntheticSwing swing(club, setup);
  std::vector<std::vector<Marker>> frames;
  for (int i = 0; i < swing.FrameCount(); ++i) frames.push_back(swing.Markers(i));
  const ClubTrackerSettings settings = SettingsFor(club, swing);
  for (auto _ : state) {
    cClubTracker tracker;
    tracker.SetClubDefinition(settings);
    for (int i = 0; i < swing.FrameCount(); ++i) {
      tracker.Update(swing.FrameTime(i), static_cast<int>(frames[i].size()), frames[i].data());
    }
    benchmark::DoNotOptimize(tracker.Impact());
  }
  state.counters["frame_time"] = benchmark::Counter(static_cast<double>(swing.FrameCount()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);

  const Errors e = Measure(club, setup, noisy ? 10 : 1);
  state.counters["time_err_frames"] = e.timeFrames;
  state.counters["speed_err_mph"] = e.speed;
  state.counters["path_err_deg"] = e.path;
  state.counters["face_err_deg"] = e.face;
  state.counters["loft_err_deg"] = e.loft;
  const bool within = e.captured && (noisy ? e.timeFrames <= 0.5 && e.speed <= 2.0 && e.path <= 4.0 &&
                                                 e.face <= 1.5 && e.loft <= 1.5
                                           : e.timeFrames <= 0.1 && e.speed <= 1.0 && e.path <= 0.5 &&
                                                 e.face <= 0.5 && e.loft <= 0.5);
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
