// What the engine core asks of the timeline, the camera groups' synchronisation and
// calibration, and the Orbicast output, in its least form until those arrive: the
// timeline goes live and records, calibration recordings are dropped, the Orbicast
// output is off, and checks that need the groups' synchronisation answer "no".
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/groups/tracker_camera.h"
#include "core/timeline/timeline.h"

void cAppCore::GoLive() {
  if (mTimeline) mTimeline->SetMode(cTimeline::kModeLive);
  mLiveTimer.Start();
  Notify([](cAppCoreListener& l) { l.TimelineChanged(); });
}

void cAppCore::StartRecording() {
  if (mTimeline) mTimeline->SetMode(cTimeline::kModeRecording);
  Notify([](cAppCoreListener& l) { l.TimelineChanged(); });
}

void cAppCore::SaveTimeline(const char* fileName) { (void)fileName; }

void cAppCore::AddCalibrationFrame(double time, int id, int count, Visorium::Frame** frames) {
  (void)time, (void)id, (void)count, (void)frames;
}

void cAppCore::ClearCalibrationRecording() {}

int cAppCore::CommonFrameRate() {
  if (mCameraCount == 0) return 0;
  const int rate = mCameras[0]->Camera()->FrameRate();
  for (int i = 1; i < mCameraCount; ++i) {
    if (mCameras[i]->Camera()->FrameRate() != rate) throw "Camera must all be set to the same frame rate";
  }
  return rate;
}

void cAppCore::LoadDeviceCalibration(TrackerCamera* camera) { (void)camera; }
