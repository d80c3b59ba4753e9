/*
 * Pins down the byte layout of a recorded frame and how it is read back. Tests build records
 * either from a frame, under a fixed clock, or byte by byte with the little-endian helpers, then
 * compare fields or the bytes written again. A record is a version and sync header, optional sync
 * fields, and a body with data, objects and segments; mode 0 reads all of it and mode 1 the body
 * alone. Input that is cut short, of an unknown version or above the frame limits must be refused
 * with a thrown text and leave the record as it was.
 */
#include "camera/frames/compressed_frame.h"
#include "camera/frames/frame.h"
#include "camera/frames/time_stamp.h"
#include "camera/util/serializer.h"
#include "camera/tests/support/recorded_frame_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Visorium::CompressedFrame;
using Visorium::CompressedFrameOptions;
using Visorium::Frame;
using Visorium::Object;

// 12.5 has an exact double, 0x4029000000000000, so the timestamp bytes can be written out
// literally in the expected records.
double FixedClock() { return 12.5; }

// Write appends to the serializer; Size then gives the exact length, and ReadData takes the bytes
// out in order.
Bytes Serialise(const CompressedFrame& record) {
  Core::cSerializer s(CompressedFrame::kBlockSize);
  record.Write(s);
  Bytes bytes(static_cast<size_t>(s.Size()));
  s.ReadData(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Rows 9 to 16 of a record (frame id .. data size) with no data.
void PutBodyHead(Bytes& b, uint32_t frameId, uint32_t kind) {
  // The fields add up to 29 bytes. With the 2-byte header in front and object count, hardware id
  // and segment count behind, an empty record is 2 + 29 + 8 = 39.
  PutU32(b, frameId);
  b.push_back(0);                        // invalid
  PutU16(b, 2);                          // type
  PutU16(b, 21);                         // revision
  PutU64(b, 0x4029000000000000ull);      // 12.5
  PutU32(b, 4242);                       // serial
  PutU32(b, kind);
  // Always written as zero. A test that needs data has to drop these four bytes and put its own
  // size there.
  PutU32(b, 0);                          // data size
}

// Returns the thrown text, or an empty string if the record was read. The size is separate from
// the vector so that a caller can present only the first part of the bytes.
std::string ReadError(const Bytes& bytes, int size, int mode = 0) {
  try {
    CompressedFrame record(bytes.data(), size, mode);
  } catch (const char* text) {
    return text;
  }
  return "";
}

class CompressedFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the frame is made and reset, so that its timestamp comes from the fixed
    // clock.
    Visorium::SetTimeStampSource(&FixedClock);
    frame = std::make_unique<Frame>();
    frame->Reset();
    frame->SetFrameType(2);
    frame->SetFrameID(0x1234);
  }
  void TearDown() override { Visorium::SetTimeStampSource(nullptr); }

  std::unique_ptr<Frame> frame;
};

TEST_F(CompressedFrameTest, EmptyDataRecordIs39GoldenBytes) {
  CompressedFrame record(frame.get(), nullptr);
  EXPECT_EQ(record.ContentKind(), 2);
  EXPECT_EQ(record.DataSize(), 0);
  EXPECT_EQ(record.ObjectCount(), 0);
  const Bytes expected = {
      0x03, 0x00,                                       // version, sync flags
      0x34, 0x12, 0x00, 0x00,                           // frame id
      0x00,                                             // invalid
      0x02, 0x00, 0x00, 0x00,                           // type, revision
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x29, 0x40,   // timestamp 12.5
      0x00, 0x00, 0x00, 0x00,                           // serial
      0x02, 0x00, 0x00, 0x00,                           // content kind
      0x00, 0x00, 0x00, 0x00,                           // data size
      0x00, 0x00, 0x00, 0x00,                           // object count, hardware id
      0x00, 0x00, 0x00, 0x00,                           // segment count
  };
  EXPECT_EQ(Serialise(record), expected);
  // An estimate, not the length of 39 just compared: 128 for the record itself, to which objects
  // add 72 each and segments 32 each.
  EXPECT_EQ(record.SerializedSizeEstimate(), 128);
}

