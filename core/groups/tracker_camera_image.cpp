// The tracker camera's image: the current frame drawn into an 8-bit picture of the
// camera's window, redrawn only when a view used the last one and a new frame came.
#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "core/groups/tracker_camera.h"

#include <algorithm>

bool TrackerCamera::RasterizeFrame() {
  if (!mNewFrame) return false;
  mImageUses = 0;
  mNewFrame = false;
  if (!mCurrentFrame || !mCamera) return true;
  const int width = std::max(mCamera->Width(), 0);
  const int height = std::max(mCamera->Height(), 0);
  if (width != mImageWidth || height != mImageHeight) {
    mImageWidth = width;
    mImageHeight = height;
    mImage.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  }
  if (!mImage.empty()) mCurrentFrame->RasterizeInto(width, height, width, 8, mImage.data());
  return true;
}
