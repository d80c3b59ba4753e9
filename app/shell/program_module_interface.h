#pragma once

#include "core/modules/module_interface.h"

// The application's facade for its tool modules: the engine's common facade plus what
// only the program's own modules use. Installed as the facade singleton by start-up.
// Like the common facade it holds no state and answers as an engine without cameras
// would while no engine core exists.
class cProgramModuleInterface : public cModuleInterface {
 public:
  // Orders the cameras by the horizontal direction of their calibrated positions and
  // makes that the camera manager's order.
  void RefreshCameraStates();
  // Timeline paused, playing forward or backward.
  bool InPlaybackMode();
  // Starts recording (a new take, or appending by the application's setting) and returns
  // the take's time it starts from; 0 without an engine.
  double StartRecordingAt();
  // Recording or playback ends; the timeline is live again.
  void StopRecordingToLive();
  // The program modules' names for the common facade's StopRecording and CamerasUniform.
  void EndRecordingForSyncChange();
  bool CamerasShareGroupAndRevision();
  // Six inputs: rate (Hz) from the period in 10 ns units of bits 0..29, the flags of
  // bits 30 and 31; paused and playback from the timeline. False, rates untouched,
  // without a valid sync status.
  bool GetSyncInputStatus(float rates[6], bool firstFlags[6], bool secondFlags[6], bool* paused, bool* playback);
};