TEST_F(CompressedFrameTest, SyncValuesAdd41BytesInVersion3) {
  const uint32_t values[6] = {11, 12, 13, 14, 15, 16};
  frame->SetSyncFlags(3);
  frame->SetSyncValues(6, values);
  frame->SetTimecode(0xA0B0C0D0, 0x80000005);
  frame->SetSyncRate(0x77, 1000000, 9);
  CompressedFrame record(frame.get(), nullptr);
  const Bytes bytes = Serialise(record);
  // The 41 bytes are 8 for the timecode, 24 for six values, 4 each for sync word and period, and 1
  // for the flag.
  ASSERT_EQ(bytes.size(), 39u + 41u);
  // The second timecode word was set to 0x80000005 and goes out as 5: its top bit is not stored.
  const Bytes header = {0x03, 0x03, 0xD0, 0xC0, 0xB0, 0xA0, 0x05, 0x00, 0x00, 0x00, 11, 0, 0, 0};
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
  // The flag was set to 9 but is written as 1. It is the last of the sync bytes, at offset 42.
  EXPECT_EQ(bytes[2 + 8 + 24 + 8], 1);   // the sync flag byte goes out as a boolean

  CompressedFrame back(bytes.data(), static_cast<int>(bytes.size()), 0);
  EXPECT_EQ(back.SyncFlags(), 3);
  EXPECT_EQ(back.TimecodeWord(), 0xA0B0C0D0u);
  EXPECT_EQ(back.Subframe(), 5u);
  EXPECT_EQ(back.SyncValue(5), 16u);
  EXPECT_EQ(back.SyncWord(), 0x77u);
  EXPECT_EQ(back.SyncPeriod(), 1000000u);
  EXPECT_EQ(back.SyncFlag(), 1);
  EXPECT_EQ(back.FrameID(), 0x1234);
  EXPECT_DOUBLE_EQ(back.TimeStamp(), 12.5);
}

TEST_F(CompressedFrameTest, FrameIdIsSignExtendedFrom16Bits) {
  frame->SetFrameID(40000);
  CompressedFrame record(frame.get(), nullptr);
  const Bytes bytes = Serialise(record);
  // 40000 is 0x9C40, whose bit 15 is set, so the upper two bytes are filled with FF and the id
  // reads back as 40000 - 65536 = -25536.
  EXPECT_EQ(Bytes(bytes.begin() + 2, bytes.begin() + 6), (Bytes{0x40, 0x9C, 0xFF, 0xFF}));
  CompressedFrame back(bytes.data(), static_cast<int>(bytes.size()), 0);
  EXPECT_EQ(back.FrameID(), -25536);
}

TEST_F(CompressedFrameTest, Version2SkipsSyncRateFields) {
  // Sync flag 1 alone brings the six values without the timecode words, so they follow the two
  // header bytes at once. In version 2 the body comes right after them; reading the rate fields
  // there would shift everything that follows.
  Bytes bytes = {0x02, 0x01};
  for (uint32_t v = 1; v <= 6; ++v) PutU32(bytes, v * 100);
  PutBodyHead(bytes, 0xFFFF0007, 1);
  PutU16(bytes, 0);
  PutU16(bytes, 33);
  PutU32(bytes, 0);
  CompressedFrame record(bytes.data(), static_cast<int>(bytes.size()), 0);
  EXPECT_EQ(record.SyncValue(0), 100u);
  EXPECT_EQ(record.SyncValue(5), 600u);
  EXPECT_EQ(record.SyncWord(), 0u);
  // Only the low 16 bits of the stored 0xFFFF0007 make the id.
  EXPECT_EQ(record.FrameID(), 7);
  EXPECT_EQ(record.Revision(), 21);
  EXPECT_EQ(record.Serial(), 4242);
  EXPECT_EQ(record.HardwareID(), 33);
  EXPECT_EQ(record.ContentKind(), 1);
}

TEST_F(CompressedFrameTest, Mode1ReadsTheBodyOnly) {
  // No version and sync flag bytes in front: the first byte is already the frame id.
  Bytes bytes;
  PutBodyHead(bytes, 5, 2);
  PutU16(bytes, 0);
  PutU16(bytes, 0);
  PutU32(bytes, 0);
  CompressedFrame record(bytes.data(), static_cast<int>(bytes.size()), 1);
  EXPECT_EQ(record.FrameID(), 5);
  EXPECT_EQ(record.FrameType(), 2);
}

