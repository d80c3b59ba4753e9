// The engine's whole frame step, frame group in to trackable poses out: one completed
// frame group waits in the camera group's synchroniser, and one cAppCore::Update(true)
// takes it, reconstructs its markers, solves 10 trackables, runs the module hooks,
// the selection update, statistics and image rotation. Ring rigs of 8, 16 and 32
// cameras see 50 or 200 markers (the 10 trackables' markers among them; the others
// move about the volume), through engine 1 (the point cloud) or engine 2 (the marker
// reconstructor). The frames are made in memory and handed to the cameras as their
// input would (no sockets); making them is outside the timing. Rows with groups:2 deal
// the cameras to two camera groups, whose reconstructions run at once on N threads.
//
// Each row runs the same engine at 1 thread and at the machine's threads, on the path
// before the engines' steps were indexed (their plain forms) and on today's, frame by
// frame in turn, so a load that changes during the run hits all four alike: mean and
// 99th percentile per frame for each, beside the 5 ms that 200 frames per second leave. The
// context at the top states the thread count and the machine's load average when the
// run started, and each row the 1-minute load average when it ended: on a shared
// machine the figures mean little without it. The "Point Cloud Engine" module's solve
// runs beside the rest of the step on N threads and is joined at the next frame group;
// here it is joined right after each timed step, and a frame's time is its step and
// what was left of its module solve then (caller_mean_ms: the step alone, as its caller
// waits for it), so no frame is charged with the frame before's.

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "camera/manager/camera_manager.h"
#include "camera/util/persistent_settings.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/module_point_cloud.h"
#include "core/settings/default_settings.h"
#include "tracking/core/solve_path.h"
#include "tracking/core/work_pool.h"
#include "tracking/testing/rig_fed_camera.h"
#include "tracking/testing/synthetic_rig.h"
#include "tracking/testing/trackable_rig.h"
#include "tracking/trackables/trackable_list.h"

#include "bench/load_average.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace SyntheticRig;

namespace {

constexpr int kFrames = 60;       // distinct frames, played forward and back
constexpr int kTrackables = 10;
constexpr double kBudgetMs = 5.0;  // 200 frames per second

const int kThreads = cWorkPool::DefaultThreadCount();

const bool kContext = [] {
  benchmark::AddCustomContext("load_average_at_start", LoadAverage());
  benchmark::AddCustomContext("threads", "1 and " + std::to_string(kThreads) + ", frame by frame in turn");
  benchmark::AddCustomContext("paths", "old: the engines' indexed steps in their plain forms; new: as shipped");
  benchmark::AddCustomContext("budget_ms", "5 (200 frames per second)");
  return true;
}();

cCameraModel ModelOf(const RigCamera& c) {
  cCameraModel model;
  for (int a = 0; a < 3; ++a) model.position[a] = static_cast<float>(c.position[static_cast<size_t>(a)]);
  for (int k = 0; k < 9; ++k) model.orientation[k] = static_cast<float>(c.orientation[k]);
  model.focalX = c.fx;
  model.focalY = c.fy;
  model.principalX = c.px;
  model.principalY = c.py;
  model.k1 = c.k1;
  model.k2 = c.k2;
  model.k3 = c.k3;
  model.p1 = c.p1;
  model.p2 = c.p2;
  return model;
}

// The rig's loose markers and the trackables' markers as every camera sees them.
struct Scene {
  std::vector<std::vector<std::vector<RigObservation>>> frames;  // frame, camera, objects
  std::vector<std::vector<Marker>> models;                        // per trackable
};

Scene MakeScene(const cSyntheticRig& rig, const cTrackableRig& bodies) {
  Scene scene;
  for (int t = 0; t < bodies.TrackableCount(); ++t) scene.models.push_back(bodies.Model(t));
  for (int f = 0; f < kFrames; ++f) {
    RigFrame loose = rig.Frame(f);
    const RigFrame tracked = bodies.Observe(rig, bodies.Frame(f));
    for (size_t c = 0; c < loose.observations.size(); ++c) {
      auto& objects = loose.observations[c];
      objects.insert(objects.end(), tracked.observations[c].begin(), tracked.observations[c].end());
    }
    scene.frames.push_back(std::move(loose.observations));
  }
  return scene;
}

// An engine core of its own with the rig's cameras in group 0 (or dealt in turn to
// several groups, each reconstructing) and the trackables.
class Engine {
 public:
  Engine(const cSyntheticRig& rig, const Scene& scene, int reconstruction, int groups) {
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    cDefaultSettings::Replace(new cDefaultSettings(""));
    Core::cPersistentSettings::Instance()->WriteInt("ActiveMarkerLabeling", 0);
    mCore = cAppCore::Instance();
    mCore->SetLibraryMode(true);
    for (int c = 0; c < rig.CameraCount(); ++c) {
      mCameras.push_back(std::make_unique<RigFedCamera>(rig.Camera(c)));
      mCameras.back()->AddUser();
      auto* tracker = new TrackerCamera(mCameras.back().get());
      if (!mCore->AddCamera(tracker)) std::abort();
      const int group = c % groups;
      if (tracker->Group() != mCore->SyncGroupByIndex(group)) mCore->MoveCameraToSyncGroup(tracker, group);
      tracker->SetCameraModel(ModelOf(rig.Camera(c)));
    }
    if (mCore->SyncGroupCount() < groups) std::abort();
    for (int g = 0; g < groups; ++g) {
      SyncGroup* group = mCore->SyncGroupByIndex(g);
      group->ResetReconstruction(0.0);
      cCameraGroupSettings settings = group->GetSettings();
      settings.reconstructionEnabled = 1;
      settings.pointCloudEngine = reconstruction;
      group->SetSettings(settings);
    }
    for (const std::vector<Marker>& model : scene.models) {
      mCore->Trackables()->AddTrackable(new cTrackable(static_cast<int>(model.size()), model.data(), false));
    }
  }
  ~Engine() {
    cAppCore::Destroy();
    mCameras.clear();
    cDefaultSettings::Replace(nullptr);
  }

