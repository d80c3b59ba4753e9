#pragma once

#include "common/src/types/marker.h"  // also brings the library caller's cLMAPIListener

// The owner's side of the engine core: 22 change notifications, in slot order. The
// engine raises each only while a listener is set. FrameAvailable arrives on the camera
// thread that completed a frame group; every other one on the thread that runs the frame
// step (the user-interface thread, or the library caller's).
class cAppCoreListener {
 public:
  virtual ~cAppCoreListener() = default;

  virtual void ProjectChanged() {}
  virtual void CamerasChanged() {}
  virtual void CameraSettingsChanged() {}
  virtual void SyncGroupsChanged() {}
  virtual void SyncGroupSettingsChanged() {}
  virtual void RigidBodiesChanged() {}
  virtual void TrackablesChanged() {}
  virtual void TimelineChanged() {}
  virtual void RigidBodySelectionChanged() {}
  virtual void RigidBodyChanged() {}
  virtual void TrackableSelectionChanged() {}
  virtual void TrackableChanged() {}
  virtual void DisplaySettingChanged() {}
  virtual void FrameAvailable() {}
  virtual void ModuleChanged() {}
  virtual void ShowReconstructionProperties() {}
  virtual void RequestSaveCalibrationTimeline() {}
  virtual void RequestSaveCalibration(void* result) { (void)result; }
  virtual void ApplyDefaultLayout() {}
  virtual void ApplyTrackingLayout() {}
  virtual void DirectDeviceWarning() {}
  virtual void CameraStateChanged() {}
};

