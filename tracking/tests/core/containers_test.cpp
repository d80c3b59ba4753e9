/*
 * Checks the container and lock classes through what a caller can observe: counts, capacities,
 * stored values and the number of live elements. The pointer tests share a fixture that zeroes a
 * static instance counter before a test and expects it back at zero afterwards, so a broken
 * ownership rule shows even where the test body asserts nothing about it. Owning arrays delete
 * their elements, while views made with false or by Copy only borrow them, so an element must not
 * be read through a view once its owner has deleted it.
 */
#include "tracking/core/pointer_array.h"
#include "tracking/core/section_lock.h"
#include "tracking/core/type_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {

// Counts live instances so ownership mistakes (a leak or a double delete) show up.
struct Tracked {
  explicit Tracked(int v = 0) : value(v) { ++live; }
  virtual ~Tracked() { --live; }
  int value;
  static inline int live = 0;
};

// TearDown runs after the test body has returned, so local arrays are already destroyed and must
// have deleted what they owned. SetUp resets the counter so that a miscount in one test does not
// spread into the next.
class PointerArrayTest : public ::testing::Test {
 protected:
  void SetUp() override { Tracked::live = 0; }
  void TearDown() override { EXPECT_EQ(Tracked::live, 0) << "elements leaked or deleted twice"; }
};

// Null slots come out as -1, so tests that use this must not store -1 as an element value.
std::vector<int> Values(const CPointerArray<Tracked>& a) {
  std::vector<int> out;
  for (int i = 0; i < a.GetCount(); ++i) out.push_back(a.GetAt(i) ? a.GetAt(i)->value : -1);
  return out;
}

