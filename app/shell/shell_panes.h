#pragma once

// The seam between the main window and the panes that later parts of the application
// build (project explorer, camera pane, timeline, reconstruction, trackables, settings
// grids, module panes). The main window calls these at the moments its dirty flags and
// tick name; until a pane exists its call does nothing. A pane set replaces this one
// whole through CMainFrame::SetPanes.
class cShellPanes {
 public:
  virtual ~cShellPanes() = default;

  // Per tick (each pane skips itself while hidden or updated less than 0.05 s ago).
  virtual void UpdatePerTick() {}

  virtual void RefreshTree() {}              // project explorer
  virtual void RefreshCameraList() {}        // camera pane rows
  virtual void RefreshCameraStates() {}
  virtual void SyncCameraSelection() {}      // ends with RefreshCameraStates
  virtual void RefreshTimeline() {}          // Record and Playback pane
  virtual void RefreshWanding() {}
  virtual void RefreshReconstruction() {}    // Reconstruction Properties pane
  virtual void RefreshDisplayGrid() {}
  virtual void RefreshSynchronisationModule() {}
  virtual void RefreshRigidBody() {}
  virtual void RefreshTrackables() {}
  virtual void RefreshCalibrationTabs() {}   // ground plane and accuracy
  virtual void RefreshSettingsGrids() {}
  virtual void RefreshStreaming() {}

  // Operations the engine asks for at once.
  virtual void ShowReconstructionProperties() {}
  virtual void ShowTrackablesPane() {}
  virtual void RefreshRigidBodyDialog() {}
  virtual void RequestSaveCalibrationTimeline() {}
  virtual void RequestSaveCalibration(void* result) { (void)result; }
  virtual void ApplyDefaultLayout() {}
  virtual void ApplyTrackingLayout() {}
  virtual void DirectDeviceWarning() {}
  // Camera-preview zoom refit of the views (at once on CamerasChanged).
  virtual void RefitPreviewZoom() {}
};
