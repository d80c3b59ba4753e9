#pragma once

#include "core/groups/camera_model.h"

namespace Visorium {
class Camera;
class Frame;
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

  // The most recent frame the frame step handed in (one reference held); null before.
  Visorium::Frame* CurrentFrame() const { return mCurrentFrame; }
  // Takes over the caller's reference; the previous frame is let go.
  void ProcessFrame(Visorium::Frame* frame);

  const cCameraModel& CameraModel() const { return mModel; }
  void SetCameraModel(const cCameraModel& model) { mModel = model; }
  // The lens polynomial, pixels in place.
  void DistortPoint(float& x, float& y) const;
  // The iterative inverse of the lens polynomial, pixels in place.
  void UndistortPoint(float& x, float& y) const;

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
  Visorium::Frame* mCurrentFrame = nullptr;
  cCameraModel mModel;
  SyncGroup* mGroup = nullptr;
};
