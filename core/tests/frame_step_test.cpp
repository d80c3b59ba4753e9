// The engine's frame step over cameras the test drives: passes and their time limit,
// interleaved groups, marker collection, recording into the take and playing it back,
// label following and the camera-image rotation.
#include "camera/frames/compressed_frame.h"
#include "camera/frames/frame.h"
#include "camera/util/serializer.h"
#include "core/app_core.h"
#include "core/devices/device_entry.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/application_module.h"
#include "core/tests/core_test_support.h"
#include "core/tests/groups/groups_test_support.h"
#include "core/timeline/timeline.h"
#include "tracking/trackables/trackable_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace CoreTesting;

// What the module hooks saw, in order.
class SpyModule : public cApplicationModule {
 public:
  void ProcessFrameGroup(double time, int groupIndex, int, Visorium::Frame**) override {
    groups.push_back({time, groupIndex});
  }
  void FrameUpdate(double frameTime, int markerCount, Marker*) override {
    frames.push_back(frameTime);
    counts.push_back(markerCount);
  }
  struct Seen {
    double time;
    int group;
  };
  std::vector<Seen> groups;
  std::vector<double> frames;
  std::vector<int> counts;
};

class TimelineListener : public cAppCoreListener {
 public:
  void TimelineChanged() override { ++timelineChanged; }
  int timelineChanged = 0;
};

class FrameStep : public ::testing::Test {
 protected:
  void SetUp() override {
    spy = new SpyModule();
    engine->AddModule(spy);
    engine->SetListener(&listener);
    engine->SetStepClock([this] { return stepTime; });
    engine->Timeline()->SetClock([this] { return takeClock; });
    for (int i = 0; i < 2; ++i) {
      auto* track = new cTimelineTrack();
      engine->Timeline()->AddTrack(track);
      engine->SyncGroupByIndex(i)->SetTimelineTrack(track);
    }
  }
  void TearDown() override { engine->SetListener(nullptr); }

  TakeCamera* AddCamera(int serial, int group) {
    cameras.push_back(std::make_unique<TakeCamera>(serial));
    TakeCamera* camera = cameras.back().get();
    camera->AddUser();
    auto* tracker = new TrackerCamera(camera);
    EXPECT_TRUE(engine->AddCamera(tracker));
    if (tracker->Group() != engine->SyncGroupByIndex(group)) engine->MoveCameraToSyncGroup(tracker, group);
    return camera;
  }
  // A take of one camera's frames at `times` (one object each), recorded and ended; the
  // timeline then stands at its start with forward playback begun, looping off.
  void RecordAndPlayForward(const std::vector<double>& times) {
    TakeCamera* camera = AddCamera(81, 0);
    cTimeline* timeline = engine->Timeline();
    timeline->StartRecording();
    engine->Update(true);
    for (size_t i = 0; i < times.size(); ++i) {
      camera->Send(static_cast<int>(i) + 1, times[i], {{10.0f * static_cast<float>(i + 1), 200, 10}});
      engine->Update(true);
    }
    ASSERT_EQ(engine->SyncGroupByIndex(0)->TimelineTrack()->FrameCount(), static_cast<int>(times.size()));
    timeline->SetMode(cTimeline::kModeLive);
    engine->Update(true);
    engine->ApplicationSettings().loopPlayback = 0;
    timeline->SetPosition(0.0);
    takeClock = 200.0;
    timeline->PlayForward();
    spy->frames.clear();
  }
  void Interleave(int group) {
    cCameraGroupSettings settings = engine->SyncGroupByIndex(group)->GetSettings();
    settings.interleaveGroup = 1;
    engine->SyncGroupByIndex(group)->SetSettings(settings);
  }

  std::vector<std::unique_ptr<TakeCamera>> cameras;  // outlive the engine
  OfflineEngine engine;
  SpyModule* spy = nullptr;
  TimelineListener listener;
  double stepTime = 0.0;
  double takeClock = 100.0;
};

