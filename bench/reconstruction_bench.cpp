// Both reconstruction engines on the synthetic rig, side by side: engine 1 (the point
// cloud with its worker pool) and engine 2 (the marker reconstructor), milliseconds per
// frame (every camera's frame intake and the solve) for ring rigs of 8, 16 and 32
// cameras with 50, 200 and 500 moving markers at 0.1 pixel noise. Each engine runs with
// its own defaults: engine 1 with a group's usual block (3 rays, 20 mm residual, 10
// degrees), engine 2 with its built-in settings (2 rays, 5.6 mm gap, 10 degrees). A
// camera frame of engine 1 holds at most 254 points, so at 500 markers it finds fewer.
// At 200 frames per second the whole frame step has 5 ms. Last, engine 2's accuracy
// against the truth and against a least-squares triangulation of the same 2D points.
//
// Every rig runs on 1 thread and on the work pool's default thread count, on
// neighbouring rows (argument "threads") and, in BM_SideBySide, frame by frame in
// turn, on the machine as it is (busy:0) and with one spinning background thread per
// hardware thread besides (busy:1, a machine whose cores are all taken): parallel work
// must not lose to one thread there. BM_OldAndNew runs the path before the indexed
// steps and today's beside each other on the same frames; BM_PausedFrame a paused take's
// frame beside the same frame played. The context
// at the top states the thread count, the wait policy, the split rule and the
// machine's load average when the run started: on a shared machine the figures mean
// little without it.

#include "tracking/core/solve_path.h"
#include "tracking/core/work_pool.h"
#include "tracking/pointcloud/point_cloud.h"
#include "tracking/reconstruction/marker_reconstructor.h"
#include "tracking/testing/point_cloud_rig.h"
#include "tracking/testing/synthetic_rig.h"

#include "bench/load_average.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace SyntheticRig;

namespace {

constexpr int kFrames = 60;

const int kThreads = cWorkPool::DefaultThreadCount();

// Printed once above the table.
const bool kContext = [] {
  benchmark::AddCustomContext("load_average_at_start", LoadAverage());
  benchmark::AddCustomContext("threads", "1 and " + std::to_string(kThreads) + " (argument threads)");
  benchmark::AddCustomContext("wait_policy",
                              "passive: idle workers block on a condition variable, the caller runs "
                              "unclaimed jobs itself; no spinning");
  benchmark::AddCustomContext("split_rule",
                              "only while hardware threads stand idle (the kernel's runnable count, read every " +
                                  std::to_string(cWorkPool::kLoadCheckInterval / 1000000) +
                                  " ms); no more helpers than idle hardware threads");
  benchmark::AddCustomContext("busy_rows", std::to_string(std::thread::hardware_concurrency()) +
                                               " spinning background threads (argument busy:1)");
  benchmark::AddCustomContext("minimum_split_work",
                              std::to_string(cWorkPool::kDefaultMinimumSplitWork / 1000) + " us of one thread, " +
                                  std::to_string(cWorkPool::kWorkPerHelper / 1000) + " us per helper woken");
  return true;
}();

// The pool set to the row's thread count; the split count of the row is reported.
class ThreadsOfRow {
 public:
  explicit ThreadsOfRow(benchmark::State& state, int64_t threads)
      : mState(state), mSplits(cWorkPool::Shared().SplitRuns()) {
    cWorkPool::Shared().SetThreadCount(static_cast<int>(threads));
  }
  ~ThreadsOfRow() {
    mState.counters["threads"] = cWorkPool::Shared().ThreadCount();
    const double frames = static_cast<double>(mState.iterations());
    mState.counters["splits_per_frame"] =
        frames > 0 ? static_cast<double>(cWorkPool::Shared().SplitRuns() - mSplits) / frames : 0.0;
  }

 private:
  benchmark::State& mState;
  int64_t mSplits;
};
// Threads that keep every hardware thread busy for as long as the object lives.
class BackgroundLoad {
 public:
  explicit BackgroundLoad(bool on) {
    if (!on) return;
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
      mThreads.emplace_back([this] {
        double x = 1.0;
        while (!mStop.load(std::memory_order_relaxed)) {
          for (int k = 0; k < 10000; ++k) x = x * 1.0000001 + 1e-9;
        }
        benchmark::DoNotOptimize(x);
      });
    }
  }
  ~BackgroundLoad() {
    mStop = true;
    for (std::thread& t : mThreads) t.join();
  }
  int Count() const { return static_cast<int>(mThreads.size()); }

