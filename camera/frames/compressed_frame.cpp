/*
 * Packs a camera frame into one exact-size heap block and turns it into a byte stream and back.
 * Sizes and counts are set before Allocate runs, because the offsets inside the block are computed
 * from them. ReadBody learns its object and segment counts only after the data bytes, so it moves
 * to a larger block through Grow. Write and ReadBody must keep the same field order, and the
 * stream is checked for enough bytes before a group of fields is read. A refusal is thrown as a
 * plain C string.
 */
#include "camera/frames/compressed_frame.h"

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "camera/util/serializer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace Visorium {

namespace {

// Thrown as a const char*, so a handler has to catch that type; catching std::exception misses it.
constexpr const char* kCorrupt = "corrupt compressed frame";

// Header (version, flags, timecode, sync values) and body at a frame's limits.
constexpr int kMaxRecordBytes = 2 + 8 + 33 + 29 + 4 + 4 + Frame::kCompressedBufferSize +
                                Frame::kMaxObjects * CompressedFrame::kObjectRecordBytes +
                                Frame::kMaxSegments * CompressedFrame::kSegmentRecordBytes;

// Refuses a record that claims more bytes than the stream still holds.
void Need(Core::cSerializer& s, int64_t bytes) {
  // The comparison is done in 64 bits, so a count times a record size cannot wrap round and pass.
  // A negative size is refused as well.
  if (bytes < 0 || static_cast<int64_t>(s.Remaining()) < bytes) throw kCorrupt;
}

// The low half goes first, which keeps the 8 bytes little-endian as a whole.
void WriteU64(Core::cSerializer& s, uint64_t value) {
  s.WriteUInt(static_cast<uint32_t>(value));
  s.WriteUInt(static_cast<uint32_t>(value >> 32));
}

uint64_t ReadU64(Core::cSerializer& s) {
  const uint64_t low = s.ReadUInt();
  return low | (static_cast<uint64_t>(s.ReadUInt()) << 32);
}

uint64_t ReferenceValue(const void* pointer) {
  // Widened to 64 bits, so a process with 32-bit pointers writes the same 8 bytes per reference.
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
  // This byte, and the short and int written as 0 below, fill the gaps of the layout: 32 bytes of
  // references, 4 of flags, 16 of roundness and sums, 12 of shorts and 8 of label and filler make
  // 72.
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
  // The four stored references are read only to step over their 32 bytes.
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
  // The cast brings the sign back: a stored 0xFFFF becomes -1, not 65535.
  o.mWeightScale = static_cast<int16_t>(s.ReadShort());
  o.mLeft = static_cast<int16_t>(s.ReadShort());
  o.mRight = static_cast<int16_t>(s.ReadShort());
  o.mTop = static_cast<int16_t>(s.ReadShort());
  o.mBottom = static_cast<int16_t>(s.ReadShort());
  s.ReadShort();
  o.mLabel = s.ReadInt();
  s.ReadInt();
}

// Four shorts, two ints and two references: 8 + 8 + 16 = 32 bytes, the size ReadBody multiplies by
// the count.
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

// Records are copied and moved as bytes between blocks and never destroyed one by one.
static_assert(std::is_trivially_copyable_v<Object> && std::is_trivially_destructible_v<Object>);
static_assert(std::is_trivially_copyable_v<Segment> && std::is_trivially_destructible_v<Segment>);
// ObjectsOffset rounds up to 8 and no further, so a type with a stricter alignment could not be
// placed in the block.
static_assert(alignof(Object) <= 8 && alignof(Segment) <= 8);
// The counts are kept in int16_t members, so a higher limit would overflow them.
static_assert(Frame::kMaxObjects <= INT16_MAX && Frame::kMaxSegments <= INT16_MAX);

}  // namespace

// Decides whether the block holds sync values at all. A record whose values are all zero stores
// none, and Sync then hands out zeros, so readers see no difference.
bool CompressedFrame::SyncState::IsClear() const {
  if (timecode || subframe || word || period || flag) return false;
  for (uint32_t value : values) {
    if (value) return false;
  }
  return true;
}

// The reference may point into the block and dies with it; take a copy before anything that
// releases or replaces the block.
const CompressedFrame::SyncState& CompressedFrame::Sync() const {
  static constexpr SyncState kNone{};
  return mHasSync ? *reinterpret_cast<const SyncState*>(mBlock) : kNone;
}

const Object* CompressedFrame::Objects() const {
  return mObjectCount > 0 ? reinterpret_cast<const Object*>(mBlock + ObjectsOffset()) : nullptr;
}