TEST_F(FrameStep, PassesRepeatUntilNothingIsDeliveredOrTheStepClockShowsTheLimit) {
  TakeCamera* camera = AddCamera(81, 0);
  struct Case {
    const char* name;
    bool singleFrame;
    double secondsPerReading;
    size_t frames;
  };
  const Case cases[] = {
      {"passes until the queue is empty", false, 0.0, 3},
      {"the limit ends the passes", false, 0.006, 2},
      {"one pass in single-frame mode", true, 0.0, 1},
  };
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine->SetStepClock([&, t = 0.0]() mutable { return t += c.secondsPerReading; });
    // Three frame groups wait; the synchroniser holds ten at most.
    for (int k = 0; k < 3; ++k, ++id) camera->Send(id, 1.0 + id * 0.01, {{100, 100, 10}});
    spy->frames.clear();
    EXPECT_TRUE(engine->Update(c.singleFrame));
    EXPECT_EQ(spy->frames.size(), c.frames);
    while (engine->Update(false)) {
    }
  }
}

TEST_F(FrameStep, InterleavedGroupsAreTakenInTimeOrderAndOnlyTheNewestInstantIsCollected) {
  TakeCamera* a = AddCamera(81, 0);
  TakeCamera* b = AddCamera(82, 1);
  Interleave(0);
  Interleave(1);
  a->Send(1, 1.00, {});
  a->Send(2, 1.04, {});
  b->Send(1, 1.02, {});
  EXPECT_TRUE(engine->Update(false));
  // Group 1 lags behind group 0's second frame group and goes first.
  ASSERT_EQ(spy->groups.size(), 3u);
  EXPECT_EQ(spy->groups[0].group, 0);
  EXPECT_EQ(spy->groups[1].group, 1);
  EXPECT_EQ(spy->groups[2].group, 0);
  EXPECT_DOUBLE_EQ(spy->groups[1].time, 1.02);
  EXPECT_EQ(spy->frames, (std::vector<double>{1.00, 1.02, 1.04}));
  EXPECT_DOUBLE_EQ(engine->LastGroupTimestamp(), 1.04);

  // Group 1's markers belong to an older instant.
  const Marker older[3] = {{1, 0, 0, 0.01f, 0, 0}, {2, 0, 0, 0.01f, 0, 0}, {3, 0, 0, 0.01f, 0, 0}};
  const Marker newer[2] = {{7, 0, 0, 0.01f, 0, 0}, {8, 0, 0, 0.01f, 0, 0}};
  engine->SyncGroupByIndex(0)->SetMarkers(newer, 2);
  engine->SyncGroupByIndex(1)->SetMarkers(older, 3);
  engine->CollectMarkers();
  ASSERT_EQ(engine->MarkerCount(), 2);
  EXPECT_EQ(engine->Marker(0)->x, 7.0f);

  // A late frame group of the lagging group leaves the newest instant as it was: that
  // instant was processed already, so no hook runs.
  spy->frames.clear();
  b->Send(2, 1.03, {});
  EXPECT_FALSE(engine->Update(false));
  EXPECT_TRUE(spy->frames.empty());
}

TEST_F(FrameStep, CollectionStopsAt512FirstGroupsFirstAndTheAPIListenerMayEdit) {
  std::vector<Marker> first(400), second(200);
  for (int i = 0; i < 400; ++i) first[static_cast<size_t>(i)] = {0, 0, 0, 0.01f, i + 1, 0};
  for (int i = 0; i < 200; ++i) second[static_cast<size_t>(i)] = {0, 0, 0, 0.01f, 1000 + i, 0};
  engine->SyncGroupByIndex(0)->SetMarkers(first.data(), 400);
  engine->SyncGroupByIndex(1)->SetMarkers(second.data(), 200);
  engine->CollectMarkers();
  ASSERT_EQ(engine->MarkerCount(), 512);
  EXPECT_EQ(engine->Marker(399)->label, 400);
  EXPECT_EQ(engine->Marker(400)->label, 1000);
  EXPECT_EQ(engine->Marker(511)->label, 1111);

  struct Trimming : cLMAPIListener {
    void InitialPointCloud(Marker* markers, int& count, int max) override {
      seen = count;
      limit = max;
      markers[0].label = -5;
      count = 10;
    }
    int seen = 0, limit = 0;
  } trimming;
  engine->SetAPIListener(&trimming);
  engine->CollectMarkers();
  engine->SetAPIListener(nullptr);
  EXPECT_EQ(trimming.seen, 512);
  EXPECT_EQ(trimming.limit, 512);
  EXPECT_EQ(engine->MarkerCount(), 10);
  EXPECT_EQ(engine->Marker(0)->label, -5);
}

