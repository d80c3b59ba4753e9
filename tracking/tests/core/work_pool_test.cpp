#include "tracking/core/work_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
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
// runs inline on the caller's thread, in index order, and WouldSplit says so beforehand.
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
  pool.SetLoadCheck(false);
  EXPECT_TRUE(inlineInOrder(50, pool.MinimumSplitWork() - 1)) << "below the minimum work";
  EXPECT_FALSE(pool.WouldSplit(50, pool.MinimumSplitWork() - 1));
  EXPECT_TRUE(inlineInOrder(1, 1 << 30)) << "a single job";
  EXPECT_FALSE(pool.WouldSplit(1, 1 << 30));
  EXPECT_TRUE(pool.WouldSplit(50, 1 << 30));
  pool.SetThreadCount(1);
  EXPECT_TRUE(inlineInOrder(50, 1 << 30)) << "one thread";
  EXPECT_FALSE(pool.WouldSplit(50, 1 << 30));
  EXPECT_EQ(pool.SplitRuns(), 0);

  // A job that runs a loop of its own runs it on its own thread, and nothing waits on a
  // worker that is busy with the outer loop.
  pool.SetThreadCount(4);
  pool.SetMinimumSplitWork(0);
  std::atomic<int> inner{0};
  std::atomic<int> nestedOffThread{0};
  std::atomic<int> nestedWouldSplit{0};
  pool.Run(8, 1, [&](int) {
    if (pool.WouldSplit(5, 1)) ++nestedWouldSplit;
    const std::thread::id self = std::this_thread::get_id();
    pool.Run(5, 1, [&](int) {
      ++inner;
      if (std::this_thread::get_id() != self) ++nestedOffThread;
    });
  });
  EXPECT_EQ(inner.load(), 40);
  EXPECT_EQ(nestedOffThread.load(), 0);
  EXPECT_EQ(nestedWouldSplit.load(), 0);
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
  EXPECT_FALSE(pool.WouldSplit(400, 1 << 30));
  EXPECT_EQ(pool.SplitRuns(), before);
  std::remove(path.c_str());

  if (std::thread::hardware_concurrency() < 2) return;  // never an idle hardware thread
  writeLoad("0.10 0.10 0.10 1/1000 1\n");
  pool.SetLoadFile(path.c_str());  // read again at once
  EXPECT_TRUE(pool.WouldSplit(400, 1 << 30));
  runOffCaller();
  EXPECT_EQ(pool.SplitRuns(), before + 1) << "idle hardware threads: split";
  std::remove(path.c_str());

  pool.SetLoadFile((path + "-missing").c_str());
  runOffCaller();
  EXPECT_EQ(pool.SplitRuns(), before + 2) << "no load figure: split as without the check";
}

// A task goes inline, at Start, wherever a loop would: below the minimum work, on one
// thread, from inside a job, on a saturated machine.
TEST(WorkPool, TasksThatMayNotSplitRunInlineAtStart) {
  cWorkPool pool;
  pool.SetThreadCount(4);
  struct Probe {
    std::thread::id ranOn;
    int runs = 0;
  } probe;
  cWorkPool::cTask task(
      [](void* context) {
        auto* p = static_cast<Probe*>(context);
        p->ranOn = std::this_thread::get_id();
        ++p->runs;
      },
      &probe);
  const std::thread::id caller = std::this_thread::get_id();
  auto inlineAtStart = [&](int64_t work) {
    probe = Probe();
    pool.Start(task, work);
    const bool ranAtStart = probe.runs == 1 && probe.ranOn == caller;
    pool.Join(task);
    return ranAtStart && probe.runs == 1;
  };
  EXPECT_TRUE(inlineAtStart(pool.MinimumSplitWork() - 1)) << "below the minimum work";
  pool.SetThreadCount(1);
  EXPECT_TRUE(inlineAtStart(1 << 30)) << "one thread";
  pool.SetThreadCount(4);
  pool.SetMinimumSplitWork(0);
  bool insideJob = true;
  pool.SetLoadCheck(false);
  pool.Run(2, 1, [&](int i) {
    if (i != 0) return;
    probe = Probe();
    pool.Start(task, 1 << 30);
    insideJob = probe.runs == 1 && probe.ranOn == std::this_thread::get_id();
    pool.Join(task);
  });
  EXPECT_TRUE(insideJob) << "from inside a job";

  const std::string path = ::testing::TempDir() + "work_pool_task_loadavg";
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("64.0 64.0 64.0 999/1000 1\n", file);
  std::fclose(file);
  pool.SetLoadCheck(true);
  pool.SetLoadFile(path.c_str());
  EXPECT_TRUE(inlineAtStart(1 << 30)) << "a saturated machine";
  std::remove(path.c_str());
  EXPECT_EQ(pool.TasksOffThread(), 0);
}

