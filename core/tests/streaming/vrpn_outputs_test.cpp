// The VRPN and trackd outputs as clients see them: a frame of trackable poses in,
// trackers and reports out, on loopback.
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/modules/application_module.h"
#include "core/streaming/vrpn_outputs.h"
#include "core/tests/core_test_support.h"
#include "core/tests/groups/groups_test_support.h"
#include "core/tests/streaming/streaming_test_support.h"
#include "core/timeline/timeline.h"
#include "streaming/tests/orbicast_client.h"
#include "streaming/vrpn/testing/vrpn_test_client.h"
#include "camera/frames/time_stamp.h"
#include "tracking/trackables/trackable_list.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <thread>

namespace {

using namespace VrpnTesting;

double WallClockNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double Seconds(const Report& r) { return r.seconds + r.microseconds * 1e-6; }

const Marker kModel[3] = {{0, 0, 0, 1, 0, 0}, {0.1f, 0, 0, 1, 0, 0}, {0, 0.1f, 0, 1, 0, 0}};

// Trackables and both outputs on a frame thread that steps untracked frames between the
// test's own, as the frame step would when nothing is seen.
struct Rig {
  explicit Rig(std::vector<std::string> trackableNames) : names(std::move(trackableNames)) {
    for (size_t i = 0; i < names.size(); ++i) {
      trackables.push_back(std::make_unique<cStreamableTrackable>(3, kModel, false));
      poses.push_back({trackables.back().get(), names[i].c_str(), true, 0, 0, 0, 0, 0, 0});
    }
  }
  ~Rig() {
    thread.reset();
    // Outputs go first and the trackables keep trackers of servers that are gone.
  }
  std::vector<cStreamableTrackable*> List() {
    std::vector<cStreamableTrackable*> list;
    for (auto& t : trackables) list.push_back(t.get());
    return list;
  }
  // Starts the frame thread: from here on the poses change only through Run.
  void StartBoth() {
    thread = std::make_unique<cWorkThread>([this] { Idle(); });
    Run([this] {
      ASSERT_TRUE(vrpn.Start(0, "127.0.0.1", List()));
      ASSERT_TRUE(trackd.Start("127.0.0.1", List(), {}, 0));
    });
  }
  void Frame(double time) {
    Run([&] {
      vrpn.Stream(poses, time, flip);
      trackd.Stream(poses, flip);
    });
  }
  void Run(const std::function<void()>& work) { thread->Run(work); }
  void Idle() {
    std::vector<TrackablePose> untracked = poses;
    for (auto& p : untracked) p.tracked = false;
    vrpn.Stream(untracked, 0.0, flip);
    trackd.Stream(untracked, flip);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));   // a 1 kHz frame step
  }

  std::vector<std::string> names;
  std::vector<std::unique_ptr<cStreamableTrackable>> trackables;
  std::vector<TrackablePose> poses;
  bool flip = true;
  cVRPNOutput vrpn;
  cTrackdOutput trackd;
  std::unique_ptr<cWorkThread> thread;
};

void SetPose(TrackablePose& p, float x, float y, float z, float yaw, float pitch, float roll) {
  p.x = x, p.y = y, p.z = z, p.yaw = yaw, p.pitch = pitch, p.roll = roll;
}

}  // namespace

