// The take exports from the engine: a take recorded through the frame step on four
// calibrated cameras is written as CSV and C3D by replaying it, and read back.
#include "camera/core/camera_command.h"
#include "camera/frames/time_stamp.h"
#include "core/app_core.h"
#include "core/engine_messages.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/application_module.h"
#include "core/tests/core_test_support.h"
#include "core/tests/groups/groups_test_support.h"
#include "core/tests/simulated_views.h"
#include "core/timeline/timeline.h"
#include "core/timeline/timeline_frame.h"
#include "core/timeline/timeline_track.h"
#include "files/c3d_reader.h"
#include "tracking/tests/trackables/trackable_fixture.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace CoreTesting;

constexpr int kCameras = 4;
constexpr int kFirstSerial = 401;
constexpr int kFrames = 6;

// Counts the frames the modules' frame-update hook saw.
class FrameCounter : public cApplicationModule {
 public:
  void FrameUpdate(double, int, Marker*) override { ++frames; }
  int frames = 0;
};

// Notes the start and stop commands its queue receives; may be marked as started.
class QueueWatchingCamera : public TakeCamera {
 public:
  using TakeCamera::TakeCamera;
  void QueueCommand(Visorium::cCameraCommand* command) override {
    if (!command) return;  // never null; tells GCC so, which otherwise warns on Release
    if (dynamic_cast<Visorium::cCommand_Start*>(command)) queued += "start ";
    if (dynamic_cast<Visorium::cCommand_Stop*>(command)) queued += "stop ";
    command->Release();
  }
  void MarkStarted() { mStarted = true; }
  std::string queued;
};

// What the frame step gave for one recorded frame.
struct Expected {
  double timestamp = 0;
  std::vector<Marker> markers;
  bool tracked = false;
  float x = 0, y = 0, z = 0, yaw = 0, pitch = 0, roll = 0;
};

