/*
 * Tests labelled 2D points, sets of them, and the ring of sets that a producer fills for readers.
 * A point packs an id and a label into one 32-bit word, and sets are sorted, split and partitioned
 * by coordinate, label or id. A frame enters the ring through BeginWrite, then its points, time
 * and frame id are filled in, and EndWrite publishes it; after that it can be looked up by frame
 * or time. A reader that shares the ring with a running producer holds the queue's lock while it
 * picks and inspects a set.
 */
#include "tracking/core/point_2d.h"
#include "tracking/core/point_2d_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

// The mask keeps a negative id from spilling into the label half, and the shift is done unsigned
// so that negative labels are well defined. Word(7, 3) is 0x00030007.
int32_t Word(int id, int label) { return static_cast<int32_t>((static_cast<uint32_t>(label) << 16) | (id & 0xFFFF)); }

// A set of points with ids 1..n at the given x (y = 10 x), labels optional.
void Fill(C2DPointSet& set, const std::vector<float>& xs, const std::vector<int>& labels = {}) {
  for (size_t i = 0; i < xs.size(); ++i) {
    const int label = i < labels.size() ? labels[i] : 0;
    set.Add(new C2DPoint(Word(static_cast<int>(i) + 1, label), xs[i], 10.0f * xs[i], 0));
  }
}

std::vector<float> Xs(const C2DPointSet& set) {
  std::vector<float> out;
  for (int i = 0; i < set.GetCount(); ++i) out.push_back(set.GetAt(i) ? set.GetAt(i)->X() : -1.0f);
  return out;
}

std::vector<int> Ids(const C2DPointSet& set) {
  std::vector<int> out;
  for (int i = 0; i < set.GetCount(); ++i) out.push_back(set.GetAt(i) ? set.GetAt(i)->GetId() : 0);
  return out;
}

TEST(Point2D, WordHalvesAreSigned16BitValues) {
  C2DPoint p(Word(7, 3), 1.0f, 2.0f, 4);
  EXPECT_EQ(p.GetId(), 7);
  EXPECT_EQ(p.GetLabel(), 3);
  EXPECT_EQ(p.Area(), 0);
  p.SetLabel(-2);
  EXPECT_EQ(p.GetLabel(), -2);
  EXPECT_EQ(p.GetId(), 7);
  // The low half 0xFFFF reads back as -1 and the high half 0x0001 as 1: each half carries its own
  // sign.
  C2DPoint negative(static_cast<int32_t>(0x0001FFFF), 0, 0, 0);
  EXPECT_EQ(negative.GetId(), -1);
  EXPECT_EQ(negative.GetLabel(), 1);
  // Same id, but another label and position: identity rests on the id half alone.
  C2DPoint sameId(Word(7, 9), 50.0f, 50.0f, 0);
  EXPECT_TRUE(p.IsSame(sameId));
}

TEST(Point2DSet, SetPointWritesOnlyExistingPointsAndKeepsCarried) {
  C2DPointSet set;
  EXPECT_EQ(set.EnsureSize(3), 3);
  // SetPoint has no argument for the carried value, so what is stored here must survive the write
  // that follows.
  set.GetAt(1)->SetCarried(5);
  EXPECT_TRUE(set.SetPoint(1, Word(2, 4), 3.0f, 4.0f, 12));
  EXPECT_EQ(set.GetAt(1)->Carried(), 5);
  EXPECT_EQ(set.GetAt(1)->Area(), 12);
  EXPECT_EQ(set.GetAt(1)->GetLabel(), 4);
  EXPECT_FALSE(set.SetPoint(3, 0, 0, 0, 0));
  EXPECT_FALSE(set.SetPoint(-1, 0, 0, 0, 0));
  set.SetAt(2, nullptr);
  EXPECT_FALSE(set.SetPoint(2, 0, 0, 0, 0));
  EXPECT_EQ(set.GetCoordinate(1, 1), 3.0f);
  EXPECT_EQ(set.GetCoordinate(1, 2), 4.0f);
  EXPECT_EQ(set.GetCoordinate(1, 3), 0.0f);
  EXPECT_EQ(set.GetFrameId(), -1);
}

