// The engine core's transport: going live, recording, pausing, playing, stepping,
// seeking, trimming and saving the take. These only set the timeline's mode and
// position and start or stop the cameras; the frame step records and plays from them.
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/devices/device_entry.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/timeline/timeline.h"

void cAppCore::NotifyTimelineChanged() {
  Notify([](cAppCoreListener& l) { l.TimelineChanged(); });
}

void cAppCore::ForCamerasAndDevices(const std::function<void(Visorium::Camera&)>& apply) {
  for (int i = 0; i < mCameraCount; ++i) {
    if (Visorium::Camera* device = mCameras[i]->Camera()) apply(*device);
  }
  for (int i = 0; i < mDeviceCount; ++i) {
    if (Visorium::Camera* device = mDevices[i]->Device()) apply(*device);
  }
}

void cAppCore::StopForPlayback() {
  const int mode = mTimeline->Mode();
  if (mode == cTimeline::kModeLive || mode == cTimeline::kModeRecording) {
    ForCamerasAndDevices([](Visorium::Camera& c) { c.Stop(false); });
  }
}

void cAppCore::GoLive() {
  NotifyTimelineChanged();
  mWentLiveAt = StepNow();
  ForCamerasAndDevices([](Visorium::Camera& c) { c.SetRecording(false); });
  ForCamerasAndDevices([](Visorium::Camera& c) { c.Start(); });
  mTimeline->ResetMode();
}

void cAppCore::NewRecording() {
  GoLive();
  SetTimeline(nullptr);
}

void cAppCore::StartRecording() {
  NotifyTimelineChanged();
  if (mApplicationSettings.startRecordMode != 1) NewRecording();
  const int mode = mTimeline->Mode();
  if (mode != cTimeline::kModeLive && mode != cTimeline::kModeRecording) {
    ForCamerasAndDevices([](Visorium::Camera& c) { c.Start(); });
  }
  ForCamerasAndDevices([](Visorium::Camera& c) { c.SetRecording(true); });
  mTimeline->StartRecording();
}

void cAppCore::SetTimeline(std::unique_ptr<cTimeline> timeline) {
  if (!timeline) timeline = std::make_unique<cTimeline>();
  mTimeline = std::move(timeline);
  // Groups are bound before anyone hears of the new take, so nothing can reach a group
  // still pointing into the deleted one.
  for (int i = 0; i < mGroupCount; ++i) {
    cTimelineTrack* track = mTimeline->Track(i);
    if (!track) {
      track = new cTimelineTrack();
      mTimeline->AddTrack(track);   // room: never more groups than 16
    }
    mGroups[i]->SetTimelineTrack(track);
  }
  NotifyTimelineChanged();
}

void cAppCore::SetPlaybackPosition(double fraction) {
  NotifyTimelineChanged();
  if (fraction > 1.0) fraction = 1.0;
  if (fraction < 0.0) fraction = 0.0;
  StopForPlayback();
  mTimeline->SetMode2();
  mTimeline->SetPosition(fraction);
}

void cAppCore::SeekToStart() {
  NotifyTimelineChanged();
  SetPlaybackPosition(0.0);
}

void cAppCore::SeekToEnd() {
  NotifyTimelineChanged();
  SetPlaybackPosition(1.0);
}

void cAppCore::Step(bool forward) {
  NotifyTimelineChanged();
  if (!(mTimeline->Length() > 0.0)) {
    SetPlaybackPosition(forward ? 1.0 : 0.0);
    return;
  }
  StopForPlayback();
  mTimeline->SetMode2();
  forward ? mTimeline->StepForward() : mTimeline->StepBackward();
}

void cAppCore::StepForward() { Step(true); }

void cAppCore::StepBackward() { Step(false); }

void cAppCore::Play(bool forward) {
  if (mTimeline->Length() == 0.0) return;
  NotifyTimelineChanged();
  if (mTimeline->Mode() == (forward ? cTimeline::kModeForward : cTimeline::kModeBackward)) {
    mTimeline->SetMode2();
    return;
  }
  StopForPlayback();
  forward ? mTimeline->PlayForward() : mTimeline->PlayBackward();
}

void cAppCore::PlayForward() { Play(true); }

void cAppCore::PlayBackward() { Play(false); }

void cAppCore::RestartPlaybackClock() {
  NotifyTimelineChanged();
  mTimeline->RestartClock();
}

void cAppCore::TrimAfter(double time) {
  NotifyTimelineChanged();
  SeekToEnd();
  mTimeline->TrimAfter(time);
  NotifyModulesTakeChanged();
}

void cAppCore::TrimBefore(double time) {
  NotifyTimelineChanged();
  SeekToStart();
  mTimeline->TrimBefore(time);
  NotifyModulesTakeChanged();
}

void cAppCore::WriteTimeline(Core::cSerializer& serializer) const { mTimeline->Write(serializer); }

void cAppCore::SaveTimeline(const char* fileName) {
  NotifyTimelineChanged();
  bool recorded = false;
  for (int i = 0; i < mTimeline->TrackCount() && !recorded; ++i) recorded = mTimeline->Track(i)->FrameCount() > 0;
  // A file of empty tracks would read back as a take of nothing: say so instead.
  if (!recorded) throw kNothingToSave;
  if (!fileName || !*fileName) throw "Unable to open file";
  mTimeline->Save(fileName);
}
