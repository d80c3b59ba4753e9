/*
 * Checks a frame on its own, without a camera: its life from construction through reset and
 * finalizing, its image and packet buffers, sync data, reference count and copying. The fixture
 * installs a fake clock before it builds the frame, and most tests then fill object slots, runs
 * and merge entries by hand and set the matching counts. Objects, runs and merge entries refer to
 * each other by pointer into the frame's own storage, so removing an object or copying a frame has
 * to redirect those pointers. Several tests compare slot addresses for that reason.
 */
#include "camera/frames/frame.h"
#include "camera/frames/time_stamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Visorium::Frame;
using Visorium::FrameTimecode;
using Visorium::Object;

// The time source is a plain function pointer and cannot carry state, so the time it returns lives
// in a global that SetUp puts back to 12.5 for each test.
double gFakeNow = 0.0;
double FakeClock() { return gFakeNow; }

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Visorium::SetTimeStampSource(&FakeClock);
    gFakeNow = 12.5;
    frame = std::make_unique<Frame>();
  }
  // The time source is global to the process. Setting it to null keeps FakeClock from staying
  // installed for tests outside this fixture.
  void TearDown() override { Visorium::SetTimeStampSource(nullptr); }

  // Fills the slot just past the current count, then raises the count. A NaN x leaves the object
  // cleared, which is how tests ask for one without a centroid. The returned pointer names the
  // slot, not the object: after RemoveObject the slot may hold another one.
  Object* AddObjectAt(float x, float y) {
    Object* o = frame->Object(frame->ObjectCount());
    o->Clear();   // sums 0: the centroid 0 / 0 is NaN
    if (!std::isnan(x)) o->SetCentroid(x, y, 4.0f, 16);
    frame->SetObjectCount(frame->ObjectCount() + 1);
    return o;
  }

  std::unique_ptr<Frame> frame;
};

// A frame is unusable until its first Reset: it starts with type 101 and marked invalid, while
// Reset gives type 0 and clears the mark.
TEST_F(FrameTest, NewFrameIsInvalidUntypedAndEmpty) {
  EXPECT_EQ(frame->FrameType(), 101);
  EXPECT_TRUE(frame->IsInvalid());
  EXPECT_TRUE(frame->HasNoObjects());
  EXPECT_FALSE(frame->IsImageType());
  EXPECT_EQ(frame->RefCount(), 0);
  EXPECT_EQ(frame->ImageSize(), 0);
  EXPECT_EQ(frame->CompressedData(), nullptr);
  EXPECT_EQ(frame->Camera(), nullptr);
  EXPECT_EQ(frame->Object(0)->OwnerFrame(), frame.get());
  EXPECT_EQ(frame->Object(499)->OwnerFrame(), frame.get());
}

// Object and merge records are made when first reached: they must read as a new frame's,
// and a frame that never reached them copies as one without objects or merges.
TEST_F(FrameTest, ObjectAndMergeRecordsReadClearedAndCopyFromAFrameWithoutThem) {
  // First, middle and last slot, so that records made on demand are checked across the whole
  // range.
  for (int i : {0, Frame::kMaxObjects / 2, Frame::kMaxObjects - 1}) {
    Object* o = frame->Object(i);
    EXPECT_EQ(o->OwnerFrame(), frame.get()) << i;
    EXPECT_EQ(o->FirstSegment(), nullptr) << i;
    EXPECT_EQ(o->MergeParent(), nullptr) << i;
    EXPECT_FALSE(o->IsMerged()) << i;
    EXPECT_EQ(o->Area(), 0.0f) << i;
    // Cleared right and bottom bounds read as 32767, the largest int16_t, and not as 0.
    EXPECT_EQ(o->Right(), 32767) << i;
    EXPECT_EQ(o->Bottom(), 32767) << i;
    EXPECT_EQ(frame->MergeEntry(i).first, nullptr) << i;
    EXPECT_EQ(frame->MergeEntry(i).second, nullptr) << i;
  }

  Object* a = AddObjectAt(10, 20);
  Object* b = AddObjectAt(30, 40);
  frame->MergeEntry(0) = {a, b};
  frame->SetMergeCount(1);
  // The source never made any records. Copying it must bring the counts to 0 but leave the
  // target's own records in place, so the pointer a still names slot 0 afterwards.
  Frame untouched;
  frame->CopyFrom(untouched);
  EXPECT_EQ(frame->ObjectCount(), 0);
  EXPECT_EQ(frame->MergeCount(), 0);
  EXPECT_EQ(frame->Object(0), a);   // the records stay this frame's
  EXPECT_EQ(a->OwnerFrame(), frame.get());

  // Counts set before any record was reached make the records that the frame then reads.
  Frame counted;
  // Finalize has to read slot 0 although nobody asked for it yet. The record made then is a
  // cleared one, its centroid is NaN, and the object is dropped.
  counted.SetObjectCount(1);
  counted.Finalize();   // a cleared object has no centroid
  EXPECT_EQ(counted.ObjectCount(), 0);
  Frame merged;
  merged.SetMergeCount(1);
  Frame copy;
  // A counted merge entry that was never filled holds null pointers. The copy must keep them null
  // and not turn them into addresses inside itself.
  copy.CopyFrom(merged);
  ASSERT_EQ(copy.MergeCount(), 1);
  EXPECT_EQ(copy.MergeEntry(0).first, nullptr);
}

