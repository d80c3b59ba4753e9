/*
 * Simulates a device's blocking mask: commands edit it and markers on blocked pixels are removed.
 * Runs are collected in a pending mask and reach the active one only on command 3, so a
 * half-finished upload never affects filtering. An upload therefore runs 1 (clear), 2 (add runs,
 * repeatable), 3 (apply), while 4 and 5 switch blocking on and off. One mutex guards the masks,
 * the switch and the upload count.
 */
#include "tools/ethernet_sim/device_blocking_mask.h"

#include "camera/ethernet/device_announcement.h"
#include "camera/masks/mask_runs.h"

#include <algorithm>
#include <cmath>

namespace EthernetSim {

cDeviceBlockingMask::cDeviceBlockingMask(int width, int height)
    : mWidth(width),
      mHeight(height),
      mActive(static_cast<size_t>(width) * height, 0),
      mPending(static_cast<size_t>(width) * height, 0) {}

bool cDeviceBlockingMask::OnCommand(const uint8_t* data, int length) {
  // False means the data is not a mask command; an unknown command word still returns true and
  // changes nothing.
  if (length < 8 || Visorium::ReadU16(data) != 16) return false;
  const uint32_t word = Visorium::ReadU32(data + 4);
  std::lock_guard<std::mutex> guard(mMutex);
  switch (word) {
    case 1: std::fill(mPending.begin(), mPending.end(), 0); break;
    case 2:
      Visorium::DecodeMaskRuns16(data + 8, length - 8, [this](int row, int first, int last) {
        if (row >= mHeight || first >= mWidth) return;
        // Runs include their last pixel: at width 640, 630 to 700 is cut to 639 and fills 10
        // pixels.
        const int end = std::min(last, mWidth - 1);
        std::fill_n(mPending.begin() + static_cast<std::ptrdiff_t>(row) * mWidth + first, end - first + 1, 1);
      });
      break;
    case 3:
      // A copy, so later runs add to the same pending mask until command 1 clears it.
      mActive = mPending;
      ++mUploads;
      break;
    case 4: mEnabled = true; break;
    case 5: mEnabled = false; break;
    case 6: std::fill(mActive.begin(), mActive.end(), 0); break;
    default: break;
  }
  return true;
}

// The caller must hold mMutex, which is not recursive, so Filter uses this rather than IsBlocked.
bool cDeviceBlockingMask::BlockedLocked(int x, int y) const {
  if (!mEnabled || x < 0 || y < 0 || x >= mWidth || y >= mHeight) return false;
  return mActive[static_cast<size_t>(y) * mWidth + x] != 0;
}

bool cDeviceBlockingMask::IsBlocked(int x, int y) {
  std::lock_guard<std::mutex> guard(mMutex);
  return BlockedLocked(x, y);
}

void cDeviceBlockingMask::Filter(std::vector<ImageMarker>& markers) {
  std::lock_guard<std::mutex> guard(mMutex);
  markers.erase(std::remove_if(markers.begin(), markers.end(),
                               [this](const ImageMarker& m) {
                                 // Rounds to the nearest pixel, 10.6 to 11; markers that land
                                 // outside the image are kept.
                                 return BlockedLocked(static_cast<int>(std::lround(m.x)),
                                                      static_cast<int>(std::lround(m.y)));
                               }),
                markers.end());
}

int cDeviceBlockingMask::Uploads() {
  std::lock_guard<std::mutex> guard(mMutex);
  return mUploads;
}

int cDeviceBlockingMask::BlockedPixels() {
  std::lock_guard<std::mutex> guard(mMutex);
  // Counts the active mask even while blocking is switched off.
  return static_cast<int>(std::count(mActive.begin(), mActive.end(), 1));
}

}  // namespace EthernetSim
