#pragma once

#include "camera/manager/module_sync.h"
#include "camera/manager/module_sync_listener.h"
#include "common/src/types/marker.h"
#include "core/settings/settings_records.h"

#include <vector>

namespace Visorium {
class Camera;
}
class TrackerCamera;
class cAppCore;

// A camera group: its cameras, their frame synchroniser and the group's settings. The
// engine core owns the groups; a group holds its tracker cameras without owning them.
// Reconstruction, calibration, ground plane and capture volume join with the camera
// groups themselves; so far a group synchronises its cameras' frames, tells the engine
// core when a frame group is ready and, on the frame-step thread, offers each frame
// group to the application modules.
//
// Threads: FrameGroupAvailable runs on the camera thread that completed a frame group,
// with the synchroniser's lock held; everything else on the frame-step thread.
class SyncGroup : public Visorium::cModuleSyncListener {
 public:
  // Group types: which cameras a group accepts.
  static constexpr int kTypeAny = 0;
  static constexpr int kTypeKind1 = 1;
  static constexpr int kTypeKind2 = 2;

  explicit SyncGroup(cAppCore* core);
  ~SyncGroup() override;
  SyncGroup(const SyncGroup&) = delete;
  SyncGroup& operator=(const SyncGroup&) = delete;

  int Type() const { return mType; }
  void SetType(int type) { mType = type; }
  bool Accepts(TrackerCamera* camera) const;

  void AddCamera(TrackerCamera* camera);
  // False when the camera is not in the group.
  bool RemoveCamera(TrackerCamera* camera);
  void RemoveAllCameras();
  int CameraCount() const { return static_cast<int>(mCameras.size()); }
  TrackerCamera* CameraAt(int index) const;  // null outside the group

  // Devices without an image of their own that the group synchronises with.
  void AddDevice(Visorium::Camera* device);
  void RemoveDevice(Visorium::Camera* device);

  const cCameraGroupSettings& Settings() const { return mSettings; }
  const cCameraGroupSettings& GetSettings() const { return mSettings; }
  void SetSettings(const cCameraGroupSettings& settings) { mSettings = settings; }
  bool IsInterleaved() const { return mSettings.interleaveGroup != 0; }

  // Reconstruction, calibration, ground plane, capture volume and masks (the camera
  // groups bring them; so far they change nothing and a triangulation finds nothing).
  void RebuildReconstruction() {}
  void UpdateCameraCalibration(TrackerCamera* camera, float residual);
  bool SetGroundPlane(const Marker* markers, int count);
  void StartMaskCapture();
  void TranslateCaptureVolume(double x, double y, double z);
  bool TriangulateSingleMarker(int count, const int* serials, const float* xs, const float* ys, float* x, float* y,
                               float* z);

  // Takes the next frame group, offers it to the modules and lets it go; 1 when there
  // was one, else 0.
  int ProcessFrameGroup();
  double LastTimeStamp() const { return mLastTimeStamp; }

  void FrameGroupAvailable() override;

 private:
  cAppCore* mCore;
  int mType = kTypeAny;
  std::vector<TrackerCamera*> mCameras;
  std::vector<Visorium::Camera*> mDevices;
  cCameraGroupSettings mSettings;
  Visorium::cModuleSync mSync;
  double mLastTimeStamp = 0.0;
};
