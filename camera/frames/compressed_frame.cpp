#include "camera/frames/compressed_frame.h"

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "camera/util/serializer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Visorium {

namespace {

constexpr const char* kCorrupt = "corrupt compressed frame";

// Header (version, flags, timecode, sync values) and body at a frame's limits.
constexpr int kMaxRecordBytes = 2 + 8 + 33 + 29 + 4 + 4 + Frame::kCompressedBufferSize +
                                Frame::kMaxObjects * CompressedFrame::kObjectRecordBytes +
                                Frame::kMaxSegments * CompressedFrame::kSegmentRecordBytes;

// Refuses a record that claims more bytes than the stream still holds.
void Need(Core::cSerializer& s, int64_t bytes) {
  if (bytes < 0 || static_cast<int64_t>(s.Remaining()) < bytes) throw kCorrupt;
}

void WriteU64(Core::cSerializer& s, uint64_t value) {
  s.WriteUInt(static_cast<uint32_t>(value));
  s.WriteUInt(static_cast<uint32_t>(value >> 32));
}

uint64_t ReadU64(Core::cSerializer& s) {
  const uint64_t low = s.ReadUInt();
  return low | (static_cast<uint64_t>(s.ReadUInt()) << 32);
}

uint64_t ReferenceValue(const void* pointer) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

// 72 bytes in the stored order; references keep the producing process's values.
void WriteObject(Core::cSerializer& s, const Object& o) {
  WriteU64(s, ReferenceValue(o.mFrame));
  WriteU64(s, ReferenceValue(o.mFirst));
  WriteU64(s, ReferenceValue(o.mLast));
  WriteU64(s, ReferenceValue(o.mMergeParent));
  s.WriteByte(o.mMerged);
  s.WriteByte(o.mBoundsValid);
  s.WriteByte(o.mRoundnessCached);
  s.WriteByte(0);
  s.WriteFloat(o.mRoundness);
  s.WriteInt(o.mYSum);
  s.WriteInt(o.mXSum);
  s.WriteInt(o.mAreaSum);
  s.WriteShort(static_cast<uint16_t>(o.mWeightScale));
  s.WriteShort(static_cast<uint16_t>(o.mLeft));
  s.WriteShort(static_cast<uint16_t>(o.mRight));
  s.WriteShort(static_cast<uint16_t>(o.mTop));
  s.WriteShort(static_cast<uint16_t>(o.mBottom));
  s.WriteShort(0);
  s.WriteInt(o.mLabel);
  s.WriteInt(0);
}

// References mean nothing in this process: they come back null.
void ReadObject(Core::cSerializer& s, Object& o) {
  for (int i = 0; i < 4; ++i) ReadU64(s);
  o.mFrame = nullptr;
  o.mFirst = o.mLast = nullptr;
  o.mMergeParent = nullptr;
  o.mMerged = s.ReadByte();
  o.mBoundsValid = s.ReadByte();
  o.mRoundnessCached = s.ReadByte();
  s.ReadByte();
  o.mRoundness = s.ReadFloat();
  o.mYSum = s.ReadInt();
  o.mXSum = s.ReadInt();
  o.mAreaSum = s.ReadInt();
  o.mWeightScale = static_cast<int16_t>(s.ReadShort());
  o.mLeft = static_cast<int16_t>(s.ReadShort());
  o.mRight = static_cast<int16_t>(s.ReadShort());
  o.mTop = static_cast<int16_t>(s.ReadShort());
  o.mBottom = static_cast<int16_t>(s.ReadShort());
  s.ReadShort();
  o.mLabel = s.ReadInt();
  s.ReadInt();
}

void WriteSegment(Core::cSerializer& s, const Segment& g) {
  s.WriteShort(static_cast<uint16_t>(g.mRow));
  s.WriteShort(static_cast<uint16_t>(g.mLeft));
  s.WriteShort(static_cast<uint16_t>(g.mLength));
  s.WriteShort(0);
  s.WriteInt(g.mWeightedX);
  s.WriteInt(g.mWeight);
  WriteU64(s, ReferenceValue(g.mNext));
  WriteU64(s, ReferenceValue(g.mOwner));
}

void ReadSegment(Core::cSerializer& s, Segment& g) {
  g.mRow = static_cast<int16_t>(s.ReadShort());
  g.mLeft = static_cast<int16_t>(s.ReadShort());
  g.mLength = static_cast<int16_t>(s.ReadShort());
  s.ReadShort();
  g.mWeightedX = s.ReadInt();
  g.mWeight = s.ReadInt();
  ReadU64(s);
  ReadU64(s);
  g.mNext = nullptr;
  g.mOwner = nullptr;
}

}  // namespace

