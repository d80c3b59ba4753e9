// Simulated Ethernet cameras arriving together at an engine in library mode, on a
// private wire: the engine's frame step (cAppCore::Update) is driven as a library caller
// drives it, for 10 s from the step that took the first camera in. Once the device check has
// taken the cameras in they get their true ring calibration and group 0 reconstructs
// (engine 1 or 2), so their frames go through the whole step.
//
// Per row: the longest frame step, the steps over 100 ms, the frame ids skipped between
// the frame groups the step took (frames lost; not counted across the calibration) and, for the three longest steps, where
// their time went: the part before the step's first frame group reached the modules
// (device check, camera events, the group's frame intake and the modules' frame-group
// hooks) and the group's solve, and the processor time the step's thread had in it (a
// step far longer than its processor time waited, mostly for a processor). Needs private
// network namespaces (root); skipped otherwise.

#include "camera/core/camera.h"
#include "camera/devices/camera_rev11.h"
#include "camera/ethernet/ethernet_settings.h"
#include "camera/frames/frame.h"
#include "camera/manager/camera_list.h"
#include "camera/manager/camera_manager.h"
#include "camera/tests/ethernet/ethernet_test_support.h"
#include "camera/util/persistent_settings.h"
#include "camera/util/singleton.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/application_module.h"
#include "core/settings/default_settings.h"
#include "core/tests/simulated_views.h"
#include "tools/ethernet_sim/simulated_camera_rig.h"
#include "tools/ethernet_sim/simulated_network.h"

#include "bench/load_average.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace {

constexpr double kRunSeconds = 10.0;
constexpr double kLongStepMs = 100.0;
constexpr int kFirstSerial = 701;

const bool kContext = [] {
  benchmark::AddCustomContext("load_average_at_start", LoadAverage());
  benchmark::AddCustomContext("threads", std::to_string(std::thread::hardware_concurrency()) + " hardware threads");
  return true;
}();

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return 1000.0 * static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e6;
}

// Sees every frame group the step hands to the modules: the frame ids skipped, and when
// in the step the first one came.
class FrameProbe : public cApplicationModule {
 public:
  void ProcessFrameGroup(double, int, int frameCount, Visorium::Frame** frames) override {
    int id = -1;
    for (int f = 0; f < frameCount; ++f) {
      if (frames[f]) id = std::max(id, frames[f]->FrameID());
    }
    if (id < 0) return;
    if (lastId >= 0 && id > lastId + 1) lost += id - lastId - 1;
    if (id > lastId) lastId = id;
    ++groups;
    ++groupsInStep;
    if (firstGroupMs < 0.0) firstGroupMs = MsSince(stepStart);
  }
  Clock::time_point stepStart;
  double firstGroupMs = -1.0;
  int groupsInStep = 0;
  int lastId = -1;
  long lost = 0;
  long groups = 0;
};

struct Step {
  double ms = 0.0;
  double beforeFirstGroupMs = -1.0;
  double solveMs = 0.0;
  double cpuMs = 0.0;
  int groups = 0;
  int camerasAfter = 0;
};