TEST_F(FrameStep, SelectedMarkersFollowTheirLabels) {
  const Marker frame[3] = {{1, 1, 1, 0.01f, 7, 0}, {2, 2, 2, 0.01f, 1200, 0}, {3, 3, 3, 0.01f, 15, 0}};
  engine->SetFrameMarkers(frame, 3);
  for (int i = 0; i < 3; ++i) engine->SelectMarker(i);
  // Next frame: label 15 moved, 7 and 1200 are gone.
  const Marker next[2] = {{9, 9, 9, 0.01f, 15, 0.5f}, {4, 4, 4, 0.01f, 1300, 0}};
  engine->SetFrameMarkers(next, 2);
  engine->UpdateMarkerLabels();
  ASSERT_EQ(engine->SelectedMarkerCount(), 3);
  EXPECT_EQ(engine->SelectedMarker(0)->label, 7);  // a trackable label is kept
  EXPECT_EQ(engine->SelectedMarker(0)->x, 1.0f);   // at its last position
  EXPECT_EQ(engine->SelectedMarker(1)->label, 0);  // the labeller's label went away
  EXPECT_EQ(engine->SelectedMarker(1)->x, 2.0f);
  EXPECT_EQ(engine->SelectedMarker(2)->x, 9.0f);   // moved with its label
  EXPECT_EQ(engine->SelectedMarker(2)->residual, 0.5f);

  // Following switched off leaves the selection alone.
  engine->ApplicationSettings().trackSelectedMarkers = 0;
  engine->SetFrameMarkers(frame, 3);
  engine->UpdateMarkerLabels();
  EXPECT_EQ(engine->SelectedMarker(2)->x, 9.0f);
}

TEST_F(FrameStep, CameraImagesAreRefreshedInRotationWithinTheBudget) {
  TrackerCamera* tracker[3];
  for (int i = 0; i < 3; ++i) {
    AddCamera(81 + i, 0);
    tracker[i] = engine->CameraByIndex(i);
  }
  auto context = MakeViewContext();
  ASSERT_NE(context, nullptr);
  auto needRefresh = [&] {
    for (TrackerCamera* t : tracker) {
      t->ImageTexture();  // a view showed the image
      t->ProcessFrame(nullptr);  // a new frame arrived
    }
  };
  auto pending = [&] {
    std::vector<bool> out;
    for (TrackerCamera* t : tracker) out.push_back(t->ImagePending());
    return out;
  };
  engine->DisplaySettings().rasterPriority = 2.0;
  needRefresh();
  engine->Update(true);
  EXPECT_EQ(pending(), (std::vector<bool>{false, false, true}));
  needRefresh();
  engine->Update(true);  // starts at camera 2
  EXPECT_EQ(pending(), (std::vector<bool>{false, true, false}));

  engine->DisplaySettings().rasterPriority = 0.0;  // never used up: every image
  needRefresh();
  engine->Update(true);
  EXPECT_EQ(pending(), (std::vector<bool>{false, false, false}));
}

// Records three frame groups of two cameras, then pauses on the middle one.
TEST_F(FrameStep, RecordingGrowsTheTakeAndAPausedFrameIsDeliveredOnce) {
  TakeCamera* camera[2] = {AddCamera(81, 0), AddCamera(82, 0)};
  cTimeline* timeline = engine->Timeline();
  cTimelineTrack* track = engine->SyncGroupByIndex(0)->TimelineTrack();
  timeline->StartRecording();
  engine->Update(true);  // the cameras learn that they record
  EXPECT_TRUE(camera[0]->IsRecording());

  for (int id = 1; id <= 3; ++id) {
    for (TakeCamera* c : camera) c->Send(id, 100.0 + id * 0.01, {{100.0f + id, 200, 10}});
    listener.timelineChanged = 0;
    EXPECT_TRUE(engine->Update(true));
    EXPECT_EQ(track->FrameCount(), id);
    if (id > 1) {  // the take got longer
      EXPECT_EQ(timeline->PositionFraction(), 1.0);
      EXPECT_EQ(listener.timelineChanged, 1);
    }
  }
  // Timestamps continue from the end of the take (empty: 0) at the recording's start.
  EXPECT_NEAR(track->Frame(0)->TimeStamp(), 0.01, 1e-9);
  EXPECT_EQ(track->Frame(0)->CameraFrameCount(), 2);

  timeline->SetMode(cTimeline::kModeLive);
  engine->Update(true);
  EXPECT_FALSE(camera[0]->IsRecording());

  timeline->SetMode2();
  // The empty track of group 1 starts the take at 0: 0.021 s is inside the middle frame.
  timeline->SetPosition(0.7);
  spy->frames.clear();
  spy->groups.clear();
  const double latencyBefore = engine->Statistics().latency;
  EXPECT_TRUE(engine->Update(false));
  ASSERT_EQ(spy->frames.size(), 1u);
  EXPECT_NEAR(spy->frames[0], 100.02, 1e-9);
  EXPECT_EQ(engine->CameraByIndex(0)->CurrentFrame()->Object(0)->X(), 102.0f);
  EXPECT_EQ(engine->Statistics().latency, latencyBefore);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(engine->Update(false));
    EXPECT_EQ(engine->Statistics().latency, engine->Trackables()->SolveTime() * 1000.0);
  }
  EXPECT_EQ(spy->frames.size(), 1u);
  EXPECT_EQ(spy->groups.size(), 1u);
}

