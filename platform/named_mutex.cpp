#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/app_data.h"

namespace Platform {

NamedMutex::~NamedMutex() { Close(); }

std::string NamedMutex::LockFolder(const std::string& base) {
  std::string root = base;
  if (root.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    root = (runtime && *runtime) ? runtime : "/tmp";
  }
  return root + "/lumetra-" + std::to_string(getuid());
}

bool NamedMutex::Create(const std::string& name, const std::string& base) {
  Close();
  std::string folder = LockFolder(base);
  if (!MakeFolders(folder, 0700)) {
    mLastError = errno ? errno : EACCES;
    return false;
  }
  // In a shared /tmp the folder may be another user's or a link: a lock there could be
  // held against us, so have none.
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
    mLastError = EACCES;
    return false;
  }
  // Names are ours, but keep the lock file inside the folder whatever they hold.
  std::string safe;
  for (char c : name) safe += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
  if (safe.empty() || safe == "." || safe == "..") safe = "_" + safe;
  std::string path = folder + "/" + safe + ".lock";
  mFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (mFd < 0) {
    mLastError = errno;
    return false;
  }
  // Like a kernel mutex, the name exists while any holder keeps it open: every holder
  // keeps a shared lock, and only a creator that can take the lock exclusively is the
  // first.
  if (::flock(mFd, LOCK_EX | LOCK_NB) == 0) {
    mLastError = 0;
    ::flock(mFd, LOCK_SH);  // downgrade: later creators see the name taken
  } else {
    mLastError = kAlreadyExists;
    // A first holder may still be downgrading its exclusive lock.
    for (int i = 0; i < 1000 && ::flock(mFd, LOCK_SH | LOCK_NB) != 0; ++i) usleep(1000);
  }
  return true;
}

void NamedMutex::Close() {
  if (mFd >= 0) {
    ::close(mFd);  // releases the flock
    mFd = -1;
  }
}

}  // namespace Platform
