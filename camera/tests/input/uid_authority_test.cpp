/*
 * Checks that a fresh id counter hands out 1, 2, 3 in order, that threads drawing together get no
 * repeats or gaps, and that the singleton is one shared counter.
 */
#include "camera/input/uid_authority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace Visorium {
namespace {

TEST(UIDAuthority, IdsStartAtOneAndCountUp) {
  UIDAuthority authority;
  EXPECT_EQ(authority.NextUID(), 1);
  EXPECT_EQ(authority.NextUID(), 2);
  EXPECT_EQ(authority.NextUID(), 3);
}

TEST(UIDAuthority, ConcurrentCallersNeverShareAnId) {
  UIDAuthority authority;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::vector<std::vector<int32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread appends only to its own vector, and the outer vector was sized beforehand, so
      // the counter is the only contended object.
      for (int i = 0; i < kPerThread; ++i) drawn[t].push_back(authority.NextUID());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<int32_t> all;
  for (const auto& ids : drawn) all.insert(all.end(), ids.begin(), ids.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
  // Sorted, the 8 x 500 ids must read 1 to 4000; a repeat or a gap shifts later elements off i +
  // 1.
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], static_cast<int32_t>(i + 1));
}

TEST(UIDAuthority, SingletonIsOneProcessWideCounter) {
  UIDAuthority* first = Singleton<UIDAuthority>::Instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Singleton<UIDAuthority>::Instance(), first);
  const int32_t a = first->NextUID();
  const int32_t b = Singleton<UIDAuthority>::Instance()->NextUID();
  // Other code in the process may have drawn ids already, so only the step between two draws is
  // fixed.
  EXPECT_GE(a, 1);
  EXPECT_EQ(b, a + 1);
}

}  // namespace
}  // namespace Visorium