void BM_CamerasArriving(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  const int engine = static_cast<int>(state.range(1));
  std::vector<Step> steps;
  long lost = 0, groups = 0;
  int taken = 0;
  double calibrationMs = 0.0, arrivalMs = 0.0;
  for (auto _ : state) {
    std::string why;
    auto network = EthernetSim::cSimulatedNetwork::Create(&why);
    if (!network) {
      state.SkipWithError(("no private network: " + why).c_str());
      return;
    }
    Visorium::SetEthernetSettings(EthernetTest::FastSettings());
    Visorium::RegisterEthernetCameraRevisions();
    EthernetSim::cSimulatedCameraRig::Config config = EthernetSim::cSimulatedCameraRig::OnWire(*network, cameras);
    config.firstSerial = kFirstSerial;
    config.statusInterval = 0.2;
    config.scene = CoreTesting::VolumeScene();
    auto rig = std::make_unique<EthernetSim::cSimulatedCameraRig>(config);
    if (!rig->Start()) {
      state.SkipWithError("a simulated camera did not start");
      return;
    }
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(true);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    cDefaultSettings::Replace(new cDefaultSettings(""));
    Core::cPersistentSettings::Instance()->WriteInt("ActiveMarkerLabeling", 0);
    Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
    cAppCore* core = cAppCore::Instance();
    core->SetLibraryMode(true);
    auto* probe = new FrameProbe();
    core->AddModule(probe);

    steps.clear();
    calibrationMs = 0.0;
    int calibrated = 0;
    // The 10 s run from the first camera the engine holds; slow arrivals on a busy
    // machine are waited for up to a minute.
    const Clock::time_point start = Clock::now();
    Clock::time_point arrival = start;
    bool arrived = false;
    while (arrived ? MsSince(arrival) < 1000.0 * kRunSeconds : MsSince(start) < 60000.0) {
      Step step;
      probe->firstGroupMs = -1.0;
      probe->groupsInStep = 0;
      probe->stepStart = Clock::now();
      const double cpuStart = ThreadCpuMs();
      core->Update(false);
      step.ms = MsSince(probe->stepStart);
      step.cpuMs = ThreadCpuMs() - cpuStart;
      step.beforeFirstGroupMs = probe->firstGroupMs;
      step.groups = probe->groupsInStep;
      step.camerasAfter = core->CameraCount();
      SyncGroup* group = core->SyncGroupByIndex(0);
      if (group && step.groups > 0) step.solveMs = 1000.0 * group->ReconstructionTime();
      if (!arrived && core->CameraCount() > 0) {
        arrived = true;
        arrival = probe->stepStart;
        arrivalMs = MsSince(start) - step.ms;
      }
      if (arrived) steps.push_back(step);
      // Cameras just taken in get their calibration, as a loaded project gives it them
      // (outside the steps' times; its own is reported).
      if (core->CameraCount() > calibrated && group) {
        const Clock::time_point calibration = Clock::now();
        for (int i = calibrated; i < core->CameraCount(); ++i) {
          TrackerCamera* tracker = core->CameraByIndex(i);
          const int index = tracker->Camera()->Serial() - kFirstSerial;
          tracker->SetCameraModel(CoreTesting::TrueModel(index, cameras));
        }
        calibrated = core->CameraCount();
        cCameraGroupSettings settings = group->GetSettings();
        settings.reconstructionEnabled = 1;
        settings.pointCloudEngine = engine;
        settings.minimumRays = 3;
        group->SetSettings(settings);
        group->ResetReconstruction(0.0);
        calibrationMs += MsSince(calibration);
        probe->lastId = -1;  // frames that came meanwhile are the calibration's, not the step's
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    lost = probe->lost;
    groups = probe->groups;
    taken = core->CameraCount();

    cAppCore::Destroy();
    manager->Shutdown();
    std::vector<Visorium::Camera*> held = manager->TakeCameras();
    Visorium::Singleton<Visorium::CameraManager>::Destroy();
    for (Visorium::Camera* camera : held) delete camera;
    rig->Stop();
    cDefaultSettings::Replace(nullptr);
  }

  std::vector<Step> longest = steps;
  std::sort(longest.begin(), longest.end(), [](const Step& a, const Step& b) { return a.ms > b.ms; });
  state.counters["cameras_taken"] = taken;
  state.counters["steps"] = static_cast<double>(steps.size());
  state.counters["longest_step_ms"] = longest.empty() ? 0.0 : longest[0].ms;
  state.counters["steps_over_100ms"] =
      static_cast<double>(std::count_if(steps.begin(), steps.end(), [](const Step& s) { return s.ms > kLongStepMs; }));
  state.counters["frame_groups"] = static_cast<double>(groups);
  state.counters["frames_lost"] = static_cast<double>(lost);
  state.counters["calibration_ms"] = calibrationMs;
  state.counters["first_camera_after_ms"] = arrivalMs;
  state.counters["threads"] = std::thread::hardware_concurrency();
  double load[3] = {0.0, 0.0, 0.0};
  state.counters["load_1min"] = getloadavg(load, 3) == 3 ? load[0] : -1.0;
  std::string where;
  for (size_t i = 0; i < std::min<size_t>(3, longest.size()); ++i) {
    const Step& s = longest[i];
    char text[200];
    std::snprintf(text, sizeof text,
                  "  %.0f ms (%.0f ms on a processor): %d frame groups, %.0f ms before the first, solve %.0f ms, %d cameras\n",
                  s.ms, s.cpuMs, s.groups, s.beforeFirstGroupMs, s.solveMs, s.camerasAfter);
    where += text;
  }
  std::printf("[%d cameras, engine %d] longest steps:\n%s", cameras, engine, where.c_str());
}

}  // namespace

BENCHMARK(BM_CamerasArriving)
    ->ArgsProduct({{32, 64}, {2, 1}})
    ->ArgNames({"cameras", "engine"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