  // Hands frame f to every camera; the last one completes the frame group.
  void Deliver(const Scene& scene, int f, int step) {
    const double time = 1.0 + step / 200.0;
    for (size_t c = 0; c < mCameras.size(); ++c) mCameras[c]->Deliver(step, time, scene.frames[static_cast<size_t>(f)][c]);
  }
  // The timed part: frame group in, poses out.
  double Step() {
    const auto start = std::chrono::steady_clock::now();
    const bool processed = mCore->Update(true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!processed) std::abort();  // a frame group the step did not take measures nothing
    return seconds;
  }
  // Waits for what the step's "Point Cloud Engine" solve left running beside it (read
  // through the module's marker count, which joins it); seconds waited.
  double Settle() {
    const auto start = std::chrono::steady_clock::now();
    if (auto* module = dynamic_cast<cModulePointCloud*>(mCore->ModuleByID(cModulePointCloud::kID))) {
      (void)module->MarkerCount();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  int Tracked() const { return mCore->Statistics().trackedTrackables; }
  int Markers() const { return mCore->MarkerCount(); }

 private:
  std::vector<std::unique_ptr<RigFedCamera>> mCameras;
  cAppCore* mCore = nullptr;
};

double Mean(const std::vector<double>& v) {
  double sum = 0.0;
  for (double x : v) sum += x;
  return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
}

double Percentile99(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(v.size())))];
}

