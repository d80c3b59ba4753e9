// The engine's heartbeat: one call moves the live system on by the frames that are ready,
// from the device check and the playback clock through the camera groups to markers,
// trackables, modules, streaming, statistics and camera images.
#include "common/src/types/bounded_int.h"
#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "camera/frames/time_stamp.h"
#include "camera/manager/camera_manager.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/live_frame_count.h"
#include "core/timeline/timeline.h"
#include "tracking/core/work_pool.h"
#include "tracking/trackables/trackable_list.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>

namespace {

constexpr double kNoTimestamp = 1e20;       // above every frame-group timestamp
constexpr double kForwardLookAhead = 0.0001;  // s past the playback time, so its frame is found
constexpr int kLabelPersistentFirst = 1001;  // the frame-to-frame labeller's labels
// Live or recording, a pose no frame group has come for in this long is no longer tracked.
constexpr double kPoseLifetimeSeconds = 1.0;

std::atomic<int32_t> gLiveFrameCount{-1};

// A pose is tracked only while frames come that could track it: cameras gone, stopped,
// or none yet (a pose read from a project while no camera sends). Paused or played, the
// frame shown is the one the pose belongs to, however long ago it came, so only live
// poses expire. Frame groups complete on the camera manager's clock.
void ExpireStalePoses(cAppCore& core) {
  double newest = 0.0;
  for (int g = 0; g < core.SyncGroupCount(); ++g) {
    if (const SyncGroup* group = core.SyncGroupByIndex(g)) newest = std::max(newest, group->LastCompletionTime());
  }
  if (newest > 0.0 && Visorium::CameraTimeStamp() - newest <= kPoseLifetimeSeconds) return;
  cTrackableList* trackables = core.Trackables();
  for (int i = 0; trackables && i < trackables->Count(); ++i) trackables->GetTrackable(i)->ClearTracked();
}

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

namespace LiveFrameCount {
void Restart() { gLiveFrameCount = -1; }
void Processed() {
  const int32_t newest = gLiveFrameCount.load();
  gLiveFrameCount = newest == INT32_MAX ? 0 : newest + 1;
}
int32_t Newest() { return gLiveFrameCount.load(); }
}  // namespace LiveFrameCount

// The times measured on the old clock mean nothing on the new one: both start now.
void cAppCore::SetStepClock(StepClock clock) {
  mStepClock = std::move(clock);
  mLastDataTime = mWentLiveAt = StepNow();
}

double cAppCore::StepNow() const { return mStepClock ? mStepClock() : SteadySeconds(); }

bool cAppCore::DeviceCheckDue() {
  if (mDeviceCheckDone) {
    // A camera can be reported removed before it is disconnected: a USB unplug comes from
    // the bus at once, the camera's own reading notices it later and reports nothing. The
    // check that ran between kept it; its disconnection makes the check due again.
    if (!HoldsDisconnected()) return false;
    RearmDeviceCheck();
  }
  Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
  Visorium::cLockGuard guard(mDeviceCheckLock);
  const double now = mDeviceCheckTimer.Elapsed();
  if (now <= kDeviceCheckLimit && !manager->AreCamerasInitialized()) return false;
  if (mDeviceCheckStart == 0.0) mDeviceCheckStart = now;
  return mLibraryMode || now > mDeviceCheckStart + kDeviceCheckSettle;
}

// The manager tells the devices; every camera and device keeps its raw packets while
// recording, so the take can hold them whoever started the recording.
void cAppCore::PushRecordingState(bool recording) {
  mLastRecording = recording;
  if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
    manager->ApplyToInitializedCameras(recording);
  }
  ForCamerasAndDevices([recording](Visorium::Camera& c) { c.SetRecording(recording); });
}

int cAppCore::LoadPlaybackFrames(double time) {
  int delivered = 0;
  for (int i = 0; i < mGroupCount; ++i) delivered += mGroups[i]->LoadTimelineFrame(time);
  return delivered;
}

void cAppCore::ServiceGroup(int index, StepTally& tally) {
  SyncGroup* group = mGroups[index];
  if (group->ProcessFrameGroup(mTimeline.get()) <= 0) return;
  TallyGroup(group, tally);
}