// Decoders that set only a run's extent leave its weighted fields as the frame had them,
// and recorded frames store those fields: a new frame's runs must read as zero.
TEST_F(FrameTest, RunsOfANewFrameStartAtZero) {
  for (int i : {0, Frame::kMaxSegments / 2, Frame::kMaxSegments - 1}) {
    for (Visorium::Segment* run : {frame->Segment(i), frame->PaintedSegment(i)}) {
      // Set writes only the extent, so the fields checked next still show what the new frame
      // started with.
      run->Set(3, 4, 5);
      EXPECT_EQ(run->mWeight, 0) << i;
      EXPECT_EQ(run->mWeightedX, 0) << i;
      EXPECT_EQ(run->mPadding, 0) << i;
    }
  }
}

// The stamp is both returned and stored. The reference count is cleared too, so a reference taken
// before Reset no longer counts and must not be released afterwards.
TEST_F(FrameTest, ResetEmptiesTheFrameAndStampsItOnTheManagerClock) {
  frame->AllocateImage(16, true);
  const uint8_t packet[4] = {1, 2, 3, 4};
  frame->SetCompressedData(packet, 4);
  AddObjectAt(1, 1);
  frame->SetFrameID(9);
  frame->SetSyncFlags(3);
  frame->AddRef();
  EXPECT_DOUBLE_EQ(frame->Reset(), 12.5);
  EXPECT_DOUBLE_EQ(frame->TimeStamp(), 12.5);
  EXPECT_EQ(frame->FrameType(), 0);
  EXPECT_FALSE(frame->IsInvalid());
  EXPECT_EQ(frame->ObjectCount(), 0);
  EXPECT_EQ(frame->FrameID(), 0);
  EXPECT_EQ(frame->SyncFlags(), 0);
  EXPECT_EQ(frame->RefCount(), 0);
  // Image and compressed data survive a reset.
  EXPECT_EQ(frame->ImageSize(), 16);
  EXPECT_EQ(frame->CompressedDataSize(), 4);
}

// A dropped object's slot is filled with the last one, so order is not kept. In {NaN, 2, 3, NaN},
// filling slot 0 from the end brings in the other NaN, which must be dropped as well; then 3 moves
// in and {3, 2} remains. A forward pass that stepped on after each removal would miss the second
// NaN.
TEST_F(FrameTest, FinalizeDropsObjectsWithoutACentroid) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<float> xs;   // NaN marks an object to drop
    std::vector<float> kept;
  };
  const Case cases[] = {
      {"first and last dropped", {nan, 2, nan}, {2}},
      {"moved object is tested too", {nan, 2, 3, nan}, {3, 2}},
      {"only the last", {1, 2, nan}, {1, 2}},
      {"all", {nan, nan}, {}},
      {"none", {1, 2}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame is shared by all cases; Reset brings the object count back to 0 so that
    // AddObjectAt starts again at slot 0.
    frame->Reset();
    for (float x : c.xs) AddObjectAt(x, 5);
    frame->Finalize();
    ASSERT_EQ(frame->ObjectCount(), static_cast<int>(c.kept.size()));
    for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_NEAR(frame->Object(i)->X(), c.kept[i], 0.01f);
  }
}

TEST_F(FrameTest, FinalizeDropsAnObjectWithZeroArea) {
  frame->Reset();
  frame->Object(0)->Clear();   // 0 / 0 centroid
  frame->SetObjectCount(1);
  frame->Finalize();
  EXPECT_EQ(frame->ObjectCount(), 0);
}

