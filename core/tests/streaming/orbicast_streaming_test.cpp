// The engine's Orbicast output: the frame record it builds, and a client on 127.0.0.1
// (written from the packet tables) that pings, asks and decodes what the engine streams.
#include "core/devices/streamable_trackable.h"
#include "core/groups/sync_group.h"
#include "core/modules/application_module.h"
#include "core/streaming/orbicast_output.h"
#include "core/tests/core_test_support.h"
#include "core/tests/groups/groups_test_support.h"
#include "core/tests/streaming/streaming_test_support.h"
#include "core/timeline/timeline.h"
#include "streaming/orbicast_helper.h"
#include "streaming/tests/orbicast_client.h"
#include "tracking/trackables/trackable_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace OrbicastTesting;
using CoreTesting::OfflineEngine;
using StreamingTesting::MakeTrackable;
using StreamingTesting::Pose;

std::vector<Marker> GroupMarkers(int count, int firstLabel) {
  std::vector<Marker> markers(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const float f = static_cast<float>(i);
    markers[static_cast<size_t>(i)] = {f, 2 * f, 0.5f, 0.012f, firstLabel + i, 0};
  }
  return markers;
}

// --- the frame record ---

TEST(OrbicastFrame, GroupMarkersAreCappedPerListAndCarryLabels) {
  struct Case {
    const char* name;
    std::vector<int> groups;   // marker count per group
    int other, labelled;
  };
  const Case cases[] = {
      {"300 over two groups", {200, 100}, 256, 300},
      {"1200 over three groups", {500, 500, 200}, 256, 1000},
      {"none", {0, 0}, 0, 0},
  };
  cOrbicastFrameBuilder builder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    builder.Begin({});
    int label = 1001;
    for (int n : c.groups) {
      const std::vector<Marker> markers = GroupMarkers(n, label);
      builder.AddGroupMarkers(markers.data(), n);
      label += n;
    }
    builder.Finish(0, 0, 0, 0);
    const sFrameOfMocapData& f = builder.Frame();
    EXPECT_EQ(f.otherMarkerCount, c.other);
    EXPECT_EQ(f.labeledMarkerCount, c.labelled);
    if (c.other == 0) continue;
    // The second group's first marker follows the first group's last.
    const int second = c.groups[0];
    if (second < c.other) {
      EXPECT_FLOAT_EQ(f.otherMarkers[second][0], 0.0f);
    }
    EXPECT_FLOAT_EQ(f.otherMarkers[255][2], -0.5f);
    EXPECT_EQ(f.labeledMarkers[second].id, 1001 + second);
    const sLabeledMarker& last = f.labeledMarkers[c.labelled - 1];
    EXPECT_EQ(last.id, 1001 + c.labelled - 1);
    EXPECT_FLOAT_EQ(last.z, -0.5f);
    EXPECT_FLOAT_EQ(last.size, 0.012f);
  }
}