TEST_F(FrameStep, AFrameGroupWithoutItsPacketsIsLeftOutOfTheTakeButStillProcessed) {
  TakeCamera* camera[2] = {AddCamera(81, 0), AddCamera(82, 0)};
  cTimelineTrack* track = engine->SyncGroupByIndex(0)->TimelineTrack();
  engine->Timeline()->StartRecording();
  engine->Update(true);
  camera[1]->keepPackets = false;
  for (TakeCamera* c : camera) c->Send(1, 100.01, {{100, 200, 10}});
  EXPECT_TRUE(engine->Update(true));
  EXPECT_EQ(track->FrameCount(), 0);
  EXPECT_EQ(spy->frames.size(), 1u);
  EXPECT_NEAR(engine->SyncGroupByIndex(0)->Timestamp(), 100.01, 1e-9);

  camera[1]->keepPackets = true;
  for (TakeCamera* c : camera) c->Send(2, 100.02, {{100, 200, 10}});
  EXPECT_TRUE(engine->Update(true));
  EXPECT_EQ(track->FrameCount(), 1);
}

TEST_F(FrameStep, ASynchronisationDeviceThatLostSyncKeepsTheFrameGroupOutOfTheTake) {
  TakeCamera* camera = AddCamera(81, 0);
  auto hub = std::make_unique<ImagingCamera>(90, true);
  hub->ownExposure = false;
  hub->AddUser();
  auto* entry = new DeviceEntry(hub.get());
  SyncGroup* group = engine->SyncGroupByIndex(0);
  group->AddDevice(entry);
  engine->Timeline()->StartRecording();
  engine->Update(true);
  camera->Send(3, 100.03, {{100, 200, 10}});
  hub->Deliver(3, 100.03, {});  // sync state 2 clear
  EXPECT_TRUE(engine->Update(true));
  EXPECT_EQ(group->TimelineTrack()->FrameCount(), 0);
  group->RemoveDevice(entry);
  delete entry;
}

// A take holding a camera that left the group still plays: the group completes with the
// frames it can re-parse instead of waiting for one that never comes.
TEST_F(FrameStep, ATakeReplaysWithoutACameraThatLeftTheGroup) {
  TakeCamera* camera[2] = {AddCamera(81, 0), AddCamera(82, 0)};
  engine->Timeline()->StartRecording();
  engine->Update(true);
  for (int id = 1; id <= 3; ++id) {
    for (TakeCamera* c : camera) c->Send(id, 100.0 + id * 0.01, {{100.0f + id, 200, 10}});
    engine->Update(true);
  }
  ASSERT_EQ(engine->SyncGroupByIndex(0)->TimelineTrack()->FrameCount(), 3);
  engine->Timeline()->SetMode(cTimeline::kModeLive);
  engine->Update(true);
  engine->MoveCameraToSyncGroup(engine->CameraBySerial(82), 1);

  engine->Timeline()->SetMode2();
  engine->Timeline()->SetPosition(0.7);
  spy->frames.clear();
  EXPECT_TRUE(engine->Update(false));
  ASSERT_EQ(spy->frames.size(), 1u);
  EXPECT_NEAR(spy->frames[0], 100.02, 1e-9);
}

