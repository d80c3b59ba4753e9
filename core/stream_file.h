#pragma once

#include "camera/util/serializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Whole files to and from the engine's byte streams, a 1 MiB chunk at a time. Failures
// are thrown as character strings.

// Block size of the engine's file streams.
constexpr int kStreamBlockBytes = 1 << 20;

// Looks at a file's first bytes (fewer when the file is shorter) and its size before
// the rest is read, and throws its refusal for a file that cannot be what the reader
// expects, so a large wrong file is refused without being read.
using FileStartCheck = std::function<void(const uint8_t* start, size_t length, int64_t fileSize)>;

// Appends the file's bytes to the stream; "Unable to open file" when it cannot be read,
// "File is too large" past what a stream counts (2 GiB), both before anything is read;
// with a check, the first checkBytes bytes are handed to it first.
void AppendFileToStream(const std::string& path, Core::cSerializer& stream, size_t checkBytes = 0,
                        const FileStartCheck& check = {});

// The little-endian 32-bit word at byte 4 * index of a file's start.
int32_t StartWord(const uint8_t* start, int index);
// Replaces path with the stream's unread bytes through a temporary file beside it;
// "Unable to open file", "The file is read-only" or "Unable to write file", path left as it was.
void ReplaceFileWithStream(const std::string& path, Core::cSerializer& stream);

// A file read through the stream interface a buffer at a time, so a reader parses it
// without holding it whole, and Remaining costs nothing per call. For reading only.
// Throws "Unable to open file" or "File is too large" (past what a stream counts) from
// the constructor; Failed tells whether a read went wrong after.
class cFileReadStream : public Core::cSerializer {
 public:
  explicit cFileReadStream(const std::string& path);
  ~cFileReadStream() override;
  cFileReadStream(const cFileReadStream&) = delete;
  cFileReadStream& operator=(const cFileReadStream&) = delete;

  int ReadData(void* data, int count) override;
  uint8_t ReadByte() override;  // 0 at the end
  bool AtEnd() override { return Remaining() == 0; }
  int Size() override { return static_cast<int>(mSize); }
  int Remaining() override { return static_cast<int>(mSize - mConsumed); }
  bool Failed() const { return mFailed; }

 private:
  bool Fill();

  std::FILE* mFile = nullptr;
  int64_t mSize = 0;
  int64_t mConsumed = 0;
  std::vector<uint8_t> mBuffer;
  size_t mAt = 0;
  size_t mEnd = 0;
  bool mFailed = false;
};
