#include "core/groups/tracker_camera.h"

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "camera/lens/lens_distortion.h"
#include "core/settings/default_settings.h"

TrackerCamera::TrackerCamera(Visorium::Camera* camera) : mCamera(camera) {
  // Frames queued while the camera had no consumer (between an earlier engine's group
  // removal and the camera's stop) are stale; left queued they hold pool slots for good,
  // and after a few engine rebuilds the camera delivers nothing.
  if (mCamera) {
    while (Visorium::Frame* frame = mCamera->GetFrame()) frame->Release();
  }
}

TrackerCamera::~TrackerCamera() { ReleaseCamera(); }

void TrackerCamera::ReleaseCamera() {
  if (mReleased || !mCamera) return;
  mReleased = true;
  mCamera->Release();
}

void TrackerCamera::ApplyStartupSettings() {
  if (!mCamera) return;
  cDefaultSettings* defaults = cDefaultSettings::Instance();
  if (defaults->Exposure.IsSpecified()) mCamera->SetExposure(defaults->Exposure.Value());
  if (defaults->Threshold.IsSpecified()) mCamera->SetThreshold(defaults->Threshold.Value());
  if (defaults->Intensity.IsSpecified()) mCamera->SetIntensity(defaults->Intensity.Value());
  if (defaults->VideoType.IsSpecified()) mCamera->SetVideoType(defaults->VideoType.Value());
  if (defaults->FrameRate.IsSpecified()) mCamera->SetFrameRate(defaults->FrameRate.Value());
  if (defaults->DisablePipeReset.IsSpecified()) mCamera->SetAutoReinitialize(false);
}

void TrackerCamera::SetVideoType(int type) {
  if (mCamera) mCamera->SetVideoType(type);
}

void TrackerCamera::UndistortPoint(float& x, float& y) const {
  Visorium::LensDistortion lens;
  lens.cx = mModel.principalX;
  lens.cy = mModel.principalY;
  lens.fx = mModel.focalX;
  lens.fy = mModel.focalY;
  lens.k1 = mModel.k1;
  lens.k2 = mModel.k2;
  lens.k3 = mModel.k3;
  lens.p1 = mModel.p1;
  lens.p2 = mModel.p2;
  lens.enabled = true;
  lens.Undistort(x, y);
}
