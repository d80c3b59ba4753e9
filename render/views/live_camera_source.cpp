/*
 * Keeps one entry per listed camera, each holding a reference to its newest frame and a lazily
 * painted picture of it. Refresh swaps frames in and marks their pictures stale; ImageSurface
 * paints on the next request.
 */
#include "render/views/live_camera_source.h"

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "render/surfaces/surface.h"
#include "render/views/frame_image.h"

#include <algorithm>

cLiveCameraViewSource::Entry::Entry(Visorium::Camera* camera, int number) : mCamera(camera), mNumber(number) {}

cLiveCameraViewSource::Entry::~Entry() {
  if (mFrame) mFrame->Release();
}

// The old frame is released only once a newer one is in hand, so a silent camera keeps its frame
// and picture.
bool cLiveCameraViewSource::Entry::Take() {
  Visorium::Frame* frame = mCamera->GetLatestFrame();
  if (!frame) return false;
  if (mFrame) mFrame->Release();
  mFrame = frame;
  mPainted = false;
  mImageValid = false;
  return true;
}

Surface* cLiveCameraViewSource::Entry::ImageSurface() {
  if (mFrame && !mPainted) {
    // Set before painting, so a refused frame is not tried again on every draw.
    mPainted = true;
    const int w = mCamera->PhysicalWidth(), h = mCamera->PhysicalHeight();
    if (w > 0 && h > 0) {
      // The surface is reused from frame to frame and remade only when the sensor's size changes.
      if (!mImage || mImage->Width() != w || mImage->Height() != h) mImage = std::make_unique<cMonoSurface>(w, h, false);
      mImageValid = PaintFrameImage(*mFrame, *mCamera, *mImage);
      if (mImageValid) mVisual.AddFrames(1);
    }
  }
  return mImageValid ? mImage.get() : nullptr;
}

cLiveCameraViewSource::cLiveCameraViewSource() = default;
cLiveCameraViewSource::~cLiveCameraViewSource() = default;

void cLiveCameraViewSource::SetCameras(const std::vector<Visorium::Camera*>& cameras) {
  std::vector<std::unique_ptr<Entry>> next;
  for (Visorium::Camera* camera : cameras) {
    if (!camera) continue;
    // Entries already moved to the new list are null here, so the test on e is needed when a
    // camera is listed twice.
    auto found = std::find_if(mEntries.begin(), mEntries.end(),
                              [camera](const std::unique_ptr<Entry>& e) { return e && e->mCamera == camera; });
    if (found != mEntries.end()) {
      next.push_back(std::move(*found));
      // Numbers count from 1 and skip null cameras: A, null, B become 1 and 2.
      next.back()->mNumber = static_cast<int>(next.size());
    } else {
      next.push_back(std::make_unique<Entry>(camera, static_cast<int>(next.size()) + 1));
    }
  }
  mEntries = std::move(next);  // entries left behind give their frames back
}

int cLiveCameraViewSource::Refresh() {
  int taken = 0;
  for (auto& entry : mEntries) taken += entry->Take() ? 1 : 0;
  return taken;
}

// The surfaces stay allocated, but ImageSurface returns null until a new frame is taken.
void cLiveCameraViewSource::ReleaseFrames() {
  for (auto& entry : mEntries) {
    if (entry->mFrame) entry->mFrame->Release();
    entry->mFrame = nullptr;
    entry->mPainted = false;
    entry->mImageValid = false;
  }
}

cCameraViewItem* cLiveCameraViewSource::CameraByIndex(int index) {
  if (index < 0 || index >= CameraCount()) return nullptr;
  return mEntries[static_cast<size_t>(index)].get();
}

// 355 is the floor, also returned when no camera is listed.
int cLiveCameraViewSource::MaxCameraImageWidth() {
  int w = 355;
  for (auto& entry : mEntries) w = std::max(w, entry->mCamera->PhysicalWidth());
  return w;
}

int cLiveCameraViewSource::MaxCameraImageHeight() {
  int h = 288;
  for (auto& entry : mEntries) h = std::max(h, entry->mCamera->PhysicalHeight());
  return h;
}
