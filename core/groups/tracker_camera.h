#pragma once

#include "camera/modules/module_linear_wand.h"
#include "camera/modules/module_projection.h"
#include "camera/modules/module_vector.h"
#include "core/groups/camera_model.h"

#include <array>
#include <cstdint>
#include <optional>

namespace Visorium {
class Camera;
}
class SyncGroup;

// The engine's side of one camera of the camera library: holds one use of the camera
// (given back when the tracker camera goes, or earlier by ReleaseCamera, which stops the
// camera when it was the last user), its calibrated camera model and its group. Lives on
// the frame-step thread. Frame intake, analysis modules and camera events join with the
// tracker cameras themselves.
class TrackerCamera {
 public:
  // Takes over one use of the camera and lets go of frames left queued for an earlier
  // user.
  explicit TrackerCamera(Visorium::Camera* camera);
  virtual ~TrackerCamera();
  TrackerCamera(const TrackerCamera&) = delete;
  TrackerCamera& operator=(const TrackerCamera&) = delete;

  Visorium::Camera* Camera() const { return mCamera; }
  // Gives the use back now (safe on any thread, once); the camera object stays known.
  void ReleaseCamera();
  bool CameraReleased() const { return mReleased; }

  // The start-up set-up: the installation defaults of every new camera.
  void ApplyStartupSettings();

  const cCameraModel& CameraModel() const { return mModel; }
  void SetCameraModel(const cCameraModel& model) { mModel = model; }
  // The iterative inverse of the lens polynomial, pixels in place.
  void UndistortPoint(float& x, float& y) const;

  // The calibration result record that overrides the camera model's pose, kept as the
  // 176 bytes the calibration and project files store; null when the camera has none.
  using PoseOverrideRecord = std::array<uint8_t, 176>;
  const PoseOverrideRecord* PoseOverride() const { return mPoseOverride ? &*mPoseOverride : nullptr; }
  void SetPoseOverride(const PoseOverrideRecord& record) { mPoseOverride = record; }

  float HorizonAngle() const { return mHorizonAngle; }   // degrees
  void SetHorizonAngle(float degrees) { mHorizonAngle = degrees; }
  // Whether the blocking mask is in force in the non-grayscale and the grayscale video
  // types.
  bool NonGrayscaleBlocking() const { return mNonGrayscaleBlocking; }
  void SetNonGrayscaleBlocking(bool on) { mNonGrayscaleBlocking = on; }
  bool GrayscaleBlocking() const { return mGrayscaleBlocking; }
  void SetGrayscaleBlocking(bool on) { mGrayscaleBlocking = on; }
  // Single-camera projection tracking.
  bool IsProjection() const { return mProjection; }
  void SetProjection(bool on) { mProjection = on; }
  int ProjectionDistance() const { return mProjectionDistance; }
  void SetProjectionDistance(int distance) { mProjectionDistance = distance; }
  void SetVideoType(int type);
  // Redraws the mask picture after the camera's mask changed (the picture joins with
  // the drawing).
  void RefreshMaskImage() {}

  Visorium::cModuleLinearWand& LinearWandModule() { return mLinearWand; }
  Visorium::cModuleVector& GetVectorModule() { return mVector; }
  Visorium::cModuleProjection& ProjectionModule() { return mProjectionModule; }

  SyncGroup* Group() const { return mGroup; }
  void SetGroup(SyncGroup* group) { mGroup = group; }

  bool IsRecordingToFile() const { return false; }
  // Blocking-mask capture of the visible markers (the mask logic joins with the tracker
  // cameras; until then nothing is captured).
  void StartMaskCapture(int blockWidth, int blockHeight) { (void)blockWidth, (void)blockHeight; }
  bool IsCapturingMask() const { return false; }
  void SendCapturedMask() {}

 private:
  Visorium::Camera* mCamera;
  bool mReleased = false;
  cCameraModel mModel;
  std::optional<PoseOverrideRecord> mPoseOverride;
  float mHorizonAngle = 0.0f;
  bool mNonGrayscaleBlocking = true;
  bool mGrayscaleBlocking = false;
  bool mProjection = false;
  int mProjectionDistance = 0;
  Visorium::cModuleLinearWand mLinearWand;
  Visorium::cModuleVector mVector;
  Visorium::cModuleProjection mProjectionModule;
  SyncGroup* mGroup = nullptr;
};