// Every group in index order. Their reconstructions share nothing, so with several
// groups they run at once on the work pool: each group takes and feeds its frame group
// in turn (the module hooks see them in order), the solves run, and each group
// finishes in turn. A failure is passed on once every started solve has been joined
// and every group taken has been finished.
void cAppCore::ServiceAllGroups(StepTally& tally) {
  if (mGroupCount < 2) {
    for (int i = 0; i < mGroupCount; ++i) ServiceGroup(i, tally);
    return;
  }
  bool begun[kMaxGroups] = {};
  bool started[kMaxGroups] = {};
  std::exception_ptr error;
  auto keep = [&error] {
    if (!error) error = std::current_exception();
  };
  int first = -1;
  try {
    for (int i = 0; i < mGroupCount; ++i) {
      begun[i] = mGroups[i]->BeginFrameGroup(mTimeline.get()) > 0;
      if (begun[i] && first < 0) first = i;
    }
  } catch (...) {
    keep();
  }
  cWorkPool& pool = cWorkPool::Shared();
  if (!error && first >= 0) {
    for (int i = first + 1; i < mGroupCount && !error; ++i) {
      if (!begun[i]) continue;
      try {
        started[i] = true;
        pool.Start(mGroups[i]->SolveTask(), mGroups[i]->EstimatedSolveWork());
      } catch (...) {
        keep();
      }
    }
    if (!error) {
      try {
        mGroups[first]->SolveFrameGroup();
      } catch (...) {
        keep();
      }
    }
  }
  for (int i = 0; i < mGroupCount; ++i) {
    if (!started[i]) continue;
    try {
      pool.Join(mGroups[i]->SolveTask());
    } catch (...) {
      keep();
    }
  }
  for (int i = 0; i < mGroupCount; ++i) {
    if (!begun[i]) continue;
    mGroups[i]->EndFrameGroup();
    TallyGroup(mGroups[i], tally);
  }
  if (error) std::rethrow_exception(error);
}

void cAppCore::TallyGroup(SyncGroup* group, StepTally& tally) {
  ++tally.delivered;
  // Both on the camera manager's clock, the completion read first: a group completed on
  // a camera thread between the two reads would otherwise make the age negative.
  const double completed = group->LastCompletionTime();
  const double now = Visorium::CameraTimeStamp();
  tally.latencySum += std::max(0.0, now - completed);
  ++tally.latencyCount;
}

// One turn of group servicing; true once every group was serviced in this pass.
bool cAppCore::ServiceGroups(bool several, bool* serviced, StepTally& tally) {
  if (!several) {
    ServiceAllGroups(tally);
    return true;
  }
  for (;;) {
    // The group lagging furthest behind goes first, so frames are taken in time order.
    int pick = -1;
    double smallest = kNoTimestamp;
    for (int i = 0; i < mGroupCount; ++i) {
      if (serviced[i] || mGroups[i]->Timestamp() >= smallest) continue;
      smallest = mGroups[i]->Timestamp();
      pick = i;
    }
    if (pick < 0) {
      for (int i = 0; i < mGroupCount && pick < 0; ++i) pick = serviced[i] ? -1 : i;
    }
    if (pick < 0) return true;
    ServiceGroup(pick, tally);
    serviced[pick] = true;
    bool all = true;
    for (int i = 0; i < mGroupCount; ++i) all = all && serviced[i];
    if (all) {
      std::fill(serviced, serviced + mGroupCount, false);
      return true;
    }
    if (mGroups[pick]->IsInterleaved()) return false;
  }
}

// After a turn with new data: the frame's markers, modules, trackables and outputs.
// True when the frame was one not processed before.
bool cAppCore::FinishTurn(bool several, const StepTally& tally) {
  if (tally.delivered <= 0) return false;
  if (several) {
    mLastGroupTimestamp = 0.0;
    for (int i = 0; i < mGroupCount; ++i) {
      if (mGroups[i]->IsInterleaved()) mLastGroupTimestamp = std::max(mLastGroupTimestamp, mGroups[i]->Timestamp());
    }
  } else if (mGroupCount > 0) {
    mLastGroupTimestamp = mGroups[0]->Timestamp();
  }
  CollectMarkers();
  if (mLastGroupTimestamp == mLastProcessedTimestamp) return false;
  mLastProcessedTimestamp = mLastGroupTimestamp;
  if (mTimeline->Mode() == cTimeline::kModeLive) LiveFrameCount::Processed();
  NotifyModulesPreTracking(mFrameMarkerCount, mFrameMarkers);
  SolveTrackables();
  NotifyModulesPostTracking(mFrameMarkerCount, mFrameMarkers);
  UpdateMarkerLabels();
  NotifyModulesFrameUpdate(mLastProcessedTimestamp, mFrameMarkerCount, mFrameMarkers);
  NotifyModulesSelectionUpdate(mSelectedCount, mSelected);
  if (mVRPNOn) StreamVRPN(mLastGroupTimestamp);
  if (mTrackdOn) StreamTrackd();
  if (mOrbicast.Running()) StreamOrbicastFrame();
  mFrameRateMeter.AddFrames(1);
  return true;
}

