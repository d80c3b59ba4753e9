// The whole road on simulated Ethernet cameras: frame groups become a trackable's pose
// through the engine's frame step, a take recorded through the frame step, saved and
// loaded back plays forward and backward giving the same markers for the same instants.
#include "camera/core/camera.h"
#include "camera/devices/camera_rev11.h"
#include "camera/frames/compressed_frame.h"
#include "camera/frames/time_stamp.h"
#include "camera/manager/camera_manager.h"
#include "camera/tests/ethernet/ethernet_test_support.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/application_module.h"
#include "core/tests/core_test_support.h"
#include "core/tests/engine_on_simulated_ring.h"
#include "core/tests/simulated_views.h"
#include "core/timeline/timeline.h"
#include "core/timeline/timeline_frame.h"
#include "core/timeline/timeline_track.h"
#include "tools/ethernet_sim/simulated_camera_rig.h"
#include "tools/ethernet_sim/simulated_network.h"
#include "tracking/trackables/trackable_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace CoreTesting;

constexpr int kCameras = 4;
constexpr int kFirstSerial = 401;
constexpr int kTakeFrames = 30;

// The markers of every processed instant, by its timestamp.
class MarkerLog : public cApplicationModule {
 public:
  void FrameUpdate(double time, int count, Marker* markers) override {
    frames[time].assign(markers, markers + count);
    ++updates;
  }
  std::map<double, std::vector<Marker>> frames;
  int updates = 0;
};

class FrameStepOnEthernetCameras : public EngineOnSimulatedRing {
 protected:
  void SetUp() override {
    EngineOnSimulatedRing::SetUp();
    if (IsSkipped()) return;
    StartEngine(StillBodyScene(), kCameras, kFirstSerial);
    if (HasFatalFailure()) return;
    mGroup = mCore->SyncGroupByIndex(0);
    ASSERT_EQ(mGroup->CameraCount(), kCameras);
    for (int i = 0; i < kCameras; ++i) {
      TrackerCamera* camera = mGroup->Camera(i);
      camera->SetCameraModel(TrueModel(camera->Camera()->Serial() - kFirstSerial, kCameras));
    }
    mGroup->ResetReconstruction(0.0);
    cCameraGroupSettings settings = mGroup->GetSettings();
    settings.reconstructionEnabled = 1;
    settings.minimumRays = 3;
    mGroup->SetSettings(settings);
    mLog = new MarkerLog();
    mCore->AddModule(mLog);
    // A held clock: a frame step put off past the search's deadline would leave the
    // body untracked in a frame whose pose the test reads.
    mCore->Trackables()->SetClock([] { return 0.0; });
  }
  SyncGroup* mGroup = nullptr;
  MarkerLog* mLog = nullptr;
};