// Types 1, 3, 4 and 6 keep their image, while 0, 2 and 101 lose it. Since Reset keeps the image
// and sets type 0, the type has to be set after it.
TEST_F(FrameTest, FinalizeReleasesImagesOfTypesWithoutOne) {
  for (int type : {0, 1, 2, 3, 4, 6, 101}) {
    SCOPED_TRACE(type);
    frame->Reset();
    frame->SetFrameType(type);
    frame->AllocateImage(64, true);
    frame->Finalize();
    const bool keeps = type == 1 || type == 3 || type == 4 || type == 6;
    EXPECT_EQ(frame->ImageSize(), keeps ? 64 : 0);
  }
}

// Indexes outside the count are ignored. Removing slot 0 of {1, 2, 3} gives {3, 2}; removing slot
// 1 then takes the last object, nothing has to move, and {3} remains.
TEST_F(FrameTest, RemoveObjectMovesTheLastIntoTheGap) {
  frame->Reset();
  AddObjectAt(1, 1);
  AddObjectAt(2, 2);
  AddObjectAt(3, 3);
  frame->RemoveObject(5);
  frame->RemoveObject(-1);
  EXPECT_EQ(frame->ObjectCount(), 3);
  frame->RemoveObject(0);
  ASSERT_EQ(frame->ObjectCount(), 2);
  EXPECT_NEAR(frame->Object(0)->X(), 3.0f, 0.01f);
  frame->RemoveObject(1);
  ASSERT_EQ(frame->ObjectCount(), 1);
  EXPECT_NEAR(frame->Object(0)->X(), 3.0f, 0.01f);
}

// Each run points back at its object's slot. When the object moves from slot 1 to slot 0, its runs
// must follow, or they would name a slot that is no longer counted.
TEST_F(FrameTest, RemovedObjectRunsPointAtTheirNewSlot) {
  frame->Reset();
  AddObjectAt(1, 1);
  Object* last = AddObjectAt(2, 2);
  last->Clear();
  frame->Segment(0)->Set(0, 0, 3);
  last->AddSegment(frame->Segment(0));
  frame->SetSegmentCount(1);
  frame->RemoveObject(0);
  EXPECT_EQ(frame->Segment(0)->mOwner, frame->Object(0));
}

// The size decides whether a new buffer is made. Asking for 100 bytes again changes nothing, even
// with zeroing requested, so the 7 survives; a caller who needs a blank image calls ZeroImage.
// Size 0 gives the buffer up and clears the zeroed mark with it.
TEST_F(FrameTest, AllocateImageKeepsTheBufferForTheSameSize) {
  frame->AllocateImage(100, true);
  EXPECT_TRUE(frame->IsImageZeroed());
  uint8_t* buffer = frame->ImageBuffer();
  buffer[3] = 7;
  frame->AllocateImage(100, true);   // same size: nothing happens
  EXPECT_EQ(frame->ImageBuffer(), buffer);
  EXPECT_EQ(buffer[3], 7);
  std::vector<uint8_t> source(100, 9);
  frame->CopyImage(source.data());
  EXPECT_FALSE(frame->IsImageZeroed());
  EXPECT_EQ(frame->ImageBuffer()[50], 9);
  frame->ZeroImage();
  EXPECT_TRUE(frame->IsImageZeroed());
  EXPECT_EQ(frame->ImageBuffer()[50], 0);
  frame->AllocateImage(0, true);
  EXPECT_EQ(frame->ImageBuffer(), nullptr);
  EXPECT_FALSE(frame->IsImageZeroed());
}

