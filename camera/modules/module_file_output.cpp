/*
 * Appends each incoming block to a recording that opens on demand. IncomingData latches a failed
 * write in mWriteFailed, and CloseFile, which the destructor also runs, reads that flag to decide
 * on the rename.
 */
#include "camera/modules/module_file_output.h"

#include "camera/modules/module_text.h"
#include "camera/util/little_endian.h"

namespace Visorium {

cModuleFileOutput::cModuleFileOutput(const char* path) : mPath(ModuleFilePath(path)) {}

cModuleFileOutput::~cModuleFileOutput() { CloseFile(); }

bool cModuleFileOutput::CloseFile() {
  if (!mFile) return true;
  // fclose flushes buffered bytes, so its failure can mean lost data and must also block the
  // rename.
  const bool closed = std::fclose(mFile) == 0;
  mFile = nullptr;
  if (!closed || mWriteFailed) return false;
  return std::rename(PartialPath().c_str(), mPath.c_str()) == 0;
}

void cModuleFileOutput::DrawOverlay(Camera* camera, Frame* frame, Bitmap& bitmap) {
  (void)frame;
  DrawModuleNotice(camera, bitmap, "Recording to file", 20);
}

void cModuleFileOutput::IncomingData(Camera* camera, const uint8_t* data, int length) {
  (void)camera;
  // A null or negative-length block still leaves a time-stamped record with N = 0.
  if (!data || length < 0) length = 0;
  if (!mFile) {
    mStart.Start();
    mFile = std::fopen(PartialPath().c_str(), "wbe");
    if (!mFile) return;
    mWriteFailed = false;
  }
  uint8_t header[kRecordHeaderSize] = {};
  PutU32(header, static_cast<uint32_t>(length));
  PutF64(header + 8, mStart.Elapsed());
  bool written = std::fwrite(header, 1, sizeof(header), mFile) == sizeof(header);
  if (length > 0) {
    written = written && std::fwrite(data, 1, static_cast<size_t>(length), mFile) ==
                             static_cast<size_t>(length);
  }
  // Stays set until the next open, so one bad record disqualifies the whole recording even if
  // later writes succeed.
  if (!written) mWriteFailed = true;
}

}  // namespace Visorium
