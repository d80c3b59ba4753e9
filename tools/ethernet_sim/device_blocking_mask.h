#pragma once

#include "tools/ethernet_sim/synthetic_scene.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace EthernetSim {

// The device side of an Ethernet camera's blocking mask (command 16): an upload begins
// (1), carries run chunks (2, runs from byte 8) and ends (3), when the uploaded mask
// takes effect; 4 enables, 5 disables, 6 clears it. Pixels under the mask light
// nothing, so the markers whose centre lies under it vanish from every frame kind.
//
// Threads: commands arrive on the device's thread, frames are built on the streamer's;
// one mutex guards the masks.
class cDeviceBlockingMask {
 public:
  explicit cDeviceBlockingMask(int width = 832, int height = 832);

  // Takes a command-16 packet; false for any other packet.
  bool OnCommand(const uint8_t* data, int length);
  bool IsBlocked(int x, int y);
  // Drops the markers whose centre pixel is blocked.
  void Filter(std::vector<ImageMarker>& markers);
  int Uploads();         // completed uploads
  int BlockedPixels();   // in the mask in effect

 private:
  bool BlockedLocked(int x, int y) const;

  const int mWidth;
  const int mHeight;
  std::mutex mMutex;  // guards everything below
  std::vector<uint8_t> mActive;   // one byte per pixel
  std::vector<uint8_t> mPending;  // the upload in progress
  bool mEnabled = true;
  int mUploads = 0;
};

}  // namespace EthernetSim