// A frame of another window size gets a new image: it reads as zeros whatever the old one
// held, and is marked zeroed only when asked.
TEST_F(FrameTest, AnImageOfAnotherSizeStartsZeroed) {
  // Each size differs from the one before, so every step gets a new image. The contents are zero
  // either way; the flag only decides what IsImageZeroed reports.
  const struct {
    int size;
    bool zero;
  } cases[] = {{64, false}, {64 * 1024, true}, {832 * 832, false}, {832 * 832 + 1, true}, {100, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    frame->AllocateImage(c.size, c.zero);
    ASSERT_NE(frame->ImageBuffer(), nullptr);
    EXPECT_EQ(frame->IsImageZeroed(), c.zero);
    const uint8_t* image = frame->ImageBuffer();
    EXPECT_EQ(std::count(image, image + c.size, 0), c.size);
    // Dirties the image before the next size, so that a block reused without clearing would show
    // 0x5A in the count.
    std::vector<uint8_t> painted(static_cast<size_t>(c.size), 0x5A);
    frame->CopyImage(painted.data());
  }
}

// A packet is taken whole or refused: one byte too many and a negative size both fail, exactly the
// buffer size fits. A size of 0 is accepted and empties the packet, after which CompressedData
// returns null.
TEST_F(FrameTest, CompressedDataIsBoundedByItsBuffer) {
  std::vector<uint8_t> big(Frame::kCompressedBufferSize + 1, 0x5A);
  EXPECT_FALSE(frame->SetCompressedData(big.data(), static_cast<int>(big.size())));
  EXPECT_EQ(frame->CompressedDataSize(), 0);
  EXPECT_FALSE(frame->SetCompressedData(big.data(), -1));
  EXPECT_TRUE(frame->SetCompressedData(big.data(), Frame::kCompressedBufferSize));
  EXPECT_EQ(frame->CompressedDataSize(), Frame::kCompressedBufferSize);
  EXPECT_EQ(frame->CompressedData()[Frame::kCompressedBufferSize - 1], 0x5A);
  EXPECT_TRUE(frame->SetCompressedData(nullptr, 0));
  EXPECT_EQ(frame->CompressedData(), nullptr);
  EXPECT_EQ(frame->CompressedDataSize(), 0);
}

TEST_F(FrameTest, SyncValuesAndTimecode) {
  const uint32_t values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  frame->SetSyncValues(8, values);   // at most 6 are kept
  EXPECT_EQ(frame->SyncValue(5), 6u);
  // The top bit of the second word is a flag of its own: 0x800000AB reads back as subframe 0xAB
  // with timecodeFlag 1.
  frame->SetTimecode(0x01020304, 0x800000AB);
  FrameTimecode tc;

  struct Case {
    uint8_t flags;
    bool valid, syncValues, timecode, state2, state3;
  };
  // Bit 0 gates everything, bit 1 adds the timecode, bits 2 and 3 are the two states. 0x0D is
  // binary 1101: sync values and both states, but no timecode.
  const Case cases[] = {
      {0x00, false, false, false, false, false},
      {0x01, false, true, false, false, false},   // bit 1 clear: no timecode
      {0x02, false, false, false, false, false},  // bit 0 clear: nothing counts
      {0x03, true, true, true, false, false},
      {0x0D, false, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    frame->SetSyncFlags(c.flags);
    // The same tc serves all cases, so GetTimecode must write zeros when there is no timecode, or
    // values from an earlier case would remain.
    frame->GetTimecode(&tc);
    EXPECT_EQ(tc.valid != 0, c.valid);
    EXPECT_EQ(tc.timecode, c.valid ? 0x01020304u : 0u);
    EXPECT_EQ(tc.subframe, c.valid ? 0xABu : 0u);
    EXPECT_EQ(tc.timecodeFlag, c.valid ? 1 : 0);
    EXPECT_EQ(frame->HasSyncValues(), c.syncValues);
    EXPECT_EQ(frame->HasTimecode(), c.timecode);
    EXPECT_EQ(frame->SyncState2(), c.state2);
    EXPECT_EQ(frame->SyncState3(), c.state3);
  }
}

// A period of 0 gives a frequency of 0 instead of a division by zero. A period of 1000000 gives
// 100, which fits 100000000 / period.
TEST_F(FrameTest, SyncFrequencyFromThePeriod) {
  frame->SetSyncRate(5, 0, 1);
  EXPECT_EQ(frame->SyncFrequency(), 0.0f);
  frame->SetSyncRate(5, 1000000, 1);
  EXPECT_FLOAT_EQ(frame->SyncFrequency(), 100.0f);
  EXPECT_EQ(frame->SyncWord(), 5u);
  EXPECT_EQ(frame->SyncFlag(), 1);
}

// This frame has no camera and so no window to measure in; for type 0 the answer must be 0 without
// one.
TEST_F(FrameTest, FocusMeasureOfAFrameWithoutImageTypeIsZero) {
  frame->Reset();
  frame->SetFrameType(0);
  EXPECT_EQ(frame->FocusMeasure(), 0.0);
  EXPECT_EQ(frame->Focus(), 0.0);
}

// With no camera there is no pool to return to, so the last Release just leaves the count at 0 and
// the frame still belongs to the test.
TEST_F(FrameTest, ReferenceCountWithoutACameraOnlyCounts) {
  frame->AddRef();
  frame->AddRef();
  EXPECT_EQ(frame->RefCount(), 2);
  frame->Release();
  frame->Release();
  EXPECT_EQ(frame->RefCount(), 0);
}

TEST_F(FrameTest, CopyFromRebasesEveryReferenceIntoTheCopy) {
  frame->Reset();
  frame->SetFrameType(0);
  frame->SetFrameID(77);
  Object* a = AddObjectAt(1, 1);
  Object* b = AddObjectAt(2, 2);
  a->Clear();
  b->Clear();
  frame->Segment(0)->Set(0, 0, 2);
  frame->Segment(1)->Set(5, 0, 6);
  a->AddSegment(frame->Segment(0));
  b->AddSegment(frame->Segment(1));
  frame->SetSegmentCount(2);
  frame->MergeEntry(0) = {a, b};
  frame->SetMergeCount(1);
  // Absorb comes after both objects have their runs: it links b's run behind a's, so a spans
  // segments 0 and 1, while segment 1 still names b as its owner.
  a->Absorb(b);
  frame->AllocateImage(8, true);
  const uint8_t packet[3] = {7, 8, 9};
  frame->SetCompressedData(packet, 3);

  auto copy = std::make_unique<Frame>();
  copy->CopyFrom(*frame);
  frame.reset();   // nothing in the copy may point into the source any more

  EXPECT_EQ(copy->FrameID(), 77);
  ASSERT_EQ(copy->ObjectCount(), 2);
  Object* ca = copy->Object(0);
  Object* cb = copy->Object(1);
  // From here every kind of link is checked against the copy's own storage: owner frame, first and
  // last run, next run, run owner, merge parent and merge entry.
  EXPECT_EQ(ca->OwnerFrame(), copy.get());
  EXPECT_EQ(ca->FirstSegment(), copy->Segment(0));
  EXPECT_EQ(ca->LastSegment(), copy->Segment(1));
  EXPECT_EQ(copy->Segment(0)->Next(), copy->Segment(1));
  EXPECT_EQ(copy->Segment(1)->mOwner, cb);
  EXPECT_EQ(cb->MergeParent(), ca);
  EXPECT_EQ(copy->MergeEntry(0).first, ca);
  EXPECT_EQ(copy->MergeEntry(0).second, cb);
  EXPECT_EQ(copy->ImageSize(), 8);
  ASSERT_EQ(copy->CompressedDataSize(), 3);
  EXPECT_EQ(copy->CompressedData()[2], 9);
}

// Object frames carry no runs, and a frame makes its run block only for the first run:
// copies between frames with and without one keep objects and runs apart.
TEST_F(FrameTest, CopiesBetweenFramesWithoutRunsAndWithThemKeepObjectsAndRuns) {
  frame->Reset();
  frame->SetFrameType(Frame::kTypeObject);
  AddObjectAt(10, 20);
  AddObjectAt(30, 40);
  auto objectsOnly = std::make_unique<Frame>();
  objectsOnly->CopyFrom(*frame);
  ASSERT_EQ(objectsOnly->ObjectCount(), 2);
  EXPECT_FLOAT_EQ(objectsOnly->Object(1)->X(), 30);
  EXPECT_EQ(objectsOnly->Object(0)->FirstSegment(), nullptr);
  EXPECT_EQ(objectsOnly->Object(0)->OwnerFrame(), objectsOnly.get());
  EXPECT_EQ(objectsOnly->SegmentCount(), 0);

  auto withRuns = std::make_unique<Frame>();
  withRuns->Reset();
  withRuns->SetFrameType(Frame::kTypeSegment);
  Object* o = withRuns->Object(0);
  o->Clear();
  withRuns->Segment(0)->Set(3, 4, 5);
  o->AddSegment(withRuns->Segment(0));
  withRuns->SetObjectCount(1);
  withRuns->SetSegmentCount(1);
  // The target was last filled from a frame without runs, so its own run storage has to be ready
  // before object 0 can be pointed at segment 0.
  objectsOnly->CopyFrom(*withRuns);
  ASSERT_EQ(objectsOnly->SegmentCount(), 1);
  EXPECT_EQ(objectsOnly->Object(0)->FirstSegment(), objectsOnly->Segment(0));
  EXPECT_EQ(objectsOnly->Segment(0)->Row(), 4);
  EXPECT_EQ(objectsOnly->Segment(0)->mOwner, objectsOnly->Object(0));

  // The opposite direction: the target has a run from before, and its object 0 must lose the link
  // to it because the source object has none.
  withRuns->CopyFrom(*frame);   // runs kept in the block, none counted or referenced
  EXPECT_EQ(withRuns->SegmentCount(), 0);
  EXPECT_EQ(withRuns->Object(0)->FirstSegment(), nullptr);
}

}  // namespace
