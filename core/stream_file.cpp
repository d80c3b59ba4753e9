/*
 * Moves whole files into and out of byte streams in chunks, and lets a file be parsed as a stream
 * without loading it. Sizes are added up in 64 bits and compared with INT32_MAX, because the
 * stream interface counts in int. The reading paths test the opened descriptor rather than the
 * path, so the file that was checked is the file that is read. In cFileReadStream both read
 * methods go through Fill, which alone touches the file after construction.
 */
#include "core/stream_file.h"

#include "camera/util/serializer.h"
#include "platform/replace_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr size_t kChunk = kStreamBlockBytes;
}

void AppendFileToStream(const std::string& path, Core::cSerializer& stream, size_t checkBytes,
                        const FileStartCheck& check) {
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) throw "Unable to open file";
  struct stat st;
  // Opening a directory for reading can succeed, so the type is tested separately.
  if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(file);
    throw "Unable to open file";
  }
  if (int64_t{stream.Size()} + int64_t{st.st_size} > INT32_MAX) {
    std::fclose(file);
    throw "File is too large";
  }
  // Sized for the larger of the two uses, since the check wants its checkBytes in one piece.
  std::vector<uint8_t> chunk(std::max(kChunk, checkBytes));
  if (check) {
    const size_t n = std::fread(chunk.data(), 1, checkBytes, file);
    if (std::ferror(file)) {
      std::fclose(file);
      throw "Unable to open file";
    }
    try {
      check(chunk.data(), n, static_cast<int64_t>(st.st_size));
    } catch (...) {
      std::fclose(file);
      throw;
    }
    // The check's bytes have already left the file, so they are appended here and the loop carries
    // on behind them. A refusal leaves the stream unchanged.
    if (n > 0) stream.WriteData(chunk.data(), static_cast<int>(n));
  }
  int64_t total = stream.Size();
  bool tooLarge = false;
  for (;;) {
    const size_t n = std::fread(chunk.data(), 1, kChunk, file);
    if (n == 0) break;
    total += static_cast<int64_t>(n);
    if (total > INT32_MAX) {   // grew while being read
      tooLarge = true;
      break;
    }
    stream.WriteData(chunk.data(), static_cast<int>(n));
  }
  // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must be
  // asked before fclose. Chunks appended before a failure stay in the stream.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw "Unable to open file";
  if (tooLarge) throw "File is too large";
}

int32_t StartWord(const uint8_t* start, int index) {
  const uint8_t* b = start + 4 * index;
  // Bytes 78 56 34 12 (hex) give 0x12345678. The caller must have at least 4 * index + 4 bytes.
  return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}

void ReplaceFileWithStream(const std::string& path, Core::cSerializer& stream) {
  Platform::cReplacementFile file;
  if (!file.Open(path)) throw file.Refusal() == Platform::kReadOnlyFile ? Platform::kReadOnlyFile : "Unable to open file";
  std::vector<uint8_t> chunk(kChunk);
  bool written = true;
  for (;;) {
    const int n = stream.ReadData(chunk.data(), static_cast<int>(chunk.size()));
    if (n <= 0) break;
    // Write stands first so that it runs even after a failure; one failure keeps written false,
    // and Commit is then not called.
    written = file.Write(chunk.data(), static_cast<size_t>(n)) && written;
  }
  if (!written || !file.Commit()) throw "Unable to write file";
}

cFileReadStream::cFileReadStream(const std::string& path) : Core::cSerializer(16), mBuffer(kChunk) {
  mFile = std::fopen(path.c_str(), "rbe");
  if (!mFile) throw "Unable to open file";
  struct stat st;
  if (::fstat(::fileno(mFile), &st) != 0 || !S_ISREG(st.st_mode)) {
    // A constructor that throws gets no destructor call, so the file is closed by hand.
    std::fclose(mFile);
    throw "Unable to open file";
  }
  if (st.st_size > INT32_MAX) {
    std::fclose(mFile);
    throw "File is too large";
  }
  mSize = st.st_size;
}

cFileReadStream::~cFileReadStream() { std::fclose(mFile); }

bool cFileReadStream::Fill() {
  if (mAt < mEnd) return true;
  if (mConsumed >= mSize || mFailed) return false;
  mAt = 0;
  mEnd = std::fread(mBuffer.data(), 1, mBuffer.size(), mFile);
  // A file that shrank or failed under the reader ends here; the parse sees it short.
  if (mEnd == 0) {
    // Lowering mSize to what was consumed makes Remaining 0 and AtEnd true. A file measured at 100
    // bytes but cut to 60 ends at 60 with Failed set.
    mFailed = true;
    mSize = mConsumed;
  }
  return mEnd > 0;
}

int cFileReadStream::ReadData(void* data, int count) {
  if (!data || count <= 0) return 0;
  auto* bytes = static_cast<uint8_t*>(data);
  int copied = 0;
  // A request may span several refills; the result is smaller than count only when Fill finds no
  // more bytes.
  while (copied < count && Fill()) {
    const size_t n = std::min(static_cast<size_t>(count - copied), mEnd - mAt);
    std::memcpy(bytes + copied, mBuffer.data() + mAt, n);
    mAt += n;
    mConsumed += static_cast<int64_t>(n);
    copied += static_cast<int>(n);
  }
  return copied;
}

uint8_t cFileReadStream::ReadByte() {
  if (!Fill()) return 0;
  ++mConsumed;
  return mBuffer[mAt++];
}
