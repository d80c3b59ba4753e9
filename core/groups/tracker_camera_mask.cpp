// The tracker camera's copy of its camera's blocking mask, kept on the mask surface so
// that the views show it: editing block by block, the upload and refresh, the enable
// states of the two video-type families, and the capture of a mask from what the camera
// sees during one second.
#include "camera/core/camera.h"
#include "camera/frames/bitmap.h"
#include "camera/frames/frame.h"
#include "camera/frames/object.h"
#include "camera/frames/segment.h"
#include "core/app_core.h"
#include "core/groups/tracker_camera.h"

#include <algorithm>

namespace {

// MaskPixel readers test for nonzero, while the capture code also compares with this exact value
// to tell seen blocks from grown ones.
constexpr uint8_t kBlocked = 0xFF;  // the 8-bit surface's white

}  // namespace

// Steps by the bitmap's stride, which can exceed the mask width, and does no range check: callers
// must have checked column and row against MaskWidth and MaskHeight. The reference is writable
// even though the method is const, so a caller that writes through it must also call SetChanged on
// the surface.
uint8_t& TrackerCamera::MaskPixel(int column, int row) const {
  Visorium::Bitmap& bits = MaskBits();
  return bits.Pixels()[static_cast<size_t>(row) * static_cast<size_t>(bits.Stride()) + static_cast<size_t>(column)];
}

bool TrackerCamera::IsMaskedAt(float u, float v) const {
  if (!mCamera) return false;
  const int grid = std::max(mCamera->BlockingGrid(), 1);
  const int column = static_cast<int>(u * mCamera->Width()) / grid;
  const int row = static_cast<int>(v * mCamera->Height()) / grid;
  if (column < 0 || row < 0 || column >= MaskWidth() || row >= MaskHeight()) return false;
  return MaskPixel(column, row) != 0;
}

// Changes the camera object's mask and the surface copy together but does not send;
// SendMaskIfChanged does that later, so a stroke over many blocks can go out as one send. Edits
// are refused while the view has a horizon angle or the camera decimates its grayscale image.
void TrackerCamera::EditMaskAt(float u, float v, bool block) {
  if (!mCamera || mHorizonAngle != 0.0f || mCamera->GrayscaleDecimation() != 0) return;
  const int grid = std::max(mCamera->BlockingGrid(), 1);
  const int column = static_cast<int>(u * mCamera->Width()) / grid;
  const int row = static_cast<int>(v * mCamera->Height()) / grid;
  // Views can report a point just outside the image.
  if (column < 0 || row < 0 || column >= MaskWidth() || row >= MaskHeight()) return;
  uint8_t& pixel = MaskPixel(column, row);
  // A block already in the wanted state leaves mMaskChanged alone, so dragging over it again
  // causes no send.
  if ((pixel != 0) == block) return;
  mCamera->SetBlockingMaskBlock(column, row, block);
  pixel = block ? kBlocked : 0;
  mMaskSurface->SetChanged();
  mMaskChanged = true;
}

// Without a camera the flag stays set, so the pending edit is not forgotten.
void TrackerCamera::SendMaskIfChanged() {
  if (!mMaskChanged || !mCamera) return;
  mMaskChanged = false;
  mCamera->SendBlockingMask();
}

// The camera's mask bytes run row by row without padding; the surface's rows are
// texture-wide.
void TrackerCamera::UploadMaskBitmap() {
  if (!mCamera) return;
  const int across = MaskWidth(), down = MaskHeight();
  std::vector<uint8_t> bytes(static_cast<size_t>(across) * static_cast<size_t>(down));
  const Visorium::Bitmap& bits = MaskBits();
  for (int row = 0; row < down; ++row) {
    const uint8_t* from = bits.Pixels() + static_cast<size_t>(row) * static_cast<size_t>(bits.Stride());
    uint8_t* to = bytes.data() + static_cast<size_t>(row) * static_cast<size_t>(across);
    for (int column = 0; column < across; ++column) to[column] = from[column] ? kBlocked : 0;
  }
  mCamera->SetBlockingMask(bytes.data(), static_cast<int>(bytes.size()));
  mCamera->SendBlockingMask();
}

