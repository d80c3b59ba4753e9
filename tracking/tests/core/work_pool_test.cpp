#include "tracking/core/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Every job runs exactly once and its writes are visible when Run returns, for runs
// one after another on pools of several sizes (also the race check under TSan).
TEST(WorkPool, SplitRunsCallEveryJobOnceAndReturnAfterAll) {
  for (int threads : {2, 3, 8}) {
    SCOPED_TRACE(threads);
    cWorkPool pool;
    pool.SetThreadCount(threads);
    pool.SetMinimumSplitWork(0);
    for (int count : {2, 7, 1000}) {
      for (int run = 0; run < 20; ++run) {
        std::vector<int> calls(count, 0);  // plain ints: Run must order the writes
        pool.Run(count, 1, [&](int i) { ++calls[i]; });
        for (int i = 0; i < count; ++i) ASSERT_EQ(calls[i], 1) << "job " << i << " of " << count;
      }
    }
    EXPECT_EQ(pool.SplitRuns(), 60);
  }
}

// Below the minimum work, on one thread, for a single job and inside a job, the loop
// runs inline on the caller's thread, in index order.
TEST(WorkPool, SmallOneThreadAndNestedLoopsRunInlineInOrder) {
  cWorkPool pool;
  pool.SetThreadCount(4);
  const std::thread::id caller = std::this_thread::get_id();
  auto inlineInOrder = [&](int count, int64_t work) {
    std::vector<int> order;
    bool onCaller = true;
    pool.Run(count, work, [&](int i) {
      order.push_back(i);
      onCaller = onCaller && std::this_thread::get_id() == caller;
    });
    std::vector<int> expected(count);
    for (int i = 0; i < count; ++i) expected[i] = i;
    return onCaller && order == expected;
  };
  EXPECT_TRUE(inlineInOrder(50, pool.MinimumSplitWork() - 1)) << "below the minimum work";
  EXPECT_TRUE(inlineInOrder(1, 1 << 30)) << "a single job";
  pool.SetThreadCount(1);
  EXPECT_TRUE(inlineInOrder(50, 1 << 30)) << "one thread";
  EXPECT_EQ(pool.SplitRuns(), 0);

  // A job that runs a loop of its own runs it on its own thread, and nothing waits on a
  // worker that is busy with the outer loop.
  pool.SetThreadCount(4);
  pool.SetMinimumSplitWork(0);
  std::atomic<int> inner{0};
  std::atomic<int> nestedOffThread{0};
  pool.Run(8, 1, [&](int) {
    const std::thread::id self = std::this_thread::get_id();
    pool.Run(5, 1, [&](int) {
      ++inner;
      if (std::this_thread::get_id() != self) ++nestedOffThread;
    });
  });
  EXPECT_EQ(inner.load(), 40);
  EXPECT_EQ(nestedOffThread.load(), 0);
  EXPECT_EQ(pool.SplitRuns(), 1);
}

// Thread counts: 0 or less restores the default, the cap holds, and a pool can be
// resized between runs.
TEST(WorkPool, ThreadCountSetting) {
  cWorkPool pool;
  EXPECT_EQ(pool.ThreadCount(), cWorkPool::DefaultThreadCount());
  EXPECT_GE(cWorkPool::DefaultThreadCount(), 1);
  EXPECT_LE(cWorkPool::DefaultThreadCount(), cWorkPool::kDefaultThreadCap);
  pool.SetThreadCount(1000);
  EXPECT_EQ(pool.ThreadCount(), cWorkPool::kMaxThreads);
  pool.SetThreadCount(-3);
  EXPECT_EQ(pool.ThreadCount(), cWorkPool::DefaultThreadCount());
  pool.SetMinimumSplitWork(0);
  for (int threads : {3, 1, 5, 2}) {
    pool.SetThreadCount(threads);
    std::atomic<int> sum{0};
    pool.Run(100, 1, [&](int i) { sum += i; });
    EXPECT_EQ(sum.load(), 4950) << threads << " threads";
  }
}

}  // namespace