TEST(OrbicastFrame, TrackedTrackablesGiveMarkerSetsEveryTrackableARigidBody) {
  std::unique_ptr<cStreamableTrackable> a(MakeTrackable("alpha", 4, 3, {true, 1, 2, 0.5f, 30, 20, 10}));
  std::unique_ptr<cStreamableTrackable> hidden(MakeTrackable("hidden", 5, 4, {false, 9, 9, 9, 1, 2, 3}));
  std::unique_ptr<cStreamableTrackable> b(MakeTrackable("beta", 6, 2, {true, -1, 0, 0, 0, 0, 0}));
  cOrbicastFrameBuilder builder;
  float q[2][4] = {};
  for (bool flip : {true, false}) {
    SCOPED_TRACE(flip);
    cOrbicastFrameBuilder::Content content;
    content.flipUpAxis = flip;
    builder.Begin(content);
    for (auto* t : {a.get(), hidden.get(), b.get()}) builder.AddTrackable(*t);
    builder.Finish(7, 0.25f, 0x01020304u, 2);
    const sFrameOfMocapData& f = builder.Frame();
    const float sign = flip ? -1.0f : 1.0f;

    ASSERT_EQ(f.markerSetCount, 2);
    EXPECT_STREQ(f.markerSets[0].name, "alpha");
    EXPECT_STREQ(f.markerSets[1].name, "beta");
    ASSERT_EQ(f.markerSets[0].markerCount, 3);
    EXPECT_FLOAT_EQ(f.markerSets[0].markers[2][0], 1.2f);
    EXPECT_FLOAT_EQ(f.markerSets[0].markers[2][2], sign * 0.52f);

    ASSERT_EQ(f.rigidBodyCount, 3);
    const sRigidBodyFrame& alpha = f.rigidBodies[0];
    EXPECT_EQ(alpha.id, 4);
    EXPECT_FLOAT_EQ(alpha.z, sign * 0.5f);
    EXPECT_EQ(alpha.markerIds[1], 101);
    EXPECT_FLOAT_EQ(alpha.markerSizes[1], 0.011f);
    EXPECT_FLOAT_EQ(alpha.markers[1][2], sign * 0.51f);
    q[flip][0] = alpha.qx, q[flip][1] = alpha.qy, q[flip][2] = alpha.qz, q[flip][3] = alpha.qw;

    const sRigidBodyFrame& untracked = f.rigidBodies[1];
    EXPECT_EQ(untracked.id, 5);
    ASSERT_EQ(untracked.markerCount, 4);
    for (float v : {untracked.x, untracked.y, untracked.z, untracked.qx, untracked.qy, untracked.qz, untracked.qw})
      EXPECT_EQ(v, 0.0f);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(untracked.markerIds[i], 0);
      EXPECT_EQ(untracked.markerSizes[i], 0.0f);
      EXPECT_EQ(untracked.markers[i][2], 0.0f);
    }
    // No rotation is the identity quaternion.
    const sRigidBodyFrame& beta = f.rigidBodies[2];
    EXPECT_FLOAT_EQ(beta.qw, 1.0f);
    EXPECT_EQ(beta.qx, 0.0f);
    EXPECT_EQ(std::fabs(beta.qz), 0.0f);

    EXPECT_EQ(f.frameNumber, 7);
    EXPECT_FLOAT_EQ(f.latency, 0.25f);
    EXPECT_EQ(f.timecode, 0x01020304u);
    EXPECT_EQ(f.timecodeSubframe, 2u);
  }
  // The flip changes the sign of qz only.
  EXPECT_NE(q[0][2], 0.0f);
  EXPECT_EQ(q[1][2], -q[0][2]);
  EXPECT_EQ(q[1][0], q[0][0]);
  EXPECT_EQ(q[1][1], q[0][1]);
  EXPECT_EQ(q[1][3], q[0][3]);
}

TEST(OrbicastFrame, ContentSwitchesLeaveTheirListsEmpty) {
  std::unique_ptr<cStreamableTrackable> t(MakeTrackable("t", 1, 3, {}));
  const std::vector<Marker> markers = GroupMarkers(5, 1);
  struct Case {
    bool markers, rigidBodies, labelled;
    int other, sets, bodies, labelledCount;
  };
  const Case cases[] = {
      {true, true, true, 5, 1, 1, 5},
      {false, true, true, 0, 0, 1, 5},
      {true, false, true, 5, 1, 0, 5},
      {true, true, false, 5, 1, 1, 0},
  };
  cOrbicastFrameBuilder builder;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.markers << c.rigidBodies << c.labelled);
    builder.Begin({c.markers, c.rigidBodies, c.labelled, true});
    builder.AddGroupMarkers(markers.data(), 5);
    builder.AddTrackable(*t);
    builder.Finish(0, 0, 0, 0);
    EXPECT_EQ(builder.Frame().otherMarkerCount, c.other);
    EXPECT_EQ(builder.Frame().markerSetCount, c.sets);
    EXPECT_EQ(builder.Frame().rigidBodyCount, c.bodies);
    EXPECT_EQ(builder.Frame().labeledMarkerCount, c.labelledCount);
  }
}

// --- the engine's server, a client on 127.0.0.1 ---

// An engine streaming unicast on 127.0.0.1 with free ports.
struct StreamingEngine {
  StreamingEngine() {
    engine->SetOrbicastMulticast(false);
    engine->SetOrbicastInterface(Loopback());
    engine->SetOrbicastCommandPort(command);
    engine->SetOrbicastDataPort(FreePort());
  }
  static uint32_t Loopback() {
    uint32_t address = 0;
    cAppCore::AddressFromString("127.0.0.1", &address);
    return address;
  }
  cAppCore* operator->() { return engine.core; }