bool cAppCore::Update(bool singleFrame) {
  if (DeviceCheckDue() && TrackersPrepared()) {
    {
      CamerasChangedHold hold(*this);
      CheckConnectedDevices();
      NotifyCamerasChanged();
    }
    NotifySyncGroupSettingsChanged();
  }
  // Cameras renumbered by this step's frames are told of once, at its end.
  CamerasChangedHold renumbered(*this);
  HandleCameraEvents();

  cTimeline* timeline = mTimeline.get();
  const bool recording = timeline->IsMode1();
  if (recording != mLastRecording) PushRecordingState(recording);

  int interleaved = 0;
  for (int i = 0; i < mGroupCount; ++i) interleaved += mGroups[i]->IsInterleaved() ? 1 : 0;
  const bool several = interleaved > 1;

  // Playback clock: p0 where the timeline stood, c where its clock is now.
  const int mode = timeline->Mode();
  const double p0 = timeline->Position();
  double playback = mPlaybackStepping ? mPlaybackTime : p0;
  double clock = p0;
  if (mode == cTimeline::kModeLive || mode == cTimeline::kModeRecording) {
    mPlaybackStepping = false;
  } else if (mode == cTimeline::kModePaused) {
    mPlaybackStepping = false;
    mFrameRateMeter.AddFrames(0);
    for (int i = 0; i < mGroupCount; ++i) mGroups[i]->LoadTimelineFrameAtPosition(timeline);
  } else {
    timeline->AdvanceClock(mApplicationSettings.playbackSpeed, mApplicationSettings.loopPlayback != 0);
    NotifyTimelineChanged();
    clock = timeline->Position();
  }

  StepTally tally;
  tally.latencyCount = mode == cTimeline::kModePaused ? -1 : 0;
  const double lengthAtStart = timeline->Length();
  const double stepStart = StepNow();
  bool serviced[kMaxGroups] = {};
  bool result = false;
  bool anyData = false;

  for (;;) {
    tally.delivered = 0;
    if (mode == cTimeline::kModeForward) {
      tally.latencyCount = -1;
      mPlaybackStepping = true;
      const double next = timeline->NextFrameTime(playback);
      playback = std::min(next, clock);
      if (clock < p0) {  // the clock wrapped around: start over from the front
        playback = next;
        mPlaybackStepping = false;
      }
      // Never looked for past the next frame: frame groups stamped closer together than
      // the look-ahead (frames read almost at once on a busy machine) each play.
      if (playback != mPlaybackTime) tally.delivered += LoadPlaybackFrames(std::min(playback + kForwardLookAhead, next));
      mPlaybackTime = playback;
    } else if (mode == cTimeline::kModeBackward) {
      tally.latencyCount = -1;
      mPlaybackStepping = true;
      const double previous = timeline->PreviousFrameTime(playback);
      if (playback > clock) playback = previous;
      if (clock > p0) {
        playback = previous;
        mPlaybackStepping = false;
      }
      if (playback != mPlaybackTime) tally.delivered += LoadPlaybackFrames(playback);
      mPlaybackTime = playback;
    }

    bool complete = false;
    while (!complete) {
      complete = ServiceGroups(several, serviced, tally);
      result = FinishTurn(several, tally) || result;
      anyData = anyData || tally.delivered > 0;
    }

    if (singleFrame || tally.delivered == 0 || StepNow() - stepStart >= kPassLimitSeconds) break;
  }

  if (anyData) mLastDataTime = StepNow();
  if (timeline->Length() != lengthAtStart) {
    timeline->SetPosition(1.0);
    NotifyTimelineChanged();
  }
  // Poses this step solved are its newest frame's, however long the step took: a slow
  // solve must not untrack a frame the take records (its export tracks it). Only a step
  // that brought no new frame finds the poses stale.
  if (!result && (mode == cTimeline::kModeLive || mode == cTimeline::kModeRecording)) ExpireStalePoses(*this);
  UpdateSelectedMarkerRays();
  UpdateStatistics(tally);
  RefreshCameraImages();
  return result;
}

void cAppCore::CollectMarkers() {
  mFrameMarkerCount = 0;
  for (int g = 0; g < mGroupCount && mFrameMarkerCount < kMaxFrameMarkers; ++g) {
    SyncGroup* group = mGroups[g];
    // An interleaved group still showing another instant has nothing for this frame.
    if (group->IsInterleaved() && group->Timestamp() != mLastGroupTimestamp) continue;
    for (int i = 0; i < group->MarkerCount() && mFrameMarkerCount < kMaxFrameMarkers; ++i) {
      mFrameMarkers[mFrameMarkerCount++] = *group->Marker(i);
    }
  }
  OfferMarkersToAPIListener();
}