// Overwrites the surface copy with the camera's mask. The bytes start at zero, so blocks the
// camera does not fill in show as unblocked.
void TrackerCamera::RefreshMaskBitmap() {
  if (!mCamera) return;
  const int across = MaskWidth(), down = MaskHeight();
  std::vector<uint8_t> bytes(static_cast<size_t>(across) * static_cast<size_t>(down), 0);
  mCamera->GetBlockingMask(bytes.data(), static_cast<int>(bytes.size()));
  Visorium::Bitmap& bits = MaskBits();
  for (int row = 0; row < down; ++row) {
    const uint8_t* from = bytes.data() + static_cast<size_t>(row) * static_cast<size_t>(across);
    uint8_t* to = bits.Pixels() + static_cast<size_t>(row) * static_cast<size_t>(bits.Stride());
    for (int column = 0; column < across; ++column) to[column] = from[column] ? kBlocked : 0;
  }
  mMaskSurface->SetChanged();
}

// The surface is read back from the camera rather than zeroed here, so it shows what the camera
// holds.
void TrackerCamera::ClearMask() {
  if (!mCamera) return;
  mCamera->ClearBlockingMask();
  RefreshMaskBitmap();
}

// Without a camera the tracking state is the one reported.
bool TrackerCamera::IsMaskEnabled() const {
  const bool image = mCamera && IsImageType(mCamera->VideoType());
  return image ? mImageMaskEnabled : mTrackingMaskEnabled;
}

void TrackerCamera::ApplyMaskEnable() {
  if (mCamera) mCamera->SetBlockingMaskEnabled(IsMaskEnabled());
}

void TrackerCamera::SetMaskEnabled(bool on) {
  if (mCamera && IsImageType(mCamera->VideoType())) {
    mImageMaskEnabled = on;
  } else {
    mTrackingMaskEnabled = on;
  }
  ApplyMaskEnable();
}

// While an image type is running the value is just stored; ApplyMaskEnable picks it up when called
// in a tracking type.
void TrackerCamera::SetTrackingMaskEnabled(bool on) {
  mTrackingMaskEnabled = on;
  if (mCamera && !IsImageType(mCamera->VideoType())) ApplyMaskEnable();
}

void TrackerCamera::SetImageMaskEnabled(bool on) {
  mImageMaskEnabled = on;
  if (mCamera && IsImageType(mCamera->VideoType())) ApplyMaskEnable();
}

void TrackerCamera::StartMaskCapture(int padX, int padY) {
  // A non-empty mMaskCapture is what marks a running capture, so a mask of zero blocks cannot be
  // captured.
  if (!mCamera || MaskWidth() <= 0 || MaskHeight() <= 0) return;
  mCamera->ClearBlockingMask();
  mMaskCapture.assign(static_cast<size_t>(MaskWidth()) * static_cast<size_t>(MaskHeight()), 0);
  mMaskCaptureTimer.Start();
  mCapturePadX = padX;
  mCapturePadY = padY;
  // The capture is built from segments, so object mode is switched to segment mode for its
  // duration; FinishMaskCapture switches back.
  if (mCamera->VideoType() == Visorium::kVideoTypeObject) {
    mVideoTypeToRestore = Visorium::kVideoTypeObject;
    mRestoreVideoTypePending = true;
    SetVideoType(Visorium::kVideoTypeSegment, 0);
    if (cAppCore* core = cAppCore::Existing()) core->NotifyCameraSettingsChanged();
  }
}

