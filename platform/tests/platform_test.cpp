#include "platform/app_data.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

TEST(NamedMutex, SecondHolderOfTheNameSeesAlreadyExists) {
  Platform::NamedMutex first;
  ASSERT_TRUE(first.Create("{test-single-instance}"));
  EXPECT_EQ(first.LastError(), 0);
  Platform::NamedMutex second;
  ASSERT_TRUE(second.Create("{test-single-instance}"));
  EXPECT_EQ(second.LastError(), Platform::NamedMutex::kAlreadyExists);
  first.Close();
  Platform::NamedMutex third;
  ASSERT_TRUE(third.Create("{test-single-instance}"));
  EXPECT_EQ(third.LastError(), Platform::NamedMutex::kAlreadyExists) << "second still holds it";
  second.Close();
  third.Close();
  Platform::NamedMutex fourth;
  ASSERT_TRUE(fourth.Create("{test-single-instance}"));
  EXPECT_EQ(fourth.LastError(), 0);
}

TEST(NamedMutex, NamesCannotLeaveTheLockFolder) {
  Platform::NamedMutex m;
  ASSERT_TRUE(m.Create("../../escape"));
  EXPECT_EQ(m.LastError(), 0);
}

TEST(NamedEvent, OneNameIsOneEventProcessWide) {
  auto a = Platform::NamedEvent::Open("QueueEventTest");
  auto b = Platform::NamedEvent::Open("QueueEventTest");
  auto other = Platform::NamedEvent::Open("OtherEvent");
  EXPECT_FALSE(a->Wait(1));
  b->Set();
  EXPECT_TRUE(a->Wait(1));
  EXPECT_FALSE(other->Wait(1));
  a->Reset();
  EXPECT_FALSE(b->Wait(1));
}

TEST(NamedEvent, SetFromAnotherThreadWakesTheWaiter) {
  auto event = Platform::NamedEvent::Open("");
  std::thread setter([&] { event->Set(); });
  EXPECT_TRUE(event->Wait(5000));
  setter.join();
}

TEST(AppData, FolderFollowsXdgDataHomeAndIsCreated) {
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_NE(data, nullptr) << "tests run with a private XDG_DATA_HOME";
  std::string folder = Platform::LocalAppDataFolder(true);
  EXPECT_EQ(folder, data);
  EXPECT_TRUE(Platform::MakeFolders(folder));
}

}  // namespace
