#pragma once

#include "camera/core/camera_module.h"
#include "camera/util/lock.h"
#include "camera/util/timer.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace Visorium {

// Writes one camera's traffic to a text file as hexadecimal dumps: every block of
// incoming data (heading only, after the first), incoming and outgoing communication
// (heading and dump), each stamped with the seconds since the file was opened. The
// camera calls the hooks only while its communication logging is on, from its input,
// command and user threads; the file and its time base are guarded by one lock.
//
// The file opens (truncating) on the first block; a file that cannot be opened drops
// that block silently and the next block tries again. CloseFile closes it early and
// the next block starts a new file.
class cModuleLogger : public cCameraModule {
 public:

  cModuleLogger() = default;
  explicit cModuleLogger(const char* path);
  ~cModuleLogger() override;
  cModuleLogger(const cModuleLogger&) = delete;
  cModuleLogger& operator=(const cModuleLogger&) = delete;

  void CloseFile();

  void DrawOverlay(Camera* camera, Frame* frame, Bitmap& bitmap) override;
  void IncomingData(Camera* camera, const uint8_t* data, int length) override;
  void IncomingCommunication(Camera* camera, const uint8_t* data, int length) override;
  void OutgoingCommunication(Camera* camera, const uint8_t* data, int length) override;

 private:
  // Heading with the time stamp and byte count, then the dump when dump is set; opens
  // the file first when needed. Under mLock.
  void Log(Camera* camera, const char* heading, const uint8_t* data, int length, bool dump);
  bool OpenFile(Camera* camera, const uint8_t* data, int length);
  void Dump(const uint8_t* data, int length);

  std::string mPath;
  cTimer mStart;  // restarted when the file opens
  FILE* mFile = nullptr;
  cLock mLock;    // guards mFile and mStart
};

}  // namespace Visorium
