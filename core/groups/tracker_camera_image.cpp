// The tracker camera's images: the current frame drawn into the image surface (redrawn
// only when a view used the last one and a new frame came), the focus meter over it, the
// label image, and the surfaces' sizes following the camera.
#include "camera/core/camera.h"
#include "camera/frames/bitmap.h"
#include "camera/frames/frame.h"
#include "core/groups/tracker_camera.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kMeterColour = 0x6E82B4;
constexpr uint32_t kMeterMarkColour = 0xDC8C8C;
constexpr int kLabelWidth = 512;
constexpr int kLabelHeight = 64;
constexpr int kLabelAdvance = 10;  // the large bitmap font's

// A surface whose buffer cannot be had (a window no texture can hold) is replaced by an
// empty one: the camera then shows nothing rather than failing.
template <class S>
std::unique_ptr<S> MakeAllocatedSurface(int width, int height) {
  auto surface = std::make_unique<S>(width, height, false);
  try {
    surface->AllocateBuffer();
  } catch (const char*) {
    surface = std::make_unique<S>(0, 0, false);
    surface->AllocateBuffer();
  }
  return surface;
}

}  // namespace

void TrackerCamera::MakeLabelSurface() {
  mLabelSurface = std::make_unique<::Surface>(kLabelWidth, kLabelHeight, false);
  mLabelSurface->AllocateBuffer();
}

void TrackerCamera::ReplaceSurface(std::unique_ptr<cMonoSurface>& surface, Visorium::Bitmap*& bitmap, int width,
                                   int height) {
  if (surface) mRetiredSurfaces.push_back(std::move(surface));
  surface = MakeAllocatedSurface<cMonoSurface>(width, height);
  bitmap = surface->ChangedBuffer();
}

void TrackerCamera::FitSurfacesToCamera() {
  const int width = mCamera ? std::max(mCamera->Width(), 0) : 0;
  const int height = mCamera ? std::max(mCamera->Height(), 0) : 0;
  if (!mImageSurface || mImageSurface->Width() != width || mImageSurface->Height() != height) {
    ReplaceSurface(mImageSurface, mImageBitmap, width, height);
  }
  const int across = mCamera ? std::max(mCamera->BlockingMaskWidth(), 0) : 0;
  const int down = mCamera ? std::max(mCamera->BlockingMaskHeight(), 0) : 0;
  if (!mMaskSurface || mMaskSurface->Width() != across || mMaskSurface->Height() != down) {
    const bool replacing = mMaskSurface != nullptr;
    ReplaceSurface(mMaskSurface, mMaskBitmap, across, down);
    // A mask of another size is the camera's to give, not a stretched copy of the old;
    // a capture going on starts over at the new size.
    if (replacing) RefreshMaskBitmap();
    if (IsCapturingMask()) mMaskCapture.assign(static_cast<size_t>(across) * static_cast<size_t>(down), 0);
  }
}

uint32_t TrackerCamera::ImageTexture() {
  mRetiredSurfaces.clear();
  ++mImageUseCount;
  return mImageSurface->Texture();
}

uint32_t TrackerCamera::MaskTexture() {
  mRetiredSurfaces.clear();
  return mMaskSurface->Texture();
}

void TrackerCamera::RenderLabelSurface() {
  Visorium::Bitmap* bitmap = mLabelSurface->ChangedBuffer();
  bitmap->Clear(0);
  const std::string name = mCamera ? mCamera->Name() : std::string();
  char number[16] = "";
  if (mDisplayNumber >= 0) std::snprintf(number, sizeof(number), "%d", mDisplayNumber);
  char role[32];
  SyncRoleText(role, sizeof(role));
  bitmap->DrawLargeText(0, 0, name.c_str(), kWhite);
  bitmap->DrawLargeText(64, 32, number, kWhite);
  bitmap->DrawLargeText(128, 32, role, kWhite);
  mNameWidth = static_cast<int>(name.size()) * kLabelAdvance;
  mNumberWidth = static_cast<int>(std::strlen(number)) * kLabelAdvance;
  mSyncTextWidth = static_cast<int>(std::strlen(role)) * kLabelAdvance;
}

bool TrackerCamera::RasterizeFrame() {
  if (!mNewFrame) return false;
  mImageUseCount = 0;
  mNewFrame = false;
  mImageSurface->SetChanged();
  mVisualRate.AddFrames(1);
  if (!mCurrentFrame) return true;
  // A new window (another video type, grayscale decimation, a window command) draws at
  // its own size; the old surface would crop or leave stale margins.
  FitSurfacesToCamera();
  mCurrentFrame->Rasterize(*mImageBitmap);
  if (mFocusMode) DrawFocusMeter(mCurrentFrame);
  return true;
}

void TrackerCamera::DrawFocusMeter(Visorium::Frame* frame) {
  Visorium::Bitmap& bitmap = *mImageBitmap;
  const int x = bitmap.Width() - 70;
  int top = 140;
  const int bottom = bitmap.Height() - 40;
  static const char kTitle[] = "Focus Meter";
  bitmap.DrawText(x - 4 * static_cast<int>(std::strlen(kTitle)), top, kTitle, kWhite);
  top += 30;
  const double measure = frame->FocusMeasure();
  if (measure > mFocusPeak) mFocusPeak = measure;
  // The peak starts at 1.0 with focus mode; a zero peak would divide by zero.
  const double fraction = mFocusPeak > 0.0 ? measure / mFocusPeak : 0.0;
  const int markerY = static_cast<int>(bottom - fraction * (bottom - top));
  bitmap.DrawLine(x, top, x, bottom, kMeterColour);
  bitmap.DrawLine(x - 10, top, x + 10, top, kMeterColour);
  bitmap.DrawLine(x - 10, bottom, x + 10, bottom, kMeterColour);
  bitmap.DrawFilledCircle(x, markerY, 10, kMeterMarkColour);
  bitmap.DrawCircle(x, markerY, 10, kWhite);
}