std::vector<std::vector<std::string>> ReadCsv(const std::string& path, bool* crlf) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::vector<std::string>> rows;
  std::string line;
  *crlf = true;
  while (std::getline(text, line)) {
    if (line.empty() || line.back() != '\r') *crlf = false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::stringstream row(line);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

class TakeExport : public ::testing::Test {
 protected:
  void SetUp() override {
    cAppCore::sExportSettleMilliseconds = 0;
    engine->SetStepClock([] { return 0.0; });
    // The live solves on a held clock as well: a frame step put off past the search's
    // deadline would leave a recorded frame untracked that the export (which runs every
    // search to its end) tracks.
    engine->Trackables()->SetClock([] { return 0.0; });
    engine->Timeline()->SetClock([this] { return takeClock; });
    // The groups' tracks in order, so the first track is group 0's.
    for (int i = 0; i < 2; ++i) {
      cTimelineTrack* track = engine->Timeline()->Track(i);
      if (!track) {
        track = new cTimelineTrack();
        engine->Timeline()->AddTrack(track);
      }
      engine->SyncGroupByIndex(i)->SetTimelineTrack(track);
    }
    for (int i = 0; i < kCameras; ++i) {
      cameras.push_back(std::make_unique<QueueWatchingCamera>(kFirstSerial + i));
      cameras.back()->AddUser();
      auto* tracker = new TrackerCamera(cameras.back().get());
      ASSERT_TRUE(engine->AddCamera(tracker));
      if (tracker->Group() != engine->SyncGroupByIndex(0)) engine->MoveCameraToSyncGroup(tracker, 0);
      tracker->SetCameraModel(TrueModel(i, kCameras));
    }
    SyncGroup* group = engine->SyncGroupByIndex(0);
    group->ResetReconstruction(0.0);
    cCameraGroupSettings settings = group->GetSettings();
    settings.reconstructionEnabled = 1;
    settings.minimumRays = 3;
    group->SetSettings(settings);

    cTrackable* trackable = BodyTrackable("wand", 3);
    ASSERT_TRUE(engine->Trackables()->AddTrackable(trackable));
    counter = new FrameCounter();
    engine->AddModule(counter);
    path = std::string(::testing::TempDir()) + "lumetra_export_" + std::to_string(::getpid());
  }
  void TearDown() override {
    cAppCore::sExportSettleMilliseconds = 20;
    std::remove((path + ".csv").c_str());
    std::remove((path + ".c3d").c_str());
  }

  // Records kFrames frame groups of the body moving along x, 5 mm a frame; returns what
  // the frame step computed for each.
  std::vector<Expected> Record() {
    std::vector<Expected> out;
    engine->Timeline()->StartRecording();
    engine->Update(true);  // the cameras learn that they record
    for (int id = 1; id <= kFrames; ++id) {
      EthernetSim::cSyntheticScene scene = StillBodyScene();
      scene.bodies[0].centre.x += 5.0 * id;
      std::vector<::Vec3d> world;
      scene.MarkersAt(0.0, world);
      for (int i = 0; i < kCameras; ++i) {
        std::vector<EthernetSim::ImageMarker> image;
        EthernetSim::SimulatedView::OnRing(i, kCameras).Project(world, scene.markerDiameter, image);
        std::vector<ImagingCamera::Blob> blobs;
        for (const auto& m : image) blobs.push_back({m.x, m.y, static_cast<float>(M_PI * m.radius * m.radius)});
        cameras[static_cast<size_t>(i)]->Send(id, 100.0 + id * 0.01, blobs);
      }
      EXPECT_TRUE(engine->Update(true));
      Expected e;
      for (int i = 0; i < engine->MarkerCount(); ++i) e.markers.push_back(*engine->Marker(i));
      const cTrackable* t = engine->TrackableByIndex(0);
      e.tracked = t->State().tracked;
      e.x = t->X();
      e.y = t->Y();
      e.z = t->Z();
      e.yaw = t->Yaw();
      e.pitch = t->Pitch();
      e.roll = t->Roll();
      out.push_back(e);
    }
    engine->Timeline()->SetMode(cTimeline::kModeLive);
    engine->Update(true);
    const cTimelineTrack* track = engine->SyncGroupByIndex(0)->TimelineTrack();
    EXPECT_EQ(track->FrameCount(), kFrames);
    for (int i = 0; i < track->FrameCount() && i < kFrames; ++i) out[static_cast<size_t>(i)].timestamp = track->Frame(i)->TimeStamp();
    counter->frames = 0;
    return out;
  }

  std::vector<std::unique_ptr<QueueWatchingCamera>> cameras;  // outlive the engine
  OfflineEngine engine;
  FrameCounter* counter = nullptr;
  double takeClock = 100.0;
  std::string path;
};

class TakeExportModes : public TakeExport, public ::testing::WithParamInterface<bool> {
 protected:
  const bool interleave = GetParam();
};

TEST_P(TakeExportModes, CsvHoldsEveryRecordedFrameWithItsMarkersAndPose) {
  const std::vector<Expected> expected = Record();
  if (interleave) {
    // Time mode: the visits go by the timeline's timestamps, and the interleaved group's
    // markers count only when the last-frame time is its own.
    cCameraGroupSettings settings = engine->SyncGroupByIndex(0)->GetSettings();
    settings.interleaveGroup = 1;
    engine->SyncGroupByIndex(0)->SetSettings(settings);
  }
  ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames));
  ASSERT_EQ(expected[0].markers.size(), 5u) << "four body markers and the loose one";
  ASSERT_TRUE(expected.back().tracked);

  const std::string file = path + ".csv";
  int progressCalls = 0;
  ASSERT_TRUE(engine->ExportCSV(file.c_str(), [&](int done, int total) {
    ++progressCalls;
    EXPECT_EQ(total, kFrames);
    return done <= total;
  }));
  EXPECT_EQ(progressCalls, kFrames);
  EXPECT_EQ(counter->frames, 0) << "the CSV replay runs no module hooks";

  bool crlf = false;
  const auto rows = ReadCsv(file, &crlf);
  EXPECT_TRUE(crlf);
  ASSERT_GE(rows.size(), 44u);
  EXPECT_EQ(rows[40], std::vector<std::string>{"righthanded"});
  EXPECT_EQ(rows[41], (std::vector<std::string>{"info", "framecount", std::to_string(kFrames)}));
  EXPECT_EQ(rows[42], (std::vector<std::string>{"info", "trackablecount", "1"}));
  ASSERT_EQ(rows[43].size(), 4u + 3u * 4u);
  EXPECT_EQ(rows[43][1], "\"wand\"");
  EXPECT_EQ(rows[43][2], "3");

  // One frame row and one extended row per recorded frame.
  std::vector<std::vector<std::string>> frames, extended;
  for (size_t r = 44; r < rows.size(); ++r) (rows[r][0] == "frame" ? frames : extended).push_back(rows[r]);
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  ASSERT_EQ(extended.size(), static_cast<size_t>(kFrames));
  for (int n = 0; n < kFrames; ++n) {
    SCOPED_TRACE(n);
    const Expected& e = expected[static_cast<size_t>(n)];
    const auto& row = frames[static_cast<size_t>(n)];
    ASSERT_GE(row.size(), 5u);
    EXPECT_EQ(std::stoi(row[1]), n);
    EXPECT_NEAR(std::stod(row[2]), e.timestamp, 1e-8);
    const int tracked = std::stoi(row[3]);
    EXPECT_EQ(tracked, e.tracked ? 1 : 0);
    size_t k = 4;
    if (tracked == 1) {
      ASSERT_GE(row.size(), k + 11);
      EXPECT_EQ(row[k], "3");
      EXPECT_NEAR(std::stod(row[k + 1]), e.x, 1e-4);
      EXPECT_NEAR(std::stod(row[k + 2]), e.y, 1e-4);
      EXPECT_NEAR(std::stod(row[k + 3]), -e.z, 1e-4) << "right-handed: z negated";
      float qx, qy, qz, qw;
      cAppCore::EulerToQuaternion(e.yaw, e.pitch, e.roll, qx, qy, qz, qw);
      EXPECT_NEAR(std::stod(row[k + 4]), qx, 1e-3);
      EXPECT_NEAR(std::stod(row[k + 6]), -qz, 1e-3);
      EXPECT_NEAR(std::stod(row[k + 7]), qw, 1e-3);
      EXPECT_NEAR(std::stod(row[k + 8]), e.yaw, 0.05);
      k += 11;
    }
    ASSERT_EQ(std::stoi(row[k]), static_cast<int>(e.markers.size()));
    ASSERT_EQ(row.size(), k + 1 + 4 * e.markers.size());
    for (size_t m = 0; m < e.markers.size(); ++m) {
      EXPECT_NEAR(std::stod(row[k + 1 + 4 * m]), e.markers[m].x, 1e-5);
      EXPECT_NEAR(std::stod(row[k + 2 + 4 * m]), e.markers[m].y, 1e-5);
      EXPECT_NEAR(std::stod(row[k + 3 + 4 * m]), -e.markers[m].z, 1e-5);
    }
    const auto& more = extended[static_cast<size_t>(n)];
    EXPECT_EQ(more[0], "trackable");
    EXPECT_EQ(std::stoi(more[1]), n);
    EXPECT_EQ(more[3], "\"wand\"");
    EXPECT_EQ(more[6], "4");
    ASSERT_EQ(more.size(), 7u + 9u * 4u + 1u);
  }
  // The engine keeps the last replayed frame's result; the mean error is written in mm.
  const CSolveState& last = engine->TrackableByIndex(0)->State();
  ASSERT_TRUE(last.tracked);
  EXPECT_NEAR(std::stod(extended.back().back()), last.meanError * 1000.0, 1e-4);
  EXPECT_NEAR(std::stod(extended.back()[7]), last.positions[0].x, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(ByIndexAndByTime, TakeExportModes, ::testing::Bool());

TEST_F(TakeExport, C3DHoldsEveryRecordedFrameWithItsMarkers) {
  const std::vector<Expected> expected = Record();
  ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames));
  std::vector<std::string> messages;
  SetEngineMessageSink([&](const std::string& caption, const std::string& text) {
    messages.push_back(caption + ": " + text);
  });
  const std::string file = path + ".c3d";
  const bool written = engine->ExportC3D(file.c_str());
  SetEngineMessageSink({});
  ASSERT_TRUE(written) << (messages.empty() ? std::string() : messages[0]);
  EXPECT_EQ(counter->frames, kFrames) << "the C3D replay runs the modules' hooks";

  std::FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  cC3DReader reader(f);
  ASSERT_EQ(reader.ReadHeader(), 0) << reader.Error();
  ASSERT_EQ(reader.ReadParameters(), 0) << reader.Error();
  ASSERT_EQ(reader.ReadFrames(), 0) << reader.Error();
  std::fclose(f);
  ASSERT_EQ(reader.FrameCount(), kFrames);
  ASSERT_GE(reader.PointCount(), 5);
  for (int n = 0; n < kFrames; ++n) {
    SCOPED_TRACE(n);
    for (const Marker& m : expected[static_cast<size_t>(n)].markers) {
      bool found = false;
      for (int p = 0; p < reader.PointCount() && !found; ++p) {
        found = std::fabs(reader.XSingle(p)[n] - m.x) < 1e-5 && std::fabs(reader.YSingle(p)[n] - m.y) < 1e-5 &&
                std::fabs(reader.ZSingle(p)[n] - m.z) < 1e-5;
      }
      EXPECT_TRUE(found) << m.x << ", " << m.y << ", " << m.z;
    }
  }
}