// Stopping the cameras for playback is a command they carry out later, so live frames
// still arrive after the take has paused. The paused position shows the recorded frame
// group, in the take as recorded and in the take read back from its file, whether the
// live frames came before the recorded one was loaded or after it was shown.
TEST_F(FrameStep, APausedTakeShowsItsRecordedFrameNotLiveFramesStillInFlight) {
  TakeCamera* camera[2] = {AddCamera(81, 0), AddCamera(82, 0)};
  cTimeline* timeline = engine->Timeline();
  timeline->StartRecording();
  engine->Update(true);
  for (int id = 1; id <= 3; ++id) {
    for (TakeCamera* c : camera) c->Send(id, 100.0 + id * 0.01, {{100.0f + id, 200, 10}});
    engine->Update(true);
  }
  ASSERT_EQ(engine->SyncGroupByIndex(0)->TimelineTrack()->FrameCount(), 3);
  timeline->SetMode(cTimeline::kModeLive);
  engine->Update(true);

  // Alternate frame groups: the frame step reports a frame time only when it changes.
  struct Case {
    const char* name;
    bool reopened;
    bool liveFirst;
    int id;  // the recorded frame group shown
  };
  const Case cases[] = {{"in memory, live frames first", false, true, 2},
                        {"in memory, live frames after", false, false, 3},
                        {"read back, live frames first", true, true, 2},
                        {"read back, live frames after", true, false, 3}};
  int liveId = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reopened) {
      Core::cSerializer file(1 << 16);
      engine->Timeline()->Write(file);
      // The fixture's groups record into tracks it added after the engine's own.
      int bound[2] = {};
      for (int g = 0; g < 2; ++g) {
        for (int k = 0; k < engine->Timeline()->TrackCount(); ++k) {
          if (engine->Timeline()->Track(k) == engine->SyncGroupByIndex(g)->TimelineTrack()) bound[g] = k;
        }
      }
      engine->SetTimeline(std::make_unique<cTimeline>(file));
      for (int g = 0; g < 2; ++g) engine->SyncGroupByIndex(g)->SetTimelineTrack(engine->Timeline()->Track(bound[g]));
      engine->Timeline()->SetClock([this] { return takeClock; });
    }
    cTimeline* take = engine->Timeline();
    take->SetMode2();
    take->SetPosition(c.id == 2 ? 0.7 : 1.0);  // the take runs 0.01 to 0.03 s from 0
    const auto live = [&](int frames) {
      for (int f = 0; f < frames; ++f, ++liveId) {
        for (TakeCamera* cam : camera) cam->Send(liveId, 300.0 + liveId, {{900.0f, 200, 10}});
      }
    };
    spy->frames.clear();
    // More live frames than a camera's frame pool holds, waiting in the synchroniser.
    if (c.liveFirst) live(Visorium::Camera::kFrameCount + 2);
    engine->Update(false);
    if (!c.liveFirst) {
      live(1);
      engine->Update(false);
    }
    for (int i = 0; i < 2; ++i) {
      Visorium::Frame* shown = engine->CameraByIndex(i)->CurrentFrame();
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->Object(0)->X(), 100.0f + c.id) << "camera " << i;
    }
    EXPECT_EQ(spy->frames.size(), 1u) << "only the recorded frame group reaches the modules";
    for (double seen : spy->frames) EXPECT_NEAR(seen, 100.0 + 0.01 * c.id, 1e-9);
  }
}