// One object and one segment record with distinct field values and null references:
// read back and written again, the bytes must come out unchanged.
TEST_F(CompressedFrameTest, ObjectAndSegmentRecordsKeepTheirLayout) {
  Bytes bytes = {0x03, 0x00};
  PutBodyHead(bytes, 1, 1);
  PutU16(bytes, 1);   // object count
  PutU16(bytes, 0);   // hardware id
  const size_t objectAt = bytes.size();
  // Four 8-byte references, all null. They count towards the 72 bytes per object that the size
  // checks rely on.
  for (int i = 0; i < 4; ++i) PutU64(bytes, 0);
  bytes.insert(bytes.end(), {1, 0, 1, 0});          // merged, bounds-valid, cached, pad
  PutU32(bytes, 0x3F000000);                        // roundness 0.5
  PutU32(bytes, 1000);                              // y sum
  PutU32(bytes, 2000);                              // x sum
  PutU32(bytes, 100);                               // area sum
  PutU16(bytes, 4);                                 // weight scale
  PutU16(bytes, 17);                                // left
  PutU16(bytes, 23);                                // right
  PutU16(bytes, 5);                                 // top
  PutU16(bytes, 9);                                 // bottom
  PutU16(bytes, 0);
  PutU32(bytes, static_cast<uint32_t>(-3));         // label
  PutU32(bytes, 0);
  // Checks the test's own bytes first, so that a slip in this list is not mistaken for a reader
  // error.
  ASSERT_EQ(bytes.size() - objectAt, 72u);
  PutU32(bytes, 1);                                 // segment count
  PutU16(bytes, 12);                                // row
  PutU16(bytes, 30);                                // left
  PutU16(bytes, 6);                                 // length
  PutU16(bytes, 0);
  PutU32(bytes, 555);                               // weighted x
  PutU32(bytes, 66);                                // weight
  PutU64(bytes, 0);
  PutU64(bytes, 0);

  CompressedFrame record(bytes.data(), static_cast<int>(bytes.size()), 0);
  ASSERT_EQ(record.ObjectCount(), 1);
  const Object& o = record.Objects()[0];
  EXPECT_TRUE(o.IsMerged());
  EXPECT_TRUE(o.IsRoundnessCached());
  EXPECT_FLOAT_EQ(o.mRoundness, 0.5f);
  EXPECT_EQ(o.mYSum, 1000);
  EXPECT_EQ(o.mXSum, 2000);
  EXPECT_EQ(o.mAreaSum, 100);
  EXPECT_EQ(o.mWeightScale, 4);
  EXPECT_EQ(o.mLeft, 17);
  EXPECT_EQ(o.mRight, 23);
  EXPECT_EQ(o.mTop, 5);
  EXPECT_EQ(o.mBottom, 9);
  EXPECT_EQ(o.Label(), -3);
  ASSERT_EQ(record.SegmentCount(), 1);
  EXPECT_EQ(record.Segments()[0].Row(), 12);
  // The right end is included: 30 + 6 - 1 = 35.
  EXPECT_EQ(record.Segments()[0].Right(), 35);
  EXPECT_EQ(record.Segments()[0].mWeightedX, 555);
  EXPECT_EQ(record.Segments()[0].mWeight, 66);
  // Writing again covers what the field checks leave out, such as padding and the null references.
  EXPECT_EQ(Serialise(record), bytes);
  EXPECT_EQ(record.SerializedSizeEstimate(), 32 + 72 + 128);
}

