#include "platform/app_data.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/replace_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

std::string FreshFolder() {
  std::string folder = (std::filesystem::temp_directory_path() / "replace_file_XXXXXX").string();
  return ::mkdtemp(folder.data()) ? folder : std::string();
}

TEST(ReplaceFile, ReplacesWholeWithTheGivenModeAndLeavesNothingBehind) {
  namespace fs = std::filesystem;
  const std::string folder = FreshFolder();
  ASSERT_FALSE(folder.empty());
  const fs::path path = fs::path(folder) / "profile.xml";
  std::ofstream(path) << "an older, longer content";
  ASSERT_TRUE(Platform::ReplaceFile(path.string(), "new", 3, 0604u));
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  // Without a mode the umask decides, as for any file the program creates.
  const mode_t old = ::umask(027);
  ASSERT_TRUE(Platform::ReplaceFile(path.string(), "", 0));
  ::umask(old);
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_size, 0);

  EXPECT_FALSE(Platform::ReplaceFile((fs::path(folder) / "missing" / "x").string(), "x", 1));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}

// Output written in pieces reaches the target only on Commit; an abandoned or failed
// one leaves the target as it was and no temporary beside it.
TEST(ReplaceFile, PieceByPieceOutputReplacesOnlyOnCommit) {
  namespace fs = std::filesystem;
  const std::string folder = FreshFolder();
  ASSERT_FALSE(folder.empty());
  const fs::path path = fs::path(folder) / "take.csv";
  std::ofstream(path) << "earlier";
  auto content = [&] {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  {
    Platform::cReplacementFile file;
    ASSERT_TRUE(file.Open(path.string()));
    ASSERT_TRUE(file.Write("half", 4));
    EXPECT_EQ(content(), "earlier");
  }
  EXPECT_EQ(content(), "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  Platform::cReplacementFile file;
  ASSERT_TRUE(file.Open(path.string()));
  ASSERT_TRUE(file.Write("one,", 4));
  ASSERT_TRUE(file.Write("two", 3));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(content(), "one,two");
  EXPECT_FALSE(file.Write("x", 1)) << "committed files take no more";
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}

}  // namespace
