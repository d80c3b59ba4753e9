/*
 * Keeps a byte stream in a chain of blocks, each with its own write and read position. Typed
 * values are split into single bytes, while bulk data is copied a block at a time; both find their
 * place through two cursors held in the first block. A block that fills gets an empty successor at
 * once, so writing can go on there. Reading consumes bytes without removing them, and Rewind makes
 * them readable again.
 */
#include "camera/util/serializer.h"

#include <algorithm>
#include <cstring>

namespace Core {

cSerializer::cSerializer(int blockSize)
    : mWriteBlock(this), mReadBlock(this), mCapacity(blockSize) {
  if (mCapacity >= 1) mBuffer = new uint8_t[static_cast<size_t>(mCapacity)];
}

cSerializer::~cSerializer() {
  // Unlink the follow-on blocks one by one: a long chain of small blocks would
  // otherwise recurse once per block.
  while (mNext) {
    cSerializer* block = mNext;
    mNext = block->mNext;
    // Cleared so that the deleted block's own destructor finds no chain; it would otherwise free
    // blocks this loop still has to visit.
    block->mNext = nullptr;
    delete block;
  }
  delete[] mBuffer;
}

cSerializer* cSerializer::WriteBlock() {
  // Starting from the cached block spares appends a walk over the full blocks before it.
  cSerializer* block = mWriteBlock;
  while (block->IsFull() && block->mNext) block = block->mNext;
  mWriteBlock = block;
  return block;
}

cSerializer* cSerializer::ReadBlock() {
  cSerializer* block = mReadBlock;
  // Leaves a block only when it is both drained and full. A partly filled block still receives the
  // next writes, so the reader has to stay there to see them.
  while (block->mReadPosition >= block->mWritePosition && block->IsFull() && block->mNext) {
    block = block->mNext;
    block->mReadPosition = 0;
  }
  mReadBlock = block;
  return block;
}

void cSerializer::WriteData(const void* data, int count) {
  if (mCapacity < 1 || !data) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (count > 0) {
    cSerializer* block = WriteBlock();
    // WriteBlock returns a block with room, so n is at least 1 and the loop advances: with 4-byte
    // blocks, 6 bytes go into an empty stream as 4 and 2.
    const int n = std::min(count, block->mCapacity - block->mWritePosition);
    std::memcpy(block->mBuffer + block->mWritePosition, bytes, static_cast<size_t>(n));
    block->mWritePosition += n;
    bytes += n;
    count -= n;
    if (block->IsFull()) {
      // The chain always ends with a block that has room.
      block->mNext = new cSerializer(mCapacity);
      mWriteBlock = block->mNext;
    }
  }
}

int cSerializer::ReadData(void* data, int count) {
  if (!data) return 0;
  uint8_t* bytes = static_cast<uint8_t*>(data);
  int copied = 0;
  while (copied < count) {
    cSerializer* block = ReadBlock();
    const int available = block->mWritePosition - block->mReadPosition;
    if (available <= 0) break;
    const int n = std::min(count - copied, available);
    std::memcpy(bytes + copied, block->mBuffer + block->mReadPosition, static_cast<size_t>(n));
    block->mReadPosition += n;
    copied += n;
  }
  return copied;
}

void cSerializer::WriteByte(uint8_t value) {
  if (mCapacity < 1) return;
  cSerializer* block = WriteBlock();
  block->mBuffer[block->mWritePosition++] = value;
  if (block->IsFull()) {
    block->mNext = new cSerializer(mCapacity);
    mWriteBlock = block->mNext;
  }
}

uint8_t cSerializer::ReadByte() {
  cSerializer* block = ReadBlock();
  if (block->mReadPosition >= block->mWritePosition) return 0;
  return block->mBuffer[block->mReadPosition++];
}

int cSerializer::ReadLine(char* buffer, int capacity) {
  if (!buffer || capacity < 1) return 0;
  int stored = 0;
  // One byte is kept back for the terminator. A longer line is not skipped: its rest, or just its
  // line end, is left for the next call.
  while (stored < capacity - 1 && !AtEnd()) {
    // The 0 that ReadByte gives at the end also stops the loop, which covers AtEnd still reporting
    // data before an empty follow-on block.
    const uint8_t c = ReadByte();
    if (c == 0 || c == 10) break;
    if (c == 13) continue;
    buffer[stored++] = static_cast<char>(c);
  }
  buffer[stored] = 0;
  return stored;
}

void cSerializer::WriteUInt(uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) WriteByte(static_cast<uint8_t>(value >> shift));
}