TEST_F(CompressedFrameTest, StoredObjectsCarryRoundnessAndComeBackWithoutReferences) {
  frame->SetFrameType(0);
  Object* o = frame->Object(0);
  o->Clear();
  frame->Segment(0)->Set(0, 0, 8);
  o->AddSegment(frame->Segment(0));
  o->ComputeFromSegments();
  frame->SetSegmentCount(1);
  frame->SetObjectCount(1);
  const CompressedFrameOptions options{1};
  CompressedFrame record(frame.get(), &options);
  EXPECT_EQ(record.ContentKind(), 1);
  ASSERT_EQ(record.ObjectCount(), 1);
  EXPECT_EQ(record.SegmentCount(), 0);   // segments are never stored from a frame
  // As the segments are left out, a reader could not work out the roundness from them; it has to
  // be in the record already.
  EXPECT_TRUE(record.Objects()[0].IsRoundnessCached());

  const Bytes bytes = Serialise(record);
  CompressedFrame back(bytes.data(), static_cast<int>(bytes.size()), 0);
  ASSERT_EQ(back.ObjectCount(), 1);
  const Object& b = back.Objects()[0];
  EXPECT_NEAR(b.mRoundness, 1.0f / 17.0f, 1e-6f);
  EXPECT_FLOAT_EQ(b.X(), 4.0f);
  // The references pointed into the live frame and would mean nothing after reading, so they come
  // back null.
  EXPECT_EQ(b.OwnerFrame(), nullptr);
  EXPECT_EQ(b.FirstSegment(), nullptr);
  EXPECT_EQ(b.LastSegment(), nullptr);
  EXPECT_EQ(b.MergeParent(), nullptr);
}

TEST_F(CompressedFrameTest, DataRecordCopiesTheCompressedBytes) {
  const uint8_t packet[5] = {9, 8, 7, 6, 5};
  frame->SetCompressedData(packet, 5);
  CompressedFrame record(frame.get(), nullptr);
  ASSERT_EQ(record.DataSize(), 5);
  EXPECT_EQ(std::memcmp(record.Data(), packet, 5), 0);
  const Bytes bytes = Serialise(record);
  // The 39 bytes of an empty record and the 5 data bytes.
  EXPECT_EQ(bytes.size(), 44u);
  CompressedFrame back(bytes.data(), static_cast<int>(bytes.size()), 0);
  ASSERT_EQ(back.DataSize(), 5);
  EXPECT_EQ(back.Data()[4], 5);

  uint8_t out[64] = {};
  // A buffer that is too small gets the first bytes that fit, and the result is the number copied,
  // not the number needed.
  EXPECT_EQ(record.ToBuffer(out, 10), 10);
  EXPECT_TRUE(std::equal(out, out + 10, bytes.begin()));
  EXPECT_EQ(record.ToBuffer(out, sizeof(out)), 44);
  EXPECT_EQ(record.ToBuffer(out, 0), 0);
}

TEST_F(CompressedFrameTest, UnknownVersionsAreRefused) {
  for (uint8_t version : {0, 1, 4, 255}) {
    SCOPED_TRACE(static_cast<int>(version));
    Bytes bytes = {version, 0};
    // The rest of the record is valid, so the version byte alone must cause the refusal. Versions
    // 2 and 3 are the ones read elsewhere in these tests.
    PutBodyHead(bytes, 1, 2);
    PutU16(bytes, 0);
    PutU16(bytes, 0);
    PutU32(bytes, 0);
    EXPECT_EQ(ReadError(bytes, static_cast<int>(bytes.size())), "corrupt compressed frame");
  }
}

// Every cut of a valid record, header to last segment byte, is refused.
TEST_F(CompressedFrameTest, TruncatedRecordsAreRefused) {
  frame->SetSyncFlags(3);
  frame->SetFrameType(0);
  Object* o = frame->Object(0);
  o->Clear();
  frame->Segment(0)->Set(0, 0, 3);
  o->AddSegment(frame->Segment(0));
  o->ComputeFromSegments();
  frame->SetObjectCount(1);
  const CompressedFrameOptions options{1};
  CompressedFrame record(frame.get(), &options);
  Bytes bytes = Serialise(record);
  // The whole record must read first; otherwise the refusals below could come from something other
  // than the cut.
  ASSERT_EQ(ReadError(bytes, static_cast<int>(bytes.size())), "");
  // The record is 39 + 41 + 72 = 152 bytes, so cuts fall inside the sync fields, the body, the
  // object and the closing segment count. Only the size passed in changes; the reader must go by
  // it.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(ReadError(bytes, static_cast<int>(cut)), "corrupt compressed frame");
  }
}

