/*
 * Exercises cThread, Singleton and cTimer with real threads. A routine receives its cThread, gets
 * its shared state through Data() and clears the running flag just before it returns. The tests
 * then end it with Stop, which asks it to stop, or with Wait, which only waits.
 */
#include "camera/util/singleton.h"
#include "camera/util/thread.h"
#include "camera/util/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

uint32_t PollUntilStopped(Visorium::cThread* thread) {
  auto* counter = static_cast<std::atomic<int>*>(thread->Data());
  while (!thread->StopRequested()) {
    // The rising counter tells the test that the routine has really begun.
    counter->fetch_add(1);
    std::this_thread::yield();
  }
  thread->SetRunning(false);
  return 0;
}

uint32_t ReturnAtOnce(Visorium::cThread* thread) {
  thread->SetRunning(false);
  return 7;
}

TEST(Thread, StopOnANeverStartedThreadReturnsAtOnce) {
  Visorium::cThread thread;
  EXPECT_FALSE(thread.IsRunning());
  thread.Stop();
  EXPECT_TRUE(thread.StopRequested());
}

TEST(Thread, RunsUntilStopRequested) {
  std::atomic<int> counter{0};
  Visorium::cThread thread;
  EXPECT_NE(thread.Start(&PollUntilStopped, &counter), 0u);
  while (counter.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(thread.IsRunning());
  thread.SetPriorityHighest();  // best effort; must not disturb the thread
  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
  // The counter lives on this stack frame, so Stop must not return before the routine has finished
  // with it.
  const int seen = counter.load();
  std::this_thread::yield();
  EXPECT_EQ(counter.load(), seen);
}

TEST(Thread, CanBeRestartedAfterAShortRoutine) {
  Visorium::cThread thread;
  for (int i = 0; i < 3; ++i) {
    thread.Start(&ReturnAtOnce, nullptr);
    // The routine may already be over when Stop is called. Stop must handle both cases and leave
    // the object ready for the next Start.
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
  }
}

struct Gate {
  std::atomic<bool> open{false};
  std::atomic<bool> finished{false};
};

uint32_t RunUntilGateOpens(Visorium::cThread* thread) {
  auto* gate = static_cast<Gate*>(thread->Data());
  while (!gate->open) std::this_thread::yield();
  gate->finished = true;
  thread->SetRunning(false);
  return 0;
}

TEST(Thread, WaitReturnsWhenTheRoutineEndsWithoutAskingItToStop) {
  // Declared before the thread so that it is destroyed after it, since the routine uses it.
  Gate gate;
  Visorium::cThread thread;
  thread.Start(&RunUntilGateOpens, &gate);
  std::thread opener([&] { gate.open = true; });
  thread.Wait();
  opener.join();
  EXPECT_TRUE(gate.finished);
  EXPECT_FALSE(thread.IsRunning());
  // This is what sets Wait apart from Stop, which would have raised the request.
  EXPECT_FALSE(thread.StopRequested());
}

struct Counted {
  Counted() { ++constructed; }
  static inline std::atomic<int> constructed{0};
};

TEST(Singleton, ConcurrentFirstCallsConstructOnce) {
  Counted::constructed = 0;  // a repeated run counts afresh
  std::vector<std::thread> threads;
  // Sized up front, so each thread writes its own slot without a lock and the vector never moves.
  std::vector<Counted*> seen(16);
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] { seen[i] = Visorium::Singleton<Counted>::Instance(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(Counted::constructed.load(), 1);
  for (Counted* p : seen) EXPECT_EQ(p, seen[0]);
  Visorium::Singleton<Counted>::Destroy();
  // Existing looks up the instance without creating one, unlike Instance.
  EXPECT_EQ(Visorium::Singleton<Counted>::Existing(), nullptr);
  Visorium::Singleton<Counted>::Instance();
  EXPECT_EQ(Counted::constructed.load(), 2);
  Visorium::Singleton<Counted>::Destroy();
}

TEST(Timer, ElapsedGrowsMonotonically) {
  Visorium::cTimer timer;
  double a = timer.Elapsed();
  double b = timer.Elapsed();
  EXPECT_GE(a, 0.0);
  EXPECT_GE(b, a);
  timer.Start();
  // The added 1.0 is slack for a busy machine.
  EXPECT_LT(timer.Elapsed(), b + 1.0);
}

}  // namespace
