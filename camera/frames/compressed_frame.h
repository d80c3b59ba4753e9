#pragma once

#include "camera/frames/object.h"
#include "camera/frames/segment.h"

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
// field in their 72- and 32-byte layouts. The record owns its three buffers; one thread
// at a time.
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
  const uint8_t* Data() const { return mData; }
  int DataSize() const { return mDataSize; }
  double TimeStamp() const { return mTimeStamp; }
  int ObjectCount() const { return mObjectCount; }
  int SegmentCount() const { return mSegmentCount; }
  const Object* Objects() const { return mObjects; }
  const Segment* Segments() const { return mSegments; }
  int FrameID() const { return mFrameID; }
  bool IsInvalid() const { return mInvalid; }
  int FrameType() const { return mFrameType; }
  int Serial() const { return mSerial; }
  int Revision() const { return mRevision; }
  int HardwareID() const { return mHardwareID; }
  uint8_t SyncFlags() const { return mSyncFlags; }
  uint32_t TimecodeWord() const { return mTimecode; }
  uint32_t Subframe() const { return mSubframe; }
  uint32_t SyncValue(int index) const { return mSyncValues[index]; }
  uint32_t SyncWord() const { return mSyncWord; }
  uint32_t SyncPeriod() const { return mSyncPeriod; }
  uint8_t SyncFlag() const { return mSyncFlag; }

 private:
  void ReadBody(Core::cSerializer& serializer);

  Object* mObjects = nullptr;
  int32_t mObjectCount = 0;
  Segment* mSegments = nullptr;
  int32_t mSegmentCount = 0;
  uint8_t* mData = nullptr;
  int32_t mDataSize = 0;
  int16_t mRevision = 0;
  int16_t mFrameID = 0;
  bool mInvalid = false;
  int32_t mFrameType = 0;
  double mTimeStamp = 0.0;
  int32_t mSerial = 0;
  int32_t mHardwareID = 0;
  uint8_t mSyncFlags = 0;
  uint32_t mTimecode = 0;
  uint32_t mSubframe = 0;
  uint32_t mSyncValues[6] = {};
  uint32_t mSyncWord = 0;
  uint32_t mSyncPeriod = 0;
  uint8_t mSyncFlag = 0;
  int32_t mContentKind = 0;
};

}  // namespace Visorium
