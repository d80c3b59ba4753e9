/*
 * Checks how Object derives sums, bounds, centroid and roundness, how it chains and merges segment
 * lists, and how Segment stores a run. Tests that need runs go through BuildObject, which takes
 * the next slots of a Frame, links the runs and leaves the sums cleared. A Compute call then walks
 * the chain to fill sums and bounds, and Roundness depends on those results and on the frame's
 * type. The fixture hands each of its tests a freshly reset Frame.
 */
#include "camera/frames/frame.h"
#include "camera/frames/object.h"
#include "camera/frames/segment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using Visorium::Frame;
using Visorium::Object;
using Visorium::Segment;

// Both ends of a run are inclusive, so {10, 5, 13} covers four pixels. The weight fields matter to
// the grayscale and precision modes; tests of the plain segment mode pass zeros.
struct Span {
  int left, row, right, weightedX, weight;
};

// An object of the given frame built from runs stored in the frame's segment array.
Object* BuildObject(Frame& frame, const std::vector<Span>& runs) {
  // The slot just past the current count is filled first and counted at the end. Clear is needed
  // because the slot may still hold sums, links or a cached roundness from an earlier case.
  Object* object = frame.Object(frame.ObjectCount());
  object->Clear();
  for (const Span& r : runs) {
    // The pointer is fetched before the count is raised, so it is the first unused slot; raising
    // the count at once makes the next run take a new one.
    Segment* s = frame.Segment(frame.SegmentCount());
    frame.SetSegmentCount(frame.SegmentCount() + 1);
    s->Set(r.left, r.row, r.right);
    s->mWeightedX = r.weightedX;
    s->mWeight = r.weight;
    object->AddSegment(s);
  }
  frame.SetObjectCount(frame.ObjectCount() + 1);
  return object;
}

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = std::make_unique<Frame>();
    frame->Reset();
  }
  std::unique_ptr<Frame> frame;
};

TEST(ObjectRecord, ClearedStateMatchesTheRecordDefaults) {
  Object o;
  o.SetLabel(7);
  o.mXSum = 5;
  o.Clear();
  EXPECT_EQ(o.mXSum, 0);
  EXPECT_EQ(o.mYSum, 0);
  EXPECT_EQ(o.mAreaSum, 0);
  EXPECT_EQ(o.mWeightScale, 1);
  EXPECT_EQ(o.Left(), 0);
  EXPECT_EQ(o.Right(), 32767);
  EXPECT_EQ(o.Top(), 0);
  EXPECT_EQ(o.Bottom(), 32767);
  // Width counts both edges: 32767 - 0 + 1.
  EXPECT_EQ(o.Width(), 32768);
  EXPECT_EQ(o.Height(), 32768);
  EXPECT_EQ(o.Label(), 0);
  EXPECT_FALSE(o.IsMerged());
  EXPECT_FALSE(o.IsRoundnessCached());
  EXPECT_EQ(o.FirstSegment(), nullptr);
  EXPECT_FLOAT_EQ(o.AspectRatio(), 1.0f);
}

TEST(ObjectRecord, SetFromSumsGivesTheObjectModeCentroid) {
  Object o;
  // The expected numbers agree with doubling the third argument: X is 200 / 20, Y is 50 / 10, and
  // the area is 20 divided by the weight scale of 4.
  EXPECT_EQ(o.SetFromSums(200, 50, 10), 20);
  EXPECT_FLOAT_EQ(o.X(), 10.0f);
  EXPECT_FLOAT_EQ(o.Y(), 5.0f);
  EXPECT_FLOAT_EQ(o.Area(), 5.0f);
  EXPECT_EQ(o.mWeightScale, 4);
}

