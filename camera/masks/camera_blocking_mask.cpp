// The camera's blocking-mask operations: each forwards to the revision's block control.
#include "camera/core/camera.h"
#include "camera/masks/block_control.h"

namespace Visorium {

void Camera::AddBlockingRectangle(int x1, int y1, int x2, int y2) {
  // Edits are dropped silently when the camera has no block control; the queries below report 0 in
  // that case.
  if (mBlockControl) mBlockControl->BlockRect(x1, y1, x2, y2);
}

void Camera::RemoveBlockingRectangle(int x1, int y1, int x2, int y2) {
  if (mBlockControl) mBlockControl->UnblockRect(x1, y1, x2, y2);
}

void Camera::SetBlockingMaskBlock(int x, int y, bool on) {
  if (mBlockControl) mBlockControl->SetBlockBit(x, y, on);
}

void Camera::ClearBlockingMask() {
  if (mBlockControl) mBlockControl->ClearAll();
}

int Camera::GetBlockingMask(uint8_t* buffer, int size) {
  // A result of 0 means either that there is no block control or that the buffer was refused, and
  // the caller cannot tell which.
  return mBlockControl ? mBlockControl->GetMask(buffer, size) : 0;
}

int Camera::SetBlockingMask(const uint8_t* buffer, int size) {
  return mBlockControl ? mBlockControl->SetMask(buffer, size) : 0;
}

void Camera::SendBlockingMask() {
  if (mBlockControl) mBlockControl->SendMask();
}

int Camera::BlockingMaskWidth() { return mBlockControl ? mBlockControl->BlocksWide() : 0; }

int Camera::BlockingMaskHeight() { return mBlockControl ? mBlockControl->BlocksHigh() : 0; }

// The edge of a block in pixels, while the two sizes above count blocks. Check for 0 before
// dividing a pixel coordinate by it.
int Camera::BlockingGrid() { return mBlockControl ? mBlockControl->BlockSize() : 0; }

void Camera::SetBlockingMaskEnabled(bool enabled) {
  // The exchange stores the new state and yields the old one in a single step, so repeating a
  // request does not reach the block control twice.
  if (mBlockingMaskEnabled.exchange(enabled) == enabled) return;
  if (!mBlockControl) return;
  if (enabled) {
    mBlockControl->Enable();
  } else {
    mBlockControl->Disable();
  }
}

}  // namespace Visorium
