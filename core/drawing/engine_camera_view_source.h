#pragma once

#include "render/views/camera_view_source.h"

#include <memory>
#include <vector>

class cAppCore;
class TrackerCamera;

// The multi-camera 2D view over the engine core: its tracker cameras in the engine's
// order, with their groups' synchronisation, object filters and size ranges, the
// calibrated models for back-projection, the blocking masks, the marks and the modules'
// drawings, and the engine's 3D markers and selection.
//
// Threads: the engine's frame-step thread, which is also the drawing thread. Every call
// of CameraCount follows the engine's camera list afresh, so a camera that left is never
// reached, and surfaces are fetched from the tracker camera at each call, so a camera
// whose image size changed shows its new surface (the old one is retired, not freed, by
// the tracker camera until its next texture call in the drawing context).
class cEngineCameraViewSource : public cCameraViewSource {
 public:
  explicit cEngineCameraViewSource(cAppCore& core);
  ~cEngineCameraViewSource() override;
  cEngineCameraViewSource(const cEngineCameraViewSource&) = delete;
  cEngineCameraViewSource& operator=(const cEngineCameraViewSource&) = delete;

  int CameraCount() override;
  cCameraViewItem* CameraByIndex(int index) override;
  const cCameraViewSettings& Settings() override;
  double Now() override;
  int MaxCameraImageWidth() override;
  int MaxCameraImageHeight() override;
  int MarkerCount() override;
  const Marker* Markers() override;
  int SelectedMarkerCount() override;
  const Marker* SelectedMarkers() override;
  bool SyncStatus(cSyncStatusView& out) override;

 private:
  class Item;
  void Follow();

  cAppCore& mCore;
  std::vector<std::unique_ptr<Item>> mItems;
  cCameraViewSettings mSettings;
};
