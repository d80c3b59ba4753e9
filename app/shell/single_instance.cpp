#include "app/shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

cSingleInstanceGuard::cSingleInstanceGuard(const std::string& folder) {
  std::string base = folder;
  if (base.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    base = runtime && *runtime ? runtime : std::filesystem::temp_directory_path(ignored).string();
    if (base.empty()) base = "/tmp";
  }
  // Per user: the temporary folder is shared by everyone.
  mPath = base + "/Lumetra-" + std::to_string(getuid()) + "-" + kGuid + ".lock";
  mFile = open(mPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (mFile < 0) return;   // no lock to be had: run rather than refuse
  while (flock(mFile, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    mAlreadyExists = errno == EWOULDBLOCK;
    break;
  }
}

cSingleInstanceGuard::~cSingleInstanceGuard() {
  if (mFile >= 0) close(mFile);
}