CompressedFrame::CompressedFrame(Frame* frame, const CompressedFrameOptions* options) {
  Camera* camera = frame->Camera();
  mRevision = static_cast<int16_t>(camera ? camera->Revision() : 0);
  mFrameID = static_cast<int16_t>(frame->FrameID());
  mInvalid = frame->IsInvalid();
  mFrameType = frame->FrameType();
  mTimeStamp = frame->TimeStamp();
  mSerial = camera ? camera->Serial() : 0;
  mHardwareID = (camera && camera->HasHardwareID()) ? camera->HardwareID() : 0;
  mSyncFlags = frame->SyncFlags();
  mTimecode = frame->TimecodeWord();
  mSubframe = frame->Subframe();
  mSyncWord = frame->SyncWord();
  mSyncPeriod = frame->SyncPeriod();
  mSyncFlag = frame->SyncFlag();
  if (mSyncFlags & 1) {
    for (int i = 0; i < 6; ++i) mSyncValues[i] = frame->SyncValue(i);
  }

  if (options && options->storeObjects) {
    mContentKind = kContentObjects;
    const int count = std::clamp(frame->ObjectCount(), 0, Frame::kMaxObjects);
    if (count > 0) {
      for (int i = 0; i < count; ++i) frame->Object(i)->Roundness();
      mObjects = new Object[count];
      for (int i = 0; i < count; ++i) mObjects[i] = *frame->Object(i);
      mObjectCount = count;
    }
  } else {
    mContentKind = kContentData;
    const int size = frame->CompressedDataSize();
    if (size > 0 && frame->CompressedData()) {
      mData = new uint8_t[size];
      std::memcpy(mData, frame->CompressedData(), static_cast<size_t>(size));
      mDataSize = size;
    }
  }
}

CompressedFrame::CompressedFrame(const uint8_t* bytes, int size, int mode) {
  // One block the size of the record (one byte over, so it never chains a second):
  // records are made at every camera's frame rate while a take plays.
  // Bytes past the largest record a frame can make are never read.
  const int used = (bytes && size > 0) ? std::min(size, kMaxRecordBytes) : 0;
  Core::cSerializer serializer(used + 1);
  if (used > 0) serializer.WriteData(bytes, used);
  Read(serializer, mode);
}

CompressedFrame::~CompressedFrame() {
  delete[] mObjects;
  delete[] mSegments;
  delete[] mData;
}

void CompressedFrame::Write(Core::cSerializer& s) const {
  s.WriteByte(kVersion);
  s.WriteByte(mSyncFlags);
  if (mSyncFlags & 2) {
    s.WriteUInt(mTimecode);
    s.WriteUInt(mSubframe);
  }
  if (mSyncFlags & 1) {
    for (uint32_t value : mSyncValues) s.WriteUInt(value);
    s.WriteUInt(mSyncWord);
    s.WriteUInt(mSyncPeriod);
    s.WriteBool(mSyncFlag != 0);
  }
  // The 16-bit id goes out sign-extended to 32 bits.
  s.WriteUInt(static_cast<uint32_t>(static_cast<int32_t>(mFrameID)));
  s.WriteBool(mInvalid);
  s.WriteShort(static_cast<uint16_t>(mFrameType));
  s.WriteShort(static_cast<uint16_t>(mRevision));
  s.WriteDouble(mTimeStamp);
  s.WriteUInt(static_cast<uint32_t>(mSerial));
  s.WriteUInt(static_cast<uint32_t>(mContentKind));
  s.WriteUInt(static_cast<uint32_t>(mDataSize));
  if (mDataSize > 0) s.WriteData(mData, mDataSize);
  s.WriteShort(static_cast<uint16_t>(mObjectCount));
  s.WriteShort(static_cast<uint16_t>(mHardwareID));
  for (int i = 0; i < mObjectCount; ++i) WriteObject(s, mObjects[i]);
  s.WriteUInt(static_cast<uint32_t>(mSegmentCount));
  for (int i = 0; i < mSegmentCount; ++i) WriteSegment(s, mSegments[i]);
}

