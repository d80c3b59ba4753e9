/*
 * Exercises a queue of ten indices that has a stack of free ones and a ring of filled ones. The
 * single-threaded tests fix the order, the limits and the untouched output on failure for each
 * half. The last test joins the halves: an index goes from free to filled and back to free while
 * four threads compete for it.
 */
#include "camera/util/index_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Visorium::cIndexQueue;

TEST(IndexQueue, AcquiresNineDownToZeroThenNothing) {
  cIndexQueue queue;
  // The second round shows that Reset restores the order as well as the count.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    int32_t index = -1;
    for (int expected = 9; expected >= 0; --expected) {
      ASSERT_TRUE(queue.AcquireFree(index));
      EXPECT_EQ(index, expected);
    }
    // A failed acquire must leave the caller's variable alone, so it gets a value no index can
    // have.
    index = 77;
    EXPECT_FALSE(queue.AcquireFree(index));
    EXPECT_EQ(index, 77);
    EXPECT_EQ(queue.FreeCount(), 0);
    queue.Reset();
    EXPECT_EQ(queue.FreeCount(), 10);
  }
}

TEST(IndexQueue, ReleaseIgnoresDuplicatesAndStrangers) {
  cIndexQueue queue;
  int32_t index;
  // The stack is drained first, because a full one would refuse the releases below for a different
  // reason.
  for (int i = 0; i < 10; ++i) queue.AcquireFree(index);
  queue.ReleaseFree(3);
  queue.ReleaseFree(3);
  EXPECT_EQ(queue.FreeCount(), 1);
  queue.ReleaseFree(-1);
  queue.ReleaseFree(10);
  EXPECT_EQ(queue.FreeCount(), 1);
  ASSERT_TRUE(queue.AcquireFree(index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(queue.AcquireFree(index));
  // A full free stack takes nothing more.
  queue.Reset();
  queue.ReleaseFree(4);
  EXPECT_EQ(queue.FreeCount(), 10);
}

TEST(IndexQueue, FilledRingIsFirstInFirstOut) {
  cIndexQueue queue;
  int32_t index = -1;
  EXPECT_FALSE(queue.PopFilled(index));
  EXPECT_TRUE(queue.PushFilled(4));
  EXPECT_TRUE(queue.PushFilled(7));
  ASSERT_TRUE(queue.PopFilled(index));
  EXPECT_EQ(index, 4);
  ASSERT_TRUE(queue.PopFilled(index));
  EXPECT_EQ(index, 7);
  index = -1;
  EXPECT_FALSE(queue.PopFilled(index));
  EXPECT_EQ(index, -1);
  // Around the ring several times.
  for (int i = 0; i < 35; ++i) {
    // The ring accepts ten entries, so 35 push and pop pairs carry its positions past the end
    // repeatedly.
    ASSERT_TRUE(queue.PushFilled(i % 10));
    ASSERT_TRUE(queue.PopFilled(index));
    ASSERT_EQ(index, i % 10);
  }
}

TEST(IndexQueue, FullRingRefusesMore) {
  cIndexQueue queue;
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(queue.PushFilled(i));
  EXPECT_FALSE(queue.PushFilled(5));
  EXPECT_FALSE(queue.PushFilled(-1));
  int32_t index;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(queue.PopFilled(index));
    EXPECT_EQ(index, i);
  }
  EXPECT_FALSE(queue.PopFilled(index));
}

// The frame path: producers take free indices and push them filled, consumers pop
// and release them. Every index keeps circulating and none is lost or doubled.
TEST(IndexQueue, IndicesCirculateUnderConcurrency) {
  cIndexQueue queue;
  constexpr int kPerProducer = 20000;
  std::atomic<int> consumed{0};
  std::atomic<bool> bad{false};
  std::atomic<int> inFlight[10] = {};
  std::vector<std::thread> threads;
  for (int p = 0; p < 2; ++p) {
    threads.emplace_back([&] {
      // n moves on only after a push, so a failed acquire is retried and each producer delivers
      // exactly 20000 indices.
      for (int n = 0; n < kPerProducer;) {
        int32_t index;
        if (!queue.AcquireFree(index)) {
          std::this_thread::yield();
          continue;
        }
        // fetch_add returns the earlier count, so anything but 0 means the index was handed out
        // twice. The mark must be set before the push, since a consumer may pop the index and take
        // the mark off at once.
        if (inFlight[index].fetch_add(1) != 0) bad = true;
        if (!queue.PushFilled(index)) bad = true;
        ++n;
      }
    });
  }
  for (int c = 0; c < 2; ++c) {
    threads.emplace_back([&] {
      // Both consumers share one total. It reaches 40000 only when each pushed index has been
      // popped and released, so no filled index is left behind.
      while (consumed.load() < 2 * kPerProducer) {
        int32_t index;
        if (!queue.PopFilled(index)) {
          std::this_thread::yield();
          continue;
        }
        // The mark has to come off before ReleaseFree. In the other order a producer could take
        // the index again, find the old mark and raise a false alarm.
        if (inFlight[index].fetch_sub(1) != 1) bad = true;
        queue.ReleaseFree(index);
        consumed.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(bad.load());
  EXPECT_EQ(consumed.load(), 2 * kPerProducer);
  EXPECT_EQ(queue.FreeCount(), 10);
}

}  // namespace