TEST_F(PointerArrayTest, GrowthFollowsTheStepRule) {
  CPointerArray<Tracked> a;
  a.SetSize(5);
  EXPECT_EQ(a.GetCapacity(), 5);
  a.Add(nullptr);
  EXPECT_EQ(a.GetCapacity(), 9) << "step 4 at count 5";

  struct Case { int count; int expectedCapacity; };
  // The cases fit a step of count / 8 held between 4 and 1024: 80 / 8 = 10, 9000 / 8 = 1125 is cut
  // to 1024, and 16 / 8 = 2 is raised to 4.
  const Case cases[] = {{80, 80 + 10}, {9000, 9000 + 1024}, {16, 16 + 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    CPointerArray<Tracked> b;
    b.SetSize(c.count);
    b.Add(nullptr);
    EXPECT_EQ(b.GetCapacity(), c.expectedCapacity);
    EXPECT_EQ(b.GetCount(), c.count + 1);
  }
}

TEST_F(PointerArrayTest, GrowthStepGivenOnceIsKept) {
  CPointerArray<Tracked> a;
  a.SetSize(2, 16);
  // No step is passed here, so the 16 from the first call has to persist: 2 + 16 = 18, then 18 +
  // 16 = 34, then 34 + 16 = 50.
  a.SetSize(3);
  EXPECT_EQ(a.GetCapacity(), 18);
  a.SetSize(19);
  EXPECT_EQ(a.GetCapacity(), 34);
  a.SetSize(40);
  EXPECT_EQ(a.GetCapacity(), 50) << "a size beyond capacity + step is taken as it is";
}

TEST_F(PointerArrayTest, OutOfRangeReadsAreNullAndWritesGrow) {
  CPointerArray<Tracked> a;
  EXPECT_EQ(a.GetAt(0), nullptr);
  a.Add(new Tracked(1));
  EXPECT_EQ(a.GetAt(-1), nullptr);
  EXPECT_EQ(a.GetAt(1), nullptr);
  // Writing at 4 into an array of one grows it to five and leaves slots 1 to 3 null; a negative
  // index is refused with -1 and changes nothing.
  EXPECT_EQ(a.SetAt(4, new Tracked(5)), 4);
  EXPECT_EQ(Values(a), (std::vector<int>{1, -1, -1, -1, 5}));
  EXPECT_EQ(a.SetAt(-2, nullptr), -1);
  EXPECT_EQ(a.GetCount(), 5);
}

TEST_F(PointerArrayTest, SetAtDeletesTheReplacedElementOnlyWhenOwning) {
  CPointerArray<Tracked> owning;
  owning.Add(new Tracked(1));
  owning.SetAt(0, new Tracked(2));
  EXPECT_EQ(Tracked::live, 1);
  // Storing the element already held must not delete it.
  owning.SetAt(0, owning.GetAt(0));
  EXPECT_EQ(Tracked::live, 1);
  EXPECT_EQ(owning.GetAt(0)->value, 2);

  Tracked kept(7);
  CPointerArray<Tracked> view(false);
  view.Add(&kept);
  view.SetAt(0, nullptr);
  EXPECT_EQ(kept.value, 7);
  // Kept aside because ReplaceAt makes the array forget the pointer without deleting it, which
  // leaves the delete at the end to the test.
  Tracked* held = owning.GetAt(0);
  EXPECT_EQ(owning.ReplaceAt(0, nullptr), 0);
  EXPECT_EQ(held->value, 2) << "ReplaceAt never deletes";
  EXPECT_EQ(owning.ReplaceAt(3, nullptr), 1);
  delete held;
}

TEST_F(PointerArrayTest, RemoveAtCutsTheRangeAndDeletesOnlyWhenOwning) {
  std::vector<Tracked*> elements;
  CPointerArray<Tracked> owning;
  for (int i = 0; i < 5; ++i) owning.Add(new Tracked(i));
  CPointerArray<Tracked> view(false);
  view.Copy(owning);

  // The count of 100 is cut to the three elements left from index 2. The view is trimmed before
  // the owner, so it is left holding just elements 0 and 1, which survive the owner's deletion.
  view.RemoveAt(2, 100);
  EXPECT_EQ(Values(view), (std::vector<int>{0, 1}));
  EXPECT_EQ(Tracked::live, 5);

  owning.RemoveAt(2, 100);
  EXPECT_EQ(Values(owning), (std::vector<int>{0, 1}));
  EXPECT_EQ(Tracked::live, 2);
  EXPECT_EQ(owning.GetCapacity(), 5);

  owning.RemoveAt(-1, 1);
  owning.RemoveAt(2, 1);
  owning.RemoveAt(0, 0);
  EXPECT_EQ(owning.GetCount(), 2);
}

TEST_F(PointerArrayTest, CopyMakesAViewAndAnEmptyRangeKeepsOldContents) {
  CPointerArray<Tracked> source;
  for (int i = 0; i < 4; ++i) source.Add(new Tracked(i));

  CPointerArray<Tracked> view;
  view.Copy(source, 1, 2);
  EXPECT_FALSE(view.OwnsItems());
  EXPECT_EQ(Values(view), (std::vector<int>{1, 2}));

  view.Copy(source, 4);  // start past the end
  EXPECT_EQ(Values(view), (std::vector<int>{1, 2}));
  view.Copy(source, 3, 0);
  EXPECT_EQ(Values(view), (std::vector<int>{1, 2}));

  CPointerArray<Tracked> emptySource;
  CPointerArray<Tracked> other;
  EXPECT_TRUE(other.OwnsItems());
  other.Copy(emptySource);
  EXPECT_FALSE(other.OwnsItems()) << "the flag is cleared even when nothing is copied";

  view.Copy(source, 2, -1);
  EXPECT_EQ(Values(view), (std::vector<int>{2, 3}));
  view.RemoveAll();
  EXPECT_EQ(Tracked::live, 4);
}

TEST_F(PointerArrayTest, FindAppendInsertAndSwap) {
  CPointerArray<Tracked> a;
  EXPECT_EQ(a.Find(nullptr, 0, 10), -1);
  Tracked* one = new Tracked(1);
  Tracked* two = new Tracked(2);
  a.Add(one);
  a.Add(two);
  EXPECT_EQ(a.Find(two, -5, 99), 1);
  EXPECT_EQ(a.Find(two, 0, 0), -1);

  CPointerArray<Tracked> view(false);
  // Appending the same array twice stores each pointer twice, which only a non-owning array can
  // bear: an owner would delete each element twice.
  view.Append(a);
  EXPECT_EQ(view.Append(a), 4);
  EXPECT_FALSE(view.OwnsItems());

  view.InsertAt(1, nullptr, 2);
  EXPECT_EQ(Values(view), (std::vector<int>{1, -1, -1, 2, 1, 2}));
  // Index 8 lies past the count of 6, so slots 6 and 7 are filled with null and the count becomes
  // 9. Swap below grows the array the same way, to 11 for index 10.
  view.InsertAt(8, two);
  EXPECT_EQ(Values(view), (std::vector<int>{1, -1, -1, 2, 1, 2, -1, -1, 2}));

  view.Swap(0, 10);
  EXPECT_EQ(view.GetCount(), 11);
  EXPECT_EQ(view.GetAt(10), one);
  EXPECT_EQ(view.GetAt(0), nullptr);
}

TEST_F(PointerArrayTest, CompactDropsNullSlotsIntoExactStorage) {
  Tracked a(1), b(2);
  CPointerArray<Tracked> view(false);
  view.Add(&a);
  view.Add(nullptr);
  view.Add(&b);
  view.Add(nullptr);
  view.Compact(0);
  EXPECT_EQ(Values(view), (std::vector<int>{1, 2}));
  EXPECT_EQ(view.GetCapacity(), 2);

  view.Compact(1);
  EXPECT_EQ(Values(view), (std::vector<int>{1}));

  CPointerArray<Tracked> nulls(false);
  nulls.SetSize(3);
  nulls.Compact(0);
  EXPECT_EQ(nulls.GetCount(), 0);
}

TEST_F(PointerArrayTest, TakeFromAndReleaseStorageMoveWithoutDeleting) {
  CPointerArray<Tracked> source;
  source.Add(new Tracked(1));
  source.Add(new Tracked(2));
  CPointerArray<Tracked> target(false);
  // The ownership flag travels with the storage: target was built as a view and becomes the owner,
  // and source is left with nothing to delete.
  target.TakeFrom(source);
  EXPECT_EQ(Values(target), (std::vector<int>{1, 2}));
  EXPECT_TRUE(target.OwnsItems());
  EXPECT_EQ(source.GetCount(), 0);
  EXPECT_EQ(source.GetCapacity(), 0);
  target.TakeFrom(target);
  EXPECT_EQ(target.GetCount(), 2);

  Tracked* first = target.GetAt(0);
  Tracked* second = target.GetAt(1);
  target.ReleaseStorage();
  EXPECT_EQ(Tracked::live, 2);
  delete first;
  delete second;
}

TEST_F(PointerArrayTest, QueueOfDepthThreeKeepsTheNewestAndDeletesTheOverwritten) {
  CPointerQueue<Tracked> queue(3);
  for (int i = 1; i <= 5; ++i) queue.Push(new Tracked(i));
  // Pushes 1 to 3 fill slots 0 to 2; 4 then replaces 1 in slot 0 and 5 replaces 2 in slot 1. The
  // oldest survivor, 3, is in slot 2, which is the head.
  EXPECT_EQ(Values(queue), (std::vector<int>{4, 5, 3}));
  EXPECT_EQ(queue.GetCurrentIndex(), 1);
  EXPECT_EQ(queue.GetHeadIndex(), 2);
  EXPECT_EQ(queue.GetCurrent()->value, 5);
  EXPECT_EQ(Tracked::live, 3);

  queue.Clear();
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_EQ(queue.Push(new Tracked(9)), 0);
}

TEST_F(PointerArrayTest, QueueDepthBelowTwoIsRaisedToTwo) {
  CPointerQueue<Tracked> queue(0);
  EXPECT_EQ(queue.GetDepth(), 2);
  for (int i = 1; i <= 3; ++i) queue.Push(new Tracked(i));
  EXPECT_EQ(Values(queue), (std::vector<int>{3, 2}));
}

TEST(TypeArray, ValuesGrowZeroedAndOutOfRangeReadsAreZero) {
  CTypeArray<int32_t> a;
  EXPECT_EQ(a.GetAt(0), 0);
  a.SetAt(3, 7);
  EXPECT_EQ(a.GetCount(), 4);
  EXPECT_EQ(a.GetAt(0), 0);
  EXPECT_EQ(a.GetAt(3), 7);
  EXPECT_EQ(a.GetAt(4), 0);
  EXPECT_EQ(a.SetAtIfInRange(9, 1), 4);
  a.SetSize(-3);
  EXPECT_EQ(a.GetCount(), 4) << "negative sizes are refused";
  // Slot 3 held 7 before the shrink, so growing back must clear it rather than expose the old
  // value.
  a.SetSize(2);
  a.SetSize(4);
  EXPECT_EQ(a.GetAt(3), 0) << "regrown slots are zero again";
  a.Swap(0, 5);
  EXPECT_EQ(a.GetCount(), 6);
  a.SetSize(0);
  EXPECT_EQ(a.GetData(), nullptr);

  CTypeArray<bool> flags;
  flags.SetSize(3);
  EXPECT_FALSE(flags.GetAt(1));
  flags.Add(true);
  EXPECT_TRUE(flags.GetAt(3));

  CTypeArray<int32_t> copy;
  copy.Add(42);
  CTypeArray<int32_t> empty;
  copy.Copy(empty);
  EXPECT_EQ(copy.GetCount(), 1);
  CTypeArray<int32_t> source;
  for (int v : {5, 6, 7}) source.Add(v);
  copy.Copy(source, 1, 5);
  EXPECT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(copy.GetAt(0), 6);
}

TEST(TypeArray, FloatSortIsAscending) {
  struct Case { const char* name; std::vector<float> values; };
  std::vector<float> many(2000, 1.0f);
  std::mt19937 rng(7);
  std::vector<float> random(513);
  for (float& v : random) v = static_cast<float>(rng() % 50) - 25.0f;
  const Case cases[] = {
      {"table", {3, 1, 2, 1}},
      {"two", {2, 1}},
      {"sorted", {1, 2, 3, 4, 5}},
      {"reversed", {5, 4, 3, 2, 1}},
      {"all equal", many},
      {"random with repeats", random},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTypeArray<float> a;
    for (float v : c.values) a.Add(v);
    a.Sort();
    std::vector<float> expected = c.values;
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(a.GetCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < a.GetCount(); ++i) EXPECT_EQ(a.GetAt(i), expected[i]) << i;
  }
}

TEST(MergeArray, AgeCountsDownAndCutsAfterTheLastBlockedLabel) {
  CMergeArray a;
  // The first pass counts down to {0, 1, 0, 0} and cuts behind the last nonzero entry, leaving {0,
  // 1}; the second reaches {0, 0} and empties the array.
  for (int v : {0, 2, 1, 0}) a.Add(v);
  a.Age();
  ASSERT_EQ(a.GetCount(), 2);
  EXPECT_EQ(a.GetAt(0), 0);
  EXPECT_EQ(a.GetAt(1), 1);
  a.Age();
  EXPECT_EQ(a.GetCount(), 0);
  a.Age();
  EXPECT_EQ(a.GetCount(), 0);
}

TEST(SectionLock, IsReentrantAndExcludesOtherThreads) {
  CSectionLock lock;
  {
    CSectionLockGuard outer(&lock);
    CSectionLockGuard inner(&lock);  // same thread enters again
  }
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        CSectionLockGuard guard(&lock);
        // The counter is a plain int, so increments lost to two threads inside the section at once
        // could leave the total below 40000.
        ++counter;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 40000);

  // A guard on a bare section, and one left by an exception, both release.
  Platform::CriticalSection bare;
  try {
    CSectionLockGuard guard(&bare);
    throw 1;
  } catch (int) {
  }
  std::atomic<bool> acquired{false};
  // The probe runs on another thread because a section that allows re-entry would let this thread
  // in even if the guard had not released it.
  std::thread([&] {
    acquired = bare.TryEnter();
    if (acquired) bare.Leave();
  }).join();
  EXPECT_TRUE(acquired);
  CSectionLockGuard nullGuard(static_cast<CSectionLock*>(nullptr));
}

}  // namespace