void CompressedFrame::Read(Core::cSerializer& s, int mode) {
  // Parsed aside and swapped in at the end, so a refused record leaves this one as is.
  CompressedFrame staged;
  staged.mSyncFlags = mSyncFlags;
  staged.mTimecode = mTimecode;
  staged.mSubframe = mSubframe;
  std::memcpy(staged.mSyncValues, mSyncValues, sizeof(mSyncValues));
  staged.mSyncWord = mSyncWord;
  staged.mSyncPeriod = mSyncPeriod;
  staged.mSyncFlag = mSyncFlag;

  if (mode != 1) {
    Need(s, 2);
    const int version = s.ReadByte();
    if (version != 2 && version != 3) throw kCorrupt;
    staged.mSyncFlags = s.ReadByte();
    if (staged.mSyncFlags & 2) {
      Need(s, 8);
      staged.mTimecode = s.ReadUInt();
      staged.mSubframe = s.ReadUInt();
    }
    if (staged.mSyncFlags & 1) {
      Need(s, 24);
      for (uint32_t& value : staged.mSyncValues) value = s.ReadUInt();
      if (version == 3) {
        Need(s, 9);
        staged.mSyncWord = s.ReadUInt();
        staged.mSyncPeriod = s.ReadUInt();
        staged.mSyncFlag = s.ReadBool() ? 1 : 0;
      } else {
        staged.mSyncWord = 0;
        staged.mSyncPeriod = 0;
        staged.mSyncFlag = 0;
      }
    }
  }
  staged.ReadBody(s);

  std::swap(mObjects, staged.mObjects);
  std::swap(mObjectCount, staged.mObjectCount);
  std::swap(mSegments, staged.mSegments);
  std::swap(mSegmentCount, staged.mSegmentCount);
  std::swap(mData, staged.mData);
  std::swap(mDataSize, staged.mDataSize);
  mRevision = staged.mRevision;
  mFrameID = staged.mFrameID;
  mInvalid = staged.mInvalid;
  mFrameType = staged.mFrameType;
  mTimeStamp = staged.mTimeStamp;
  mSerial = staged.mSerial;
  mHardwareID = staged.mHardwareID;
  mContentKind = staged.mContentKind;
  mSyncFlags = staged.mSyncFlags;
  mTimecode = staged.mTimecode;
  mSubframe = staged.mSubframe;
  std::memcpy(mSyncValues, staged.mSyncValues, sizeof(mSyncValues));
  mSyncWord = staged.mSyncWord;
  mSyncPeriod = staged.mSyncPeriod;
  mSyncFlag = staged.mSyncFlag;
}

void CompressedFrame::ReadBody(Core::cSerializer& s) {
  Need(s, 4 + 1 + 2 + 2 + 8 + 4 + 4 + 4);
  mFrameID = static_cast<int16_t>(s.ReadUInt() & 0xFFFF);
  mInvalid = s.ReadBool();
  mFrameType = s.ReadShort();
  mRevision = static_cast<int16_t>(s.ReadShort());
  mTimeStamp = s.ReadDouble();
  mSerial = static_cast<int32_t>(s.ReadUInt());
  mContentKind = static_cast<int32_t>(s.ReadUInt());

  const uint32_t dataSize = s.ReadUInt();
  if (dataSize > static_cast<uint32_t>(Frame::kCompressedBufferSize)) throw kCorrupt;
  Need(s, dataSize);
  if (dataSize > 0) {
    mData = new uint8_t[dataSize];
    mDataSize = static_cast<int32_t>(dataSize);
    if (s.ReadData(mData, mDataSize) != mDataSize) throw kCorrupt;
  }

  Need(s, 4);
  const int objectCount = s.ReadShort();
  mHardwareID = s.ReadShort();
  if (objectCount > Frame::kMaxObjects) throw kCorrupt;
  Need(s, static_cast<int64_t>(objectCount) * kObjectRecordBytes);
  if (objectCount > 0) {
    mObjects = new Object[objectCount];
    mObjectCount = objectCount;
    for (int i = 0; i < objectCount; ++i) ReadObject(s, mObjects[i]);
  }

  Need(s, 4);
  const uint32_t segmentCount = s.ReadUInt();
  if (segmentCount > static_cast<uint32_t>(Frame::kMaxSegments)) throw kCorrupt;
  Need(s, static_cast<int64_t>(segmentCount) * kSegmentRecordBytes);
  if (segmentCount > 0) {
    mSegments = new Segment[segmentCount];
    mSegmentCount = static_cast<int32_t>(segmentCount);
    for (uint32_t i = 0; i < segmentCount; ++i) ReadSegment(s, mSegments[i]);
  }
}

int CompressedFrame::ToBuffer(uint8_t* bytes, int capacity) const {
  if (!bytes || capacity <= 0) return 0;
  // The estimate bounds the record, so one block holds it.
  Core::cSerializer serializer(SerializedSizeEstimate() + 1);
  Write(serializer);
  return serializer.ReadData(bytes, std::min(capacity, serializer.Size()));
}

int CompressedFrame::SerializedSizeEstimate() const {
  return mSegmentCount * kSegmentRecordBytes + mObjectCount * kObjectRecordBytes + mDataSize + 128;
}

}  // namespace Visorium
