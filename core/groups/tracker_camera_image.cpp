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

// A surface no buffer can be had for (a window no texture can hold) is an empty one: the
// camera then shows nothing rather than failing.
template <class S>
std::unique_ptr<S> MakeSurface(int width, int height) {
  auto surface = std::make_unique<S>(width, height, false);
  if (!surface->BufferSizeAllowed()) surface = std::make_unique<S>(0, 0, false);
  return surface;
}

}  // namespace

void TrackerCamera::ReplaceSurface(std::unique_ptr<cMonoSurface>& surface, int width, int height) {
  if (surface) mRetiredSurfaces.push_back(std::move(surface));
  surface = MakeSurface<cMonoSurface>(width, height);
}

// A buffer that cannot be had leaves an empty surface in the image's place.
Visorium::Bitmap& TrackerCamera::ImageBits() {
  try {
    return *mImageSurface->Buffer();
  } catch (const char*) {
    mImageSurface = std::make_unique<cMonoSurface>(0, 0, false);
    return *mImageSurface->Buffer();
  }
}

// The mask surface is one pixel per mask block, a size MakeSurface allowed.
Visorium::Bitmap& TrackerCamera::MaskBits() const { return *mMaskSurface->Buffer(); }

void TrackerCamera::FitSurfacesToCamera() {
  const int width = mCamera ? std::max(mCamera->Width(), 0) : 0;
  const int height = mCamera ? std::max(mCamera->Height(), 0) : 0;
  if (!mImageSurface || mImageSurface->Width() != width || mImageSurface->Height() != height) {
    ReplaceSurface(mImageSurface, width, height);
  }
  const int across = mCamera ? std::max(mCamera->BlockingMaskWidth(), 0) : 0;
  const int down = mCamera ? std::max(mCamera->BlockingMaskHeight(), 0) : 0;
  if (!mMaskSurface || mMaskSurface->Width() != across || mMaskSurface->Height() != down) {
    const bool replacing = mMaskSurface != nullptr;
    ReplaceSurface(mMaskSurface, across, down);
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
  mLabelName = mCamera ? mCamera->Name() : std::string();
  char number[16] = "";
  if (mDisplayNumber >= 0) std::snprintf(number, sizeof(number), "%d", mDisplayNumber);
  char role[32];
  SyncRoleText(role, sizeof(role));
  mLabelNumber = number;
  mLabelRole = role;
  mNameWidth = static_cast<int>(mLabelName.size()) * kLabelAdvance;
  mNumberWidth = static_cast<int>(mLabelNumber.size()) * kLabelAdvance;
  mSyncTextWidth = static_cast<int>(mLabelRole.size()) * kLabelAdvance;
  if (mLabelSurface) DrawLabel();
}

::Surface* TrackerCamera::LabelSurface() {
  if (!mLabelSurface) {
    mLabelSurface = std::make_unique<::Surface>(kLabelWidth, kLabelHeight, false);
    DrawLabel();
  }
  return mLabelSurface.get();
}

void TrackerCamera::DrawLabel() {
  Visorium::Bitmap* bitmap = mLabelSurface->ChangedBuffer();
  bitmap->Clear(0);
  bitmap->DrawLargeText(0, 0, mLabelName.c_str(), kWhite);
  bitmap->DrawLargeText(64, 32, mLabelNumber.c_str(), kWhite);
  bitmap->DrawLargeText(128, 32, mLabelRole.c_str(), kWhite);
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
  mCurrentFrame->Rasterize(ImageBits());
  if (mFocusMode) DrawFocusMeter(mCurrentFrame);
  return true;
}

void TrackerCamera::DrawFocusMeter(Visorium::Frame* frame) {
  Visorium::Bitmap& bitmap = ImageBits();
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