  OfflineEngine engine;
  uint16_t command = FreePort();
};

std::vector<uint8_t> TextRequest(const std::string& text) { return Datagram(2, Bytes().Text(text).b); }

std::string Thrown(const std::function<void()>& call) {
  try {
    call();
  } catch (const char* text) {
    return text;
  }
  return "(nothing thrown)";
}

// Camera 0 runs at 120 with a divisor of 2.
class RatedCamera : public CoreTesting::TestCamera {
 public:
  RatedCamera() : TestCamera(77) { SetFrameRateValue(120); }
  int EffectiveFrameRate() override { return FrameRate() / 2; }
};

TEST(OrbicastEngine, ClientPingsAsksAndDecodesTheStreamedFrame) {
  RatedCamera camera;
  camera.AddUser();
  StreamingEngine engine;
  engine->Trackables()->AddTrackable(MakeTrackable("wand", 3, 3, {true, 1, 2, 0.5f, 0, 0, 0}));
  engine->Trackables()->AddTrackable(MakeTrackable("idle", 8, 2, {false}));
  engine->SetTimeline(std::make_unique<cTimeline>());
  ASSERT_TRUE(engine->AddCamera(new TrackerCamera(&camera)));
  engine->EnableOrbicastStreaming(true);
  ASSERT_TRUE(engine->OrbicastStreaming());

  LoopbackClient client;
  client.SendTo(engine.command, Ping(2, 3));
  auto info = client.Receive();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->first, 1);
  Bytes name;
  name.Text("Lumetra").Raw(std::vector<uint8_t>(256 - 8, 0));
  ASSERT_EQ(info->second.size(), 264u);
  EXPECT_EQ(std::vector<uint8_t>(info->second.begin(), info->second.begin() + 256), name.b);
  EXPECT_EQ(info->second[256], 2);
  EXPECT_EQ(info->second[257], 53);
  EXPECT_EQ(std::vector<uint8_t>(info->second.begin() + 260, info->second.end()), (std::vector<uint8_t>{2, 3, 0, 0}));

  struct Ask {
    std::string text;
    uint16_t id;
    std::vector<uint8_t> payload;
  };
  const Ask asks[] = {
      {"UnitsToMillimeters", 3, Bytes().F32(1000.0f).b},
      {"unitstoMILLIMETERS", 3, Bytes().F32(1000.0f).b},
      {"FrameRate", 3, Bytes().F32(60.0f).b},
      {"FrameRates", 100, {}},
      {"", 100, {}},
  };
  for (const Ask& ask : asks) {
    SCOPED_TRACE(ask.text);
    client.SendTo(engine.command, TextRequest(ask.text));
    auto answer = client.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first, ask.id);
    EXPECT_EQ(answer->second, ask.payload);
  }
  // A text without its terminator ends at the byte count.
  client.SendTo(engine.command, Datagram(2, {'F', 'r', 'a', 'm', 'e', 'R', 'a', 't', 'e'}));
  auto unterminated = client.Receive();
  ASSERT_TRUE(unterminated);
  EXPECT_EQ(unterminated->second, Bytes().F32(60.0f).b);

  client.SendTo(engine.command, Datagram(4, {}));
  auto descriptions = client.Receive();
  ASSERT_TRUE(descriptions);
  EXPECT_EQ(descriptions->first, 5);
  Bytes want;
  want.I32(4);
  want.I32(1).Text("wand").I32(3).I32(-1).F32(0).F32(0).F32(0);
  want.I32(1).Text("idle").I32(8).I32(-1).F32(0).F32(0).F32(0);
  want.I32(0).Text("wand").I32(3).Text("Marker 0").Text("Marker 1").Text("Marker 2");
  want.I32(0).Text("idle").I32(2).Text("Marker 0").Text("Marker 1");
  EXPECT_EQ(descriptions->second, want.b);

  engine->StreamOrbicastFrame();
  auto frame = client.Receive();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->first, 7);
  auto decoded = DecodeFrame(frame->second, 2, 3);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->frameNumber, engine->Timeline()->TrackCount() > 0 ? -1 : 0) << "nothing recorded";
  ASSERT_EQ(decoded->markerSets.size(), 1u);
  EXPECT_EQ(decoded->markerSets[0].first, "wand");
  EXPECT_EQ(decoded->markerSets[0].second,
            (std::vector<float>{1.0f, 2.0f, -0.5f, 1.1f, 2.0f, -0.51f, 1.2f, 2.0f, -0.52f}));
  ASSERT_EQ(decoded->rigidBodies.size(), 2u);
  EXPECT_EQ(decoded->rigidBodies[0].id, 3);
  EXPECT_EQ(decoded->rigidBodies[0].ids, (std::vector<int32_t>{100, 101, 102}));
  EXPECT_FLOAT_EQ(decoded->rigidBodies[0].position[2], -0.5f);
  EXPECT_FLOAT_EQ(decoded->rigidBodies[0].rotation[3], 1.0f);
  EXPECT_EQ(decoded->rigidBodies[1].id, 8);
  EXPECT_EQ(decoded->rigidBodies[1].markers, std::vector<float>(6, 0.0f));
  EXPECT_EQ(decoded->rigidBodies[1].rotation[3], 0.0f);
  EXPECT_TRUE(decoded->otherMarkers.empty());
  EXPECT_TRUE(decoded->labeled.empty());

  // An empty track 0: nothing recorded is frame -1.
  if (engine->Timeline()->TrackCount() == 0) engine->Timeline()->AddTrack(new cTimelineTrack());
  engine->StreamOrbicastFrame();
  frame = client.Receive();
  ASSERT_TRUE(frame);
  decoded = DecodeFrame(frame->second, 2, 3);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->frameNumber, -1);

  engine->EnableOrbicastStreaming(false);
  EXPECT_FALSE(engine->OrbicastServerRunning());
  EXPECT_EQ(Thrown([&] { engine->StreamOrbicastFrame(); }), "Failed to stream");
}

