// Every test process takes settings folders of its own: two processes side by side, a
// process after a killed run of the same id, and a program started from a shell with no
// folders named never share one, and none of them is the user's home.
#include "common/testing/test_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kVariables[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME", "LUMETRA_TEST_OWN_FOLDERS"};

// Puts back the environment this test program runs in.
class SavedEnvironment {
 public:
  SavedEnvironment() {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      mSaved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  ~SavedEnvironment() {
    for (const auto& [name, value] : mSaved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> mSaved;
};

bool Below(const fs::path& folder, const fs::path& root) {
  const fs::path relative = fs::weakly_canonical(folder).lexically_relative(fs::weakly_canonical(root));
  return !relative.empty() && *relative.begin() != "..";
}

bool Empty(const std::string& folder) { return fs::is_directory(folder) && fs::is_empty(folder); }

class TestFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(std::getenv("XDG_DATA_HOME")) / "test-folders";
    fs::create_directories(root / "home");
    setenv("HOME", (root / "home").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root); }

  // What a test program's main does in a process of its own.
  std::vector<std::string> StartProcess(const std::optional<fs::path>& given) {
    unsetenv("LUMETRA_TEST_OWN_FOLDERS");
    if (given) {
      setenv("XDG_DATA_HOME", (*given / "data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (*given / "config").c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
      unsetenv("XDG_CONFIG_HOME");
    }
    return TestFolders::TakeOwn();
  }

  SavedEnvironment saved;
  fs::path root;
};

TEST_F(TestFoldersTest, ProcessesSideBySideNeverShareAFolderNorUseTheHome) {
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "folders named by the test runner" : "started from a shell with none named");
    const std::optional<fs::path> given = named ? std::optional<fs::path>(root / "given") : std::nullopt;
    // What a run of this process id that was killed left behind.
    if (named) {
      const fs::path stale = *given / "data" / ("process-" + std::to_string(getpid()));
      fs::create_directories(stale / "Quorvane");
      std::ofstream(stale / "Quorvane" / "LumetraDefaults.dat") << "WandexType";
    }

    const std::vector<std::string> first = StartProcess(given);
    const std::vector<std::string> second = StartProcess(given);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(std::getenv("XDG_DATA_HOME"), second[0]);
    EXPECT_EQ(std::getenv("XDG_CONFIG_HOME"), second[1]);
    for (const std::vector<std::string>* own : {&first, &second}) {
      for (const std::string& folder : *own) {
        EXPECT_TRUE(Empty(folder)) << folder;
        EXPECT_FALSE(Below(folder, root / "home")) << folder;
        if (given) {
          EXPECT_TRUE(Below(folder, *given)) << folder;
        }
      }
      EXPECT_NE((*own)[0], (*own)[1]);
    }
    for (size_t i = 0; i < 2; ++i) EXPECT_NE(first[i], second[i]);

    TestFolders::Remove(first);
    TestFolders::Remove(second);
    for (const std::string& folder : first) EXPECT_FALSE(fs::exists(folder)) << folder;
  }
}

TEST_F(TestFoldersTest, AChildOfATestKeepsItsParentsFolders) {
  const std::vector<std::string> parent = StartProcess(root / "given");
  ASSERT_EQ(parent.size(), 2u);
  // The child inherits the environment, the marker with it.
  EXPECT_TRUE(TestFolders::TakeOwn().empty());
  EXPECT_EQ(std::getenv("XDG_DATA_HOME"), parent[0]);
  EXPECT_EQ(std::getenv("XDG_CONFIG_HOME"), parent[1]);
  TestFolders::Remove(parent);
}

}  // namespace