 private:
  std::atomic<bool> mStop{false};
  std::vector<std::thread> mThreads;
};

constexpr double kReach = 0.01;  // metres from the truth that count as found

// The calibration record carries the radial terms k1 and k2 only; both engines see the
// same lens.
RigConfig Rig(int cameras, int markers) {
  RigConfig config = PointCloudTesting::RecordableRig(cameras, markers);
  config.noisePixels = 0.1;
  config.seed = 7u + static_cast<uint32_t>(cameras * 1000 + markers);
  return config;
}

// One engine behind the benchmark loop.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual void Solve(const RigFrame& frame, float time) = 0;
  virtual std::vector<Vec3d> Markers() const = 0;
  virtual int MinimumRays() const = 0;
};

class PointCloudEngine : public Engine {
 public:
  explicit PointCloudEngine(const cSyntheticRig& rig) : mRig(rig) {
    const std::vector<uint8_t> block = PointCloudTesting::RigBlock(rig, 3, 0.02f);
    mCloud.LoadCalibration(block.data(), block.size());
  }
  void Solve(const RigFrame& frame, float time) override {
    PointCloudTesting::Feed(mCloud, mRig, frame, time);
    mCloud.Solve();
  }
  std::vector<Vec3d> Markers() const override {
    std::vector<Vec3d> out;
    for (int i = 0; i < mCloud.MarkerCount(); ++i) {
      const Vec3& p = mCloud.MarkerAt(i)->GetPosition();
      out.push_back({p.x, p.y, p.z});
    }
    return out;
  }
  int MinimumRays() const override { return 3; }

 private:
  const cSyntheticRig& mRig;
  CPointCloud mCloud;
};

class ReconstructorEngine : public Engine {
 public:
  explicit ReconstructorEngine(const cSyntheticRig& rig) : mRig(rig) { rig.Configure(mReconstructor); }
  void Solve(const RigFrame& frame, float time) override {
    (void)time;
    mRig.Feed(mReconstructor, frame);
    mReconstructor.Reconstruct();
  }
  void SolveNextWithoutHistory() { mReconstructor.SolveNextWithoutHistory(); }
  std::vector<Vec3d> Markers() const override {
    std::vector<Vec3d> out;
    for (int i = 0; i < mReconstructor.GetMarkerCount(); ++i) {
      const Marker m = mReconstructor.GetMarker(i);
      out.push_back({m.x, m.y, m.z});
    }
    return out;
  }
  int MinimumRays() const override { return 2; }

 private:
  const cSyntheticRig& mRig;
  cMarkerReconstructor mReconstructor;
};

std::unique_ptr<Engine> MakeEngine(int engine, const cSyntheticRig& rig) {
  if (engine == 1) return std::make_unique<PointCloudEngine>(rig);
  return std::make_unique<ReconstructorEngine>(rig);
}

struct Tally {
  int64_t required = 0;  // markers the views allow at the engine's minimum rays
  int64_t found = 0;     // of those, markers with a reconstruction within reach
  int64_t extra = 0;     // reconstructions with no true marker within reach
};

double FoundFraction(const Tally& tally) {
  return tally.required ? static_cast<double>(tally.found) / static_cast<double>(tally.required) : 0.0;
}

std::vector<RigFrame> RigFrames(const cSyntheticRig& rig) {
  std::vector<RigFrame> frames;
  for (int f = 0; f < kFrames; ++f) frames.push_back(rig.Frame(f));
  return frames;
}

// The frame of a step when the frames play forward and back, so motion never jumps.
int PlayedFrame(int step) {
  const int cycle = step % (2 * kFrames);
  return cycle < kFrames ? cycle : 2 * kFrames - 1 - cycle;
}