TEST(OrbicastEngine, ChangedSettingsRestartTheServerUnchangedOnesDoNot) {
  StreamingEngine engine;
  auto starts = [&](const std::function<void()>& call) {
    testing::internal::CaptureStdout();
    call();
    const std::string out = testing::internal::GetCapturedStdout();
    int n = 0;
    for (size_t at = out.find("Starting Orbicast server [IP:"); at != std::string::npos;
         at = out.find("Starting Orbicast server [IP:", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(starts([&] { engine->EnableOrbicastStreaming(true); }), 1);
  LoopbackClient client;
  client.SendTo(engine.command, Ping(0, 0));
  ASSERT_TRUE(client.Receive());

  // Unchanged values: the server and its client list stay.
  EXPECT_EQ(starts([&] {
              engine->SetOrbicastCommandPort(engine.command);
              engine->SetOrbicastDataPort(engine->OrbicastDataPort());
              engine->SetOrbicastMulticast(false);
              engine->SetOrbicastInterface(StreamingEngine::Loopback());
            }),
            0);
  engine->StreamOrbicastFrame();
  EXPECT_TRUE(client.Receive());

  // A new command port: the old one is closed, the new server knows no client yet.
  const uint16_t moved = FreePort();
  EXPECT_EQ(starts([&] { engine->SetOrbicastCommandPort(moved); }), 1);
  engine->StreamOrbicastFrame();
  EXPECT_FALSE(client.Receive(100));
  client.SendTo(engine.command, Ping(0, 0));
  EXPECT_FALSE(client.Receive(100));
  client.SendTo(moved, Ping(0, 0));
  EXPECT_TRUE(client.Receive());
  engine->StreamOrbicastFrame();
  EXPECT_TRUE(client.Receive());

  EXPECT_EQ(starts([&] { engine->SetOrbicastDataPort(FreePort()); }), 1);
  // An address that is not local is "any"; a second one changes nothing.
  uint32_t foreign = 0;
  cAppCore::AddressFromString("192.0.2.1", &foreign);
  EXPECT_EQ(starts([&] { engine->SetOrbicastInterface(foreign); }), 1);
  EXPECT_EQ(engine->OrbicastInterface(), 0u);
  EXPECT_EQ(starts([&] { engine->SetOrbicastInterface(foreign); }), 0);
  EXPECT_TRUE(engine->OrbicastServerRunning());

  // Switching on while on replaces the server cleanly (its ports are free again).
  EXPECT_EQ(starts([&] { engine->EnableOrbicastStreaming(true); }), 1);
  EXPECT_TRUE(engine->OrbicastServerRunning());
  EXPECT_EQ(starts([&] { engine->SetOrbicastMulticastAddress(0x642AFFEFu); }), 0);
}

TEST(OrbicastEngine, AServerThatCannotStartLeavesStreamingOff) {
  LoopbackClient holder;   // holds a port on 127.0.0.1
  struct Case {
    const char* name;
    int command;
  };
  const Case cases[] = {{"port held", holder.Port()}, {"port 0", 0}, {"port past 65535", 65536 + 1510}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamingEngine engine;
    engine->SetOrbicastCommandPort(c.command);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Thrown([&] { engine->EnableOrbicastStreaming(true); }),
              "Error initializing server.  See log for details.  Exiting");
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(engine->OrbicastStreaming());
    EXPECT_FALSE(engine->OrbicastServerRunning());
    EXPECT_EQ(Thrown([&] { engine->StreamOrbicastFrame(); }), "Failed to stream");
  }

  // A restart that fails leaves streaming off too; the data port it took is free again.
  StreamingEngine engine;
  testing::internal::CaptureStdout();
  engine->EnableOrbicastStreaming(true);
  const int data = engine->OrbicastDataPort();
  EXPECT_EQ(Thrown([&] { engine->SetOrbicastCommandPort(holder.Port()); }),
            "Error initializing server.  See log for details.  Exiting");
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(engine->OrbicastStreaming());
  EXPECT_FALSE(engine->OrbicastServerRunning());
  StreamingEngine other;
  other->SetOrbicastDataPort(data);
  testing::internal::CaptureStdout();
  EXPECT_NO_THROW(other->EnableOrbicastStreaming(true));
  testing::internal::GetCapturedStdout();
}

// Counts the frames the frame step finished.
class FrameCounter : public cApplicationModule {
 public:
  void FrameUpdate(double, int, Marker*) override { ++frames; }
  int frames = 0;
};

// The client versions whose frame layouts differ: 0 means the newest; 1.x has no
// rigid-body extras; 2.0 adds them; 2.1 the skeleton section; 2.3 the labelled markers.
struct ProtocolVersion {
  int major, minor;
};
constexpr ProtocolVersion kProtocolVersions[] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}};