// However many frames the engine solved before an export, the export is the same file.
// The take starts with one body hidden: its trackable takes three markers of the other
// body, and the recheck that moves it to its own falls on a frame the solver's frame
// count decides. Solving every count of frames a recheck period holds before an export
// covers every place the recheck can fall.
TEST_F(TakeExport, C3DDoesNotDependOnTheFramesSolvedBefore) {
  using TrackableTesting::MakeMarker;
  const std::vector<Marker> own = {MakeMarker(0, 0, 0), MakeMarker(0.09, 0, 0), MakeMarker(0, 0, 0.15),
                                   MakeMarker(-0.05, 0.08, 0.04)};
  const std::vector<Marker> other = {MakeMarker(0, 0, 0), MakeMarker(0.16, 0, 0), MakeMarker(0, 0, 0.06),
                                     MakeMarker(0.07, 0.04, -0.03)};
  const TrackableTesting::Pose ownPose{20, 0, 0, 0.1, 0.9, 0.1};
  const TrackableTesting::Pose otherPose{-35, 0, 0, -0.25, 1.1, -0.1};
  cTrackableList& list = *engine->Trackables();
  list.RemoveAll();
  ASSERT_TRUE(list.AddTrackable(new cTrackable(4, own.data(), true)));
  ASSERT_TRUE(list.AddTrackable(new cTrackable(4, other.data(), true)));

  constexpr int kTakeFrames = 2 * static_cast<int>(cTrackableList::kRecheckFrames) + 4;
  engine->Timeline()->StartRecording();
  engine->Update(true);
  for (int id = 1; id <= kTakeFrames; ++id) {
    std::vector<::Vec3d> world;  // the simulator's millimetres, z the other way
    for (int body = id == 1 ? 1 : 0; body < 2; ++body) {
      for (const Marker& m : TrackableTesting::PlaceAll(body == 0 ? own : other, body == 0 ? ownPose : otherPose)) {
        world.emplace_back(m.x * 1000.0, m.y * 1000.0, -m.z * 1000.0);
      }
    }
    for (int i = 0; i < kCameras; ++i) {
      std::vector<EthernetSim::ImageMarker> image;
      EthernetSim::SimulatedView::OnRing(i, kCameras).Project(world, 14.0, image);
      std::vector<ImagingCamera::Blob> blobs;
      for (const auto& m : image) blobs.push_back({m.x, m.y, static_cast<float>(M_PI * m.radius * m.radius)});
      cameras[static_cast<size_t>(i)]->Send(id, 100.0 + id * 0.01, blobs);
    }
    ASSERT_TRUE(engine->Update(true));
  }
  engine->Timeline()->SetMode(cTimeline::kModeLive);
  engine->Update(true);
  ASSERT_EQ(engine->SyncGroupByIndex(0)->TimelineTrack()->FrameCount(), kTakeFrames);

  auto bytes = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string first = path + ".c3d", again = path + "-again.c3d";
  ASSERT_TRUE(engine->ExportC3D(first.c_str()));
  const std::string reference = bytes(first);
  for (int before = 1; before < static_cast<int>(cTrackableList::kRecheckFrames); ++before) {
    engine->SolveCurrentMarkers();
    ASSERT_TRUE(engine->ExportC3D(again.c_str()));
    EXPECT_TRUE(bytes(again) == reference) << "after " << before << " more frames solved";
  }
  std::remove(again.c_str());
}