TEST(ObjectRecord, SetCentroidDerivesBoundsFromTheRadius) {
  Object o;
  o.SetCentroid(100.5f, 50.25f, 3.1415927f * 4.0f, 16);   // radius 2
  EXPECT_NEAR(o.Radius(), 2.0f, 1e-3f);
  EXPECT_NEAR(o.X(), 100.5f, 0.01f);
  EXPECT_NEAR(o.Y(), 50.25f, 0.01f);
  // Bounds are centre minus and plus radius with the fraction dropped: 100.5 - 2 gives 98, 100.5 +
  // 2 gives 102, and 50.25 gives 48 and 52. The width is then 102 - 98 + 1 = 5.
  EXPECT_EQ(o.Left(), 98);
  EXPECT_EQ(o.Right(), 102);
  EXPECT_EQ(o.Top(), 48);
  EXPECT_EQ(o.Bottom(), 52);
  EXPECT_EQ(o.Width(), 5);
  o.Clear();
  EXPECT_EQ(o.Width(), 32768);
}

TEST(ObjectRecord, SetWeightedSumsKeepsBoundsAndSegments) {
  Object o;
  // The centroid is sum over weight, 510 / 255 and 1020 / 255, and a weight of 255 counts as one
  // pixel of area.
  o.SetWeightedSums(510, 1020, 255);
  EXPECT_FLOAT_EQ(o.X(), 2.0f);
  EXPECT_FLOAT_EQ(o.Y(), 4.0f);
  EXPECT_FLOAT_EQ(o.Area(), 1.0f);
  EXPECT_EQ(o.Right(), 32767);   // still the cleared, valid bounds
}