// A take recorded and played forward through the frame step, streamed to the group
// (multicast) or to a client that pinged (unicast): the client decodes one frame
// datagram in its version's layout for every processed frame, numbered by its place in
// the take.
void StreamTakeToClient(bool multicast, ProtocolVersion version) {
  CoreTesting::TakeCamera camera(81);
  camera.AddUser();
  StreamingEngine engine;
  engine->SetOrbicastMulticast(multicast);
  double takeClock = CoreTesting::kTakeStart;
  cTimelineTrack* track = CoreTesting::PrepareTake(engine.engine.core, [&] { return takeClock; });
  auto* counter = new FrameCounter();
  engine->AddModule(counter);
  ASSERT_TRUE(engine->AddCamera(new TrackerCamera(&camera)));
  engine->Trackables()->AddTrackable(MakeTrackable("body", 1, 3, {false}));
  testing::internal::CaptureStdout();
  engine->EnableOrbicastStreaming(true);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(engine->OrbicastServerRunning());

  // Joined after the start, so the group's first datagram is a frame.
  int group = -1;
  if (multicast) {
    in_addr local{}, address{};
    local.s_addr = htonl(INADDR_LOOPBACK);
    address.s_addr = engine->MulticastAddress();
    group = OrbicastHelper::CreateMultiCast(local, engine->OrbicastDataPort(), address);
    ASSERT_NE(group, INVALID_SOCKET);
  }
  struct Closer {
    int socket;
    ~Closer() { if (socket >= 0) ::close(socket); }
  } closer{group};
  LoopbackClient client;   // pings with its version; in unicast the frames come to it
  client.SendTo(engine.command, Ping(version.major, version.minor));
  ASSERT_TRUE(client.Receive());

  auto next = [&](int wait) { return multicast ? ReceiveDatagram(group, wait) : client.Receive(wait); };
  // One frame step; every frame datagram it sent, decoded: frame number and latency
  // each. Any datagram more than the frames processed shows in the next step's numbers.
  bool updated = false;
  auto step = [&](bool live) {
    counter->frames = 0;
    updated = engine->Update(live);
    std::vector<std::pair<int, float>> got;
    for (int i = 0; i < counter->frames; ++i) {
      auto datagram = next(1000);
      EXPECT_TRUE(datagram);
      if (!datagram) break;
      auto frame = DecodeFrame(datagram->second, version.major, version.minor);
      EXPECT_EQ(datagram->first, 7);
      EXPECT_TRUE(frame);
      if (!frame) continue;
      EXPECT_EQ(frame->rigidBodies.size(), 1u);
      got.emplace_back(frame->frameNumber, frame->latency);
    }
    return got;
  };

  // Live frames are numbered in the order the frame step processed them, from 0.
  const auto sendLive = [&](int id) {
    camera.Send(200 + id, CoreTesting::kTakeStart - 1.0 + id * CoreTesting::kTakeFrameTime, {{50.0f + id, 100, 10}});
  };
  for (int live = 0; live < 4; ++live) {
    SCOPED_TRACE(live);
    sendLive(live);
    const auto got = step(true);
    ASSERT_TRUE(updated);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, live);
  }

  engine->Timeline()->StartRecording();
  step(true);   // the camera learns that it records
  for (int id = 1; id <= 6; ++id) {
    SCOPED_TRACE(id);
    camera.Send(id, CoreTesting::kTakeStart + id * CoreTesting::kTakeFrameTime, {{100.0f + id, 200, 10}});
    const auto got = step(true);
    ASSERT_TRUE(updated);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, id - 1) << "the newest frame of the take";
    EXPECT_EQ(got[0].second, static_cast<float>(engine->SyncGroupByIndex(0)->Timestamp()));
  }
  ASSERT_EQ(track->FrameCount(), 6);
  engine->Timeline()->SetMode(cTimeline::kModeLive);
  step(true);
  // Live again over a take: the live count goes on, whatever the take's position.
  sendLive(4);
  const auto liveAgain = step(true);
  ASSERT_EQ(liveAgain.size(), 1u);
  EXPECT_EQ(liveAgain[0].first, 4);

  CoreTesting::PlayTakeFromStart(engine.engine.core, takeClock);
  takeClock += 1.0;
  const auto played = step(false);
  ASSERT_EQ(played.size(), 5u);   // the first frame is where playback started
  for (size_t i = 0; i < played.size(); ++i) EXPECT_EQ(played[i].first, static_cast<int>(i) + 1);
  EXPECT_FALSE(next(50)) << "a datagram beyond the frames processed";
}

