#pragma once

#include "camera/core/camera_module.h"
#include "camera/util/timer.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace Visorium {

// Records every block of a camera's incoming data to a binary file, one record per
// block with no file header (little-endian):
//   0  i32  byte count N
//   4  4 bytes padding (zero)
//   8  f64  seconds since the recording started
//   16 N    the block as received
// The recording is written under the path with ".part" appended and renamed to the
// path when it is closed (CloseFile or destruction) with every record written, so a
// reader never finds a half-written recording under the path and an older recording
// there stays until the new one is complete. A recording with a failed write keeps
// its ".part" name. The file opens on the first block; a file that cannot be opened
// drops that block silently and the next block tries again. The camera calls
// IncomingData under its camera lock; the module takes no lock of its own.
class cModuleFileOutput : public cCameraModule {
 public:
  static constexpr int kRecordHeaderSize = 16;
  static constexpr const char* kPartialSuffix = ".part";

  cModuleFileOutput() = default;
  explicit cModuleFileOutput(const char* path);
  ~cModuleFileOutput() override;
  cModuleFileOutput(const cModuleFileOutput&) = delete;
  cModuleFileOutput& operator=(const cModuleFileOutput&) = delete;

  // True when the recording reached its path (or none was open).
  bool CloseFile();

  void DrawOverlay(Camera* camera, Frame* frame, Bitmap& bitmap) override;
  void IncomingData(Camera* camera, const uint8_t* data, int length) override;

 private:
  std::string PartialPath() const { return mPath + kPartialSuffix; }

  std::string mPath;
  cTimer mStart;  // restarted when the file opens
  FILE* mFile = nullptr;
  bool mWriteFailed = false;
};

}  // namespace Visorium