// Sums and bounds of the three accumulation modes over the same two runs.
TEST_F(ObjectTest, StatisticsFromSegmentsPerMode) {
  const std::vector<Span> runs = {{10, 5, 13, 12, 40}, {9, 6, 12, 30, 60}};
  struct Case {
    const char* name;
    // A member pointer lets one loop run the three modes on identical input, so differences come
    // from the mode alone.
    void (Object::*compute)();
    int xSum, ySum, areaSum, scale;
  };
  const Case cases[] = {
      // length 4 each: y = 4*5 + 4*6; x = ((10+13)*4 + (9+12)*4) / 2
      {"segment", &Object::ComputeFromSegments, 88, 44, 8, 1},
      // y = 40*5 + 60*6; x = (12 + 40*10) + (30 + 60*9)
      {"grayscale", &Object::ComputeFromGrayscaleSegments, 982, 560, 100, 256},
      // y doubled, x = (12 + 30) / 2, area doubled
      {"precision", &Object::ComputeFromPrecisionSegments, 21, 1120, 200, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the slots over, so that no case sees segments or sums of the one before.
    frame->Reset();
    Object* o = BuildObject(*frame, runs);
    (o->*c.compute)();
    EXPECT_EQ(o->mXSum, c.xSum);
    EXPECT_EQ(o->mYSum, c.ySum);
    EXPECT_EQ(o->mAreaSum, c.areaSum);
    EXPECT_EQ(o->mWeightScale, c.scale);
    // Bounds are the same in all modes: the smallest left of 10 and 9, the largest right of 13 and
    // 12, and the first and last row.
    EXPECT_EQ(o->Left(), 9);
    EXPECT_EQ(o->Right(), 13);
    EXPECT_EQ(o->Top(), 5);
    EXPECT_EQ(o->Bottom(), 6);
  }
}

TEST_F(ObjectTest, SegmentModeCentroidOfASquareIsItsCentre) {
  Object* o = BuildObject(*frame, {{4, 10, 6, 0, 0}, {4, 11, 6, 0, 0}, {4, 12, 6, 0, 0}});
  o->ComputeFromSegments();
  EXPECT_FLOAT_EQ(o->X(), 5.0f);
  EXPECT_FLOAT_EQ(o->Y(), 11.0f);
  EXPECT_FLOAT_EQ(o->Area(), 9.0f);
  EXPECT_FLOAT_EQ(o->AspectRatio(), 1.0f);
}

TEST_F(ObjectTest, ComputeWithoutSegmentsLeavesTheObjectUnchanged) {
  Object* o = BuildObject(*frame, {});
  o->mXSum = 3;
  // With a segment present this mode would set the scale to 4, so a scale still at 1 shows that it
  // returned before writing.
  o->ComputeFromPrecisionSegments();
  EXPECT_EQ(o->mXSum, 3);
  EXPECT_EQ(o->mWeightScale, 1);
}

TEST_F(ObjectTest, RoundnessOfSegmentObjects) {
  frame->SetFrameType(Frame::kTypeSegment);
  struct Case {
    const char* name;
    std::vector<Span> runs;
    float roundness;
  };
  const Case cases[] = {
      {"filled 3 x 3 square", {{0, 0, 2, 0, 0}, {0, 1, 2, 0, 0}, {0, 2, 2, 0, 0}}, 1.0f},
      {"run of 9 pixels", {{0, 0, 8, 0, 0}}, 1.0f / 17.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewinding both counts makes BuildObject reuse slot 0; its Clear drops the roundness cached
    // by the previous case.
    frame->SetObjectCount(0);
    frame->SetSegmentCount(0);
    Object* o = BuildObject(*frame, c.runs);
    o->ComputeFromSegments();
    EXPECT_NEAR(o->Roundness(), c.roundness, 1e-5f);
  }
}

// The nine pixels are centred on pixel 4, which is split into four quarters. Diagonal sectors to
// the left and right hold 4 + 0.25, those above and below only the 0.25. The ratio 0.25 / 4.25 is
// the 1 / 17 expected for this run's roundness.
TEST_F(ObjectTest, RoundnessMassesOfARunAreTheDiagonalSplit) {
  frame->SetFrameType(Frame::kTypeSegment);
  Object* o = BuildObject(*frame, {{0, 0, 8, 0, 0}});
  o->ComputeFromSegments();
  float masses[8];
  o->QuadrantMasses(masses);
  // Axis quadrants get 2.25 each; the diagonals 4.25 twice and 0.25 twice.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(masses[i], 2.25f, 1e-4f);
  EXPECT_NEAR(std::min(std::min(masses[4], masses[5]), std::min(masses[6], masses[7])), 0.25f, 1e-4f);
  EXPECT_NEAR(std::max(std::max(masses[4], masses[5]), std::max(masses[6], masses[7])), 4.25f, 1e-4f);
}

TEST_F(ObjectTest, RoundnessIsCachedAfterTheFirstCall) {
  frame->SetFrameType(Frame::kTypeSegment);
  Object* o = BuildObject(*frame, {{0, 0, 2, 0, 0}, {0, 1, 2, 0, 0}, {0, 2, 2, 0, 0}});
  o->ComputeFromSegments();
  EXPECT_FLOAT_EQ(o->Roundness(), 1.0f);
  o->FirstSegment()->Set(0, 0, 20);   // the shape changes, the cached value stays
  o->FirstSegment()->mNext = nullptr;
  EXPECT_FLOAT_EQ(o->Roundness(), 1.0f);
  o->SetRoundness(0.5f);
  EXPECT_FLOAT_EQ(o->Roundness(), 0.5f);
}

TEST_F(ObjectTest, RoundnessOfOtherFrameTypesIsOne) {
  // The run is the one that scores 1 / 17 in a segment frame, so a result of 1 shows that the
  // frame type decides before the shape does.
  for (int type : {1, 2, 6, 101}) {
    SCOPED_TRACE(type);
    frame->SetFrameType(type);
    frame->SetObjectCount(0);
    frame->SetSegmentCount(0);
    Object* o = BuildObject(*frame, {{0, 0, 8, 0, 0}});
    EXPECT_FLOAT_EQ(o->Roundness(), 1.0f);
  }
}

TEST_F(ObjectTest, LargePrecisionObjectsUseWidthOverHeight) {
  frame->SetFrameType(Frame::kTypePrecision);
  // Without segments the result can come only from the sums and bounds set by hand. The expected
  // 0.5 is 20 / 40.
  Object* o = BuildObject(*frame, {});
  // Area 1024 pixels (scale 4), bounds 40 wide and 20 high.
  o->mAreaSum = 4096;
  o->mWeightScale = 4;
  o->mXSum = 4096 * 20;
  o->mYSum = 4096 * 10;
  o->mLeft = 0;
  o->mRight = 39;
  o->mTop = 0;
  o->mBottom = 19;
  EXPECT_FLOAT_EQ(o->Roundness(), 0.5f);
}

TEST_F(ObjectTest, EmptyObjectRoundnessIsZeroNotNaN) {
  frame->SetFrameType(Frame::kTypeSegment);
  Object* o = BuildObject(*frame, {});
  // An area of zero would make a plain division yield NaN, which compares unequal to everything
  // and would fail this check.
  EXPECT_EQ(o->Roundness(), 0.0f);
}

TEST_F(ObjectTest, AddSegmentLinksRunsInOrderAndOwnsThem) {
  Object* o = BuildObject(*frame, {{0, 0, 1, 0, 0}, {0, 1, 1, 0, 0}});
  EXPECT_EQ(o->FirstSegment(), frame->Segment(0));
  EXPECT_EQ(o->LastSegment(), frame->Segment(1));
  EXPECT_EQ(frame->Segment(0)->Next(), frame->Segment(1));
  EXPECT_EQ(frame->Segment(1)->Next(), nullptr);
  EXPECT_EQ(frame->Segment(1)->mOwner, o);
  Segment extra;
  extra.Set(3, 2, 4);
  // The return value is the segment that was last before the call, not the one added.
  EXPECT_EQ(o->AddSegment(&extra), frame->Segment(1));
  o->ClearSegments();
  EXPECT_EQ(o->FirstSegment(), nullptr);
  EXPECT_EQ(o->LastSegment(), nullptr);
}

TEST_F(ObjectTest, AbsorbAppendsTheOtherListAndMarksItMerged) {
  Object* a = BuildObject(*frame, {{0, 0, 1, 0, 0}});
  Object* b = BuildObject(*frame, {{5, 0, 6, 0, 0}, {5, 1, 6, 0, 0}});
  a->Absorb(b);
  EXPECT_TRUE(b->IsMerged());
  EXPECT_EQ(b->MergeParent(), a);
  EXPECT_EQ(a->LastSegment(), frame->Segment(2));
  EXPECT_EQ(frame->Segment(0)->Next(), frame->Segment(1));
  EXPECT_EQ(frame->Segment(1)->mOwner, b);   // absorbed runs keep their owner
  // Clear empties the object's own list ends but leaves the links between segments. Restoring the
  // first pointer is therefore enough to reach all three runs of two pixels, an area of 6.
  a->Clear();
  a->mFirst = frame->Segment(0);
  a->ComputeFromSegments();
  EXPECT_FLOAT_EQ(a->Area(), 6.0f);

  // Absorbing itself undoes the merge into a: the flag and the parent are both reset.
  b->Absorb(b);
  EXPECT_FALSE(b->IsMerged());
  EXPECT_EQ(b->MergeParent(), nullptr);
}

TEST_F(ObjectTest, AbsorbIntoAnObjectWithoutSegmentsTakesTheOtherList) {
  Object* a = BuildObject(*frame, {});
  Object* b = BuildObject(*frame, {{5, 0, 6, 0, 0}});
  a->Absorb(b);
  EXPECT_EQ(a->FirstSegment(), frame->Segment(0));
  // The last pointer has to be taken over too, or a later append would have no end to link to.
  EXPECT_EQ(a->LastSegment(), frame->Segment(0));
}

TEST(SegmentRecord, SetStoresRowLeftAndLength) {
  Segment s;
  s.mWeight = 9;
  // The argument order is left, row, right, and the length is 14 - 10 + 1. The weight set
  // beforehand survives.
  s.Set(10, 3, 14);
  EXPECT_EQ(s.Left(), 10);
  EXPECT_EQ(s.Row(), 3);
  EXPECT_EQ(s.Length(), 5);
  EXPECT_EQ(s.Right(), 14);
  EXPECT_EQ(s.Next(), nullptr);
  EXPECT_EQ(s.mWeight, 9);
}

}  // namespace