TEST_F(FrameStepOnEthernetCameras, FrameGroupsBecomeTheTrackablesPoseAndATakeReplaysBothWays) {
  const std::vector<Marker> body = BodyInEngine();
  ASSERT_TRUE(mCore->Trackables()->AddTrackable(new cTrackable(static_cast<int>(body.size()), body.data(), true)));
  cTrackable* trackable = mCore->Trackables()->GetTrackable(0);
  float centre[3] = {};
  for (const Marker& m : body) {
    centre[0] += m.x / body.size();
    centre[1] += m.y / body.size();
    centre[2] += m.z / body.size();
  }

  // Solved every frame once the markers come; the pose settles on the truth.
  ASSERT_TRUE(StepUntil(mCore, [&] { return mCore->Statistics().trackedTrackables == 1; }, 20.0));
  StepUntil(mCore, [] { return false; }, 0.3);
  EXPECT_EQ(mCore->MarkerCount(), 5);
  EXPECT_TRUE(trackable->State().tracked);
  EXPECT_NEAR(trackable->X(), centre[0], 0.003);
  EXPECT_NEAR(trackable->Y(), centre[1], 0.003);
  EXPECT_NEAR(trackable->Z(), centre[2], 0.003);
  EXPECT_NEAR(trackable->Yaw(), 0.0f, 1.0f);
  EXPECT_NEAR(trackable->Pitch(), 0.0f, 1.0f);
  EXPECT_NEAR(trackable->Roll(), 0.0f, 1.0f);
  EXPECT_GT(mCore->Statistics().objectCount, 0);

  // Record through the frame step into the group's track. A busy machine can make the
  // live synchroniser close a group without every camera's frame, or group by arrival
  // time; replay regroups by frame id, so such a take is recorded again.
  cTimelineTrack* track = nullptr;
  auto whole = [&] {
    for (int i = 0; i < track->FrameCount(); ++i) {
      const cTimelineFrame* frame = track->Frame(i);
      if (frame->FillIndex() != kCameras) return false;
      for (int k = 1; k < kCameras; ++k) {
        if (frame->CameraFrame(k)->FrameID() != frame->CameraFrame(0)->FrameID()) return false;
      }
    }
    return true;
  };
  for (int attempt = 0; attempt < 10; ++attempt) {
    mCore->StartRecording();
    track = mGroup->TimelineTrack();
    ASSERT_TRUE(StepUntil(mCore, [&] { return track->FrameCount() >= kTakeFrames; }, 20.0));
    mCore->GoLive();
    if (whole()) break;
  }
  ASSERT_TRUE(whole()) << "no take with whole frame groups";
  // The take goes to a file and comes back before it is played.
  const double recordOffset = mCore->Timeline()->RecordOffset();
  const int saved = track->FrameCount();
  const std::string path = std::string(::testing::TempDir()) + "lumetra_take_" + std::to_string(::getpid()) + ".tim";
  mCore->SaveTimeline(path.c_str());
  mCore->SetTimeline(cTimeline::Load(path));
  std::remove(path.c_str());
  cTimeline* timeline = mCore->Timeline();
  track = mGroup->TimelineTrack();
  ASSERT_EQ(track->FrameCount(), saved);
  ASSERT_TRUE(whole());
  mCore->SetPlaybackPosition(0.0);  // stops the cameras: playback takes over
  // The stops travel through the command queues: live frames still come for a while, and
  // would mix with the replayed ones.
  for (int quiet = 0, wait = 0; quiet < 3 && wait < 100; ++wait) {
    const double before = mGroup->Timestamp();
    StepUntil(mCore, [] { return false; }, 0.05);
    quiet = mGroup->Timestamp() == before ? quiet + 1 : 0;
  }
  const int recorded = track->FrameCount();

  // Forward to the end, then backward to the start; the first and last frames may be
  // skipped by the direction that starts on them.
  mCore->ApplicationSettings().loopPlayback = 0;
  mCore->ApplicationSettings().playbackSpeed = 400.0;
  const double first = track->Frame(0)->TimeStamp() + recordOffset;
  const double last = track->Frame(recorded - 1)->TimeStamp() + recordOffset;
  auto reached = [&](double time) { return [&, time] { return mLog->frames.count(time) > 0; }; };
  // The playback clock moves only with the steps, so a busy machine cannot let it run
  // past frames the step has not yet delivered.
  double now = 0.0;
  timeline->SetClock([&now] { return now; });
  auto playUntil = [&](const std::function<bool()>& condition) {
    for (int step = 0; step < 20000 && !condition(); ++step) {
      now += 0.0005;
      mCore->Update(false);
    }
    return condition();
  };
  mLog->frames.clear();
  mCore->PlayForward();
  ASSERT_TRUE(playUntil(reached(last))) << mLog->frames.size() << " of " << recorded;
  const auto forward = mLog->frames;
  mLog->frames.clear();
  mCore->PlayBackward();
  ASSERT_TRUE(playUntil(reached(first))) << mLog->frames.size() << " of " << recorded;
  EXPECT_GE(static_cast<int>(forward.size()), recorded - 1);
  EXPECT_GE(static_cast<int>(mLog->frames.size()), recorded - 1);

  int compared = 0;
  for (const auto& [time, markers] : mLog->frames) {
    auto match = forward.find(time);
    if (match == forward.end()) continue;
    ++compared;
    ASSERT_EQ(markers.size(), match->second.size()) << "at " << time;
    for (size_t i = 0; i < markers.size(); ++i) {
      EXPECT_NEAR(markers[i].x, match->second[i].x, 1e-5);
      EXPECT_NEAR(markers[i].y, match->second[i].y, 1e-5);
      EXPECT_NEAR(markers[i].z, match->second[i].z, 1e-5);
    }
  }
  EXPECT_GE(compared, recorded - 2);
  EXPECT_TRUE(trackable->State().tracked);
}

