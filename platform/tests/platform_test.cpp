#include "platform/app_data.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/replace_file.h"
#include "platform/zeroed_block.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <iterator>
#include <string>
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

// A lock folder that is a link (in a shared /tmp, anyone's) gives no lock; a real one
// gives the user's own file, and another base folder another name space.
TEST(NamedMutex, LockFolderMustBeTheUsersOwnFolder) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("lm-mutex-test-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  const std::filesystem::path linked = root / "linked", plain = root / "plain", elsewhere = root / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(linked);
  std::filesystem::create_directory_symlink(elsewhere, Platform::NamedMutex::LockFolder(linked.string()));
  Platform::NamedMutex refused;
  EXPECT_FALSE(refused.Create("{test-folder}", linked.string()));
  EXPECT_FALSE(refused.IsOpen());
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

  Platform::NamedMutex held;
  ASSERT_TRUE(held.Create("{test-folder}", plain.string()));
  EXPECT_EQ(held.LastError(), 0);
  struct stat info {};
  ASSERT_EQ(stat((Platform::NamedMutex::LockFolder(plain.string()) + "/{test-folder}.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  Platform::NamedMutex again;
  ASSERT_TRUE(again.Create("{test-folder}", plain.string()));
  EXPECT_EQ(again.LastError(), Platform::NamedMutex::kAlreadyExists);
  Platform::NamedMutex other;
  ASSERT_TRUE(other.Create("{test-folder}", elsewhere.string()));
  EXPECT_EQ(other.LastError(), 0);
  std::filesystem::remove_all(root);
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

// Every waiter present at a Set is released, as a kernel event releases them, even when
// another holder resets the event before the waiter runs again (the queues of all
// cameras share one event, and a stop signal must not be taken by another camera).
TEST(NamedEvent, ASetReleasesAWaiterThoughTheEventIsResetBeforeItRuns) {
  auto event = Platform::NamedEvent::Open("");
  std::atomic<pid_t> waiterTid{0};
  bool released = false;
  std::thread waiter([&] {
    waiterTid = static_cast<pid_t>(::gettid());
    released = event->Wait(10000);
  });
  // Set only once the waiter sleeps inside Wait.
  auto sleeping = [&] {
    const pid_t tid = waiterTid.load();
    if (tid == 0) return false;
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
  };
  while (!sleeping()) std::this_thread::yield();
  event->Set();
  event->Reset();
  waiter.join();
  EXPECT_TRUE(released);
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
  // Without a mode an existing file keeps its own; a new one gets what the umask leaves,
  // as any file the program creates.
  const mode_t old = ::umask(027);
  ASSERT_TRUE(Platform::ReplaceFile(path.string(), "", 0));
  const fs::path created = fs::path(folder) / "created.xml";
  ASSERT_TRUE(Platform::ReplaceFile(created.string(), "", 0));
  ::umask(old);
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(info.st_size, 0);
  ASSERT_EQ(::stat(created.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  fs::remove(created);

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

// A read-only target is refused and left as it is; a link is written through to its
// final target and stays a link; a temporary left by a killed save goes with the next
// save of that file, while one of a running process (ours) and other files stay.
TEST(ReplaceFile, ReadOnlyTargetsLinksAndLeftoverTemporaries) {
  namespace fs = std::filesystem;
  const std::string folder = FreshFolder();
  ASSERT_FALSE(folder.empty());
  auto content = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const fs::path locked = fs::path(folder) / "locked.lmp";
  std::ofstream(locked) << "kept";
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  const char* why = nullptr;
  EXPECT_FALSE(Platform::ReplaceFile(locked.string(), "new", 3, std::nullopt, &why));
  EXPECT_STREQ(why, Platform::kReadOnlyFile);
  EXPECT_EQ(content(locked), "kept");
  struct stat info {};
  ASSERT_EQ(::stat(locked.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);

  // Two links deep, the second relative.
  fs::create_directories(fs::path(folder) / "real");
  const fs::path target = fs::path(folder) / "real" / "take.tim";
  std::ofstream(target) << "old";
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  fs::create_symlink("real/take.tim", fs::path(folder) / "inner");
  const fs::path outer = fs::path(folder) / "outer";
  fs::create_symlink(fs::path(folder) / "inner", outer);
  ASSERT_TRUE(Platform::ReplaceFile(outer.string(), "new", 3));
  EXPECT_TRUE(fs::is_symlink(outer));
  EXPECT_TRUE(fs::is_symlink(fs::path(folder) / "inner"));
  EXPECT_EQ(content(target), "new");
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  const fs::path saved = fs::path(folder) / "real" / "take.tim";
  // A process id no process has (above the kernel's limit), ours, and a look-alike.
  const fs::path killed = saved.string() + ".tmp4194305-3";
  const fs::path ours = saved.string() + ".tmp" + std::to_string(::getpid()) + "-999999";
  const fs::path other = saved.string() + ".tmpnotes";
  for (const fs::path& p : {killed, ours, other}) std::ofstream(p) << "half";
  ASSERT_TRUE(Platform::ReplaceFile(saved.string(), "again", 5));
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(ours));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(content(saved), "again");
  fs::remove_all(folder);
}

// Small blocks from the heap, large ones mapped: either way every byte reads zero, can
// be written, and a block written and freed gives no stale bytes to the next one.
TEST(ZeroedBlock, ReadsAsZerosAtEverySize) {
  const size_t sizes[] = {1, 4095, 64 * 1024 - 1, 64 * 1024, 832 * 832, (1 << 20) + 3};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    for (int round = 0; round < 2; ++round) {
      auto* block = static_cast<unsigned char*>(Platform::AllocateZeroedBlock(size));
      ASSERT_NE(block, nullptr);
      size_t nonZero = 0;
      for (size_t i = 0; i < size; ++i) nonZero += block[i] != 0 ? 1 : 0;
      EXPECT_EQ(nonZero, 0u);
      std::fill(block, block + size, 0xA5);
      Platform::FreeZeroedBlock(block, size);
    }
  }
  EXPECT_EQ(Platform::AllocateZeroedBlock(0), nullptr);
  Platform::FreeZeroedBlock(nullptr, 0);
  EXPECT_THROW(Platform::AllocateZeroedBlock(SIZE_MAX / 2), std::bad_alloc);
}

}  // namespace
