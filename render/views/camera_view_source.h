#pragma once

#include "common/src/types/marker.h"

#include <cstdint>
#include <vector>

namespace Visorium {
class Camera;
class Frame;
class Object;
}  // namespace Visorium

class Surface;

// What the multi-camera 2D view reads of the engine: the cameras in the engine's order,
// each with its current frame and image, the 3D markers of the current frame and the
// settings that pick what is drawn. The engine core implements it over its tracker
// cameras and camera groups; cLiveCameraViewSource implements it over bare cameras.
// Everything here is called on the drawing thread, which is also the thread that
// publishes each camera's current frame (so a frame never changes during a draw).

// Display settings the view reads, with their shipped defaults. Colours 0x00BBGGRR.
struct cCameraViewSettings {
  bool objectCentroids = false;
  bool objectFilter = true;
  bool objectRoundness = false;
  bool showDistortion = false;
  bool showObjectIndices = false;
  bool cameraInfoOverlay = true;
  bool objectExtents = false;
  bool showCameraOverlay = true;
  float paneGap = 12.0f;        // content units between tiles
  float lodThreshold = 40.0f;   // percent of zoom above which images replace discs
  int cameraViewDisplayMode = 0;  // 0 by zoom, 1 always images, 2 never images
  uint32_t overlayColor = 0xFF66FFCC;
  uint32_t cameraViewBackgroundColor = 0x00F0F0F0;
  float missingRayThreshold = 10.0f;  // pixels
  float overlayTransparency = 10.0f;  // percent
  float overlayResolution = 40.0f;    // grid cells across the image
  bool showAsPredistortion = false;
  bool cameraReticle = false;
  bool verboseCameraInfo = false;
  bool cameraHealthInfo = true;
  bool backprojectMarkers = true;
  bool pixelInspection = false;
  bool objectCoordinates = false;
  bool objectAspectRatio = false;
  bool objectSize = false;
  bool objectLabel = false;
  // Application settings.
  bool trackSelectedMarkers = true;
  bool activeLabelling = false;
};

// External-sync status of camera group 0.
struct cSyncStatusView {
  bool valid = false;
  bool recording = false;
  bool externalLock = false;
  bool timecodePresent = false;
  uint32_t timecode = 0;  // hours in the top byte .. frames in the low byte
  uint32_t subframe = 0;  // top bit: drop-frame counting
};

// Synchronisation of the camera's group as the information texts show it.
struct cGroupSyncView {
  int mode = 0;              // 0 none, 1 software, 2 hardware
  double frameSpread = 0;    // s
  double timestamp = 0;      // s, the group's last frame group
  double frameOffset = 0;    // s, this camera's own offset in that group
};

// A network camera's transport counters; rates in bytes per second.
struct cNetworkCountersView {
  float outOfBandRate = 0;
  float goodDataRate = 0;
  int aggregationFailures = 0;
  int aggregationSuccesses = 0;
  int packetsRejected = 0;
  int packetsAccepted = 0;
  uint8_t bootloaderVersion[4] = {};
};

// Camera model values the back-projection needs.
struct cCameraIntrinsicsView {
  double focalX = 0, focalY = 0;
  double principalX = 0, principalY = 0;
};

struct cViewPoint2 {
  float x, y;
};

// One camera as the view sees it (the engine's tracker camera). The camera device and
// the current frame stay valid until the next frame step of the drawing thread.
class cCameraViewItem {
 public:
  virtual ~cCameraViewItem() = default;

  virtual Visorium::Camera* Device() = 0;        // never null while listed
  virtual Visorium::Frame* CurrentFrame() = 0;   // null when none arrived yet
  // The current frame's picture, camera-sized, already holding that frame; null when
  // there is none to show.
  virtual Surface* ImageSurface() = 0;

  virtual bool IsSynchronized() { return true; }  // takes part in its group
  virtual bool IsSelected() { return false; }
  virtual int DisplayNumber() { return -1; }      // below 0: none
  virtual float HorizonAngle() { return 0; }      // degrees

  // Blink start on the camera manager's clock (0: not blinking) and its stop.
  virtual double BlinkStart() { return 0; }
  virtual void StopBlink() {}
  // One frame shown for the visual frame rate; the rate in frames per second.
  virtual void CountVisualFrame() {}
  virtual float VisualFrameRate() { return 0; }

  // The group's object filter; the size range from the group settings.
  virtual bool ObjectPasses(Visorium::Object& object) {
    (void)object;
    return true;
  }
  virtual void FilterSizeRange(float& minimum, float& maximum) {
    minimum = 0;
    maximum = 1e9f;
  }
  virtual cGroupSyncView GroupSync() { return {}; }
  virtual bool IsAutoMasking() { return false; }
  // The blocking mask as one texel per block, when shown for the current video type;
  // null when not shown.
  virtual Surface* BlockingMaskSurface() { return nullptr; }
  // Transport counters of a network camera; false when there are none.
  virtual bool NetworkCounters(cNetworkCountersView& out) {
    (void)out;
    return false;
  }

  // Calibration: false when the camera has no camera model.
  virtual bool Intrinsics(cCameraIntrinsicsView& out) {
    (void)out;
    return false;
  }
  virtual void WorldToCamera(float& x, float& y, float& z) { (void)x, (void)y, (void)z; }
  virtual void DistortPoint(float& x, float& y) { (void)x, (void)y; }    // nothing without a lens
  virtual void UndistortPoint(float& x, float& y) { (void)x, (void)y; }  // nothing without a lens

  // Points of the camera's vector module (mode 1, enabled) and of its model-based pose
  // module, in camera pixels; empty when there are none.
  virtual void VectorPoints(std::vector<cViewPoint2>& out) { out.clear(); }
  virtual void ModelPoints(std::vector<cViewPoint2>& out) { out.clear(); }

  // Drawings of others into the tile, in camera pixels: the active-labelling module's
  // trajectories, the camera wrapper's own overlay, the application modules.
  virtual void DrawLabelTrajectories() {}
  virtual void DrawOverlay() {}
  virtual void DrawModuleViews(Visorium::Frame* frame) { (void)frame; }
};

class cCameraViewSource {
 public:
  virtual ~cCameraViewSource() = default;

  virtual int CameraCount() = 0;
  virtual cCameraViewItem* CameraByIndex(int index) = 0;  // null out of range
  virtual const cCameraViewSettings& Settings() = 0;
  // Seconds on the camera manager's clock (blinks, status messages).
  virtual double Now() = 0;

  // The largest camera image (at least 355 x 288).
  virtual int MaxCameraImageWidth() = 0;
  virtual int MaxCameraImageHeight() = 0;

  // 3D markers of the current frame and the selected ones (metres).
  virtual int MarkerCount() { return 0; }
  virtual const Marker* Markers() { return nullptr; }
  virtual int SelectedMarkerCount() { return 0; }
  virtual const Marker* SelectedMarkers() { return nullptr; }

  // The external-sync status of camera group 0; false when there is none.
  virtual bool SyncStatus(cSyncStatusView& out) {
    (void)out;
    return false;
  }
};