// A task on a worker splits its own loops while the owner splits its own beside it:
// every job of both runs exactly once, the task's writes are visible after Join, and a
// task can be started again once joined (also the race check under TSan).
TEST(WorkPool, TaskBesideTheOwnersLoopsRunsEveryJobOnce) {
  cWorkPool pool;
  pool.SetThreadCount(4);
  pool.SetMinimumSplitWork(0);
  pool.SetLoadCheck(false);
  struct Work {
    cWorkPool* pool;
    std::vector<int> calls;  // plain ints: Run and Join must order the writes
    std::thread::id ranOn;
  } work{&pool, std::vector<int>(500, 0), {}};
  cWorkPool::cTask task(
      [](void* context) {
        auto* w = static_cast<Work*>(context);
        w->ranOn = std::this_thread::get_id();
        w->pool->Run(static_cast<int>(w->calls.size()), 1, [w](int i) { ++w->calls[static_cast<size_t>(i)]; });
      },
      &work);
  int offThread = 0;
  for (int round = 0; round < 200; ++round) {
    std::fill(work.calls.begin(), work.calls.end(), 0);
    pool.Start(task, 1 << 30);
    std::vector<int> own(300, 0);
    pool.Run(300, 1, [&](int i) { ++own[static_cast<size_t>(i)]; });
    pool.Join(task);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(own[static_cast<size_t>(i)], 1) << "owner's job " << i;
    for (int i = 0; i < 500; ++i) ASSERT_EQ(work.calls[static_cast<size_t>(i)], 1) << "task's job " << i;
    offThread += work.ranOn != std::this_thread::get_id() ? 1 : 0;
  }
  EXPECT_EQ(pool.TasksOffThread(), offThread);
  // Thread counts change only once the tasks have been joined.
  pool.Start(task, 1 << 30);
  pool.SetThreadCount(2);
  pool.Join(task);
  EXPECT_EQ(std::count(work.calls.begin(), work.calls.end(), 0), 0);
}

// A task no worker has picked up runs on the thread that joins it, rather than waiting
// for a worker; a task that throws on a worker throws from Join.
TEST(WorkPool, JoinRunsAWaitingTaskItselfAndPassesOnErrors) {
  cWorkPool pool;
  pool.SetThreadCount(2);  // one worker
  pool.SetMinimumSplitWork(0);
  pool.SetLoadCheck(false);
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
  } gate;
  // The only worker holds this task until the gate opens.
  cWorkPool::cTask holder(
      [](void* context) {
        auto* g = static_cast<Gate*>(context);
        std::unique_lock<std::mutex> lock(g->mutex);
        g->entered = true;
        g->changed.notify_all();
        g->changed.wait(lock, [g] { return g->open; });
      },
      &gate);
  pool.Start(holder, 1 << 30);
  {
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.changed.wait(lock, [&] { return gate.entered; });
  }
  std::thread::id ranOn;
  cWorkPool::cTask waiting([](void* context) { *static_cast<std::thread::id*>(context) = std::this_thread::get_id(); },
                           &ranOn);
  pool.Start(waiting, 1 << 30);
  pool.Join(waiting);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  pool.Join(holder);
  EXPECT_EQ(pool.TasksOffThread(), 1);

  cWorkPool::cTask failing([](void*) { throw std::runtime_error("solve failed"); }, nullptr);
  pool.Start(failing, 1 << 30);
  EXPECT_THROW(pool.Join(failing), std::runtime_error);
  pool.Join(failing);  // joined once: nothing more to pass on
}

}  // namespace
