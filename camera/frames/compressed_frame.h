#pragma once

#include "camera/frames/object.h"
#include "camera/frames/segment.h"

#include <cstddef>
#include <cstdint>

namespace Core {
class cSerializer;
}

namespace Visorium {

class Frame;

// Options of a record built from a frame; the first byte is the store-objects flag.
struct CompressedFrameOptions {
  uint8_t storeObjects = 0;
};

// One camera frame as a recorded take keeps it: either the frame's objects (content
// kind 1) or its raw packet / compressed bytes (kind 2; 0 reads like 2), plus the
// frame's identity, the camera's serial, revision and hardware id, and the sync
// device's values. Written as stream version 3; versions 2 and 3 are read. All values
// little-endian through Core::cSerializer; object and segment records go field for
// field in their 72- and 32-byte layouts. A take holds millions of records, so each keeps
// its bytes, objects, segments and (only when any is set) sync values in one allocation
// of the exact size, and nothing at all when it has none of them. Movable, so a frame
// group can hold its records in one array; one thread at a time.
class CompressedFrame {
 public:
  static constexpr int kVersion = 3;
  static constexpr int kBlockSize = 1048576;
  static constexpr int kObjectRecordBytes = 72;
  static constexpr int kSegmentRecordBytes = 32;
  static constexpr int kContentObjects = 1;
  static constexpr int kContentData = 2;

  CompressedFrame() = default;
  // options null means the store-objects flag is clear. Computes every object's
  // roundness before copying it, so replays report it without the image.
  CompressedFrame(Frame* frame, const CompressedFrameOptions* options);
  // Reads a serialised record from bytes (as Read does); throws its refusal text.
  CompressedFrame(const uint8_t* bytes, int size, int mode);
  ~CompressedFrame();
  CompressedFrame(const CompressedFrame&) = delete;
  CompressedFrame& operator=(const CompressedFrame&) = delete;
  // The source is left an empty record (content kind 0, nothing held).
  CompressedFrame(CompressedFrame&& other) noexcept;
  CompressedFrame& operator=(CompressedFrame&& other) noexcept;

  void Write(Core::cSerializer& serializer) const;
  // mode 1 starts at the frame id (no header). Throws "corrupt compressed frame", leaving
  // the record unchanged, on a version other than 2 or 3, on counts or sizes above a
  // frame's limits (500 objects, 4000 segments, Frame::kCompressedBufferSize data bytes)
  // and on a stream that ends before the record does. Object and segment references
  // read back are null.
  void Read(Core::cSerializer& serializer, int mode);
  // Copies at most capacity bytes of the serialised record out; returns the number.
  int ToBuffer(uint8_t* bytes, int capacity) const;
  int SerializedSizeEstimate() const;

  int ContentKind() const { return mContentKind; }
  // Null when the record holds none.
  const uint8_t* Data() const { return mDataSize > 0 ? mBlock + DataOffset() : nullptr; }
  int DataSize() const { return mDataSize; }
  double TimeStamp() const { return mTimeStamp; }
  int ObjectCount() const { return mObjectCount; }
  int SegmentCount() const { return mSegmentCount; }
  const Object* Objects() const;    // null when the record holds none
  const Segment* Segments() const;  // null when the record holds none
  int FrameID() const { return mFrameID; }
  bool IsInvalid() const { return mInvalid; }
  int FrameType() const { return mFrameType; }
  int Serial() const { return mSerial; }
  int Revision() const { return mRevision; }
  int HardwareID() const { return mHardwareID; }
  uint8_t SyncFlags() const { return mSyncFlags; }
  uint32_t TimecodeWord() const { return Sync().timecode; }
  uint32_t Subframe() const { return Sync().subframe; }
  uint32_t SyncValue(int index) const { return Sync().values[index]; }
  uint32_t SyncWord() const { return Sync().word; }
  uint32_t SyncPeriod() const { return Sync().period; }
  uint8_t SyncFlag() const { return Sync().flag; }

  // Bytes the record holds on the heap beside itself (its one allocation's size).
  size_t HeapBytes() const;

 private:
  // The sync device's values; most cameras have none, so they live in the allocation.
  struct SyncState {
    uint32_t timecode = 0;
    uint32_t subframe = 0;
    uint32_t values[6] = {};
    uint32_t word = 0;
    uint32_t period = 0;
    uint8_t flag = 0;
    bool IsClear() const;
  };
  static constexpr size_t kSyncBytes = (sizeof(SyncState) + 7) / 8 * 8;

  // The allocation: sync values (when held), data bytes, then objects and segments on an
  // 8-byte boundary.
  size_t DataOffset() const { return mHasSync ? kSyncBytes : 0; }
  size_t ObjectsOffset() const { return (DataOffset() + static_cast<size_t>(mDataSize) + 7) / 8 * 8; }
  size_t SegmentsOffset() const { return ObjectsOffset() + static_cast<size_t>(mObjectCount) * sizeof(Object); }
  size_t BlockBytes() const;
  const SyncState& Sync() const;
  // Allocates the block for the sync values and counts now set (nothing when all are
  // empty) and stores the sync values in it; the caller fills in the rest.
  void Allocate(const SyncState& sync);
  // Moves the block to one for objectCount objects and segmentCount segments, keeping
  // what it holds; the new records (appended after the last held) are default ones.
  void Grow(int objectCount, int segmentCount);
  void Release();
  void ReadBody(Core::cSerializer& serializer, const SyncState& sync);

  uint8_t* mBlock = nullptr;  // owned (malloc'd), null when the record holds nothing
  double mTimeStamp = 0.0;
  int32_t mDataSize = 0;
  int32_t mSerial = 0;
  int32_t mHardwareID = 0;
  int32_t mFrameType = 0;
  int32_t mContentKind = 0;
  int16_t mObjectCount = 0;   // at most Frame::kMaxObjects
  int16_t mSegmentCount = 0;  // at most Frame::kMaxSegments
  int16_t mRevision = 0;
  int16_t mFrameID = 0;
  bool mInvalid = false;
  uint8_t mSyncFlags = 0;
  bool mHasSync = false;
};

}  // namespace Visorium
