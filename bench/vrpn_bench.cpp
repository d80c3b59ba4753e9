// VRPN tracker server at the cameras' rate: one frame = every trackable's pose set and
// sent, then the connection's mainloop, paced at 120 frames per second for 2 s, with
// clients on threads of their own reading as stock clients do. Rows: clients ×
// trackables × path (0 direct TCP, 1 UDP request with reports by UDP). Time: the server's
// work per frame (manual time). Counters: delivered (reports received / reports sent, 1 =
// every client got every report) and the 50th and 99th percentile delivery latency in ms
// (header time to the client's read, both on this machine's clock). Threads: the server's
// frame thread plus one per client.
#include "streaming/vrpn/testing/vrpn_test_client.h"
#include "streaming/vrpn/vrpn_connection.h"
#include "streaming/vrpn/vrpn_tracker.h"

#include <benchmark/benchmark.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFramesPerSecond = 120;
constexpr int kFrames = 2 * kFramesPerSecond;

double WallSeconds() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec) + now.tv_usec / 1e6;
}

void BM_VrpnFanOut(benchmark::State& state) {
  const int clientCount = static_cast<int>(state.range(0));
  const int trackableCount = static_cast<int>(state.range(1));
  const auto path = state.range(2) ? VrpnTesting::Path::kRequest : VrpnTesting::Path::kTcp;

  auto connection = vrpn_create_server_connection("127.0.0.1:0");
  if (!connection) {
    state.SkipWithError("no server");
    return;
  }
  std::vector<std::unique_ptr<vrpn_RigidBody_Tracker>> trackers;
  std::vector<std::string> names;
  for (int t = 0; t < trackableCount; ++t) {
    names.push_back("Trackable " + std::to_string(t + 1));
    trackers.push_back(std::make_unique<vrpn_RigidBody_Tracker>(names.back().c_str(), connection.get(), 1, 100.0));
  }

  const size_t expected = static_cast<size_t>(kFrames) * trackableCount;
  std::atomic<int> ready{0};
  std::atomic<bool> failed{false};
  std::atomic<int> finished{0};
  std::vector<std::vector<double>> latencies(clientCount);
  std::vector<size_t> received(clientCount, 0);
  std::vector<std::thread> threads;
  const int port = connection->Port();
  for (int c = 0; c < clientCount; ++c) {
    threads.emplace_back([&, c] {
      auto client = VrpnTesting::Ready(port, path, names);
      if (!client) failed = true;
      ++ready;
      if (!client) return;
      size_t seen = 0;
      const auto end = Clock::now() + std::chrono::seconds(10);
      while (seen < expected && Clock::now() < end) {
        client->WaitUntil([&] { return client->Reports().size() > seen; }, std::chrono::milliseconds(200));
        const double now = WallSeconds();
        for (; seen < client->Reports().size(); ++seen) {
          const auto& r = client->Reports()[seen];
          latencies[c].push_back((now - (r.seconds + r.microseconds / 1e6)) * 1000.0);
        }
      }
      received[c] = seen;
      ++finished;
    });
  }
  const timeval wait{0, 1000};
  while (ready < clientCount) connection->mainloop(&wait);
  if (failed) {
    state.SkipWithError("a client did not connect");
    for (auto& t : threads) t.join();
    return;
  }

  auto next = Clock::now();
  int frame = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double now = WallSeconds();
    for (int t = 0; t < trackableCount; ++t) {
      trackers[t]->SetTimestamp(now);
      trackers[t]->SetPosition(static_cast<float>(frame), static_cast<float>(t), 1.0f);
      trackers[t]->SetOrientation(0, 0, 0, 1);
      trackers[t]->mainloop();
    }
    connection->mainloop();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    ++frame;
    // Serve the clients' pings while waiting for the next frame, as the frame step would.
    next += std::chrono::microseconds(1000000 / kFramesPerSecond);
    while (Clock::now() < next) connection->mainloop(&wait);
  }
  // Keep serving until every client has read all or given up.
  while (finished < clientCount) connection->mainloop(&wait);
  for (auto& t : threads) t.join();

  std::vector<double> all;
  size_t got = 0;
  for (int c = 0; c < clientCount; ++c) {
    got += received[c];
    all.insert(all.end(), latencies[c].begin(), latencies[c].end());
  }
  std::sort(all.begin(), all.end());
  const auto percentile = [&](double p) { return all.empty() ? 0.0 : all[static_cast<size_t>(p * (all.size() - 1))]; };
  state.counters["delivered"] = static_cast<double>(got) / static_cast<double>(expected * clientCount);
  state.counters["p50_ms"] = percentile(0.5);
  state.counters["p99_ms"] = percentile(0.99);
  state.counters["threads"] = clientCount + 1;
  trackers.clear();
}

}  // namespace

BENCHMARK(BM_VrpnFanOut)
    ->ArgsProduct({{1, 16}, {1, 32}, {0, 1}})
    ->ArgNames({"clients", "trackables", "udp"})
    ->Iterations(kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