const Segment* CompressedFrame::Segments() const {
  return mSegmentCount > 0 ? reinterpret_cast<const Segment*>(mBlock + SegmentsOffset()) : nullptr;
}

// Without objects and segments the block ends right after the data, unpadded: 100 data bytes and
// no sync values take 100 bytes. With records the data is first rounded up to 8, here to 104.
size_t CompressedFrame::BlockBytes() const {
  if (mObjectCount == 0 && mSegmentCount == 0) return DataOffset() + static_cast<size_t>(mDataSize);
  return SegmentsOffset() + static_cast<size_t>(mSegmentCount) * sizeof(Segment);
}

size_t CompressedFrame::HeapBytes() const { return mBlock ? BlockBytes() : 0; }

// The data size and both counts must be set by the caller beforehand. sync must not refer to this
// record's own block, since that is freed before the values are read.
void CompressedFrame::Allocate(const SyncState& sync) {
  Release();
  // Set before BlockBytes, because the data offset depends on it.
  mHasSync = !sync.IsClear();
  const size_t bytes = BlockBytes();
  if (bytes == 0) return;
  mBlock = static_cast<uint8_t*>(std::malloc(bytes));
  if (!mBlock) {
    mHasSync = false;
    // With no block the sizes must be 0 too, or Data and Objects would compute addresses from a
    // null pointer.
    mDataSize = mObjectCount = mSegmentCount = 0;
    throw std::bad_alloc();
  }
  if (mHasSync) new (mBlock) SyncState(sync);
  // Starts the lifetime of the records in the raw memory; the caller then assigns their fields.
  if (mObjectCount > 0) std::uninitialized_default_construct_n(reinterpret_cast<Object*>(mBlock + ObjectsOffset()), mObjectCount);
  if (mSegmentCount > 0) std::uninitialized_default_construct_n(reinterpret_cast<Segment*>(mBlock + SegmentsOffset()), mSegmentCount);
}

// The new counts may not be below the held ones, since all held records are copied. Everything is
// built in a separate record first, so a failed allocation leaves this one untouched.
void CompressedFrame::Grow(int objectCount, int segmentCount) {
  CompressedFrame grown;
  grown.mDataSize = mDataSize;
  grown.mObjectCount = static_cast<int16_t>(objectCount);
  grown.mSegmentCount = static_cast<int16_t>(segmentCount);
  grown.Allocate(Sync());
  if (mDataSize > 0) std::memcpy(grown.mBlock + grown.DataOffset(), Data(), static_cast<size_t>(mDataSize));
  if (mObjectCount > 0) std::copy_n(Objects(), mObjectCount, reinterpret_cast<Object*>(grown.mBlock + grown.ObjectsOffset()));
  if (mSegmentCount > 0) std::copy_n(Segments(), mSegmentCount, reinterpret_cast<Segment*>(grown.mBlock + grown.SegmentsOffset()));
  // After the swap the local record owns the old block and frees it on return. mHasSync needs no
  // update: the same sync values give the same answer in both records.
  std::swap(mBlock, grown.mBlock);
  mObjectCount = grown.mObjectCount;
  mSegmentCount = grown.mSegmentCount;
}

// Leaves the sizes and counts alone, because Allocate calls it after they have been set for the
// new block.
void CompressedFrame::Release() {
  std::free(mBlock);
  mBlock = nullptr;
  mHasSync = false;
}

// The members already hold their defaults, so the Release inside the assignment frees a null
// pointer.
CompressedFrame::CompressedFrame(CompressedFrame&& other) noexcept { *this = std::move(other); }

CompressedFrame& CompressedFrame::operator=(CompressedFrame&& other) noexcept {
  // Without this test a self-move would free the block and then lose it.
  if (this == &other) return *this;
  Release();
  mBlock = std::exchange(other.mBlock, nullptr);
  mTimeStamp = std::exchange(other.mTimeStamp, 0.0);
  mDataSize = std::exchange(other.mDataSize, 0);
  mSerial = std::exchange(other.mSerial, 0);
  mHardwareID = std::exchange(other.mHardwareID, 0);
  mFrameType = std::exchange(other.mFrameType, 0);
  mContentKind = std::exchange(other.mContentKind, 0);
  mObjectCount = std::exchange(other.mObjectCount, 0);
  mSegmentCount = std::exchange(other.mSegmentCount, 0);
  mRevision = std::exchange(other.mRevision, 0);
  mFrameID = std::exchange(other.mFrameID, 0);
  mInvalid = std::exchange(other.mInvalid, false);
  mSyncFlags = std::exchange(other.mSyncFlags, 0);
  mHasSync = std::exchange(other.mHasSync, false);
  return *this;
}