// A pose is tracked while frames come that track it, past the pose's lifetime (1 s); when
// the cameras stop sending, the live pose is no longer tracked.
TEST_F(FrameStepOnEthernetCameras, APoseIsTrackedOnlyWhileFramesCome) {
  const std::vector<Marker> body = BodyInEngine();
  ASSERT_TRUE(mCore->Trackables()->AddTrackable(new cTrackable(static_cast<int>(body.size()), body.data(), true)));
  const cTrackable* trackable = mCore->Trackables()->GetTrackable(0);
  ASSERT_TRUE(StepUntil(mCore, [&] { return trackable->State().tracked; }, 20.0));
  // Past the lifetime it is still tracked while frames come. A loaded machine may leave
  // one frame group short of markers, so the pose is awaited, not read at one instant.
  const double firstTracked = Visorium::CameraTimeStamp();
  const auto trackedPastLifetime = [&] {
    return Visorium::CameraTimeStamp() - firstTracked > 1.5 && trackable->State().tracked;
  };
  EXPECT_TRUE(StepUntil(mCore, trackedPastLifetime, 20.0));

  for (int i = 0; i < kCameras; ++i) mCore->CameraByIndex(i)->Camera()->Stop(false);
  ASSERT_TRUE(StepUntil(mCore, [&] { return !trackable->State().tracked; }, 20.0));
  EXPECT_EQ(mCore->Statistics().trackedTrackables, 0);
  EXPECT_EQ(mCore->Timeline()->Mode(), cTimeline::kModeLive);
}

// A crowded scene of moving markers on four cameras with two rays a marker, where which
// rays meet depends on what the engine solved before: a paused take's frame shows the
// same markers whether the transport stepped to it frame by frame or jumped to it from
// farther on in the take.
class PausedFrameOnEthernetCameras : public EngineOnSimulatedRing {};

