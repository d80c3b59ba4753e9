/*
 * Forwards the tool modules' requests to the engine core or to the inherited common facade.
 * Methods that need the core look it up afresh on each call through cAppCore::Existing, so no
 * pointer is kept that could outlive it, and a missing core gives false, zero or no action.
 */
#include "app/shell/program_module_interface.h"

#include "core/app_core.h"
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
  // The position is read after StartRecording, so it reflects whatever that call did to the
  // timeline.
  return core->Timeline() ? core->Timeline()->Position() : 0.0;
}

void cProgramModuleInterface::StopRecordingToLive() {
  if (cAppCore* core = cAppCore::Existing()) core->GoLive();
}

void cProgramModuleInterface::EndRecordingForSyncChange() { StopRecording(); }

bool cProgramModuleInterface::CamerasShareGroupAndRevision() { return CamerasUniform(); }

bool cProgramModuleInterface::GetSyncInputStatus(float rates[6], bool firstFlags[6], bool secondFlags[6],
                                                 bool* paused, bool* playback) {
  return GetSyncStatus(rates, firstFlags, secondFlags, paused, playback);
}
