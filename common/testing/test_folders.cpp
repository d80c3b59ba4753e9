/*
 * Gives a test process private data and config folders by pointing two environment variables at
 * newly made directories. TakeOwn has to run before anything reads those variables, and its result
 * is what Remove later deletes. A marker variable, inherited by child processes, keeps them in
 * their parent's folders.
 */
#include "common/testing/test_folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace TestFolders {

namespace {
constexpr const char* kTakenVariable = "LUMETRA_TEST_OWN_FOLDERS";

[[noreturn]] void Fail(const std::string& what, const std::error_code& error) {
  std::fprintf(stderr, "test folders: %s: %s\n", what.c_str(), error.message().c_str());
  std::exit(1);
}
}  // namespace

std::vector<std::string> TakeOwn() {
  // The empty list also means a child's Remove deletes nothing its parent still uses.
  if (std::getenv(kTakenVariable)) return {};
  std::vector<std::string> own;
  for (const auto& [name, kind] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"}}) {
    const char* given = std::getenv(name);
    std::error_code error;
    std::filesystem::path pattern;
    // A variable set to an empty string is treated like an unset one.
    if (given && *given) {
      pattern = std::filesystem::absolute(given, error) / ("process-" + std::to_string(getpid()) + "-XXXXXX");
    } else {
      pattern = std::filesystem::temp_directory_path(error) / (std::string("lumetra-test-") + kind + "-XXXXXX");
    }
    if (error) Fail(name, error);
    // mkdtemp creates only the last folder of the path, so its parents must exist first.
    std::filesystem::create_directories(pattern.parent_path(), error);
    if (error) Fail(pattern.parent_path().string(), error);
    // A fresh name each time: a run killed before it removed its folders leaves them to a
    // later process of the same id, with that run's settings in them.
    std::string folder = pattern.string();
    // Replaces the six X characters inside folder itself, which from here on holds the real name.
    if (!mkdtemp(folder.data())) Fail(folder, std::error_code(errno, std::generic_category()));
    setenv(name, folder.c_str(), 1);
    own.push_back(folder);
  }
  setenv(kTakenVariable, "1", 1);
  return own;
}

void Remove(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    // Errors are dropped, so one folder that cannot be removed does not stop the others.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

}  // namespace TestFolders
