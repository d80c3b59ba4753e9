// The engine core's transport and the camera groups' tracks: which mode each command
// leaves, what it does to the cameras, and who owns every track.
#include "camera/core/camera_command.h"
#include "core/app_core.h"
#include "core/devices/device_entry.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/application_module.h"
#include "core/tests/core_test_support.h"
#include "core/tests/timeline/timeline_test_support.h"
#include "core/timeline/timeline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {

using namespace CoreTesting;
using namespace TimelineTesting;

// Counts the start and stop commands the engine sends.
class TransportCamera : public TestCamera {
 public:
  explicit TransportCamera(int serial) : TestCamera(serial) {}
  void QueueCommand(Visorium::cCameraCommand* command) override {
    if (!command) return;  // without it the compiler warns of a null path through the casts
    if (dynamic_cast<Visorium::cCommand_Start*>(command)) ++starts;
    if (dynamic_cast<Visorium::cCommand_Stop*>(command)) ++stops;
    command->Release();
  }
  int starts = 0;
  int stops = 0;
};

class TakeModule : public cApplicationModule {
 public:
  void TakeChanged() override { ++takeChanges; }
  int takeChanges = 0;
};

class TimelineListener : public cAppCoreListener {
 public:
  void TimelineChanged() override { ++changes; }
  int changes = 0;
};

// An offline engine with one camera and one device, a timeline on a clock the test
// moves, and counters of what the engine did.
class Transport {
 public:
  Transport() {
    camera = Own(10);
    device = Own(20);
    device->AddUser();  // the entry's use
    engine->AddCamera(new TrackerCamera(camera));
    engine->AddDevice(new DeviceEntry(device));
    engine->SetListener(&listener);
    module = new TakeModule;
    engine->AddModule(module);
    engine->Timeline()->SetClock([this] { return now; });
  }
  ~Transport() { engine->SetListener(nullptr); }
  // A take on track 0 at the given times.
  void Record(const std::vector<double>& times) {
    for (double t : times) engine->Timeline()->Track(0)->Append(FrameOf(t, {{10, 7}}));
  }
  int Mode() { return engine->Timeline()->Mode(); }
  double At() { return engine->Timeline()->Position(); }

 private:
  TransportCamera* Own(int serial) {
    mOwned.push_back(std::make_unique<TransportCamera>(serial));
    mOwned.back()->AddUser();
    return mOwned.back().get();
  }
  std::vector<std::unique_ptr<TransportCamera>> mOwned;  // outlive the engine

 public:
  OfflineEngine engine;
  TransportCamera* camera;
  TransportCamera* device;
  TakeModule* module;
  TimelineListener listener;
  double now = 100.0;
};

TEST(EngineTracks, EveryGroupRecordsIntoATrackTheTimelineOwns) {
  OfflineEngine engine;
  auto bound = [&] {
    cTimeline* timeline = engine->Timeline();
    if (timeline->TrackCount() != engine->SyncGroupCount()) return false;
    for (int i = 0; i < engine->SyncGroupCount(); ++i) {
      const SyncGroup* group = engine->SyncGroupByIndex(i);
      if (group->OwnsTimelineTrack() || group->TimelineTrack() != timeline->Track(i)) return false;
    }
    return true;
  };
  EXPECT_TRUE(bound()) << "construction";
  // A created group hands its track over like an added one.
  ASSERT_TRUE(engine->CreateSyncGroup());
  EXPECT_TRUE(bound()) << "created group";
  ASSERT_TRUE(engine->AddSyncGroup(new SyncGroup(engine.core)));
  EXPECT_TRUE(bound()) << "added group";
  // Removal takes the track out of the timeline; the last group and track both move
  // into the slot, so the binding holds.
  engine->RemoveSyncGroup(engine->SyncGroupByIndex(1), false);
  EXPECT_EQ(engine->SyncGroupCount(), 3);
  EXPECT_TRUE(bound()) << "removed group";
  // A new take binds group i to track i and makes tracks for the groups it lacks.
  auto take = std::make_unique<cTimeline>();
  take->AddTrack(TrackOf({0.0, 0.01}, {{1, 7}}));
  cTimelineTrack* recorded = take->Track(0);
  engine->SetTimeline(std::move(take));
  EXPECT_TRUE(bound()) << "new take";
  EXPECT_EQ(engine->SyncGroupByIndex(0)->TimelineTrack(), recorded);
  // Given a track, a group records into it and drops its own.
  auto* adopted = new cTimelineTrack;
  engine->Timeline()->AddTrack(adopted);
  auto* group = new SyncGroup(engine.core);
  ASSERT_TRUE(engine->AddSyncGroup(group, adopted));
  EXPECT_FALSE(group->OwnsTimelineTrack());
  EXPECT_TRUE(bound()) << "adopted track";
}