TEST(VRPNOutput, OneTrackerPerTrackableCarriesItsPoseAndFrameTime) {
  for (bool flip : {true, false}) {
    SCOPED_TRACE(flip ? "up-axis flip" : "no flip");
    Rig rig({"A", "B"});
    rig.flip = flip;
    SetPose(rig.poses[0], 1.0f, 2.0f, 2.0f, 0, 0, 0);
    SetPose(rig.poses[1], -0.5f, 0.25f, 0.75f, 30.0f, 10.0f, -20.0f);
    rig.StartBoth();
    auto client = Ready(rig.vrpn.Port(), Path::kRequest, {"A", "B"});
    ASSERT_NE(client, nullptr);
    rig.Frame(1700000000.5);
    ASSERT_TRUE(client->WaitUntil([&] { return client->Reports().size() == 2; }));

    const Report& a = client->Reports()[0];
    const Report& b = client->Reports()[1];
    EXPECT_EQ(a.tracker, "A");
    EXPECT_EQ(b.tracker, "B");
    EXPECT_EQ(a.sensor, 0);
    EXPECT_EQ(a.position[0], 1.0);
    EXPECT_EQ(a.position[1], 2.0);
    EXPECT_EQ(a.position[2], flip ? -2.0 : 2.0);
    // No rotation is the identity quaternion.
    EXPECT_EQ(a.quaternion[0], 0.0);
    EXPECT_EQ(a.quaternion[1], 0.0);
    EXPECT_EQ(a.quaternion[2], 0.0);
    EXPECT_EQ(a.quaternion[3], 1.0);
    EXPECT_EQ(a.seconds, 1700000000u);
    EXPECT_EQ(a.microseconds, 500000u);

    float qx, qy, qz, qw;
    cAppCore::EulerToQuaternion(30.0f, 10.0f, -20.0f, qx, qy, qz, qw);
    EXPECT_EQ(b.position[2], flip ? -0.75 : 0.75);
    EXPECT_EQ(b.quaternion[0], qx);
    EXPECT_EQ(b.quaternion[1], qy);
    EXPECT_EQ(b.quaternion[2], flip ? -qz : qz);
    EXPECT_EQ(b.quaternion[3], qw);
    EXPECT_NE(qz, 0.0f);
  }
}

// trackd slots: position, then angles a, b, c from the Y-X-Z reading of the rotation
// Ry(yaw) Rz(pitch) Rx(roll), and 0.
TEST(TrackdOutput, NumberedTrackersCarryPositionAndYXZAngles) {
  struct Case { const char* name; float yaw, pitch, roll; double a, b, c; };
  const Case cases[] = {
      {"yaw only", 30, 0, 0, 30, 0, 0},
      {"pitch only", 0, 20, 0, 0, 0, 20},
      {"roll only", 0, 0, 10, 0, 10, 0},
  };
  Rig rig({"Wand", "Hat", "Glove"});
  for (size_t i = 0; i < 3; ++i) SetPose(rig.poses[i], 0.5f * i, 1.0f, 3.0f, cases[i].yaw, cases[i].pitch, cases[i].roll);
  rig.StartBoth();
  auto client = Ready(rig.trackd.Port(), Path::kTcp, {"0", "1", "2"});
  ASSERT_NE(client, nullptr);
  rig.Frame(5.0);
  ASSERT_TRUE(client->WaitUntil([&] { return client->Reports().size() == 3; }));
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].name);
    const Report& r = client->Reports()[i];
    EXPECT_EQ(r.tracker, std::to_string(i));
    EXPECT_EQ(r.position[0], 0.5f * i);
    EXPECT_EQ(r.position[2], -3.0);   // flip
    EXPECT_NEAR(r.quaternion[0], cases[i].a, 1e-4);
    EXPECT_NEAR(r.quaternion[1], cases[i].b, 1e-4);
    EXPECT_NEAR(r.quaternion[2], -cases[i].c, 1e-4);   // the third angle flips
    EXPECT_EQ(r.quaternion[3], 0.0);
  }
}

TEST(TrackdOutput, TrackableThatMovesUpTheListTakesTheTrackerOfItsNewNumber) {
  Rig rig({"A", "B"});
  SetPose(rig.poses[1], 4.0f, 0, 0, 0, 0, 0);
  rig.StartBoth();
  auto client = Ready(rig.trackd.Port(), Path::kTcp, {"0", "1"});
  ASSERT_NE(client, nullptr);
  rig.Run([&] {
    EXPECT_EQ(rig.trackables[1]->TrackdSensor(), 1);
    // The first trackable leaves the list and is destroyed with its trackers.
    rig.poses.erase(rig.poses.begin());
    rig.trackables.erase(rig.trackables.begin());
  });
  rig.Frame(1.0);
  ASSERT_TRUE(client->WaitUntil([&] { return client->Reports().size() == 1; }));
  EXPECT_EQ(client->Reports()[0].tracker, "0");
  EXPECT_EQ(client->Reports()[0].position[0], 4.0);
  rig.Run([&] { EXPECT_EQ(rig.trackables[0]->TrackdSensor(), 0); });
}

