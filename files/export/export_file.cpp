/*
 * Collects output in a string and passes it to the replacement file in pieces of at least 1 MiB,
 * apart from the last.
 */
#include "files/export/export_file.h"

#include <cstdarg>
#include <cstdio>

namespace {
constexpr size_t kFlushSize = 1 << 20;
}

void cExportFile::Append(const void* data, size_t size) {
  mBuffer.append(static_cast<const char*>(data), size);
  if (mBuffer.size() >= kFlushSize) Flush();
}

void cExportFile::Printf(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (length < 0) return;
  if (static_cast<size_t>(length) < sizeof(text)) {
    Append(text, static_cast<size_t>(length));
    return;
  }
  // The first pass consumed args, so it is started again; the extra byte holds the terminator,
  // which is not appended.
  std::string longer(static_cast<size_t>(length) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(longer.data(), longer.size(), format, args);
  va_end(args);
  Append(longer.data(), static_cast<size_t>(length));
}

void cExportFile::Flush() {
  mFile.Write(mBuffer.data(), mBuffer.size());
  mBuffer.clear();
}

bool cExportFile::Commit() {
  // Sends what is still buffered before the rename.
  Flush();
  return mFile.Commit();
}
