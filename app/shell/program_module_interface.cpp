#include "app/shell/program_module_interface.h"

#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/groups/tracker_camera.h"
#include "core/timeline/timeline.h"

void cProgramModuleInterface::RefreshCameraStates() { OrderCamerasByAzimuth(); }

bool cProgramModuleInterface::InPlaybackMode() {
  cAppCore* core = cAppCore::Existing();
  if (!core || !core->Timeline()) return false;
  const int mode = core->Timeline()->Mode();
  return mode == cTimeline::kModePaused || mode == cTimeline::kModeForward || mode == cTimeline::kModeBackward;
}

double cProgramModuleInterface::StartRecordingAt() {
  cAppCore* core = cAppCore::Existing();
  if (!core) return 0.0;
  core->StartRecording();
  return core->Timeline() ? core->Timeline()->Position() : 0.0;
}

void cProgramModuleInterface::StopRecordingToLive() {
  if (cAppCore* core = cAppCore::Existing()) core->GoLive();
}

void cProgramModuleInterface::EndRecordingForSyncChange() {
  // The common facade's stop is exactly this: live again when recording, then the
  // group-settings notification.
  cModuleInterface::StopRecording();
}

bool cProgramModuleInterface::CamerasShareGroupAndRevision() {
  cAppCore* core = cAppCore::Existing();
  if (!core || core->CameraCount() == 0) return true;
  TrackerCamera* first = core->CameraByIndex(0);
  Visorium::Camera* firstCamera = first->Camera();
  for (int i = 1; i < core->CameraCount(); ++i) {
    TrackerCamera* other = core->CameraByIndex(i);
    if (other->Group() != first->Group()) return false;
    Visorium::Camera* camera = other->Camera();
    if (!camera || !firstCamera || camera->Revision() != firstCamera->Revision()) return false;
  }
  return true;
}

bool cProgramModuleInterface::GetSyncInputStatus(float rates[6], bool firstFlags[6], bool secondFlags[6],
                                                 bool* paused, bool* playback) {
  return GetSyncStatus(rates, firstFlags, secondFlags, paused, playback);
}