TEST(EngineTracks, AGroupIsRefusedWhenTheTimelineHasNoRoomForItsTrack) {
  OfflineEngine engine;
  auto take = std::make_unique<cTimeline>();
  for (int i = 0; i < cTimeline::kMaxTracks; ++i) take->AddTrack(new cTimelineTrack);
  engine->SetTimeline(std::move(take));
  SyncGroup group(engine.core);
  EXPECT_FALSE(engine->AddSyncGroup(&group));
  EXPECT_TRUE(group.OwnsTimelineTrack());
  EXPECT_FALSE(engine->CreateSyncGroup());
  EXPECT_EQ(engine->SyncGroupCount(), 2);
  EXPECT_EQ(engine->Timeline()->TrackCount(), cTimeline::kMaxTracks);
}

TEST(EngineTransport, ModesFollowTheCommands) {
  struct Step {
    const char* command;
    int mode;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"play twice pauses", {{"forward", 3}, {"forward", 2}}},
      {"backward reverses at once", {{"forward", 3}, {"backward", 4}, {"backward", 2}}},
      {"play from paused", {{"seek", 2}, {"forward", 3}}},
      {"stepping pauses", {{"forward", 3}, {"step+", 2}, {"backward", 4}, {"step-", 2}}},
      {"live after playing", {{"backward", 4}, {"live", 0}}},
      {"recording stops at a seek", {{"record", 1}, {"seek", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transport t;
    t.engine->ApplicationSettings().startRecordMode = 1;  // keep the take under "record"
    t.Record({0.0, 1.0, 2.0});
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.command);
      const std::string command = step.command;
      if (command == "forward") t.engine->PlayForward();
      if (command == "backward") t.engine->PlayBackward();
      if (command == "seek") t.engine->SetPlaybackPosition(0.5);
      if (command == "step+") t.engine->StepForward();
      if (command == "step-") t.engine->StepBackward();
      if (command == "live") t.engine->GoLive();
      if (command == "record") t.engine->StartRecording();
      EXPECT_EQ(t.Mode(), step.mode);
    }
  }
}

TEST(EngineTransport, PlaybackTakesTheCamerasOverAndGoingLiveGivesThemBack) {
  Transport t;
  t.Record({0.0, 1.0});
  t.engine->PlayForward();
  EXPECT_EQ(t.camera->stops, 1);
  EXPECT_EQ(t.device->stops, 1);
  // Already in playback: nothing more is stopped.
  t.engine->SetPlaybackPosition(0.2);
  t.engine->StepBackward();
  t.engine->PlayBackward();
  EXPECT_EQ(t.camera->stops, 1);
  t.engine->GoLive();
  EXPECT_EQ(t.camera->starts, 1);
  EXPECT_EQ(t.device->starts, 1);
  EXPECT_EQ(t.Mode(), cTimeline::kModeLive);
}

TEST(EngineTransport, RecordingMarksTheCamerasAndANewTakeReplacesTheOld) {
  Transport t;
  t.Record({0.0, 1.0});
  cTimeline* before = t.engine->Timeline();
  t.engine->PlayForward();
  t.engine->StartRecording();
  EXPECT_NE(t.engine->Timeline(), before);
  EXPECT_EQ(t.engine->Timeline()->Length(), 0.0);
  EXPECT_EQ(t.Mode(), cTimeline::kModeRecording);
  EXPECT_TRUE(t.camera->IsRecording());
  EXPECT_TRUE(t.device->IsRecording());
  EXPECT_EQ(t.camera->starts, 1);  // from playback: live again before recording
  EXPECT_EQ(t.engine->SyncGroupByIndex(0)->TimelineTrack(), t.engine->Timeline()->Track(0));
  t.engine->GoLive();
  EXPECT_FALSE(t.camera->IsRecording());
  EXPECT_FALSE(t.device->IsRecording());
}

TEST(EngineTransport, AppendingKeepsTheTakeAndContinuesAfterItsEnd) {
  Transport t;
  t.engine->ApplicationSettings().startRecordMode = 1;
  t.Record({0.0, 1.0, 2.5});
  cTimeline* before = t.engine->Timeline();
  t.now = 40.0;
  t.engine->StartRecording();
  EXPECT_EQ(t.engine->Timeline(), before);
  EXPECT_EQ(t.engine->Timeline()->Track(0)->FrameCount(), 3);
  // A frame group at camera-manager time 40 lands at the old end.
  EXPECT_DOUBLE_EQ(t.engine->Timeline()->RecordOffset(), 40.0 - 2.5);
}

