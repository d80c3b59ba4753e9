/*
 * Probes and loads whole files through C streams, and compares byte ranges. FileExists, FileSize
 * and LoadFileToBuffer open through FileOpen and close the stream on every path once it is open.
 * The latter two measure it with StreamSize, which seeks to the end and back. Nothing is cached,
 * so a size may be stale by the time of a load.
 */
#include "camera/util/file_util.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

namespace Visorium {

namespace {
// Size of an open stream, clamped to the i32 range; negative when it cannot be told.
long StreamSize(FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  // A failed ftell passes through as -1, since min only lowers values.
  return std::min<long>(size, INT32_MAX);
}
}  // namespace

void FileOpen(FILE** file, const char* name, const char* mode) {
  if (!file) return;
  if (!name || !mode) {
    *file = nullptr;
    return;
  }
  // Close-on-exec: a child process started meanwhile must not inherit the file.
  std::string closing(mode);
  // "rb" becomes "rbe"; a mode that already holds an 'e' is kept.
  if (closing.find('e') == std::string::npos) closing += 'e';
  *file = std::fopen(name, closing.c_str());
}

bool FileExists(const char* path) {
  FILE* file = nullptr;
  FileOpen(&file, path, "rb");
  if (!file) return false;
  std::fclose(file);
  return true;
}

int32_t FileSize(const char* path) {
  FILE* file = nullptr;
  FileOpen(&file, path, "rb");
  if (!file) return 0;
  const long size = StreamSize(file);
  std::fclose(file);
  return size < 0 ? 0 : static_cast<int32_t>(size);
}

int LoadFileToBuffer(const char* path, void* buffer, int32_t capacity, int32_t* size) {
  FILE* file = nullptr;
  FileOpen(&file, path, "rb");
  if (!file) return kLoadFileCannotOpen;
  const long fileSize = StreamSize(file);
  if (fileSize < 0) {
    std::fclose(file);
    return kLoadFileCannotOpen;
  }
  // An empty file loads even with a null buffer and zero capacity; the size reported is then 0.
  if (fileSize > capacity || (fileSize > 0 && !buffer)) {
    std::fclose(file);
    return kLoadFileTooLarge;
  }
  const size_t read = fileSize > 0 ? std::fread(buffer, 1, static_cast<size_t>(fileSize), file) : 0;
  std::fclose(file);
  if (size) *size = static_cast<int32_t>(read);  // what arrived, should the file shrink meanwhile
  return kLoadFileOk;
}

float ByteMismatchRatio(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB) {
  lengthA = std::max(lengthA, 0);
  lengthB = std::max(lengthB, 0);
  const int32_t common = std::min(lengthA, lengthB);
  if (common == 0) return lengthA == lengthB ? 0.0f : 1.0f;
  int64_t differing = std::abs(static_cast<int64_t>(lengthA) - lengthB);
  for (int32_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) ++differing;
  }
  // The ratio can exceed 1: lengths 5 and 2 with one mismatch give (3 + 1) / 2 = 2.
  return static_cast<float>(static_cast<double>(differing) / common);
}

}  // namespace Visorium
