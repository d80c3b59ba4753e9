/*
 * Finds the user's data and configuration folders from the environment and, on request, creates
 * them with their parents.
 */
#include "platform/app_data.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace Platform {

namespace {
std::string FromEnvironment(const char* variable, const char* homeRelative, bool create) {
  const char* value = std::getenv(variable);
  std::string folder;
  // Only an absolute path counts; an unset, empty or relative value falls back to HOME, which must
  // be absolute too.
  if (value && value[0] == '/') {
    folder = value;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return std::string();
    folder = std::string(home) + homeRelative;
  }
  if (create && !MakeFolders(folder, 0700)) return std::string();
  return folder;
}
}  // namespace

bool MakeFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Starting at 1 skips the leading slash: "/a/b" makes "/a", then "/a/b".
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      std::string part = path.substr(0, pos);
      if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
  }
  // EEXIST is also reported for a plain file, so the end result is checked once more.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string LocalAppDataFolder(bool create) {
  return FromEnvironment("XDG_DATA_HOME", "/.local/share", create);
}

std::string ConfigFolder(bool create) {
  return FromEnvironment("XDG_CONFIG_HOME", "/.config", create);
}

}  // namespace Platform