// A replay's solve has no wall-clock deadline: on a machine so loaded that every
// deadline has passed at once, the rows are those of an idle machine.
TEST_F(TakeExport, TrackableRowsDoNotDependOnTheMachinesLoad) {
  ASSERT_TRUE(Record().back().tracked);
  const std::string idle = path + ".csv", loaded = path + "-loaded.csv";
  engine->Trackables()->SetClock([] { return 0.0; });
  ASSERT_TRUE(engine->ExportCSV(idle.c_str()));
  double now = 0.0;
  engine->Trackables()->SetClock([&now] { return now += 10.0; });
  ASSERT_TRUE(engine->ExportCSV(loaded.c_str()));
  auto text = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string rows = text(idle);
  EXPECT_NE(rows.find("\ntrackable,0,"), std::string::npos);
  EXPECT_EQ(text(loaded), rows);
  std::remove(loaded.c_str());
}

// The camera manager's clock, which a frame step may move on by whole seconds: a step
// that a busy machine (or a first solve under a sanitizer) stretches.
std::atomic<double> gClockAhead{0.0};
double SteppedCameraClock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() + gClockAhead.load();
}
// Each frame it sees takes two seconds of the camera clock, twice a pose's lifetime.
class SlowFrameStep : public cApplicationModule {
 public:
  void FrameUpdate(double, int, Marker*) override { gClockAhead = gClockAhead.load() + 2.0; }
};