TEST(Point2DSet, QuickSortByAxisMatchesAStableReference) {
  std::mt19937 rng(3);
  for (int n : {0, 1, 2, 3, 7, 64, 255}) {
    SCOPED_TRACE(n);
    std::vector<float> xs(n);
    for (float& x : xs) x = static_cast<float>(rng() % 20);
    C2DPointSet set;
    Fill(set, xs);
    set.QuickSortByAxis(1);
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(Xs(set), xs);
    // The set is already in order at this point, so this pass also covers sorted input with
    // repeats.
    set.QuickSortByAxis(2);
    EXPECT_EQ(Xs(set), xs) << "y = 10 x sorts alike";
  }
}

TEST(Point2DSet, SortByLabelPutsLabelledPointsFirstInOrder) {
  struct Case { const char* name; std::vector<int> labels; std::vector<int> expected; };
  // In the negative case, exchanging the first and last points already gives {1, 2, -2, -1}; the
  // unlabelled points need not keep their order.
  const Case cases[] = {
      {"table", {3, 0, 1, 2}, {1, 2, 3, 0}},
      {"none labelled", {0, 0}, {0, 0}},
      {"repeated", {2, 2, 1, 0}, {1, 2, 2, 0}},
      // Negative labels count as unlabelled (they once made the exchanges cycle).
      {"negative", {-1, 2, -2, 1}, {1, 2, -2, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C2DPointSet set;
    Fill(set, std::vector<float>(c.labels.size(), 0.0f), c.labels);
    set.SortByLabel();
    std::vector<int> labels;
    for (int i = 0; i < set.GetCount(); ++i) labels.push_back(set.GetAt(i)->GetLabel());
    EXPECT_EQ(labels, c.expected);
  }
  C2DPointSet set;
  Fill(set, {0, 0}, {4, 5});
  set.ClearLabels();
  EXPECT_EQ(set.GetAt(0)->GetLabel() + set.GetAt(1)->GetLabel(), 0);
}

TEST(Point2DSet, GapsAndSplits) {
  C2DPointSet set;
  Fill(set, {1, 4, 7});
  EXPECT_EQ(set.LargestGap(1), 0) << "first of two equal gaps";
  EXPECT_EQ(set.Gap(1, 0), 3.0f);
  EXPECT_EQ(set.Gap(1, 2), 0.0f);
  C2DPointSet uneven;
  Fill(uneven, {1, 2, 10, 11});
  EXPECT_EQ(uneven.LargestGap(1), 1);
  C2DPointSet two;
  Fill(two, {0, 100});
  EXPECT_EQ(two.LargestGap(1), 0);

  struct Case { float value; int expected; };
  // The split is the last index whose coordinate does not exceed the value: 5 lies between 4 and 7
  // and gives 1, while a value below the first coordinate gives -1.
  const Case cases[] = {{0.5f, -1}, {1.0f, 0}, {5.0f, 1}, {7.0f, 2}, {100.0f, 2}};
  for (const Case& c : cases) EXPECT_EQ(set.SplitIndex(1, c.value), c.expected) << c.value;
}

TEST(Point2DSet, FindNearestTakesTheFirstOfEqualCandidatesWithinTheBound) {
  C2DPointSet set;
  EXPECT_EQ(set.FindNearest(C2DPoint()), nullptr);
  Fill(set, {0, 2, 4});  // y = 0, 20, 40
  // The probe is equally far from points 0 and 1, sqrt(1 + 100) from either.
  C2DPoint probe(0, 1.0f, 10.0f, 0);
  EXPECT_EQ(set.FindNearest(probe), set.GetAt(0));
  C2DPoint far(0, 5000.0f, 0.0f, 0);
  EXPECT_EQ(set.FindNearest(far), nullptr) << "beyond 1000 pixels nothing is found";
}

TEST(Point2DSet, PartitionAndIntersectSplitByIdIntoViews) {
  C2DPointSet source;
  Fill(source, {10, 20, 30, 40, 50});  // ids 1..5
  C2DPointSet filter(false);
  // The filter is filled with id 4 before id 2, yet the result comes out as {2, 4}, in the order
  // of the source.
  filter.Add(source.GetAt(3));
  filter.Add(source.GetAt(1));  // ids 4 and 2

  // Both start as owners; Partition has to turn them into views, or they would delete the points
  // that source deletes as well.
  C2DPointSet inside, rest;
  C2DPointSet::Partition(inside, source, filter, rest);
  EXPECT_FALSE(inside.OwnsItems());
  EXPECT_FALSE(rest.OwnsItems());
  EXPECT_EQ(Ids(inside), (std::vector<int>{2, 4}));
  EXPECT_EQ(Ids(rest), (std::vector<int>{1, 3, 5}));

  // The test is by id, so a sorted copy of the points partitions the same way.
  C2DPoint twin(Word(4, 0), 0, 0, 0);
  C2DPointSet byId(false);
  byId.Add(&twin);
  C2DPointSet out;
  C2DPointSet::IntersectById(out, source, byId);
  EXPECT_EQ(Ids(out), (std::vector<int>{4}));
  EXPECT_EQ(out.GetAt(0), source.GetAt(3));

  C2DPointSet empty(false);
  C2DPointSet::IntersectById(out, source, empty);
  EXPECT_EQ(Ids(out), (std::vector<int>{4})) << "an empty filter leaves out alone";
  C2DPointSet inside2, rest2;
  C2DPointSet::Partition(inside2, source, empty, rest2);
  EXPECT_EQ(rest2.GetCount(), 5);

  // A filter with ids the source does not hold leaves slots null, never overruns.
  C2DPoint stranger(Word(99, 0), 0, 0, 0);
  C2DPointSet bad(false);
  bad.Add(&stranger);
  bad.Add(&stranger);
  C2DPointSet inside3, rest3;
  // The sizes come from the counts: inside gets 2 slots for the 2 filter points and rest gets 5 -
  // 2 = 3, so ids 4 and 5 find no room.
  C2DPointSet::Partition(inside3, source, bad, rest3);
  EXPECT_EQ(inside3.GetCount(), 2);
  EXPECT_EQ(inside3.GetAt(0), nullptr);
  EXPECT_EQ(Ids(rest3), (std::vector<int>{1, 2, 3}));
}

// A fresh queue of depth 10, capacity 255, camera 4.
class Point2DQueueTest : public ::testing::Test {
 protected:
  C2DPointSetQueue queue{10, 4, 255};

  // Writes one frame of n points with the given time and frame id; returns its slot.
  int Write(int n, float time, int frameId) {
    C2DPointSet* set = queue.BeginWrite(n);
    if (!set) return -1;
    for (int i = 0; i < n; ++i) set->SetPoint(i, Word(i + 1, 0), float(i), float(i), 0);
    // Time and frame id are set before EndWrite, since that call publishes the set and a reader
    // may pick it up from then on.
    set->SetTime(time);
    set->SetFrameId(frameId);
    float t = -1.0f;
    int f = -1;
    queue.EndWrite(t, f);
    return queue.GetCurrentIndex();
  }
};

TEST_F(Point2DQueueTest, CapacityLeavesRoomForOneLessPoint) {
  C2DPointSet* set = queue.BeginWrite(254);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetCount(), 254);
  EXPECT_FALSE(set->OwnsItems());
  EXPECT_EQ(set->GetCameraId(), 4);
  float t = -1;
  int f = -1;
  queue.EndWrite(t, f);

  const int head = queue.GetHeadIndex();
  const int current = queue.GetCurrentIndex();
  // A refused write leaves no trace: the indices stay put and no slot is left marked as being
  // written.
  EXPECT_EQ(queue.BeginWrite(255), nullptr);
  EXPECT_EQ(queue.GetHeadIndex(), head);
  EXPECT_EQ(queue.GetCurrentIndex(), current);
  EXPECT_EQ(queue.GetWritingIndex(), -1);
}

TEST_F(Point2DQueueTest, WritesStartAtSlotOneAndHeadMovesOnlyOnWrap) {
  EXPECT_EQ(Write(3, 0.1f, 1), 1);
  EXPECT_EQ(queue.GetHeadIndex(), 0);
  // Slot 0 is still unwritten during these writes and stays the head until the tenth write, at (9
  // + 1) mod 10, lands on it and pushes the head to 1.
  for (int k = 2; k <= 9; ++k) EXPECT_EQ(Write(3, 0.1f * k, k), k);
  EXPECT_EQ(queue.GetHeadIndex(), 0);
  EXPECT_EQ(Write(3, 1.0f, 10), 0) << "the 10th write wraps";
  EXPECT_EQ(queue.GetHeadIndex(), 1);
}

TEST_F(Point2DQueueTest, EmptyFramePublishesAndPointsAreStorageObjects) {
  C2DPointSet* first = queue.BeginWrite(2);
  C2DPoint* stable = first->GetAt(0);
  float t = -1;
  int f = -1;
  queue.EndWrite(t, f);
  // The first write used slot 1; ten more go through slots 2 to 9, then 0 and back to 1, so the
  // same set is current again.
  for (int k = 0; k < 10; ++k) Write(2, 0, 0);
  EXPECT_EQ(queue.GetAt(queue.GetCurrentIndex())->GetAt(0), stable) << "the ring reuses its point objects";

  C2DPointSet* empty = queue.BeginWrite(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetCount(), 0);
  empty->SetTime(2.5f);
  empty->SetFrameId(42);
  queue.EndWrite(t, f);
  EXPECT_EQ(queue.FindByFrame(42), queue.GetCurrentIndex());
}

TEST_F(Point2DQueueTest, EndWriteCollectsTheEarliestTimeAndFrame) {
  float time = -1.0f;
  int frame = -1;
  queue.EndWrite(time, frame);
  EXPECT_EQ(time, -1.0f) << "nothing pending: untouched";
  EXPECT_EQ(frame, -1);

  C2DPointSetQueue a(10, 1, 255), b(10, 2, 255), c(10, 3, 255);
  struct Cam { C2DPointSetQueue* q; float time; int frame; };
  // The starting -1 means no value yet, so the first EndWrite must replace it rather than treat it
  // as the minimum. The pair then goes from 0.50 and 7 to 0.48 and 6, and the third camera changes
  // nothing.
  for (Cam cam : {Cam{&a, 0.50f, 7}, Cam{&b, 0.48f, 6}, Cam{&c, 0.52f, 7}}) {
    C2DPointSet* set = cam.q->BeginWrite(1);
    set->SetTime(cam.time);
    set->SetFrameId(cam.frame);
    cam.q->EndWrite(time, frame);
  }
  EXPECT_FLOAT_EQ(time, 0.48f);
  EXPECT_EQ(frame, 6);
}

TEST_F(Point2DQueueTest, FindByFrameSearchesNewestThenOldestThenBackwards) {
  EXPECT_EQ(queue.FindByFrame(-1), 0) << "never-written slots carry frame id -1";
  // Twelve writes into ten slots leave frames 103 to 112: frame 112 sits in slot 2, where it
  // replaced 102, and 103 in slot 3 is the head.
  for (int k = 1; k <= 12; ++k) Write(1, 0.01f * k, 100 + k);
  EXPECT_EQ(queue.FindByFrame(112), queue.GetCurrentIndex());
  EXPECT_EQ(queue.FindByFrame(103), queue.GetHeadIndex());
  EXPECT_EQ(queue.GetAt(queue.FindByFrame(107))->GetFrameId(), 107);
  EXPECT_EQ(queue.FindByFrame(102), -1) << "overwritten";
}

TEST_F(Point2DQueueTest, FindByTimeBoundariesAndTies) {
  // Ten frames 1/8 s apart, times 0.125 .. 1.25 (slot 0 last); exact in binary.
  for (int k = 1; k <= 10; ++k) Write(1, 0.125f * k, k);
  const float newest = queue.GetAt(queue.GetCurrentIndex())->GetTime();
  const float oldest = queue.GetAt(queue.GetHeadIndex())->GetTime();
  ASSERT_EQ(newest, 1.25f);
  ASSERT_EQ(oldest, 0.125f);
  const float tol = 0.03125f;
  struct Case { const char* name; float time; float tolerance; int expectedFrame; };
  // The limit after the newest frame is inclusive, the one before the oldest exclusive. Halfway at
  // 0.6875, frames 5 and 6 are both 0.0625 away: a tolerance of 0.09375 accepts them and the tie
  // goes to the newer, while 0.03125 rejects both.
  const Case cases[] = {
      {"after newest by exactly the tolerance", newest + tol, tol, 10},
      {"after newest beyond the tolerance", newest + 2 * tol, tol, -1},
      {"before oldest by exactly the tolerance", oldest - tol, tol, -1},
      {"before oldest within", oldest - tol / 2, tol, 1},
      {"nearer the older", 0.625f + tol / 2, tol, 5},
      {"nearer the newer", 0.75f - tol / 2, tol, 6},
      {"halfway, wide tolerance", 0.6875f, 3 * tol, 6},
      {"halfway, narrow tolerance", 0.6875f, tol, -1},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), tol, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int slot = queue.FindByTime(c.time, c.tolerance);
    if (c.expectedFrame < 0) {
      EXPECT_EQ(slot, -1);
      EXPECT_EQ(queue.GetByTime(c.time, c.tolerance), nullptr);
    } else {
      ASSERT_GE(slot, 0);
      EXPECT_EQ(queue.GetAtLocked(slot)->GetFrameId(), c.expectedFrame);
    }
  }
}