// Relies on mMaskCapture holding MaskWidth times MaskHeight bytes; FitSurfacesToCamera reallocates
// it when the mask size changes.
void TrackerCamera::AccumulateMaskCapture(Visorium::Frame* frame) {
  const int grid = std::max(mCamera ? mCamera->BlockingGrid() : 1, 1);
  const int across = MaskWidth(), down = MaskHeight();
  for (int i = 0; i < frame->ObjectCount(); ++i) {
    for (Visorium::Segment* s = frame->Object(i)->FirstSegment(); s; s = s->Next()) {
      const int row = s->Row() / grid;
      if (row < 0 || row >= down) continue;
      // Pads widen each run; blocks outside the mask are dropped, not wrapped.
      const int first = std::max((s->Left() - mCapturePadX / 2) / grid, 0);
      // With a grid of 16 and padX of 32, a run from pixel 100 to 130 widens to 84 to 146 and
      // blocks columns 5 to 9 instead of 6 to 8.
      const int last = std::min((s->Right() + mCapturePadX / 2) / grid, across - 1);
      for (int column = first; column <= last; ++column) {
        mMaskCapture[static_cast<size_t>(row * across + column)] = kBlocked;
      }
    }
  }
  // Checked after the frame is added, so the frame that ends the capture still counts. Finishing
  // empties mMaskCapture, so nothing may index it afterwards.
  if (mMaskCaptureTimer.Elapsed() > mMaskCaptureSeconds) FinishMaskCapture();
}

void TrackerCamera::SendCapturedMask() {
  if (IsCapturingMask()) FinishMaskCapture();
}

void TrackerCamera::FinishMaskCapture() {
  const int grid = std::max(mCamera ? mCamera->BlockingGrid() : 1, 1);
  // Whole blocks of growth, rounded down: padY of 40 on a grid of 16 gives 1, and padY of 30 gives
  // 0, which skips the growth.
  const int n = (mCapturePadY / 2) / grid;
  const int across = MaskWidth(), down = MaskHeight();
  auto at = [&](int row, int column) -> uint8_t& {
    return mMaskCapture[static_cast<size_t>(row * across + column)];
  };
  if (n > 0) {
    // Upward: rows are visited top-down, so grown blocks are not grown again.
    for (int row = 0; row < down; ++row) {
      for (int column = 0; column < across; ++column) {
        if (at(row, column) != kBlocked) continue;
        for (int k = 1; k <= n && row - k >= 0; ++k) {
          // Testing for zero keeps a seen block from being demoted to 1, which would stop it
          // growing in turn. With n = 2, a block seen at row 5 marks rows 4 and 3 here and rows 6
          // and 7 in the next pass.
          if (at(row - k, column) == 0) at(row - k, column) = 1;  // grown, not a source
        }
      }
    }
    for (int row = down - 1; row >= 0; --row) {
      for (int column = 0; column < across; ++column) {
        if (at(row, column) != kBlocked) continue;
        for (int k = 1; k <= n && row + k < down; ++k) {
          if (at(row + k, column) == 0) at(row + k, column) = 1;
        }
      }
    }
  }
  if (mCamera) {
    std::vector<uint8_t> present(mMaskCapture.size(), 0);
    mCamera->GetBlockingMask(present.data(), static_cast<int>(present.size()));
    // Merges in the blocks the camera already has and turns the grown 1s into the full blocked
    // value.
    for (size_t i = 0; i < present.size(); ++i) mMaskCapture[i] = (mMaskCapture[i] || present[i]) ? kBlocked : 0;
    mCamera->SetBlockingMask(mMaskCapture.data(), static_cast<int>(mMaskCapture.size()));
    mCamera->SendBlockingMask();
  }
  RefreshMaskBitmap();
  // Emptying the buffer ends the capture, so IsCapturingMask is already false when the video type
  // is restored below.
  mMaskCapture.clear();
  if (mRestoreVideoTypePending) {
    mRestoreVideoTypePending = false;
    SetVideoType(mVideoTypeToRestore, 0);
    if (cAppCore* core = cAppCore::Existing()) core->NotifyCameraSettingsChanged();
  }
}
