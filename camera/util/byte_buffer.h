#pragma once

#include <cstdint>

namespace Visorium {

// A heap byte buffer of a fixed size. Resize does not keep the contents.
class ByteBuffer {
 public:
  explicit ByteBuffer(int32_t size = 0);
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Forgets the data without freeing it: whoever took Data() owns it from now on.
  void Clear();
  void Resize(int32_t size);  // frees the old bytes and allocates size new ones
  uint8_t* Data() { return mData; }
  const uint8_t* Data() const { return mData; }
  int32_t Size() const { return mSize; }

 private:
  uint8_t* mData = nullptr;  // owned
  int32_t mSize = 0;
};

}  // namespace Visorium
