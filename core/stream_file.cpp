#include "core/stream_file.h"

#include "camera/util/serializer.h"
#include "platform/replace_file.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {
constexpr size_t kChunk = kStreamBlockBytes;
}

void AppendFileToStream(const std::string& path, Core::cSerializer& stream) {
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) throw "Unable to open file";
  std::vector<uint8_t> chunk(kChunk);
  int64_t total = stream.Size();
  bool tooLarge = false;
  for (;;) {
    const size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    if (n == 0) break;
    total += static_cast<int64_t>(n);
    if (total > INT32_MAX) {
      tooLarge = true;
      break;
    }
    stream.WriteData(chunk.data(), static_cast<int>(n));
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw "Unable to open file";
  if (tooLarge) throw "File is too large";
}

void ReplaceFileWithStream(const std::string& path, Core::cSerializer& stream) {
  Platform::cReplacementFile file;
  if (!file.Open(path)) throw "Unable to open file";
  std::vector<uint8_t> chunk(kChunk);
  bool written = true;
  for (;;) {
    const int n = stream.ReadData(chunk.data(), static_cast<int>(chunk.size()));
    if (n <= 0) break;
    written = file.Write(chunk.data(), static_cast<size_t>(n)) && written;
  }
  if (!written || !file.Commit()) throw "Unable to write file";
}
