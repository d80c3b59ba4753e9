/*
 * Checks that a named mutex tells its first holder from later ones, that the name is freed with
 * the last holder, and that the library's own mutex is already held when the tests run. Object
 * lifetime drives the results, so the inner blocks matter.
 */
#include "camera/util/library_init.h"
#include "camera/util/named_mutex.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

using Visorium::NamedMutex;

std::string UniqueName(const char* what) {
  // The process id keeps test runs at the same time from sharing a name.
  return std::string("lm-test-") + what + "-" + std::to_string(getpid());
}

TEST(NamedMutex, SecondHolderSeesAlreadyExists) {
  const std::string name = UniqueName("second");
  NamedMutex first;
  ASSERT_TRUE(first.Create(name));
  EXPECT_EQ(first.LastError(), 0);
  EXPECT_FALSE(first.AlreadyExisted());
  {
    NamedMutex second;
    // Create succeeds for a later holder too; only the error code and AlreadyExisted tell it from
    // the first.
    ASSERT_TRUE(second.Create(name));
    EXPECT_EQ(second.LastError(), 183);
    EXPECT_TRUE(second.AlreadyExisted());
  }
}

TEST(NamedMutex, NameIsFreeAgainOnceEveryHolderIsGone) {
  const std::string name = UniqueName("free");
  {
    NamedMutex first;
    ASSERT_TRUE(first.Create(name));
  }
  // The block above has destroyed the first holder; otherwise this one would report 183.
  NamedMutex again;
  ASSERT_TRUE(again.Create(name));
  EXPECT_EQ(again.LastError(), 0);
}

TEST(LibraryInit, GuardMutexIsHeldFromLoad) {
  // Whether another process held the name first depends on what else runs; that this
  // process holds it does not.
  EXPECT_TRUE(Visorium::LibraryMutex().IsOpen());
  EXPECT_EQ(Visorium::AnotherInstanceRunning(), Visorium::LibraryMutex().AlreadyExisted());
  NamedMutex probe;
  ASSERT_TRUE(probe.Create(Visorium::kLibraryMutexName));
  EXPECT_EQ(probe.LastError(), 183);
}

}  // namespace