TEST_F(PausedFrameOnEthernetCameras, APausedFrameShowsTheSameMarkersHoweverTheTransportCameToIt) {
  constexpr int kFrames = 16;
  constexpr int kShown = 9;
  constexpr int kFarther = 14;
  EthernetSim::cSyntheticScene scene;
  scene.markerDiameter = 14.0;
  for (int i = 0; i < 30; ++i) {
    EthernetSim::cSyntheticScene::RigidBody body;
    body.markers = {{0, 0, 0}, {90, 0, 0}, {0, 0, 70}, {40, 60, 20}};
    body.centre = {-900.0 + 600.0 * (i % 4), 300.0 + 350.0 * (i / 4 % 4), -700.0 + 700.0 * (i / 16)};
    body.pathRadius = 120.0;
    body.pathSpeed = 3.0;
    body.spin = 2.0;
    body.phase = 0.4 * i;
    scene.bodies.push_back(body);
  }
  StartCalibratedEngine(scene, kCameras, 451);
  if (HasFatalFailure() || IsSkipped()) return;
  SyncGroup* group = mCore->SyncGroupByIndex(0);
  cCameraGroupSettings settings = group->GetSettings();
  settings.minimumRays = 2;
  group->SetSettings(settings);

  ASSERT_TRUE(StepUntil(mCore, [&] { return group->MarkerCount() > 60; }, 20.0)) << group->MarkerCount();
  mCore->StartRecording();
  cTimelineTrack* track = group->TimelineTrack();
  // A busy machine can make the live synchroniser group frames of different ids by time
  // (a camera's frames coming late); such a group is reconstructed from its majority
  // exposure, or not at all, and shows no markers to compare. The frame shown is one the
  // cameras' ids grouped whole, with frames before it and after it: the recording goes
  // on until the take holds one.
  const auto whole = [&](int n) {
    const cTimelineFrame* recorded = track->Frame(n);
    if (recorded->FillIndex() != kCameras) return false;
    for (int i = 1; i < kCameras; ++i) {
      if (recorded->CameraFrame(i)->FrameID() != recorded->CameraFrame(0)->FrameID()) return false;
    }
    return true;
  };
  int shownSteps = 0;   // steps from the start to the frame shown
  const auto holdsAWholeFrame = [&] {
    if (!track) return false;
    for (int steps = kShown; steps + kFarther - kShown <= track->FrameCount(); ++steps) {
      if (!whole(steps - 1)) continue;
      shownSteps = steps;
      return true;
    }
    return false;
  };
  ASSERT_TRUE(StepUntil(mCore, [&] { return track && track->FrameCount() >= kFrames && holdsAWholeFrame(); }, 20.0))
      << "no whole frame group in " << (track ? track->FrameCount() : 0) << " frames";
  mCore->GoLive();
  const int fartherSteps = shownSteps + kFarther - kShown;
  mCore->SeekToEnd();
  // Stopping is a command the cameras carry out later: until no frame group has completed
  // for 0.3 s, live frames still come (the frame shown meanwhile is left behind below).
  for (int quiet = 0, wait = 0; quiet < 6 && wait < 400; ++wait) {
    const double before = group->LastCompletionTime();
    StepUntil(mCore, [] { return false; }, 0.05);
    quiet = group->LastCompletionTime() == before ? quiet + 1 : 0;
  }

  // Every camera shows its record of frame n.
  const auto shows = [&](int n) {
    const cTimelineFrame* recorded = track->Frame(n);
    for (int i = 0; i < recorded->FillIndex(); ++i) {
      const Visorium::CompressedFrame* record = recorded->CameraFrame(i);
      bool same = false;
      for (int c = 0; c < group->CameraCount() && !same; ++c) {
        Visorium::Camera* camera = group->Camera(c)->Camera();
        Visorium::Frame* shown = group->Camera(c)->CurrentFrame();
        same = camera && shown && camera->Serial() == record->Serial() && shown->TimeStamp() == record->TimeStamp();
      }
      if (!same) return false;
    }
    return true;
  };
  const auto markers = [&] {
    std::vector<std::array<float, 3>> out;
    for (int i = 0; i < group->MarkerCount(); ++i) out.push_back({group->Marker(i)->x, group->Marker(i)->y, group->Marker(i)->z});
    std::sort(out.begin(), out.end());
    return out;
  };

  const auto atPosition = [&] { return track->FindIndex(mCore->Timeline()->Position()); };
  // A paused position's frame comes on a later tick (the cameras' live frames still in
  // flight are dropped first); a sanitized build on a loaded machine takes its time.
  constexpr double kShowSeconds = 30.0;
  const auto shown = [&] { return StepUntil(mCore, [&] { return shows(atPosition()); }, kShowSeconds); };

  // Frame by frame from the start (the first step stands on a frame's own time).
  mCore->SeekToStart();
  for (int n = 1; n <= shownSteps; ++n) {
    mCore->StepForward();
    ASSERT_TRUE(shown()) << "step " << n;
  }
  const int frame = atPosition();
  ASSERT_TRUE(whole(frame)) << "frame " << frame << " after " << shownSteps << " steps";
  const auto stepped = markers();

  // Farther on in the take, then straight back to the frame.
  mCore->SeekToStart();
  for (int n = 1; n <= fartherSteps; ++n) mCore->StepForward();
  ASSERT_TRUE(shown());
  ASSERT_NE(atPosition(), frame);
  mCore->SeekToStart();
  for (int n = 1; n <= shownSteps; ++n) mCore->StepForward();
  ASSERT_EQ(atPosition(), frame);
  ASSERT_TRUE(shown());
  const auto jumped = markers();
  std::printf("[paused frame] %zu markers stepped to, %zu jumped to\n", stepped.size(), jumped.size());
  EXPECT_GT(stepped.size(), 60u);
  EXPECT_EQ(stepped, jumped);

  // Played and paused: playback showed the frame it stopped on solved on from the frames
  // played before it; paused, the frame shows what a step to it shows.
  mCore->SeekToStart();
  ASSERT_TRUE(shown());
  mCore->PlayForward();
  ASSERT_TRUE(StepUntil(mCore, [&] { return atPosition() >= shownSteps; }, kShowSeconds));
  if (mCore->Timeline()->Mode() == cTimeline::kModeForward) mCore->PlayForward();  // pauses
  const int stopped = atPosition();
  // Playback showed the frame already; the paused position reads it again as a group
  // of its own, which completes after the pause.
  const double paused = group->LastCompletionTime();
  ASSERT_TRUE(StepUntil(mCore, [&] { return group->LastCompletionTime() != paused && shows(stopped); }, kShowSeconds));
  const auto played = markers();
  mCore->SeekToStart();
  ASSERT_TRUE(shown());
  for (int n = 0; n < track->FrameCount() && atPosition() < stopped; ++n) {
    mCore->StepForward();
    ASSERT_TRUE(shown());
  }
  ASSERT_EQ(atPosition(), stopped);
  const auto steppedTo = markers();
  std::printf("[paused frame] %zu markers where playback stopped, %zu stepped to\n", played.size(), steppedTo.size());
  EXPECT_EQ(played, steppedTo);

  // An export solves the take frame after frame, from its first, whatever the transport
  // shows: made while paused it is the export made while the take plays.
  const std::string base = std::string(::testing::TempDir()) + "lumetra_paused_" + std::to_string(::getpid());
  const auto exported = [&](const std::string& path) {
    EXPECT_TRUE(mCore->ExportCSV(path.c_str()));
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return text;
  };
  const std::string whilePaused = exported(base + "_paused.csv");
  mCore->PlayForward();
  const std::string whilePlaying = exported(base + "_playing.csv");
  EXPECT_FALSE(whilePaused.empty());
  EXPECT_TRUE(whilePaused == whilePlaying) << "the export made while paused differs";
}

}  // namespace