uint32_t cSerializer::ReadUInt() {
  uint32_t value = 0;
  // The cast comes before the shift because a byte promotes to signed int, where a high byte
  // shifted by 24 could reach the sign bit.
  for (int shift = 0; shift < 32; shift += 8) value |= static_cast<uint32_t>(ReadByte()) << shift;
  return value;
}

void cSerializer::WriteInt(int32_t value) { WriteUInt(static_cast<uint32_t>(value)); }

int32_t cSerializer::ReadInt() { return static_cast<int32_t>(ReadUInt()); }

void cSerializer::WriteShort(uint16_t value) {
  WriteByte(static_cast<uint8_t>(value));
  WriteByte(static_cast<uint8_t>(value >> 8));
}

uint16_t cSerializer::ReadShort() {
  // Two statements fix the order of the reads; inside one expression the operands of | could be
  // evaluated either way round.
  const uint16_t low = ReadByte();
  const uint16_t high = ReadByte();
  return static_cast<uint16_t>(low | (high << 8));
}

void cSerializer::WriteDouble(double value) {
  uint64_t bits = 0;
  // Copying the bit pattern keeps the exact value, NaN payloads included, and avoids reading a
  // double through an integer pointer.
  std::memcpy(&bits, &value, sizeof bits);
  for (int shift = 0; shift < 64; shift += 8) WriteByte(static_cast<uint8_t>(bits >> shift));
}

double cSerializer::ReadDouble() {
  uint64_t bits = 0;
  for (int shift = 0; shift < 64; shift += 8) bits |= static_cast<uint64_t>(ReadByte()) << shift;
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void cSerializer::WriteFloat(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  WriteUInt(bits);
}

float cSerializer::ReadFloat() {
  const uint32_t bits = ReadUInt();
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void cSerializer::WriteBool(bool value) { WriteByte(value ? 1 : 0); }

bool cSerializer::ReadBool() { return ReadByte() == 1; }

bool cSerializer::AtEnd() {
  const cSerializer* block = mReadBlock;
  if (block->mReadPosition < block->mWritePosition) return false;
  if (block->IsFull() && block->mNext) return false;
  return true;
}

int cSerializer::Size() {
  int size = 0;
  for (const cSerializer* block = this; block; block = block->mNext) size += block->mWritePosition;
  return size;
}

int cSerializer::Remaining() {
  int remaining = 0;
  // Counts from the first block, not the read cursor; drained blocks add 0.
  for (const cSerializer* block = this; block; block = block->mNext)
    remaining += block->mWritePosition - block->mReadPosition;
  return remaining;
}

int cSerializer::WriteString(const char* text, int maxBytes) {
  if (!text || maxBytes < 1) return 0;
  int written = 0;
  while (written < maxBytes) {
    // The zero counts towards the result: "abc" returns 4 with room to spare, but with maxBytes 3
    // it returns 3 and no terminator is written.
    const char c = text[written];
    WriteByte(static_cast<uint8_t>(c));
    ++written;
    if (c == 0) break;
  }
  return written;
}

int cSerializer::ReadString(char* buffer, int maxBytes) {
  if (!buffer || maxBytes < 1) return 0;
  int stored = 0;
  while (stored < maxBytes) {
    // At the end of the stream ReadByte supplies the zero, so a truncated text still ends. Only
    // maxBytes nonzero bytes in a row leave the buffer unterminated.
    const char c = static_cast<char>(ReadByte());
    buffer[stored++] = c;
    if (c == 0) break;
  }
  return stored;
}

void cSerializer::Rewind() {
  mReadBlock = this;
  // Write positions stay as they are, so later writes still append behind the existing data.
  for (cSerializer* block = this; block; block = block->mNext) block->mReadPosition = 0;
}

}  // namespace Core