// Without a camera, the revision, serial and hardware id are 0. No segments are stored here, so
// the copied objects still point at runs that belong to the frame.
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
  SyncState sync;
  sync.timecode = frame->TimecodeWord();
  sync.subframe = frame->Subframe();
  sync.word = frame->SyncWord();
  sync.period = frame->SyncPeriod();
  sync.flag = frame->SyncFlag();
  // The six values are taken only with flag bit 1, the same bit that makes Write put them in the
  // stream.
  if (mSyncFlags & 1) {
    for (int i = 0; i < 6; ++i) sync.values[i] = frame->SyncValue(i);
  }

  const uint8_t* data = nullptr;
  if (options && options->storeObjects) {
    mContentKind = kContentObjects;
    const int count = std::clamp(frame->ObjectCount(), 0, Frame::kMaxObjects);
    // Has to run before the copy at the end, so that the cached roundness is copied along.
    for (int i = 0; i < count; ++i) frame->Object(i)->Roundness();
    mObjectCount = static_cast<int16_t>(count);
  } else {
    mContentKind = kContentData;
    const int size = frame->CompressedDataSize();
    if (size > 0 && frame->CompressedData()) {
      data = frame->CompressedData();
      mDataSize = size;
    }
  }
  // Both branches have set their size or count by now, which fixes the offsets used below.
  Allocate(sync);
  if (mDataSize > 0) std::memcpy(mBlock + DataOffset(), data, static_cast<size_t>(mDataSize));
  Object* objects = mObjectCount > 0 ? reinterpret_cast<Object*>(mBlock + ObjectsOffset()) : nullptr;
  for (int i = 0; i < mObjectCount; ++i) objects[i] = *frame->Object(i);
}

CompressedFrame::CompressedFrame(const uint8_t* bytes, int size, int mode) {
  // One block the size of the record (one byte over, so it never chains a second):
  // records are made at every camera's frame rate while a take plays.
  // Bytes past the largest record a frame can make are never read.
  const int used = (bytes && size > 0) ? std::min(size, kMaxRecordBytes) : 0;
  Core::cSerializer serializer(used + 1);
  if (used > 0) serializer.WriteData(bytes, used);
  // Null or empty input gives an empty stream, which Read refuses. Nothing is allocated in this
  // record until Read succeeds, so a throw from here leaks nothing.
  Read(serializer, mode);
}

CompressedFrame::~CompressedFrame() { Release(); }