TEST(VRPNOutput, StoppingDeletesTrackersAndStartingAgainRemakesThem) {
  Rig rig({"A", "B"});
  rig.StartBoth();
  auto client = Ready(rig.vrpn.Port(), Path::kTcp, {"A", "B"});
  ASSERT_NE(client, nullptr);
  // An untracked trackable sends nothing; the tracked one sends once per frame.
  rig.Run([&] { rig.poses[1].tracked = false; });
  rig.Frame(1.0);
  rig.Frame(2.0);
  ASSERT_TRUE(client->WaitUntil([&] { return client->Reports().size() == 2; }));
  for (const Report& r : client->Reports()) EXPECT_EQ(r.tracker, "A");

  const int port = rig.vrpn.Port();
  rig.Run([&] {
    rig.vrpn.Stop(rig.List());
    for (auto& t : rig.trackables) EXPECT_EQ(t->VRPNTracker(), nullptr);
  });
  EXPECT_TRUE(client->WaitClosed());
  rig.Run([&] { ASSERT_TRUE(rig.vrpn.Start(port, "127.0.0.1", rig.List())); });
  client = Ready(port, Path::kRequest, {"A", "B"});   // ready once the idle frames remade them
  ASSERT_NE(client, nullptr);
  rig.Run([&] {
    for (auto& t : rig.trackables) EXPECT_NE(t->VRPNTracker(), nullptr);
  });
}

TEST(VRPNOutput, StartingWhileRunningReplacesTheServerAndABusyPortFails) {
  Rig rig({"A"});
  rig.StartBoth();
  const int port = rig.vrpn.Port();
  auto old = Ready(port, Path::kTcp, {"A"});
  ASSERT_NE(old, nullptr);
  rig.Run([&] { ASSERT_TRUE(rig.vrpn.Start(port, "127.0.0.1", rig.List())); });
  EXPECT_TRUE(old->WaitClosed());
  auto fresh = Ready(port, Path::kTcp, {"A"});
  ASSERT_NE(fresh, nullptr);
  rig.Frame(3.0);
  ASSERT_TRUE(fresh->WaitUntil([&] { return fresh->Reports().size() == 1; }));

  // The trackd server holds its port: a VRPN server cannot take it and stays off.
  rig.Run([&] {
    EXPECT_FALSE(rig.vrpn.Start(rig.trackd.Port(), "127.0.0.1", rig.List()));
    EXPECT_FALSE(rig.vrpn.Running());
    EXPECT_EQ(rig.trackables[0]->VRPNTracker(), nullptr);
  });
}

TEST(VRPNOutput, TrackableTheServerRefusesIsSkippedEachFrame) {
  Rig rig({"", "B"});   // an empty name is no sender name
  rig.StartBoth();
  auto client = Ready(rig.vrpn.Port(), Path::kTcp, {"B"});
  ASSERT_NE(client, nullptr);
  rig.Frame(1.0);
  ASSERT_TRUE(client->WaitUntil([&] { return client->Reports().size() == 1; }));
  EXPECT_EQ(client->Reports()[0].tracker, "B");
  rig.Run([&] { EXPECT_EQ(rig.trackables[0]->VRPNTracker(), nullptr); });
}

// The engine core's switches: a port that cannot be had is reported, not taken as on.
TEST(VRPNOutput, EngineSwitchReportsABusyPortAndKeepsThePortWhenOff) {
  CoreTesting::OfflineEngine engine;
  int port = 0;
  {
    auto probe = vrpn_create_server_connection("127.0.0.1:0");
    ASSERT_NE(probe, nullptr);
    port = probe->Port();
    try {
      engine->EnableVRPNStreaming(true, port, "127.0.0.1");
      ADD_FAILURE() << "a busy port was taken";
    } catch (const char* text) {
      EXPECT_STREQ(text, "Unable to start VRPN server");
    }
    EXPECT_FALSE(engine->VRPNStreaming());
  }
  engine->EnableVRPNStreaming(true, port, "127.0.0.1");
  EXPECT_TRUE(engine->VRPNStreaming());
  engine->EnableVRPNStreaming(true, port, "127.0.0.1");   // replaces the running server
  EXPECT_TRUE(engine->VRPNStreaming());
  engine->StreamVRPN(1.0);
  engine->EnableVRPNStreaming(false, cAppCore::kVRPNPort);
  EXPECT_FALSE(engine->VRPNStreaming());
  EXPECT_EQ(engine->VRPNPort(), port);
}

