// The engine's Orbicast output, on the engine's thread (counter "threads": the engine's
// one; the server's listener idles). Latency: a frame group entering the engine (the
// camera hands its frame to the group's synchroniser) until its frame datagram reaches
// a unicast client on 127.0.0.1, through one frame step; with no trackable and with the
// list's 32 (counter: bytes per datagram). Build: the frame record and its packet alone,
// 32 trackables and 512 group markers (nothing is allocated once warm).
#include "core/app_core.h"
#include "core/devices/streamable_trackable.h"
#include "core/groups/sync_group.h"
#include "core/settings/default_settings.h"
#include "core/tests/groups/groups_test_support.h"
#include "streaming/tests/orbicast_client.h"
#include "tracking/trackables/trackable_list.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace OrbicastTesting;

cStreamableTrackable* Trackable(int index) {
  Marker model[4] = {};
  for (int i = 0; i < 4; ++i) model[i] = {0.05f * i + index, 0.03f * (i % 2), 0.02f * i * i, 0.01f, 0, 0};
  auto* t = new cStreamableTrackable(4, model, false);
  cTrackableSettings settings = t->Settings();
  std::snprintf(settings.name, sizeof(settings.name), "body %d", index);
  settings.id = index;
  t->SetSettings(settings);
  return t;
}

// An engine without transports, streaming unicast on 127.0.0.1, one camera in group 0.
class StreamingEngine {
 public:
  explicit StreamingEngine(int trackables) {
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    cDefaultSettings::Replace(new cDefaultSettings(""));
    core = cAppCore::Instance();
    camera.AddUser();
    core->AddCamera(new TrackerCamera(&camera));
    for (int i = 0; i < trackables; ++i) core->Trackables()->AddTrackable(Trackable(i));
    uint32_t loopback = 0;
    cAppCore::AddressFromString("127.0.0.1", &loopback);
    core->SetOrbicastMulticast(false);
    core->SetOrbicastInterface(loopback);
    core->SetOrbicastCommandPort(command);
    core->SetOrbicastDataPort(FreePort());
    core->EnableOrbicastStreaming(true);
  }
  ~StreamingEngine() {
    cAppCore::Destroy();
    cDefaultSettings::Replace(nullptr);
  }

  CoreTesting::ImagingCamera camera{91, true};
  cAppCore* core = nullptr;
  uint16_t command = FreePort();
};

void BM_FrameGroupToDatagram(benchmark::State& state) {
  StreamingEngine engine(static_cast<int>(state.range(0)));
  LoopbackClient client;
  client.SendTo(engine.command, Ping(0, 0));
  if (!client.Receive()) {
    state.SkipWithError("no server information");
    return;
  }
  const std::vector<CoreTesting::ImagingCamera::Blob> blobs = {{100, 200, 10}, {300, 250, 12}};
  int id = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    ++id;
    engine.camera.Deliver(id, 1.0 + id * 0.01, blobs);
    engine.core->Update(true);
    auto datagram = client.Receive(1000);
    if (!datagram) {
      state.SkipWithError("frame datagram lost");
      break;
    }
    bytes = datagram->second.size() + kPacketHeaderBytes;
  }
  state.counters["threads"] = 1;
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FrameGroupToDatagram)->Arg(0)->Arg(32)->ArgName("trackables")->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BuildFrame(benchmark::State& state) {
  std::vector<std::unique_ptr<cStreamableTrackable>> trackables;
  for (int i = 0; i < 32; ++i) trackables.emplace_back(Trackable(i));
  std::vector<Marker> markers(512);
  for (int i = 0; i < 512; ++i) markers[i] = {0.01f * i, 1, 2, 0.01f, 1001 + i, 0};
  cOrbicastFrameBuilder builder;
  auto packet = std::make_unique<sPacket>();
  for (auto _ : state) {
    builder.Begin({});
    builder.AddGroupMarkers(markers.data(), 256);
    builder.AddGroupMarkers(markers.data() + 256, 256);
    for (auto& t : trackables) builder.AddTrackable(*t);
    builder.Finish(1, 0, 0, 0);
    PacketizeFrame(builder.Frame(), *packet, {});
    benchmark::DoNotOptimize(packet->byteCount);
  }
  state.counters["threads"] = 1;
  state.counters["bytes"] = packet->byteCount;
}
BENCHMARK(BM_BuildFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
