#include "common/testing/test_folders.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace TestFolders {

std::vector<std::string> TakeOwn() {
  std::vector<std::string> own;
  const bool child = std::getenv("LUMETRA_TEST_OWN_FOLDERS") != nullptr;
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
    if (child) continue;
    const char* shared = std::getenv(name);
    if (!shared || !*shared) continue;
    const std::string folder = std::string(shared) + "/process-" + std::to_string(getpid());
    setenv(name, folder.c_str(), 1);
    own.push_back(folder);
  }
  setenv("LUMETRA_TEST_OWN_FOLDERS", "1", 1);
  return own;
}

void Remove(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

}  // namespace TestFolders