TEST_F(Point2DQueueTest, ReaderTakingTheNewestUnderTheLockSeesOnlyPublishedFrames) {
  // The producer fills slot current + 1 without the lock; a reader that selects and
  // fetches the newest set under the lock must always find a finished frame: its point
  // count matches what was written for its frame id.
  // The reader only counts (assertions belong to the test's thread); the producer keeps
  // writing until the reader has seen enough published frames, however the two threads
  // are scheduled.
  constexpr int kChecks = 200;
  std::atomic<bool> done{false};
  std::atomic<int> checked{0};
  std::atomic<int> missing{0};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      // The guard covers both choosing the index and reading the set; if it were released in
      // between, the producer could move on and reuse the slot.
      CSectionLockGuard guard(&queue.Lock());
      const C2DPointSet* set = queue.GetAtLocked(queue.GetCurrentIndex());
      if (!set) {
        ++missing;
      } else if (set->GetFrameId() >= 0) {
        // Frame k is written with k % 20 points, so a count that disagrees with the frame id means
        // the set was seen half written.
        if (set->GetCount() != set->GetFrameId() % 20) ++torn;
        ++checked;
      }
    }
  });
  int k = 0;
  for (; k < 5000 || checked.load() < kChecks; ++k) Write(k % 20, 0.001f * k, k);
  done = true;
  reader.join();
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GE(checked.load(), kChecks);
  EXPECT_EQ(queue.GetAt(queue.GetCurrentIndex())->GetFrameId(), k - 1);
}

}  // namespace