TEST_F(CompressedFrameTest, CountsAboveTheFrameLimitsAreRefused) {
  struct Case {
    const char* name;
    uint32_t dataSize, objects, segments;
    bool fill;   // the claimed bytes are actually present
  };
  // Rows with the bytes present can only be refused by the limit check, since nothing is missing.
  // The others claim more than the stream holds. 2^31 and 2^32 - 1 would turn negative in a signed
  // 32-bit int, so a plain "greater than" test on such a value would let them through.
  const Case cases[] = {
      {"501 objects", 0, 501, 0, true},
      {"65535 objects", 0, 65535, 0, false},
      {"4001 segments", 0, 0, 4001, true},
      {"2^32 - 1 segments", 0, 0, 0xFFFFFFFF, false},
      {"data above the buffer", Frame::kCompressedBufferSize + 1, 0, 0, true},
      {"data size 2^31", 0x80000000u, 0, 0, false},
      {"data beyond the stream", 100, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = {0x03, 0x00};
    PutU32(bytes, 1);
    bytes.push_back(0);
    PutU16(bytes, 2);
    PutU16(bytes, 0);
    PutU64(bytes, 0);
    PutU32(bytes, 0);
    PutU32(bytes, 1);
    PutU32(bytes, c.dataSize);
    if (c.fill) bytes.resize(bytes.size() + c.dataSize, 0xEE);
    // The field has 16 bits, so 65535 is the largest count it can claim.
    PutU16(bytes, static_cast<uint16_t>(c.objects));
    PutU16(bytes, 0);
    if (c.fill) bytes.resize(bytes.size() + c.objects * 72u, 0);
    PutU32(bytes, c.segments);
    if (c.fill) bytes.resize(bytes.size() + c.segments * 32u, 0);
    EXPECT_EQ(ReadError(bytes, static_cast<int>(bytes.size())), "corrupt compressed frame");
  }
}

TEST_F(CompressedFrameTest, ARefusedReadLeavesTheRecordUnchanged) {
  const uint8_t packet[3] = {1, 2, 3};
  frame->SetCompressedData(packet, 3);
  CompressedFrame record(frame.get(), nullptr);
  const Bytes before = Serialise(record);

  Bytes hostile = {0x03, 0x00};
  PutBodyHead(hostile, 99, 1);
  // 600 objects are above the limit of 500. By then the new frame id 99 and the other leading
  // fields have been read, so the reader may not store any of them before the whole record has
  // been accepted.
  PutU16(hostile, 600);
  Core::cSerializer s(CompressedFrame::kBlockSize);
  s.WriteData(hostile.data(), static_cast<int>(hostile.size()));
  EXPECT_THROW(record.Read(s, 0), const char*);
  // Compares every written byte, which covers the fields not looked at one by one below.
  EXPECT_EQ(Serialise(record), before);
  EXPECT_EQ(record.FrameID(), 0x1234);
  EXPECT_EQ(record.DataSize(), 3);
}

TEST_F(CompressedFrameTest, RecordsSpanningSerializerBlocks) {
  // Tiny blocks put every multi-byte value across a block boundary somewhere.
  const uint32_t values[6] = {1, 2, 3, 4, 5, 6};
  frame->SetSyncFlags(1);
  frame->SetSyncValues(6, values);
  const uint8_t packet[7] = {1, 2, 3, 4, 5, 6, 7};
  frame->SetCompressedData(packet, 7);
  CompressedFrame record(frame.get(), nullptr);
  // Three bytes per block is less than any 4-byte or 8-byte value, so those cannot fit in a single
  // block.
  Core::cSerializer s(3);
  record.Write(s);
  // Starts from an empty record, so whatever it writes afterwards must have come from the stream.
  CompressedFrame back;
  back.Read(s, 0);
  EXPECT_EQ(Serialise(back), Serialise(record));
}

TEST_F(CompressedFrameTest, RecordAtTheFrameLimitsReadsWholeFromBytes) {
  // Timecode and sync values, a full data buffer, 500 objects and 4000 segments: the
  // largest record there is, with stray bytes after it.
  Bytes bytes = {0x03, 0x03};
  // Two timecode words, six sync values, then sync word and period, in stream order. The single
  // byte after them is the sync flag.
  for (int i = 0; i < 2 + 6 + 2; ++i) PutU32(bytes, 0x01020304u + i);
  bytes.push_back(1);
  PutBodyHead(bytes, 7, 2);
  // Drops the zero data size that the helper wrote, to make room for the real one.
  bytes.resize(bytes.size() - 4);
  PutU32(bytes, Frame::kCompressedBufferSize);
  for (int i = 0; i < Frame::kCompressedBufferSize; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
  PutU16(bytes, Frame::kMaxObjects);
  PutU16(bytes, 0);
  for (int i = 0; i < Frame::kMaxObjects * 72; ++i) bytes.push_back(static_cast<uint8_t>(i % 3 == 0 ? 0 : i));
  PutU32(bytes, Frame::kMaxSegments);
  bytes.resize(bytes.size() + Frame::kMaxSegments * 32u, 0);
  const size_t recordSize = bytes.size();
  // The reader has to stop at the end of the record by its own counts; the 100 bytes after it must
  // be neither read as content nor refused.
  bytes.resize(recordSize + 100, 0xAB);

  CompressedFrame record(bytes.data(), static_cast<int>(bytes.size()), 0);
  EXPECT_EQ(record.DataSize(), Frame::kCompressedBufferSize);
  EXPECT_EQ(record.ObjectCount(), Frame::kMaxObjects);
  EXPECT_EQ(record.SegmentCount(), Frame::kMaxSegments);
  EXPECT_EQ(record.Data()[Frame::kCompressedBufferSize - 1], static_cast<uint8_t>((Frame::kCompressedBufferSize - 1) * 7));
  // Ten bytes of spare room show that the returned length comes from the record and not from the
  // buffer.
  Bytes out(recordSize + 10);
  EXPECT_EQ(record.ToBuffer(out.data(), static_cast<int>(out.size())), static_cast<int>(recordSize));
  EXPECT_EQ(Serialise(record).size(), recordSize);
}

// A take holds millions of records: each keeps what it holds in one allocation of the
// exact size (sync values only when any is set), and none when it holds nothing. Every
// shape, up to the frame limits, reads back and writes the same bytes.
TEST_F(CompressedFrameTest, RecordsHoldTheirContentsInOneExactAllocation) {
  constexpr size_t kSync = 48;  // the sync values' share of the allocation
  struct Case {
    const char* name;
    RecordedFrameBytes::Shape shape;
    size_t heapBytes;
  };
  // Objects hold 8-byte references, so their part starts at the next multiple of 8. For 13 data
  // bytes after the sync values, 48 + 13 = 61 becomes 64; with 3 objects and 5 segments the total
  // is 64 + 216 + 160 = 440. An object is 72 bytes, so the segments after it need no further gap.
  const auto objectsAt = [](size_t before) { return (before + 7) / 8 * 8; };
  const Case cases[] = {
      {"empty", {}, 0},
      {"one data byte", {.dataSize = 1}, 1},
      {"a packet", {.dataSize = 96}, 96},
      {"sync values only", {.sync = true}, kSync},
      {"sync values and a packet", {.sync = true, .dataSize = 96}, kSync + 96},
      {"one object", {.objects = 1}, 72},
      {"the most objects", {.objects = Frame::kMaxObjects}, 72u * Frame::kMaxObjects},
      {"the most segments", {.segments = Frame::kMaxSegments}, 32u * Frame::kMaxSegments},
      {"odd data, objects and segments", {.sync = true, .dataSize = 13, .objects = 3, .segments = 5},
       objectsAt(kSync + 13) + 3 * 72 + 5 * 32},
      {"everything at the limits",
       {.sync = true, .dataSize = Frame::kCompressedBufferSize, .objects = Frame::kMaxObjects,
        .segments = Frame::kMaxSegments},
       objectsAt(kSync + Frame::kCompressedBufferSize) + 72u * Frame::kMaxObjects + 32u * Frame::kMaxSegments},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = RecordedFrameBytes::Record(c.shape);
    CompressedFrame record(bytes.data(), static_cast<int>(bytes.size()), 0);
    EXPECT_EQ(record.HeapBytes(), c.heapBytes);
    EXPECT_EQ(record.DataSize(), c.shape.dataSize);
    EXPECT_EQ(record.ObjectCount(), c.shape.objects);
    EXPECT_EQ(record.SegmentCount(), c.shape.segments);
    // A part that is absent gives a null pointer, not one into the shared allocation.
    EXPECT_EQ(record.Data() != nullptr, c.shape.dataSize > 0);
    EXPECT_EQ(record.Objects() != nullptr, c.shape.objects > 0);
    EXPECT_EQ(record.Segments() != nullptr, c.shape.segments > 0);
    if (c.shape.dataSize > 0) {
      // The last byte, last label and last weight are checked because a wrong offset or a short
      // copy would show at the end of each part.
      EXPECT_EQ(record.Data()[c.shape.dataSize - 1], static_cast<uint8_t>((c.shape.dataSize - 1) * 7 + 1));
    }
    if (c.shape.objects > 0) {
      EXPECT_EQ(record.Objects()[c.shape.objects - 1].Label(), -c.shape.objects);
    }
    if (c.shape.segments > 0) {
      EXPECT_EQ(record.Segments()[c.shape.segments - 1].mWeight, c.shape.segments);
    }
    // Sync words rise by 0x11 each. The last of the six values is word 7, after two timecode words
    // and five values; the 1 added is the serial of these records.
    EXPECT_EQ(record.SyncValue(5), c.shape.sync ? 0x01020304u + 7 * 0x11u + 1 : 0u);
    EXPECT_EQ(record.SyncFlag(), c.shape.sync ? 1 : 0);
    EXPECT_EQ(Serialise(record), bytes);

    // Moved, the contents go along whole and the source is an empty record.
    CompressedFrame moved(std::move(record));
    EXPECT_EQ(Serialise(moved), bytes);
    // The source must really be empty, with counts and sync values gone too, since it is used
    // again as the target of the assignment below.
    EXPECT_EQ(record.HeapBytes(), 0u);
    EXPECT_EQ(record.DataSize(), 0);
    EXPECT_EQ(record.Objects(), nullptr);
    EXPECT_EQ(record.SyncValue(0), 0u);
    record = std::move(moved);
    EXPECT_EQ(Serialise(record), bytes);
  }
}

// A body read without its header keeps the sync values the record held, as a stream of
// headerless records carries them from the one before.
TEST_F(CompressedFrameTest, ABodyReadKeepsTheSyncValuesHeld) {
  const Bytes withSync = RecordedFrameBytes::Record({.serial = 5, .sync = true, .dataSize = 4});
  CompressedFrame record(withSync.data(), static_cast<int>(withSync.size()), 0);
  // This record has no sync values, so its header is just two bytes and the body starts at offset
  // 2, which is where the write below begins.
  const Bytes body = RecordedFrameBytes::Record({.serial = 6, .dataSize = 9, .objects = 2});
  Core::cSerializer s(CompressedFrame::kBlockSize);
  s.WriteData(body.data() + 2, static_cast<int>(body.size()) - 2);
  record.Read(s, 1);
  EXPECT_EQ(record.Serial(), 6);
  EXPECT_EQ(record.DataSize(), 9);
  EXPECT_EQ(record.ObjectCount(), 2);
  // The flags stay along with the values; they decide whether the sync fields are written again.
  EXPECT_EQ(record.SyncFlags(), 3);
  EXPECT_EQ(record.TimecodeWord(), 0x01020304u + 5);
  EXPECT_EQ(record.SyncValue(5), 0x01020304u + 7 * 0x11u + 5);
  // The period is the tenth sync word, number 9 counted from 0; the 5 is the serial of the first
  // record, which shows whose values these are.
  EXPECT_EQ(record.SyncPeriod(), 0x01020304u + 9 * 0x11u + 5);
  EXPECT_EQ(Serialise(record).size(), 2 + 41 + body.size() - 2);  // the sync values go out again
}

}  // namespace
