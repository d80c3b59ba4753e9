#pragma once

#include <cstdint>

namespace Core {

// In-memory byte stream of equally sized blocks chained behind this one. Every typed
// value is little-endian and goes through WriteByte/ReadByte, so byte order does not
// depend on the host and values cross block boundaries. Blocks are never copied or
// reallocated; the stream grows by appending blocks.
//
// Reading past the written data gives zeros from typed reads and short counts from
// ReadData. A serializer belongs to one thread at a time.
class cSerializer {
 public:
  // Capacity of every block; below 1 the stream holds nothing and writes are dropped.
  explicit cSerializer(int blockSize);
  virtual ~cSerializer();
  cSerializer(const cSerializer&) = delete;
  cSerializer& operator=(const cSerializer&) = delete;

  virtual void WriteData(const void* data, int count);
  virtual int ReadData(void* data, int count);  // bytes copied; fewer at the end
  // One text line: CR skipped, LF or a zero byte ends it (neither stored); the buffer
  // is always zero-terminated; returns the characters stored.
  virtual int ReadLine(char* buffer, int capacity);
  virtual void WriteInt(int32_t value);
  virtual int32_t ReadInt();
  virtual void WriteUInt(uint32_t value);
  virtual uint32_t ReadUInt();
  virtual void WriteShort(uint16_t value);
  virtual uint16_t ReadShort();
  virtual void WriteDouble(double value);
  virtual double ReadDouble();
  virtual void WriteFloat(float value);
  virtual float ReadFloat();
  virtual void WriteBool(bool value);  // one byte, 1 or 0
  virtual bool ReadBool();             // true only for a byte of 1
  // True when nothing more can be read. A full block whose follow-on is still empty
  // reports more data until a read steps into the follow-on.
  virtual bool AtEnd();
  virtual int Size();       // bytes written
  virtual int Remaining();  // bytes written but not yet read
  // The text with its terminator, cut at maxBytes (then without terminator).
  virtual int WriteString(const char* text, int maxBytes);
  // Bytes up to and including the first zero, at most maxBytes; returns bytes stored.
  virtual int ReadString(char* buffer, int maxBytes);
  virtual void WriteByte(uint8_t value);
  virtual uint8_t ReadByte();  // 0 at the end
  virtual void Rewind();

 private:
  bool IsFull() const { return mWritePosition >= mCapacity; }
  cSerializer* WriteBlock();  // the first block of the chain that is not full
  cSerializer* ReadBlock();   // the block the next read takes bytes from

  cSerializer* mNext = nullptr;  // owned
  cSerializer* mWriteBlock;      // in the first block: the last block written into
  cSerializer* mReadBlock;       // in the first block: the block being read
  int32_t mWritePosition = 0;
  int32_t mReadPosition = 0;
  int32_t mCapacity;
  uint8_t* mBuffer = nullptr;  // owned, mCapacity bytes
};

}  // namespace Core
