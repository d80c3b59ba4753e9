#include "camera/util/event_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Visorium::cEventQueue;

void* Item(intptr_t n) { return reinterpret_cast<void*>(n); }

TEST(EventQueue, FirstInFirstOut) {
  cEventQueue queue;
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_EQ(queue.Pop(), nullptr);
  EXPECT_EQ(queue.Peek(), nullptr);
  for (int i = 1; i <= 3; ++i) queue.Push(Item(i));
  EXPECT_FALSE(queue.IsEmpty());
  EXPECT_EQ(queue.Peek(), Item(1));
  EXPECT_EQ(queue.Pop(), Item(1));
  queue.Push(Item(4));
  EXPECT_EQ(queue.Pop(), Item(2));
  EXPECT_EQ(queue.Pop(), Item(3));
  EXPECT_EQ(queue.Pop(), Item(4));
  EXPECT_EQ(queue.Pop(), nullptr);
  EXPECT_TRUE(queue.IsEmpty());
  queue.Push(Item(5));  // nodes still queued are freed with the queue
}

TEST(EventQueue, WaitTimesOutAndResets) {
  cEventQueue queue;
  EXPECT_EQ(cEventQueue::kWaitMilliseconds, 100);
  queue.SetWaitMilliseconds(5);
  queue.Wait();  // clear whatever other queues signalled
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.Wait());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));
  queue.Push(Item(1));
  EXPECT_TRUE(queue.Wait());
  EXPECT_FALSE(queue.Wait());  // the first wait reset the event
}

TEST(EventQueue, OneEventIsSharedByAllQueues) {
  cEventQueue a;
  cEventQueue b;
  a.SetWaitMilliseconds(5);
  b.SetWaitMilliseconds(5);
  a.Wait();
  b.Push(Item(1));
  EXPECT_TRUE(a.Wait());   // a push on b wakes a waiter on a
  EXPECT_EQ(a.Pop(), nullptr);
  EXPECT_EQ(b.Pop(), Item(1));
}

// Pushes under a hold signal nothing until the outermost hold ends, which signals once;
// a lost signal would leave the consumers to find the items only at their timeout.
TEST(EventQueue, PushesUnderAHoldSignalWhenItEnds) {
  cEventQueue queue;
  queue.SetWaitMilliseconds(1);
  queue.Wait();  // clear whatever other queues signalled
  {
    cEventQueue::SignalHold outer;
    queue.Push(Item(1));
    {
      cEventQueue::SignalHold inner;
      queue.Push(Item(2));
    }
    EXPECT_FALSE(queue.Wait());
  }
  EXPECT_TRUE(queue.Wait());
  EXPECT_FALSE(queue.Wait());
  {
    cEventQueue::SignalHold idle;  // nothing pushed: nothing signalled
  }
  EXPECT_FALSE(queue.Wait());
  EXPECT_EQ(queue.Pop(), Item(1));
  EXPECT_EQ(queue.Pop(), Item(2));
}

// A consumer waits on the queue (for 10 s, so a lost wake-up shows) while signal runs;
// returns what its wait returned.
bool WaitEndedBy(cEventQueue& queue, const std::function<void()>& signal) {
  queue.SetWaitMilliseconds(1);
  queue.Wait();  // clear whatever other queues signalled
  queue.SetWaitMilliseconds(10000);
  std::atomic<bool> waiting{false};
  std::atomic<bool> signalled{false};
  std::thread consumer([&] {
    waiting = true;
    signalled = queue.Wait();
  });
  while (!waiting) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  signal();
  consumer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  return signalled;
}

TEST(EventQueue, PushWakesAWaitingConsumer) {
  cEventQueue queue;
  EXPECT_TRUE(WaitEndedBy(queue, [&] { queue.Push(Item(1)); }));
  EXPECT_EQ(queue.Pop(), Item(1));
}

TEST(EventQueue, WakeEndsAWaitWithoutAnItem) {
  cEventQueue queue;
  EXPECT_TRUE(WaitEndedBy(queue, [&] { queue.Wake(); }));
  EXPECT_EQ(queue.Pop(), nullptr);
}

// Producers on two queues, consumers that wait (briefly) and drain: every item arrives
// exactly once and each producer's items arrive in order.
TEST(EventQueue, ConcurrentProducersAndConsumers) {
  constexpr int kProducers = 4;
  constexpr int kItems = 5000;
  cEventQueue queues[2];
  for (auto& q : queues) q.SetWaitMilliseconds(2);
  std::atomic<int> received{0};
  std::vector<std::vector<int>> seen(kProducers);
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kItems; ++i) queues[p % 2].Push(Item(1 + p * kItems + i));
    });
  }
  std::mutex seenMutex;
  for (int c = 0; c < 2; ++c) {
    threads.emplace_back([&, c] {
      cEventQueue& queue = queues[c];
      while (received.load() < kProducers * kItems) {
        queue.Wait();
        while (void* item = queue.Pop()) {
          const int n = static_cast<int>(reinterpret_cast<intptr_t>(item)) - 1;
          std::lock_guard<std::mutex> guard(seenMutex);
          seen[n / kItems].push_back(n % kItems);
          received.fetch_add(1);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int p = 0; p < kProducers; ++p) {
    SCOPED_TRACE(p);
    ASSERT_EQ(seen[p].size(), static_cast<size_t>(kItems));
    EXPECT_TRUE(std::is_sorted(seen[p].begin(), seen[p].end()));
    EXPECT_EQ(seen[p].back(), kItems - 1);
  }
  for (auto& q : queues) EXPECT_TRUE(q.IsEmpty());
}

}  // namespace