// A frame step longer than a pose's lifetime still shows its own frame's pose: the live
// result of every recorded frame is tracked and the export agrees row by row. A step
// that brings no frame afterwards finds the pose stale.
TEST_F(TakeExport, AFrameStepLongerThanAPosesLifetimeKeepsItsFramesPose) {
  gClockAhead = 0.0;
  Visorium::SetTimeStampSource(&SteppedCameraClock);
  struct Restore {
    ~Restore() { Visorium::SetTimeStampSource(nullptr); }
  } restore;
  engine->AddModule(new SlowFrameStep());
  const std::vector<Expected> expected = Record();
  ASSERT_EQ(expected.size(), static_cast<size_t>(kFrames));
  for (int n = 0; n < kFrames; ++n) EXPECT_TRUE(expected[static_cast<size_t>(n)].tracked) << "frame " << n;

  const std::string file = path + ".csv";
  ASSERT_TRUE(engine->ExportCSV(file.c_str()));
  bool crlf = false;
  const auto rows = ReadCsv(file, &crlf);
  std::vector<int> exported;
  for (size_t r = 44; r < rows.size(); ++r) {
    if (rows[r].size() > 3 && rows[r][0] == "frame") exported.push_back(std::stoi(rows[r][3]));
  }
  EXPECT_EQ(exported, std::vector<int>(kFrames, 1));

  gClockAhead = gClockAhead.load() + 2.0;
  engine->Update(true);
  EXPECT_FALSE(engine->TrackableByIndex(0)->State().tracked);
}

// The started cameras are stopped for the replay and started again through their
// command queues, on success and on failure alike; the others are left alone.
TEST_F(TakeExport, StartedCamerasAreStoppedAndStartedAgainThroughTheirQueues) {
  Record();
  struct Case {
    const char* name;
    std::string file;
    bool written;
  };
  const Case cases[] = {{"written", path + ".csv", true}, {"cancelled", path + ".csv", false},
                        {"unwritable folder", path + "-missing/take.csv", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& camera : cameras) camera->queued.clear();
    cameras[1]->MarkStarted();
    cameras[3]->MarkStarted();
    const bool cancel = std::string(c.name) == "cancelled";
    EXPECT_EQ(engine->ExportCSV(c.file.c_str(), [&](int, int) { return !cancel; }), c.written);
    // A file that cannot be created stops nothing.
    const std::string both = c.file.find("missing") != std::string::npos ? "" : "stop start ";
    EXPECT_EQ(cameras[0]->queued, "");
    EXPECT_EQ(cameras[1]->queued, both);
    EXPECT_EQ(cameras[2]->queued, "");
    EXPECT_EQ(cameras[3]->queued, both);
  }
}

// Nothing recorded: the CSV has its head and no frame row, the C3D file no frame; no
// module hook runs and the engine's message sink hears nothing.
TEST_F(TakeExport, AnEmptyTakeWritesNoFrames) {
  std::vector<std::string> messages;
  SetEngineMessageSink([&](const std::string& caption, const std::string& text) {
    messages.push_back(caption + ": " + text);
  });
  const std::string csv = path + ".csv", c3d = path + ".c3d";
  EXPECT_TRUE(engine->ExportCSV(csv.c_str()));
  EXPECT_TRUE(engine->ExportC3D(c3d.c_str()));
  SetEngineMessageSink({});
  bool crlf = false;
  const auto rows = ReadCsv(csv, &crlf);
  ASSERT_EQ(rows.size(), 44u);
  EXPECT_EQ(rows[41], (std::vector<std::string>{"info", "framecount", "0"}));
  EXPECT_EQ(rows[43][1], "\"wand\"");
  EXPECT_TRUE(messages.empty()) << messages[0];
  std::FILE* f = std::fopen(c3d.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  cC3DReader reader(f);
  EXPECT_EQ(reader.ReadHeader(), 0) << reader.Error();
  EXPECT_EQ(reader.ReadParameters(), 0) << reader.Error();
  EXPECT_EQ(reader.FrameCount(), 0);
  std::fclose(f);
  EXPECT_EQ(counter->frames, 0);
}

}  // namespace
