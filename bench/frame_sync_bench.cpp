// Frame synchroniser throughput and notification latency: N cameras, each delivering
// frames on its own thread through the camera's frame path, a consumer thread taking
// and releasing groups. Reports frame groups per second and the time from the entry of
// a group's completing frame into its camera to the listener call.
#include "camera/core/camera.h"
#include "camera/core/camera_command.h"
#include "camera/frames/frame.h"
#include "camera/manager/module_sync.h"
#include "platform/performance_counter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace Visorium;

class BenchCamera : public Camera {
 public:
  BenchCamera() { SetInitialized(); }
  void QueueCommand(cCameraCommand* command) override { command->Release(); }
};

thread_local int64_t tDeliveryStart = 0;

// Called with the synchroniser's lock held, so the sums need no lock of their own.
class LatencyListener : public cModuleSyncListener {
 public:
  void FrameGroupAvailable() override {
    const int64_t now = Platform::PerformanceCounter();
    const int64_t latency = now - tDeliveryStart;
    mSum += latency;
    mMax = std::max(mMax, latency);
    ++mCount;
  }
  int64_t mSum = 0;
  int64_t mMax = 0;
  int64_t mCount = 0;
};

// The cameras, one synchroniser holding them (tags 0..n-1) and the latency listener.
// The synchroniser is destroyed first: it detaches from the cameras.
struct SyncRig {
  explicit SyncRig(int cameraCount) {
    for (int i = 0; i < cameraCount; ++i) cameras.push_back(std::make_unique<BenchCamera>());
    sync = std::make_unique<cModuleSync>();
    sync->AddListener(&listener);
    for (int i = 0; i < cameraCount; ++i) sync->AddCamera(cameras[i].get(), i);
  }
  std::vector<std::unique_ptr<BenchCamera>> cameras;
  LatencyListener listener;
  std::unique_ptr<cModuleSync> sync;
};

// One object frame of that id (10 ms per id) into the camera's frame path, with the
// delivery start stamped on this thread.
void Deliver(BenchCamera& camera, Frame& source, int id) {
  source.Reset();
  source.SetFrameType(Frame::kTypeObject);
  source.SetInvalid(false);
  source.SetFrameID(id);
  source.SetTimeStamp(id * 0.01);
  tDeliveryStart = Platform::PerformanceCounter();
  camera.FrameReceived(&source);
}

void ReportLatency(benchmark::State& state, const LatencyListener& listener) {
  state.counters["notify_mean_us"] =
      listener.mCount ? listener.mSum / 1e3 / listener.mCount : 0.0;
  state.counters["notify_max_us"] = listener.mMax / 1e3;
}

void BM_FrameSyncThreaded(benchmark::State& state) {
  const int cameraCount = static_cast<int>(state.range(0));
  constexpr int kFramesPerIteration = 2000;
  // A camera may run this many ids ahead of the slowest one; well inside the 4-deep rings.
  constexpr int kMaxLead = 2;

  SyncRig rig(cameraCount);
  cModuleSync* sync = rig.sync.get();

  int64_t groups = 0;
  int nextId = 0;
  for (auto _ : state) {
    std::vector<std::atomic<int>> progress(cameraCount);
    for (auto& p : progress) p.store(0);
    std::atomic<bool> done{false};
    int64_t taken = 0;
    std::thread consumer([&] {
      while (true) {
        FrameGroup* group = sync->NextFrameGroup();
        if (group) {
          group->Release();
          ++taken;
        } else if (done.load(std::memory_order_acquire)) {
          break;
        } else {
          std::this_thread::yield();
        }
      }
    });
    std::vector<std::thread> producers;
    const int firstId = nextId;
    for (int c = 0; c < cameraCount; ++c) {
      producers.emplace_back([&, c] {
        auto source = std::make_unique<Frame>();
        for (int n = 0; n < kFramesPerIteration; ++n) {
          for (;;) {
            int slowest = n;
            for (auto& p : progress) slowest = std::min(slowest, p.load(std::memory_order_acquire));
            if (n - slowest <= kMaxLead) break;
            std::this_thread::yield();
          }
          Deliver(*rig.cameras[c], *source, firstId + n);
          progress[c].store(n + 1, std::memory_order_release);
        }
      });
    }
    for (std::thread& t : producers) t.join();
    done.store(true, std::memory_order_release);
    consumer.join();
    nextId += kFramesPerIteration;
    groups += taken;
  }
  state.counters["groups_per_s"] = benchmark::Counter(static_cast<double>(groups),
                                                      benchmark::Counter::kIsRate);
  state.counters["groups_formed_pct"] =
      100.0 * groups / (static_cast<double>(kFramesPerIteration) * state.iterations());
  ReportLatency(state, rig.listener);
}

// The synchroniser's own cost without thread scheduling: one thread delivers each id to
// every camera in turn and takes the group right after the completing frame.
void BM_FrameSyncRoundRobin(benchmark::State& state) {
  const int cameraCount = static_cast<int>(state.range(0));
  SyncRig rig(cameraCount);
  auto source = std::make_unique<Frame>();
  int id = 0;
  int64_t groups = 0;
  for (auto _ : state) {
    for (int c = 0; c < cameraCount; ++c) Deliver(*rig.cameras[c], *source, id);
    if (FrameGroup* group = rig.sync->NextFrameGroup()) {
      group->Release();
      ++groups;
    }
    ++id;
  }
  state.counters["groups_per_s"] = benchmark::Counter(static_cast<double>(groups),
                                                      benchmark::Counter::kIsRate);
  state.counters["groups_formed_pct"] = 100.0 * groups / static_cast<double>(state.iterations());
  ReportLatency(state, rig.listener);
}

BENCHMARK(BM_FrameSyncThreaded)
    ->Arg(8)
    ->Arg(32)
    ->Arg(64)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameSyncRoundRobin)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
