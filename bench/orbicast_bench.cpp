// Orbicast streaming, one thread (the engine's). Packetising: one frame at the
// protocol's maximum counts (200 marker sets, 1000 rigid bodies, 100 skeletons, 1000
// labelled markers, each with markers), newest layout and 1.x layout; the writer
// fills the payload and cuts the rest at a whole item (counter: items left out, bytes).
// Fan-out: one frame datagram (a typical 40-body frame) sent by the unicast server to
// 1, 10 and 100 clients on 127.0.0.1 (counter: microseconds per client).
#include "streaming/orbicast_server.h"
#include "streaming/unicast_server_core.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct FullFrame {
  std::unique_ptr<sFrameOfMocapData> frame = std::make_unique<sFrameOfMocapData>();
  std::vector<MarkerData> markers = std::vector<MarkerData>(10);
  std::vector<sRigidBodyFrame> bones;

  explicit FullFrame(int rigidBodies) {
    std::memset(frame.get(), 0, sizeof(sFrameOfMocapData));
    frame->markerSetCount = kMaxMarkerSets;
    for (auto& set : frame->markerSets) {
      std::strcpy(set.name, "Marker Set");
      set.markerCount = 4;
      set.markers = markers.data();
    }
    frame->otherMarkerCount = 10;
    frame->otherMarkers = markers.data();
    frame->rigidBodyCount = rigidBodies;
    for (int i = 0; i < rigidBodies; ++i) {
      frame->rigidBodies[i] = {i, 1, 2, 3, 0, 0, 0, 1, 4, markers.data(), nullptr, nullptr, 0.001f};
    }
    bones.assign(3, frame->rigidBodies[0]);
    frame->skeletonCount = kMaxSkeletons;
    for (auto& s : frame->skeletons) s = {1, 3, bones.data()};
    frame->labeledMarkerCount = kMaxLabeledMarkers;
  }
};

void BM_PacketizeFrame(benchmark::State& state) {
  FullFrame full(kMaxRigidBodies);
  const ClientVersion version{static_cast<int>(state.range(0)), 0, 0, 0};
  sPacket packet;
  int leftOut = 0;
  for (auto _ : state) {
    leftOut = PacketizeFrame(*full.frame, packet, version);
    benchmark::DoNotOptimize(packet.payload[packet.byteCount - 1]);
  }
  state.counters["threads"] = 1;
  state.counters["left_out"] = leftOut;
  state.counters["bytes"] = packet.byteCount;
}
BENCHMARK(BM_PacketizeFrame)->Arg(0)->Arg(1)->ArgName("major")->Unit(benchmark::kMicrosecond);

void BM_UnicastFanOut(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  OrbicastServer server(1);
  if (server.Initialize("127.0.0.1", 0, 0) != 0) {
    // The default ports may be taken on a shared machine: any free pair will do.
    for (unsigned short port = 42000; port < 42100 && server.Initialize("127.0.0.1", port, port + 1) != 0; port += 2) {
    }
  }
  auto* core = static_cast<UnicastServerCore*>(server.Core());
  core->SetClientLimits(clients, std::chrono::milliseconds(0));
  std::vector<int> sockets;
  for (int i = 0; i < clients; ++i) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    const int big = 1 << 22;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
    socklen_t length = sizeof(local);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    UnicastServerCore::Client client;
    client.address = local;
    core->AddClient(client);
    sockets.push_back(s);
  }
  FullFrame typical(40);
  typical.frame->markerSetCount = 1;
  typical.frame->skeletonCount = 0;
  typical.frame->labeledMarkerCount = 0;
  sPacket packet;
  PacketizeFrame(*typical.frame, packet, {});
  std::vector<uint8_t> drain(kMaxDatagramBytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(server.SendPacket(&packet));
    state.PauseTiming();
    for (int s : sockets) {
      while (::recv(s, drain.data(), drain.size(), MSG_DONTWAIT) > 0) {
      }
    }
    state.ResumeTiming();
  }
  state.counters["threads"] = 1;
  state.counters["bytes"] = packet.byteCount + 4;
  state.counters["us_per_client"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * clients, benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
  server.Uninitialize();
  for (int s : sockets) ::close(s);
}
BENCHMARK(BM_UnicastFanOut)->Arg(1)->Arg(10)->Arg(100)->ArgName("clients")->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
