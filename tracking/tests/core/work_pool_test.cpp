#include "tracking/core/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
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
    pool.SetLoadCheck(false);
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
  pool.SetLoadCheck(false);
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

// The load check: a loop splits only while hardware threads stand idle, and wakes no
// more helpers than there are; the runnable count comes from the load-average text.
TEST(WorkPool, SplitsOnlyWhileHardwareThreadsStandIdle) {
  struct Case { const char* text; int hardware; int idle; };
  const Case cases[] = {
      {"0.50 0.40 0.30 3/250 1234\n", 8, 5},
      {"31.0 30.0 25.0 34/353 1645\n", 8, 0},
      {"1.00 1.00 1.00 8/100 1\n", 8, 0},
      {"0.00 0.00 0.00 1/100 1\n", 4, 3},
      {"garbage", 8, -1},
      {"", 8, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(cWorkPool::IdleFromLoadText(c.text, c.hardware), c.idle) << c.text;

  const std::string path = ::testing::TempDir() + "work_pool_loadavg";
  auto writeLoad = [&](const char* text) {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(text, file);
    std::fclose(file);
  };
  cWorkPool pool;
  pool.SetThreadCount(4);
  pool.SetMinimumSplitWork(0);
  pool.SetLoadFile(path.c_str());
  const std::thread::id caller = std::this_thread::get_id();
  auto runOffCaller = [&] {
    std::atomic<int> off{0}, calls{0};
    pool.Run(400, 1 << 30, [&](int) {
      ++calls;
      if (std::this_thread::get_id() != caller) ++off;
      // Long enough jobs that a woken helper takes some.
      volatile double x = 0;
      for (int k = 0; k < 20000; ++k) x = x + k;
    });
    EXPECT_EQ(calls.load(), 400);
    return off.load();
  };
  writeLoad("64.0 64.0 64.0 999/1000 1\n");
  const int64_t before = pool.SplitRuns();
  EXPECT_EQ(runOffCaller(), 0) << "a saturated machine: inline";
  EXPECT_EQ(pool.SplitRuns(), before);
  std::remove(path.c_str());

  if (std::thread::hardware_concurrency() < 2) return;  // never an idle hardware thread
  writeLoad("0.10 0.10 0.10 1/1000 1\n");
  pool.SetLoadFile(path.c_str());  // read again at once
  runOffCaller();
  EXPECT_EQ(pool.SplitRuns(), before + 1) << "idle hardware threads: split";
  std::remove(path.c_str());

  pool.SetLoadFile((path + "-missing").c_str());
  runOffCaller();
  EXPECT_EQ(pool.SplitRuns(), before + 2) << "no load figure: split as without the check";
}

}  // namespace
