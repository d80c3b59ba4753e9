/*
 * Writes a camera's traffic to a text log. The three hooks differ only in heading and dump flag
 * and all go through Log, which holds the lock while it opens the file if needed, writes and
 * flushes. OpenFile and Dump take no lock themselves and rely on the one Log holds.
 */
#include "camera/modules/module_logger.h"

#include "camera/core/camera.h"
#include "camera/modules/module_text.h"

namespace Visorium {

cModuleLogger::cModuleLogger(const char* path) : mPath(ModuleFilePath(path)) {}

cModuleLogger::~cModuleLogger() { CloseFile(); }

void cModuleLogger::CloseFile() {
  cLockGuard guard(mLock);
  if (mFile) std::fclose(mFile);
  mFile = nullptr;
}

void cModuleLogger::DrawOverlay(Camera* camera, Frame* frame, Bitmap& bitmap) {
  (void)frame;
  DrawModuleNotice(camera, bitmap, "Logging camera data and communication to file", 30);
}

void cModuleLogger::IncomingData(Camera* camera, const uint8_t* data, int length) {
  Log(camera, "==== Incoming Data ============= Time Stamp: %4.3f ====== Byte Count: %d\n", data,
      length, false);
}

void cModuleLogger::IncomingCommunication(Camera* camera, const uint8_t* data, int length) {
  Log(camera, "==== Incoming Communication ==== Time Stamp: %4.3f ====== Byte Count: %d\n", data,
      length, true);
}

void cModuleLogger::OutgoingCommunication(Camera* camera, const uint8_t* data, int length) {
  Log(camera, "==== Outgoing Communication ==== Time Stamp: %4.3f ====== Byte Count: %d\n", data,
      length, true);
}

void cModuleLogger::Log(Camera* camera, const char* heading, const uint8_t* data, int length,
                        bool dump) {
  if (!data) length = 0;
  cLockGuard guard(mLock);
  if (!mFile && !OpenFile(camera, data, length)) return;
  // heading is the format string, so each one must take a double and then an int, in that order.
  std::fprintf(mFile, heading, mStart.Elapsed(), length);
  if (dump) Dump(data, length);
  // Flushing after each block hands it to the operating system, so a later crash of the process
  // does not lose it.
  std::fflush(mFile);
}

bool cModuleLogger::OpenFile(Camera* camera, const uint8_t* data, int length) {
  mStart.Start();
  mFile = std::fopen(mPath.c_str(), "we");
  if (!mFile) return false;
  std::fprintf(mFile, "Camera Name: %s    Path: %s\n\n", camera ? camera->Name().c_str() : "",
               camera ? camera->DevicePath().c_str() : "");
  // Gives the first block's bytes even when it is incoming data, which Log otherwise records by
  // heading alone.
  Dump(data, length);
  return true;
}

void cModuleLogger::Dump(const uint8_t* data, int length) {
  // Sixteen bytes a row, led by the offset in hex: 20 bytes give row 0000 with 16 and row 0010
  // with 4. Zero length leaves just the blank line.
  for (int row = 0; row < length; row += 16) {
    std::fprintf(mFile, "%04X ", row);
    for (int i = row; i < length && i < row + 16; ++i) std::fprintf(mFile, "%02X  ", data[i]);
    std::fputc('\n', mFile);
  }
  std::fputc('\n', mFile);
}

}  // namespace Visorium