template <class Call>
double SecondsOf(Call&& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU seconds of the calling thread: what a caller timing its own thread sees, which a
// busy machine does not inflate (the pool's helpers are not in it).
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Mean and median milliseconds of two lists of frame times taken in turn, and the
// ratios second / first (below 1: the second faster).
void ReportSideBySide(benchmark::State& state, const std::vector<double>& first, const std::string& firstName,
                      const std::vector<double>& second, const std::string& secondName) {
  double sumFirst = 0.0, sumSecond = 0.0;
  for (const double t : first) sumFirst += t;
  for (const double t : second) sumSecond += t;
  const double n = static_cast<double>(std::max<size_t>(first.size(), 1));
  state.counters["ms_" + firstName] = 1000.0 * sumFirst / n;
  state.counters["ms_" + secondName] = 1000.0 * sumSecond / n;
  state.counters["median_" + firstName] = 1000.0 * Median(first);
  state.counters["median_" + secondName] = 1000.0 * Median(second);
  state.counters["ratio_of_means"] = sumFirst > 0.0 ? sumSecond / sumFirst : 0.0;
  state.counters["ratio_of_medians"] = Median(first) > 0.0 ? Median(second) / Median(first) : 0.0;
}

double Distance2(const Vec3d& a, const Vec3d& b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

void Score(const cSyntheticRig& rig, const RigFrame& frame, const Engine& engine, Tally& tally) {
  const std::vector<Vec3d> markers = engine.Markers();
  for (int m = 0; m < static_cast<int>(frame.truth.size()); ++m) {
    if (!rig.IsReconstructable(frame, m, engine.MinimumRays(), 10.0)) continue;
    ++tally.required;
    for (const Vec3d& p : markers) {
      if (Distance2(p, frame.truth[m]) < kReach * kReach) {
        ++tally.found;
        break;
      }
    }
  }
  for (const Vec3d& p : markers) {
    bool near = false;
    for (const Vec3d& t : frame.truth) near = near || Distance2(p, t) < kReach * kReach;
    if (!near) ++tally.extra;
  }
}

// Steady state: one pass over the frames runs first (a cold start leaves crossings that
// fade over the next twenty frames or so), then the frames play forward and back, so
// motion never jumps.
void BM_Frame(benchmark::State& state) {
  const ThreadsOfRow threads(state, state.range(0));
  const BackgroundLoad load(state.range(1) != 0);
  const cSyntheticRig rig(Rig(static_cast<int>(state.range(3)), static_cast<int>(state.range(4))));
  const std::vector<RigFrame> frames = RigFrames(rig);
  const std::unique_ptr<Engine> engine = MakeEngine(static_cast<int>(state.range(2)), rig);
  int step = 0;
  for (; step < kFrames; ++step) engine->Solve(frames[step], static_cast<float>(step) / 120.0f);
  Tally tally;
  int64_t solves = 0;
  double seconds = 0.0;
  double cpuSeconds = 0.0;
  std::vector<double> frameSeconds;
  for (auto _ : state) {
    const RigFrame& frame = frames[PlayedFrame(step)];
    const double cpuStart = ThreadCpuSeconds();
    frameSeconds.push_back(SecondsOf([&] { engine->Solve(frame, static_cast<float>(step) / 120.0f); }));
    cpuSeconds += ThreadCpuSeconds() - cpuStart;
    seconds += frameSeconds.back();
    ++step;
    state.PauseTiming();
    Score(rig, frame, *engine, tally);
    ++solves;
    state.ResumeTiming();
  }
  state.counters["found_fraction"] = FoundFraction(tally);
  state.counters["extra_per_frame"] = solves ? static_cast<double>(tally.extra) / solves : 0.0;
  state.counters["ms_per_frame"] = solves ? 1000.0 * seconds / static_cast<double>(solves) : 0.0;
  state.counters["caller_cpu_ms_per_frame"] = solves ? 1000.0 * cpuSeconds / static_cast<double>(solves) : 0.0;
  // On a shared machine a few preempted frames drag the mean; the median shows the rest.
  if (!frameSeconds.empty()) state.counters["median_ms"] = 1000.0 * Median(frameSeconds);
  state.counters["busy_threads"] = load.Count();
}
BENCHMARK(BM_Frame)
    ->ArgsProduct({{1, kThreads}, {0, 1}, {1, 2}, {8, 16, 32}, {50, 200, 500}})
    ->ArgNames({"threads", "busy", "engine", "cameras", "markers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(kFrames);

// 1 thread and N threads frame by frame in turn on one machine load: two engines on the
// same rig, one solving each frame on 1 thread, the other on the pool's default count
// (the switch is outside the timing). A load that rises or falls during the run
// hits both alike, which neighbouring rows of BM_Frame cannot promise on a shared
// machine. ratio = N threads / 1 thread (below 1: N threads faster), of the means and of
// the medians.
void BM_SideBySide(benchmark::State& state) {
  const BackgroundLoad load(state.range(0) != 0);
  const cSyntheticRig rig(Rig(static_cast<int>(state.range(2)), static_cast<int>(state.range(3))));
  const std::vector<RigFrame> frames = RigFrames(rig);
  const int engine = static_cast<int>(state.range(1));
  const std::unique_ptr<Engine> single = MakeEngine(engine, rig);
  const std::unique_ptr<Engine> split = MakeEngine(engine, rig);
  cWorkPool& pool = cWorkPool::Shared();
  int step = 0;
  for (; step < kFrames; ++step) {
    pool.SetThreadCount(1);
    single->Solve(frames[step], static_cast<float>(step) / 120.0f);
    pool.SetThreadCount(kThreads);
    split->Solve(frames[step], static_cast<float>(step) / 120.0f);
  }
  std::vector<double> one, many;
  int64_t splits = 0;
  for (auto _ : state) {
    const RigFrame& frame = frames[PlayedFrame(step)];
    const float time = static_cast<float>(step) / 120.0f;
    ++step;
    // Which goes first alternates, so neither always meets the caches the other left.
    for (int turn = 0; turn < 2; ++turn) {
      const bool alone = (turn == 0) == (step % 2 == 0);
      state.PauseTiming();
      pool.SetThreadCount(alone ? 1 : kThreads);
      const int64_t before = pool.SplitRuns();
      state.ResumeTiming();
      (alone ? one : many).push_back(SecondsOf([&] { (alone ? single : split)->Solve(frame, time); }));
      if (!alone) splits += pool.SplitRuns() - before;
    }
  }
  pool.SetThreadCount(0);
  ReportSideBySide(state, one, "1_thread", many, "n_threads");
  state.counters["n_threads"] = kThreads;
  state.counters["splits_per_frame"] = static_cast<double>(splits) / static_cast<double>(std::max<size_t>(one.size(), 1));
  state.counters["busy_threads"] = load.Count();
}
BENCHMARK(BM_SideBySide)
    ->ArgsProduct({{0, 1}, {1, 2}, {8, 16, 32}, {50, 200, 500}})
    ->ArgNames({"busy", "engine", "cameras", "markers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(kFrames);

// Yesterday's code path and today's on the same frames, in turn: two engines of one
// kind on the same rig, one solving every frame with the plain forms of the indexed and
// split steps (every candidate measured, the steps' own loops on one thread: the path
// before those steps were indexed), the other as it ships; both on the row's thread
// count, and which goes first alternates. The results are the same bits; ratio = new /
// old (below 1: the new path faster).
void BM_OldAndNew(benchmark::State& state) {
  const ThreadsOfRow threads(state, state.range(0));
  const cSyntheticRig rig(Rig(static_cast<int>(state.range(2)), static_cast<int>(state.range(3))));
  const std::vector<RigFrame> frames = RigFrames(rig);
  const int engine = static_cast<int>(state.range(1));
  const std::unique_ptr<Engine> old = MakeEngine(engine, rig);
  const std::unique_ptr<Engine> now = MakeEngine(engine, rig);
  int step = 0;
  for (; step < kFrames; ++step) {
    SolvePath::UsePlainForms(true);
    old->Solve(frames[step], static_cast<float>(step) / 120.0f);
    SolvePath::UsePlainForms(false);
    now->Solve(frames[step], static_cast<float>(step) / 120.0f);
  }
  std::vector<double> oldTimes, newTimes;
  for (auto _ : state) {
    const RigFrame& frame = frames[PlayedFrame(step)];
    const float time = static_cast<float>(step) / 120.0f;
    ++step;
    for (int turn = 0; turn < 2; ++turn) {
      const bool plain = (turn == 0) == (step % 2 == 0);
      SolvePath::UsePlainForms(plain);
      (plain ? oldTimes : newTimes).push_back(SecondsOf([&] { (plain ? old : now)->Solve(frame, time); }));
    }
  }
  SolvePath::UsePlainForms(false);
  ReportSideBySide(state, oldTimes, "old", newTimes, "new");
}
BENCHMARK(BM_OldAndNew)
    ->ArgsProduct({{1, kThreads}, {1, 2}, {16, 32}, {200, 500}})
    ->ArgNames({"threads", "engine", "cameras", "markers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(kFrames);

// A paused take's frame, solved by engine 2 without what it kept of the frames before
// (it solves the frame again, seeded by its own last solve, while that finds more
// markers), beside the same frame solved on from the frame before it, in turn on two
// engines that have played the frames before; ratio = paused / on from the frame before,
// and the markers each finds.
void BM_PausedFrame(benchmark::State& state) {
  const ThreadsOfRow threads(state, state.range(0));
  const cSyntheticRig rig(Rig(static_cast<int>(state.range(1)), static_cast<int>(state.range(2))));
  const std::vector<RigFrame> frames = RigFrames(rig);
  ReconstructorEngine playing(rig);
  ReconstructorEngine paused(rig);
  int step = 0;
  for (; step < kFrames / 2; ++step) {
    playing.Solve(frames[step], 0.0f);
    paused.Solve(frames[step], 0.0f);
  }
  std::vector<double> onTimes, pausedTimes;
  Tally onTally, pausedTally;
  for (auto _ : state) {
    const int index = PlayedFrame(step);
    const RigFrame& frame = frames[index];
    ++step;
    state.PauseTiming();
    playing.Solve(frames[std::max(0, index - 1)], 0.0f);
    paused.Solve(frames[std::max(0, index - 1)], 0.0f);
    state.ResumeTiming();
    for (int turn = 0; turn < 2; ++turn) {
      const bool alone = (turn == 0) == (step % 2 == 0);
      if (alone) paused.SolveNextWithoutHistory();
      (alone ? pausedTimes : onTimes).push_back(SecondsOf([&] { (alone ? paused : playing).Solve(frame, 0.0f); }));
    }
    state.PauseTiming();
    Score(rig, frame, playing, onTally);
    Score(rig, frame, paused, pausedTally);
    state.ResumeTiming();
  }
  ReportSideBySide(state, onTimes, "on_from_before", pausedTimes, "paused");
  state.counters["found_on_from_before"] = FoundFraction(onTally);
  state.counters["found_paused"] = FoundFraction(pausedTally);
}
BENCHMARK(BM_PausedFrame)
    ->ArgsProduct({{1, kThreads}, {8, 16, 32}, {200, 500}})
    ->ArgNames({"threads", "cameras", "markers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(20);

// The first solve of a take: nothing carried over, every camera pair intersected.
void BM_ColdFrame(benchmark::State& state) {
  const ThreadsOfRow threads(state, state.range(0));
  const cSyntheticRig rig(Rig(static_cast<int>(state.range(2)), static_cast<int>(state.range(3))));
  const RigFrame frame = rig.Frame(0);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Engine> engine = MakeEngine(static_cast<int>(state.range(1)), rig);
    state.ResumeTiming();
    engine->Solve(frame, 0.0f);
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ColdFrame)
    ->ArgsProduct({{1, kThreads}, {1, 2}, {8, 16, 32}, {200, 500}})
    ->ArgNames({"threads", "engine", "cameras", "markers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(2);

// Mean 3D error of the marker reconstructor and of a least-squares triangulation (linear
// start, Gauss-Newton on the pixel error) of the same 2D points, and their ratio; the
// rig's full lens (tangential terms too).
void BM_Accuracy(benchmark::State& state) {
  RigConfig config;
  config.cameras = static_cast<int>(state.range(0));
  config.markers = static_cast<int>(state.range(1));
  config.noisePixels = 0.1;
  config.seed = 7u + static_cast<uint32_t>(config.cameras * 1000 + config.markers);
  const cSyntheticRig rig(config);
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