TEST(OrbicastEngine, ClientDecodesEveryFrameOfATakeThroughTheFrameStep) {
  for (const ProtocolVersion& version : kProtocolVersions) {
    SCOPED_TRACE(testing::Message() << "client " << version.major << "." << version.minor);
    StreamTakeToClient(false, version);
  }
}

// Multicast (the default mode) inside a network namespace of the test's own, so the
// group's traffic never leaves it; skipped where namespaces cannot be made (not root).
TEST(OrbicastEngine, GroupMemberDecodesEveryFrameOfATakeInANamespace) {
  std::string skip;
  std::thread inside([&] {
    // The layouts are the transport's business no more than unicast's: the newest one.
    if (EnterPrivateNetwork(skip)) StreamTakeToClient(true, {0, 0});
  });
  inside.join();
  if (!skip.empty()) GTEST_SKIP() << skip;
}

// With no interface set the engine serves every address: on a machine whose network card
// is listed after "lo", a client on the card's address is answered and the group's
// members on the card receive the frames (loopback serves as well).
TEST(OrbicastEngine, NoInterfaceServesTheCardsAddressInANamespace) {
  struct {
    std::string skip, printed;
    bool cardAnswered = false, loopbackAnswered = false;
    int frames = 0;
    uint32_t firstLocal = 0, lastLocal = 0;
  } seen;
  std::thread inside([&seen] {
    if (!EnterPrivateNetworkWithSecondAddress(seen.skip)) return;
    OfflineEngine engine;
    in_addr card{}, group{};
    card.s_addr = htonl(kSecondAddress);
    group.s_addr = engine->MulticastAddress();
    const SOCKET member = OrbicastHelper::CreateMultiCast(card, static_cast<unsigned short>(engine->OrbicastDataPort()), group);
    if (member == INVALID_SOCKET) {
      seen.skip = "cannot join the group on the second address";
      return;
    }
    seen.firstLocal = engine->LocalAddress(0);
    seen.lastLocal = engine->LocalAddress(engine->LocalAddressCount() - 1);
    testing::internal::CaptureStdout();
    engine->EnableOrbicastStreaming(true);
    seen.printed = testing::internal::GetCapturedStdout();
    LoopbackClient onCard(kSecondAddress), onLoopback;
    onCard.SendTo(static_cast<uint16_t>(engine->OrbicastCommandPort()), Ping(3, 0));
    seen.cardAnswered = onCard.Receive().has_value();
    onLoopback.SendTo(static_cast<uint16_t>(engine->OrbicastCommandPort()), Ping(3, 0));
    seen.loopbackAnswered = onLoopback.Receive().has_value();
    for (int i = 0; i < 2; ++i) engine->StreamOrbicastFrame();
    while (auto got = ReceiveDatagram(member, seen.frames < 2 ? 2000 : 50)) seen.frames += got->first == 7 ? 1 : 0;
    engine->EnableOrbicastStreaming(false);
    ::close(member);
  });
  inside.join();
  if (!seen.skip.empty()) GTEST_SKIP() << seen.skip;
  EXPECT_EQ(seen.firstLocal, htonl(kSecondAddress));
  EXPECT_EQ(seen.lastLocal, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(seen.printed, "Starting Orbicast server [IP:0.0.0.0]...\n");
  EXPECT_TRUE(seen.cardAnswered);
  EXPECT_TRUE(seen.loopbackAnswered);
  EXPECT_EQ(seen.frames, 2);
}

// Requests are answered on the listener thread while the frame step streams and edits
// the trackables: every answer is a whole list as some frame left it.
TEST(OrbicastEngine, RequestsDuringFramesSeeWholeTrackableLists) {
  StreamingEngine engine;
  testing::internal::CaptureStdout();
  engine->EnableOrbicastStreaming(true);
  testing::internal::GetCapturedStdout();

  std::atomic<bool> done{false}, lost{false};
  std::atomic<int> answers{0}, broken{0};
  std::thread asker([&] {
    LoopbackClient client;
    // The listener answers one request after another, so the next datagram is the
    // answer to the request before it, however late a loaded machine lets it come. The
    // wait only ends a test whose answer never comes.
    const auto answer = [&] {
      auto got = client.Receive(60000);
      if (!got) lost = true;
      return got;
    };
    while (!done && !lost) {
      client.SendTo(engine.command, Datagram(4, {}));
      // Frames reach this client too once it pinged; it never does, so only answers come.
      auto got = answer();
      if (!got) break;
      ++answers;
      Reader r{got->second};
      const int count = r.I32();
      if (got->first != 5 || count % 2 != 0) ++broken;
      client.SendTo(engine.command, TextRequest("FrameRate"));
      got = answer();
      if (got && got->first != 3) ++broken;
    }
  });
  for (int i = 0; (i < 200 || answers < 20) && !lost; ++i) {
    if (i % 10 == 0 && engine->TrackableCount() < cTrackableList::kMaxTrackables) {
      engine->Trackables()->AddTrackable(MakeTrackable(("t" + std::to_string(i)).c_str(), i, 3, {}));
    }
    if (i % 25 == 0 && engine->TrackableCount() > 0) engine->Trackables()->RemoveTrackable(0);
    engine->StreamOrbicastFrame();
  }
  done = true;
  asker.join();
  EXPECT_FALSE(lost.load()) << "a request went unanswered";
  EXPECT_GE(answers.load(), 20);
  EXPECT_EQ(broken.load(), 0);
}

}  // namespace
