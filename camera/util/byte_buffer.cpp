/*
 * Owns one heap array, replaced whole by Resize and given up by Clear.
 */
#include "camera/util/byte_buffer.h"

#include <cstddef>

namespace Visorium {

ByteBuffer::ByteBuffer(int32_t size) { Resize(size); }

ByteBuffer::~ByteBuffer() { delete[] mData; }

void ByteBuffer::Clear() {
  mData = nullptr;
  mSize = 0;
}

void ByteBuffer::Resize(int32_t size) {
  delete[] mData;
  // Reset first, so a throwing new leaves the buffer empty, not dangling.
  mData = nullptr;
  mSize = 0;
  if (size > 0) {
    mData = new uint8_t[static_cast<size_t>(size)];
    mSize = size;
  }
}

}  // namespace Visorium