TEST(EngineTransport, AnEmptyTakeNeitherPlaysNorSteps) {
  Transport t;
  t.engine->PlayForward();
  t.engine->PlayBackward();
  EXPECT_EQ(t.listener.changes, 0);  // not even a notification
  EXPECT_EQ(t.Mode(), cTimeline::kModeLive);
  EXPECT_EQ(t.camera->stops, 0);
  t.engine->StepBackward();
  EXPECT_EQ(t.Mode(), cTimeline::kModePaused);
  EXPECT_EQ(t.engine->Timeline()->PositionFraction(), 0.0);
  t.engine->StepForward();
  EXPECT_EQ(t.engine->Timeline()->PositionFraction(), 1.0);
}

TEST(EngineTransport, SeekingClampsAndStepsMoveFrameByFrame) {
  Transport t;
  t.Record({0.0, 1.0, 2.0, 4.0});
  const double fractions[] = {-3.0, 7.0};
  const double expected[] = {0.0, 1.0};
  for (int i = 0; i < 2; ++i) {
    t.engine->SetPlaybackPosition(fractions[i]);
    EXPECT_EQ(t.engine->Timeline()->PositionFraction(), expected[i]);
  }
  t.engine->SeekToStart();
  t.engine->StepForward();
  EXPECT_NEAR(t.At(), 1.0, 0.001);
  t.engine->StepForward();
  EXPECT_NEAR(t.At(), 2.0, 0.001);
  t.engine->StepBackward();
  EXPECT_NEAR(t.At(), 1.0, 0.001);
  t.engine->SeekToEnd();
  EXPECT_NEAR(t.At(), 4.0, 0.001);
  // Seeking notifies, then seeks with a notification of its own.
  const int before = t.listener.changes;
  t.engine->SeekToStart();
  EXPECT_EQ(t.listener.changes - before, 2);
}

TEST(EngineTransport, PlayingRunsOnTheRestartedClock) {
  Transport t;
  t.Record({0.0, 10.0});
  t.engine->PlayForward();
  t.now += 4.0;
  t.engine->Timeline()->AdvanceClock(100.0, false);
  EXPECT_NEAR(t.engine->Timeline()->PositionFraction(), 0.4, 1e-9);
  // A new speed applies from the current position, not from where play started.
  t.engine->RestartPlaybackClock();
  t.now += 2.0;
  t.engine->Timeline()->AdvanceClock(50.0, false);
  EXPECT_NEAR(t.engine->Timeline()->PositionFraction(), 0.5, 1e-9);
}

TEST(EngineTransport, TrimmingDropsFramesAndTellsTheModules) {
  Transport t;
  t.Record({0.0, 1.0, 2.0, 3.0, 4.0});
  t.engine->TrimAfter(2.5);
  EXPECT_EQ(t.engine->Timeline()->Track(0)->FrameCount(), 3);
  EXPECT_EQ(t.engine->Timeline()->EndTime(), 2.0);
  EXPECT_EQ(t.Mode(), cTimeline::kModePaused);
  EXPECT_EQ(t.module->takeChanges, 1);
  t.engine->TrimBefore(1.0);
  EXPECT_EQ(t.engine->Timeline()->Track(0)->FrameCount(), 2);
  EXPECT_EQ(t.engine->Timeline()->Track(0)->FirstTimeStamp(), 1.0);
  EXPECT_EQ(t.module->takeChanges, 2);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string SaveRefusal(cAppCore* core, const char* path) {
  try {
    core->SaveTimeline(path);
  } catch (const char* text) {
    return text;
  }
  return "";
}

TEST(EngineTransport, SavingWritesTheTakeAndRefusesWhatWouldLoseIt) {
  Transport t;
  TempFile existing("kept", ".tim");
  // Nothing recorded: refused, the file there is left alone.
  EXPECT_EQ(SaveRefusal(t.engine.core, existing.Path().c_str()), cAppCore::kNothingToSave);
  EXPECT_EQ(ReadFile(existing.Path()), "kept");
  t.Record({0.0, 0.5});
  const std::string folder = std::string(::testing::TempDir()) + "lumetra_no_such_folder/take.tim";
  EXPECT_EQ(SaveRefusal(t.engine.core, folder.c_str()), "Unable to open file");
  EXPECT_EQ(SaveRefusal(t.engine.core, nullptr), "Unable to open file");

  ASSERT_EQ(SaveRefusal(t.engine.core, existing.Path().c_str()), "");
  const std::string saved = ReadFile(existing.Path());
  Core::cSerializer written(4096);
  t.engine->WriteTimeline(written);
  std::string bytes(static_cast<size_t>(written.Size()), '\0');
  written.ReadData(reinterpret_cast<uint8_t*>(bytes.data()), written.Size());
  EXPECT_EQ(saved, bytes);
  auto loaded = cTimeline::Load(existing.Path());
  ASSERT_EQ(loaded->TrackCount(), t.engine->Timeline()->TrackCount());
  EXPECT_EQ(loaded->Track(0)->FrameCount(), 2);
}

}  // namespace
