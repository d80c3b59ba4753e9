// Simulated Ethernet cameras through the whole live road (receive threads, reassembly,
// decoding, frame synchroniser): frame groups per second, and the latency from the
// decode of a group's newest frame (its last datagram's arrival) to the synchroniser's
// notification. Object frames at 240 per second. Needs private network namespaces
// (root); skipped otherwise.
#include "camera/core/camera.h"
#include "tools/ethernet_sim/ethernet_pipeline.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

void BM_EthernetPipeline(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  std::string why;
  auto pipeline = EthernetSim::cEthernetPipeline::Create({.cameras = cameras}, &why);
  if (!pipeline) {
    state.SkipWithError(("no private network: " + why).c_str());
    return;
  }
  if (!pipeline->WaitForCameras(60.0)) {
    state.SkipWithError("not every camera came up");
    return;
  }
  pipeline->Configure(Visorium::kVideoTypeObject, 240);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  pipeline->DiscardGroups();

  double seconds = 0, groups = 0, complete = 0, latencySum = 0, latencyMax = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const auto stats = pipeline->TakeGroups();
      groups += stats.groups;
      complete += stats.complete;
      latencySum += stats.latencySum;
      latencyMax = std::max(latencyMax, stats.latencyMax);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["groups_per_s"] = groups / seconds;
  state.counters["complete_fraction"] = groups > 0 ? complete / groups : 0.0;
  state.counters["latency_mean_us"] = groups > 0 ? 1e6 * latencySum / groups : 0.0;
  state.counters["latency_max_us"] = 1e6 * latencyMax;
  pipeline->StopCameras();
  pipeline->Shutdown();
}

BENCHMARK(BM_EthernetPipeline)->Arg(8)->Arg(32)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
