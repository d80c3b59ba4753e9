// The cameras' common frame rate, which the synchronisation settings check.
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/groups/tracker_camera.h"

int cAppCore::CommonFrameRate() {
  if (mCameraCount == 0) return 0;
  const int rate = mCameras[0]->Camera()->FrameRate();
  for (int i = 1; i < mCameraCount; ++i) {
    if (mCameras[i]->Camera()->FrameRate() != rate) throw "Camera must all be set to the same frame rate";
  }
  return rate;
}