// Cameras whose frame ids never agree are grouped by time stamp, and the take keeps those
// groups: each plays back, stepped to while paused or played through (an export replays
// the same way).
TEST_F(FrameStep, ATakeGroupedByTimeStampReplaysEveryFrameGroup) {
  TakeCamera* camera[2] = {AddCamera(81, 0), AddCamera(82, 0)};
  cTimeline* timeline = engine->Timeline();
  cTimelineTrack* track = engine->SyncGroupByIndex(0)->TimelineTrack();
  int n = 0;
  const auto send = [&] {
    ++n;
    const double time = 100.0 + n * 0.01;
    camera[0]->Send(n, time, {{100.0f + n, 200, 10}});
    camera[1]->Send(n + 100, time + 0.001, {{100.0f + n, 200, 10}});
    engine->Update(true);
  };
  // After ten frames per camera without an id group the synchroniser groups by time.
  for (int i = 0; i < 12; ++i) send();
  timeline->StartRecording();
  engine->Update(true);
  for (int i = 0; i < 6; ++i) send();
  const int frames = track->FrameCount();
  ASSERT_GE(frames, 4);
  ASSERT_EQ(track->Frame(0)->FillIndex(), 2);
  EXPECT_NE(track->Frame(0)->CameraFrame(0)->FrameID() & 0xFF, track->Frame(0)->CameraFrame(1)->FrameID() & 0xFF);
  timeline->SetMode(cTimeline::kModeLive);
  engine->Update(true);

  engine->SeekToStart();  // the take starts at 0, with group 1's empty track
  std::vector<double> stepped;
  for (int f = 0; f < frames; ++f) {
    engine->StepForward();
    spy->frames.clear();
    engine->Update(false);
    ASSERT_EQ(spy->frames.size(), 1u) << "frame " << f;
    stepped.push_back(spy->frames[0]);
    const float x = engine->CameraByIndex(0)->CurrentFrame()->Object(0)->X();
    EXPECT_EQ(engine->CameraByIndex(1)->CurrentFrame()->Object(0)->X(), x) << "frame " << f;
  }
  for (size_t f = 1; f < stepped.size(); ++f) EXPECT_GT(stepped[f], stepped[f - 1]);

  engine->ApplicationSettings().loopPlayback = 0;
  timeline->SetPosition(0.0);
  takeClock = 200.0;
  timeline->PlayForward();
  spy->frames.clear();
  takeClock += 1.0;  // past the end
  engine->Update(false);
  EXPECT_EQ(spy->frames, std::vector<double>(stepped.begin() + 1, stepped.end()));
}

// Forward playback delivers every recorded frame group once, in order, until the clock;
// backward the same in reverse.
TEST_F(FrameStep, PlaybackStepsFromRecordedFrameToRecordedFrameUpToTheClock) {
  std::vector<double> times;
  for (int id = 1; id <= 6; ++id) times.push_back(100.0 + id * 0.01);
  ASSERT_NO_FATAL_FAILURE(RecordAndPlayForward(times));
  cTimeline* timeline = engine->Timeline();
  takeClock += 0.035;  // to 0.035 s (group 1's empty track starts the take at 0)
  EXPECT_TRUE(engine->Update(false));
  EXPECT_EQ(spy->frames.size(), 2u);
  takeClock += 1.0;  // past the end
  engine->Update(false);
  std::vector<double> forward = spy->frames;
  ASSERT_EQ(forward.size(), 5u);  // the first frame is where playback started
  for (size_t i = 0; i < forward.size(); ++i) EXPECT_NEAR(forward[i], 100.02 + 0.01 * i, 1e-9);
  EXPECT_FALSE(engine->Update(false));

  timeline->PlayBackward();
  spy->frames.clear();
  takeClock += 1.0;
  engine->Update(false);
  ASSERT_EQ(spy->frames.size(), 5u);
  for (size_t i = 0; i < spy->frames.size(); ++i) EXPECT_NEAR(spy->frames[i], 100.05 - 0.01 * i, 1e-9);
}

// On a busy machine an input thread can read two frames of a camera almost at once, and
// their groups are stamped a few microseconds apart: each still plays, in either direction.
TEST_F(FrameStep, FrameGroupsStampedMicrosecondsApartEachPlay) {
  const std::vector<double> times = {100.01, 100.02, 100.02005, 100.020051, 100.03};
  ASSERT_NO_FATAL_FAILURE(RecordAndPlayForward(times));
  cTimeline* timeline = engine->Timeline();
  takeClock += 1.0;
  engine->Update(false);
  // The first frame is where playback started.
  ASSERT_EQ(spy->frames.size(), times.size() - 1);
  for (size_t i = 0; i < spy->frames.size(); ++i) EXPECT_NEAR(spy->frames[i], times[i + 1], 1e-9) << i;

  timeline->PlayBackward();
  spy->frames.clear();
  takeClock += 1.0;
  engine->Update(false);
  ASSERT_EQ(spy->frames.size(), times.size() - 1);
  for (size_t i = 0; i < spy->frames.size(); ++i) EXPECT_NEAR(spy->frames[i], times[times.size() - 2 - i], 1e-9) << i;
}

}  // namespace