void cAppCore::SolveTrackables() {
  mTrackables->BeginFrame();
  for (int i = 0; i < mFrameMarkerCount; ++i) mTrackables->AddMarker(mFrameMarkers[i]);
  mTrackables->Solve();
}

void cAppCore::UpdateMarkerLabels() {
  if (mSelectedCount == 0 || mApplicationSettings.trackSelectedMarkers == 0) return;
  for (int s = 0; s < mSelectedCount; ++s) {
    ::Marker& selected = mSelected[s];
    if (selected.label < 1) continue;
    const ::Marker* match = nullptr;
    for (int i = 0; i < mFrameMarkerCount && !match; ++i) {
      if (mFrameMarkers[i].label == selected.label) match = &mFrameMarkers[i];
    }
    if (match) {
      selected = *match;
    } else if (selected.label >= kLabelPersistentFirst) {
      selected.label = 0;  // the labeller let it go; the entry keeps its last position
    }
  }
}

void cAppCore::UpdateSelectedMarkerRays() {
  for (int g = 0; g < mGroupCount; ++g) mGroups[g]->ComputeSelectionResiduals();
}

void cAppCore::UpdateStatistics(const StepTally& tally) {
  mStatistics.frameRate = mFrameRateMeter.Rate();
  mStatistics.externalRateValid = false;
  if (mGroupCount > 0) {
    cSyncStatus status;
    mGroups[0]->SyncStatus(status);
    if (status.hasSyncValues) {
      if (status.syncFrequency > 0.0f) {
        mStatistics.frameRate = status.syncFrequency;
        mStatistics.externalRateValid = true;
      }
      const bool trigger = status.syncFlag != 0;
      if (trigger != mExternalTrigger) NotifyTimelineChanged();
      mExternalTrigger = trigger;
    }
  }

  // Frame-group age (ms) filtered apart, the solver's filtered solve time added once.
  const double solveMilliseconds = static_cast<double>(mTrackables->SolveTime()) * 1000.0;
  if (tally.latencyCount > 0) {
    mFilteredFrameAge = 0.99 * mFilteredFrameAge + 0.01 * (tally.latencySum * 1000.0 / tally.latencyCount);
    mStatistics.latency = mFilteredFrameAge + solveMilliseconds;
  } else if (tally.latencyCount < 0) {
    mStatistics.latency = solveMilliseconds;
  }

  mStatistics.selectedMarkerCount = mSelectedCount;
  if (mSelectedCount == 0) {
    double residual = 0.0;
    for (int i = 0; i < mGroupCount; ++i) residual += mGroups[i]->ReconstructorResidual();
    mStatistics.meanResidual = residual;
  } else {
    double sum = 0.0;
    for (int i = 0; i < mSelectedCount; ++i) sum += mSelected[i].residual;
    mStatistics.meanResidual = sum / mSelectedCount;
  }

  double reconstruction = 0.0;
  for (int i = 0; i < mGroupCount; ++i) reconstruction += mGroups[i]->ReconstructionTime();
  mStatistics.reconstructionTime = 0.96 * mStatistics.reconstructionTime + 0.04 * reconstruction;

  int objects = 0, segments = 0;
  for (int i = 0; i < mCameraCount; ++i) {
    if (Visorium::Frame* frame = mCameras[i]->CurrentFrame()) {
      objects += frame->ObjectCount();
      segments += frame->SegmentCount();
    }
  }
  mStatistics.objectCount = objects;
  mStatistics.segmentCount = segments;
  int tracked = 0;
  for (int i = 0; i < mTrackables->Count(); ++i) tracked += mTrackables->GetTrackable(i)->State().tracked ? 1 : 0;
  mStatistics.trackedTrackables = tracked;
}

// A few camera images per step, in rotation, so many cameras do not slow every step.
// A budget of 0 is never used up: every pending image is redrawn.
void cAppCore::RefreshCameraImages() {
  if (mCameraCount <= 0) return;
  if (mImageRefreshCursor < 0 || mImageRefreshCursor >= mCameraCount) mImageRefreshCursor = 0;
  const int budget = TruncatedWithin(mDisplaySettings.rasterPriority, 0, mCameraCount);
  int used = 0;
  int index = mImageRefreshCursor;
  for (int walked = 0; walked < mCameraCount; ++walked) {
    TrackerCamera* camera = mCameras[index];
    index = (index + 1) % mCameraCount;
    if (!camera->ImagePending()) continue;
    camera->RasterizeFrame();
    if (++used == budget) break;
  }
  mImageRefreshCursor = index;
}