void BM_FrameStep(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  const int markers = static_cast<int>(state.range(1));
  const int reconstruction = static_cast<int>(state.range(2));
  const int groups = static_cast<int>(state.range(3));

  TrackableRigConfig bodiesConfig;
  bodiesConfig.trackables = kTrackables;
  bodiesConfig.minMarkers = 4;
  bodiesConfig.maxMarkers = 5;
  bodiesConfig.seed = 11;
  const cTrackableRig bodies(bodiesConfig);
  int bodyMarkers = 0;
  for (int t = 0; t < bodies.TrackableCount(); ++t) bodyMarkers += static_cast<int>(bodies.Model(t).size());
  RigConfig rigConfig;
  rigConfig.cameras = cameras;
  rigConfig.markers = std::max(markers - bodyMarkers, 1);
  rigConfig.seed = static_cast<uint32_t>(7 + cameras * 1000 + markers);
  rigConfig.k3 = rigConfig.p1 = rigConfig.p2 = 0.0;  // what a calibration record carries
  const cSyntheticRig rig(rigConfig);
  const Scene scene = MakeScene(rig, bodies);

  Engine engine(rig, scene, reconstruction, groups);
  cWorkPool& pool = cWorkPool::Shared();
  int step = 0;
  auto frameOf = [](int s) {
    const int cycle = s % (2 * kFrames);
    return cycle < kFrames ? cycle : 2 * kFrames - 1 - cycle;
  };
  pool.SetThreadCount(kThreads);
  // One pass first: the trackables are found and the engines settle.
  for (; step < kFrames; ++step) {
    pool.SetMinimumSplitWork(step % 2 == 0 ? INT64_MAX : cWorkPool::kDefaultMinimumSplitWork);
    engine.Deliver(scene, frameOf(step), step);
    engine.Step();
  }
  // Yesterday's path (the plain forms of the engines' indexed and split steps) and
  // today's, each on 1 thread and on the machine's threads: the same bits either way, so
  // one engine core serves all four in turn, and which goes first rotates.
  struct Variant {
    bool plain;
    bool alone;
    std::vector<double> times;   // the step and the rest of its module solve
    std::vector<double> caller;  // the step alone, as its caller waits for it
  };
  Variant variants[4] = {{true, true, {}, {}}, {false, true, {}, {}}, {true, false, {}, {}}, {false, false, {}, {}}};
  int64_t tracked = 0, collected = 0, frames = 0;
  const int64_t tasksBefore = pool.TasksOffThread();
  int rotation = 0;
  for (auto _ : state) {
    double today = 0.0;
    for (int turn = 0; turn < 4; ++turn) {
      Variant& variant = variants[(turn + rotation) % 4];
      SolvePath::UsePlainForms(variant.plain);
      // One thread: no loop may split. The workers stay (starting and joining them
      // beside a timed frame would charge their start-up to it).
      pool.SetMinimumSplitWork(variant.alone ? INT64_MAX : cWorkPool::kDefaultMinimumSplitWork);
      engine.Deliver(scene, frameOf(step), step);
      ++step;
      // A frame's time is its step and what its module solve still had to do once the
      // step returned, never the frame before's: the next variant starts settled.
      const double caller = engine.Step();
      const double seconds = caller + engine.Settle();
      variant.times.push_back(seconds);
      variant.caller.push_back(caller);
      if (!variant.plain) today += seconds;
      tracked += engine.Tracked();
      collected += engine.Markers();
      ++frames;
    }
    ++rotation;
    state.SetIterationTime(today / 2.0);  // the row's time: today's path, mean of both thread counts
  }
  SolvePath::UsePlainForms(false);
  const int64_t tasksBeside = pool.TasksOffThread() - tasksBefore;
  pool.SetMinimumSplitWork(cWorkPool::kDefaultMinimumSplitWork);
  pool.SetThreadCount(0);
  const char* names[4] = {"old_1_thread", "new_1_thread", "old_n_threads", "new_n_threads"};
  for (int v = 0; v < 4; ++v) {
    state.counters[std::string("mean_ms_") + names[v]] = 1000.0 * Mean(variants[v].times);
    state.counters[std::string("p99_ms_") + names[v]] = 1000.0 * Percentile99(variants[v].times);
    state.counters[std::string("caller_mean_ms_") + names[v]] = 1000.0 * Mean(variants[v].caller);
  }
  state.counters["n_threads"] = kThreads;
  // Of the N-thread frames (half of all), the share whose module solve went to a worker.
  state.counters["beside_share_n_threads"] = frames ? 2.0 * static_cast<double>(tasksBeside) / static_cast<double>(frames) : 0.0;
  double load[3] = {0.0, 0.0, 0.0};
  state.counters["load_1min"] = getloadavg(load, 3) == 3 ? load[0] : -1.0;
  state.counters["budget_ms"] = kBudgetMs;
  state.counters["tracked_per_frame"] = frames ? static_cast<double>(tracked) / static_cast<double>(frames) : 0.0;
  state.counters["markers_per_frame"] = frames ? static_cast<double>(collected) / static_cast<double>(frames) : 0.0;
}

}  // namespace

BENCHMARK(BM_FrameStep)
    ->ArgsProduct({{8, 16, 32}, {50, 200}, {1, 2}, {1}})
    ->ArgNames({"cameras", "markers", "engine", "groups"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
// The cameras dealt to two groups that are not interleaved: the groups reconstruct at
// once on N threads and in turn on one.
BENCHMARK(BM_FrameStep)
    ->ArgsProduct({{16, 32}, {200}, {1, 2}, {2}})
    ->ArgNames({"cameras", "markers", "engine", "groups"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);