namespace {

// A body of four markers, moved 1 cm along x and turned 2 degrees about y per take frame.
std::vector<Marker> BodyAt(double time) {
  const double steps = (time - CoreTesting::kTakeStart) / CoreTesting::kTakeFrameTime;
  const float dx = static_cast<float>(0.01 * steps);
  const double turn = 2.0 * steps * M_PI / 180.0;
  const float c = static_cast<float>(std::cos(turn)), s = static_cast<float>(std::sin(turn));
  std::vector<Marker> markers;
  for (int i = 0; i < 4; ++i) {
    const float f = static_cast<float>(i);
    const float x = 0.1f * f - 0.15f, z = 0.02f * static_cast<float>(i % 2) - 0.01f;
    markers.push_back({0.5f + dx + c * x + s * z, 1.0f + 0.03f * f * f, 2.0f - s * x + c * z, 0.01f, i + 1, 0.0f});
  }
  return markers;
}

// The one camera is not calibrated and reconstructs nothing: before each solve this stands
// in for reconstruction with the body where the frame's time puts it; after the solve it
// notes the frame's time and the pose the outputs are about to send.
class BodyScene : public cApplicationModule {
 public:
  explicit BodyScene(cAppCore* core) : mCore(core) {}
  void PreTrackingUpdate(int, Marker*) override {
    const std::vector<Marker> body = BodyAt(mCore->SyncGroupByIndex(0)->Timestamp());
    mCore->SetFrameMarkers(body.data(), static_cast<int>(body.size()));
  }
  void FrameUpdate(double time, int, Marker*) override {
    frames.push_back({time, TrackablePose::Of(*mCore->StreamableTrackableByIndex(0))});
  }

  struct Frame {
    double time;
    TrackablePose pose;
  };
  std::vector<Frame> frames;

 private:
  cAppCore* mCore;
};

}  // namespace