void CompressedFrame::Write(Core::cSerializer& s) const {
  s.WriteByte(kVersion);
  s.WriteByte(mSyncFlags);
  const SyncState& sync = Sync();
  // Bit 2 announces the timecode pair and bit 1 the other sync values; Read relies on the flags
  // byte to know which follow.
  if (mSyncFlags & 2) {
    s.WriteUInt(sync.timecode);
    s.WriteUInt(sync.subframe);
  }
  if (mSyncFlags & 1) {
    for (uint32_t value : sync.values) s.WriteUInt(value);
    s.WriteUInt(sync.word);
    s.WriteUInt(sync.period);
    s.WriteBool(sync.flag != 0);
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
  if (mDataSize > 0) s.WriteData(Data(), mDataSize);
  // The object count takes 16 bits but the segment count below takes 32, and ReadBody reads them
  // with those widths.
  s.WriteShort(static_cast<uint16_t>(mObjectCount));
  s.WriteShort(static_cast<uint16_t>(mHardwareID));
  const Object* objects = Objects();
  for (int i = 0; i < mObjectCount; ++i) WriteObject(s, objects[i]);
  s.WriteUInt(static_cast<uint32_t>(mSegmentCount));
  const Segment* segments = Segments();
  for (int i = 0; i < mSegmentCount; ++i) WriteSegment(s, segments[i]);
}

void CompressedFrame::Read(Core::cSerializer& s, int mode) {
  // Parsed aside and moved in at the end, so a refused record leaves this one as is.
  // Sync values the stream does not carry keep what the record held.
  CompressedFrame staged;
  SyncState sync = Sync();
  // In mode 1 the stream carries no flags, so the present ones stay.
  staged.mSyncFlags = mSyncFlags;

  if (mode != 1) {
    Need(s, 2);
    const int version = s.ReadByte();
    if (version != 2 && version != 3) throw kCorrupt;
    staged.mSyncFlags = s.ReadByte();
    if (staged.mSyncFlags & 2) {
      Need(s, 8);
      sync.timecode = s.ReadUInt();
      sync.subframe = s.ReadUInt();
    }
    if (staged.mSyncFlags & 1) {
      Need(s, 24);
      for (uint32_t& value : sync.values) value = s.ReadUInt();
      // Version 2 lacks these 9 bytes; asking for them would swallow the start of the body.
      if (version == 3) {
        Need(s, 9);
        sync.word = s.ReadUInt();
        sync.period = s.ReadUInt();
        sync.flag = s.ReadBool() ? 1 : 0;
      } else {
        // Cleared so that values this record held before do not pass for ones read from the
        // stream.
        sync.word = 0;
        sync.period = 0;
        sync.flag = 0;
      }
    }
  }
  staged.ReadBody(s, sync);
  *this = std::move(staged);
}

void CompressedFrame::ReadBody(Core::cSerializer& s, const SyncState& sync) {
  Need(s, 4 + 1 + 2 + 2 + 8 + 4 + 4 + 4);
  // The low 16 bits restore the id: -1 was written as 0xFFFFFFFF, gives 0xFFFF here and becomes -1
  // again.
  mFrameID = static_cast<int16_t>(s.ReadUInt() & 0xFFFF);
  mInvalid = s.ReadBool();
  mFrameType = s.ReadShort();
  mRevision = static_cast<int16_t>(s.ReadShort());
  mTimeStamp = s.ReadDouble();
  mSerial = static_cast<int32_t>(s.ReadUInt());
  mContentKind = static_cast<int32_t>(s.ReadUInt());

  const uint32_t dataSize = s.ReadUInt();
  // Tested while still unsigned, so a value that would turn negative as int32_t is refused too.
  if (dataSize > static_cast<uint32_t>(Frame::kCompressedBufferSize)) throw kCorrupt;
  Need(s, dataSize);
  mDataSize = static_cast<int32_t>(dataSize);
  // Both counts are still 0, so this block holds the sync values and data alone.
  Allocate(sync);
  if (mDataSize > 0 && s.ReadData(mBlock + DataOffset(), mDataSize) != mDataSize) throw kCorrupt;

  Need(s, 4);
  const int objectCount = s.ReadShort();
  mHardwareID = s.ReadShort();
  if (objectCount > Frame::kMaxObjects) throw kCorrupt;
  Need(s, static_cast<int64_t>(objectCount) * kObjectRecordBytes);
  if (objectCount > 0) {
    Grow(objectCount, 0);
    // Fetched after Grow, which replaces the block; an earlier pointer would be dangling.
    Object* objects = reinterpret_cast<Object*>(mBlock + ObjectsOffset());
    for (int i = 0; i < objectCount; ++i) ReadObject(s, objects[i]);
  }

  Need(s, 4);
  const uint32_t segmentCount = s.ReadUInt();
  if (segmentCount > static_cast<uint32_t>(Frame::kMaxSegments)) throw kCorrupt;
  Need(s, static_cast<int64_t>(segmentCount) * kSegmentRecordBytes);
  if (segmentCount > 0) {
    // Passes the current object count so the objects just read are carried over.
    Grow(mObjectCount, static_cast<int>(segmentCount));
    Segment* segments = reinterpret_cast<Segment*>(mBlock + SegmentsOffset());
    for (uint32_t i = 0; i < segmentCount; ++i) ReadSegment(s, segments[i]);
  }
}

// A record longer than capacity is cut, and Read refuses the cut copy. A caller that needs all of
// it should offer SerializedSizeEstimate bytes.
int CompressedFrame::ToBuffer(uint8_t* bytes, int capacity) const {
  if (!bytes || capacity <= 0) return 0;
  // The estimate bounds the record, so one block holds it.
  Core::cSerializer serializer(SerializedSizeEstimate() + 1);
  Write(serializer);
  return serializer.ReadData(bytes, std::min(capacity, serializer.Size()));
}

int CompressedFrame::SerializedSizeEstimate() const {
  // The fields around data and records take at most 80 bytes, so 128 leaves room. Ten objects
  // alone give 848 for a record of at most 800 bytes.
  return mSegmentCount * kSegmentRecordBytes + mObjectCount * kObjectRecordBytes + mDataSize + 128;
}

}  // namespace Visorium