// A take recorded and played forward through the frame step: a client that asked for the
// trackable's tracker decodes one report for every processed frame, with the pose the
// solve found and the frame's time.
TEST(VRPNOutput, ClientDecodesAReportForEveryFrameOfATakeThroughTheFrameStep) {
  const double testStart = WallClockNow();
  CoreTesting::TakeCamera camera(82);
  camera.AddUser();
  CoreTesting::OfflineEngine engine;
  double takeClock = CoreTesting::kTakeStart;
  cTimelineTrack* track = CoreTesting::PrepareTake(engine.core, [&] { return takeClock; });
  engine->Trackables()->SetClock([] { return 0.0; });   // no solve deadline on a busy machine
  auto* scene = new BodyScene(engine.core);
  engine->AddModule(scene);
  ASSERT_TRUE(engine->AddCamera(new TrackerCamera(&camera)));
  const std::vector<Marker> body = BodyAt(CoreTesting::kTakeStart);
  auto trackable = std::make_unique<cStreamableTrackable>(static_cast<int>(body.size()), body.data(), true);
  cTrackableSettings settings = trackable->Settings();
  std::snprintf(settings.name, sizeof(settings.name), "body");
  trackable->SetSettings(settings);
  ASSERT_TRUE(engine->AddTrackable(std::move(trackable)));
  ASSERT_FALSE(engine->TrackableByIndex(0)->State().tracked);

  int port = 0;
  {
    auto probe = vrpn_create_server_connection("127.0.0.1:0");
    ASSERT_NE(probe, nullptr);
    port = probe->Port();
  }
  engine->EnableVRPNStreaming(true, port, "127.0.0.1");
  std::unique_ptr<cClient> client;
  {
    // The server reads and answers only while the engine streams: until the client is
    // ready a thread streams the untracked trackable, which sends no report.
    cWorkThread frames([&] {
      engine->StreamVRPN(0.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    client = Ready(port, Path::kTcp, {"body"});
  }
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->Reports().empty());

  // The reports so far against the frames so far, one for one.
  const bool flip = engine->ApplicationSettings().rightHandedSystem != 0;
  size_t checked = 0;
  auto compare = [&] {
    ASSERT_TRUE(client->WaitUntil([&] { return client->Reports().size() >= scene->frames.size(); }))
        << client->Reports().size() << " reports for " << scene->frames.size() << " frames";
    ASSERT_EQ(client->Reports().size(), scene->frames.size());
    for (; checked < scene->frames.size(); ++checked) {
      SCOPED_TRACE(checked);
      const BodyScene::Frame& frame = scene->frames[checked];
      const TrackablePose& pose = frame.pose;
      const Report& r = client->Reports()[checked];
      ASSERT_TRUE(pose.tracked);
      // The solve found the body where the scene put it.
      float cx = 0, cy = 0, cz = 0;
      for (const Marker& m : BodyAt(frame.time)) cx += m.x / 4, cy += m.y / 4, cz += m.z / 4;
      EXPECT_NEAR(pose.x, cx, 1e-3);
      EXPECT_NEAR(pose.y, cy, 1e-3);
      EXPECT_NEAR(pose.z, cz, 1e-3);

      EXPECT_EQ(r.tracker, "body");
      EXPECT_EQ(r.sensor, 0);
      EXPECT_EQ(r.position[0], pose.x);
      EXPECT_EQ(r.position[1], pose.y);
      EXPECT_EQ(r.position[2], flip ? -pose.z : pose.z);
      float qx, qy, qz, qw;
      cAppCore::EulerToQuaternion(pose.yaw, pose.pitch, pose.roll, qx, qy, qz, qw);
      EXPECT_EQ(r.quaternion[0], qx);
      EXPECT_EQ(r.quaternion[1], qy);
      EXPECT_EQ(r.quaternion[2], flip ? -qz : qz);
      EXPECT_EQ(r.quaternion[3], qw);
      // Seconds since 1970, not the take's clock: these frames are stamped when sent.
      EXPECT_GE(Seconds(r), testStart - 1e-3);
      EXPECT_LE(Seconds(r), WallClockNow());
    }
  };

  CoreTesting::StartTake(engine.core);
  for (int id = 1; id <= 6; ++id) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(CoreTesting::RecordTakeFrame(engine.core, camera, id));
    ASSERT_EQ(scene->frames.size(), static_cast<size_t>(id));
    compare();
    EXPECT_EQ(scene->frames.back().time, engine->SyncGroupByIndex(0)->Timestamp());
  }
  ASSERT_EQ(track->FrameCount(), 6);
  // The body turned on the way: the quaternion is no identity.
  EXPECT_GT(std::abs(scene->frames.back().pose.yaw) + std::abs(scene->frames.back().pose.pitch) +
                std::abs(scene->frames.back().pose.roll), 5.0f);
  engine->Timeline()->SetMode(cTimeline::kModeLive);
  engine->Update(true);
  compare();

  CoreTesting::PlayTakeFromStart(engine.core, takeClock);
  const size_t before = scene->frames.size();
  takeClock += 1.0;
  engine->Update(false);
  EXPECT_EQ(scene->frames.size() - before, 5u);   // the first frame is where playback started
  compare();
  // Nothing more follows the frames.
  EXPECT_FALSE(client->WaitUntil([&] { return client->Reports().size() > scene->frames.size(); },
                                 std::chrono::milliseconds(100)));
  engine->EnableVRPNStreaming(false, port);
}

// VRPN clients read the reports' time as seconds since 1970: a live frame is stamped with
// its capture time moved onto the wall clock. The server serves any address; the client
// is on the machine's second address, inside a network namespace of the test's own.
TEST(VRPNOutput, LiveFramesCarryTheirWallClockTimeToAClientOnTheSecondAddress) {
  constexpr double kFrameAge = 0.25;
  struct {
    std::string skip;
    bool ready = false;
    double start = 0, end = 0;
    std::vector<double> stamps;
  } seen;
  std::thread inside([&seen] {
    if (!OrbicastTesting::EnterPrivateNetworkWithSecondAddress(seen.skip)) return;
    CoreTesting::OfflineEngine engine;
    engine->Trackables()->AddTrackable(StreamingTesting::MakeTrackable("body", 1, 3, {true, 1, 2, 3, 0, 0, 0}));
    engine->EnableVRPNStreaming(true, cAppCore::kVRPNPort);   // the namespace is ours: the default is free
    seen.start = WallClockNow();
    std::unique_ptr<cClient> client;
    {
      // Live frames captured kFrameAge ago, streamed until the client has some.
      cWorkThread frames([&] {
        engine->StreamVRPN(Visorium::CameraTimeStamp() - kFrameAge);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
      client = Ready(cAppCore::kVRPNPort, Path::kTcp, {"body"}, OrbicastTesting::kSecondAddress);
      seen.ready = client && client->WaitUntil([&] { return client->Reports().size() >= 3; });
    }
    seen.end = WallClockNow();
    if (client) {
      for (const Report& r : client->Reports()) seen.stamps.push_back(Seconds(r));
    }
    engine->EnableVRPNStreaming(false, cAppCore::kVRPNPort);
  });
  inside.join();
  if (!seen.skip.empty()) GTEST_SKIP() << seen.skip;
  ASSERT_TRUE(seen.ready);
  for (double stamp : seen.stamps) {
    EXPECT_GE(stamp, seen.start - kFrameAge - 0.05);
    EXPECT_LE(stamp, seen.end - kFrameAge + 0.05);
  }
}

namespace {

// The sockets of this process that a child would inherit (no close-on-exec).
std::vector<std::string> InheritableSockets() {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (error || target.rfind("socket:", 0) != 0) continue;
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) found.push_back(entry.path().filename().string() + " " + target);
  }
  return found;
}

// A child process that runs until its standard input closes.
struct Child {
  Child() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    char* argv[] = {const_cast<char*>("cat"), nullptr};
    if (::posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    input = fds[1];
  }
  ~Child() {
    if (input >= 0) ::close(input);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
  }
  bool Running() const { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }
  // Until it runs its program, a child made by fork holds every descriptor of ours, those
  // closed on exec included: wait for the exec.
  bool WaitForExec() const {
    for (int i = 0; i < 5000 && Running(); ++i) {
      std::string name;
      std::ifstream(("/proc/" + std::to_string(pid) + "/comm").c_str()) >> name;
      if (name == "cat") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  pid_t pid = -1;
  int input = -1;
};

}  // namespace

// A child process the caller starts while the outputs stream inherits none of their
// sockets: turning each output off and on again while the child still runs takes its
// port again. Inside a network namespace of the test's own, so the fixed ports are free.
TEST(StreamingOutputs, OutputsRestartWhileAChildStartedMeanwhileRuns) {
  struct {
    std::string skip;
    std::vector<std::string> inheritable;
    bool childRan = false;
    std::string failure;
  } seen;
  std::thread inside([&seen] {
    if (!OrbicastTesting::EnterPrivateNetwork(seen.skip)) return;
    CoreTesting::OfflineEngine engine;
    engine->Trackables()->AddTrackable(StreamingTesting::MakeTrackable("body", 1, 3, {true, 1, 2, 3, 0, 0, 0}));
    testing::internal::CaptureStdout();
    try {
      engine->EnableVRPNStreaming(true, cAppCore::kVRPNPort, "127.0.0.1");
      engine->EnableTrackdStreaming(true, "127.0.0.1");
      engine->EnableOrbicastStreaming(true);
      engine->StreamVRPN(Visorium::CameraTimeStamp());
      engine->StreamTrackd();
      seen.inheritable = InheritableSockets();
      Child child;
      seen.childRan = child.WaitForExec();
      engine->EnableVRPNStreaming(false, cAppCore::kVRPNPort);
      seen.failure = "again: ";
      engine->EnableVRPNStreaming(true, cAppCore::kVRPNPort, "127.0.0.1");
      seen.failure.clear();
      engine->EnableTrackdStreaming(false);
      engine->EnableTrackdStreaming(true, "127.0.0.1");
      engine->EnableOrbicastStreaming(false);
      engine->EnableOrbicastStreaming(true);
      seen.childRan = seen.childRan && child.Running();
    } catch (const char* text) {
      seen.failure += text;
    }
    testing::internal::GetCapturedStdout();
    engine->EnableVRPNStreaming(false, cAppCore::kVRPNPort);
    engine->EnableTrackdStreaming(false);
    engine->EnableOrbicastStreaming(false);
  });
  inside.join();
  if (!seen.skip.empty()) GTEST_SKIP() << seen.skip;
  EXPECT_TRUE(seen.inheritable.empty()) << seen.inheritable.front();
  EXPECT_TRUE(seen.childRan);
  EXPECT_EQ(seen.failure, "");
}
