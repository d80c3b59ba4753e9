#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace Platform {

bool ReplaceFile(const std::string& path, const void* data, size_t size, std::optional<unsigned> mode) {
  cReplacementFile file;
  return file.Open(path) && file.Write(data, size) && file.Commit(mode);
}

bool cReplacementFile::Open(const std::string& path) {
  Discard();
  // O_EXCL with a fresh name per try rather than mkstemp: mkstemp's 0600 would hide the
  // umask, which cannot be read without changing it.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; mFd < 0 && attempt < 16; ++attempt) {
    mTemporary = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    mFd = ::open(mTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (mFd < 0 && errno != EEXIST) break;
  }
  if (mFd < 0) {
    mTemporary.clear();
    return false;
  }
  mPath = path;
  mFailed = false;
  return true;
}

bool cReplacementFile::Write(const void* data, size_t size) {
  if (mFd < 0) mFailed = true;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t written = 0; !mFailed && written < size;) {
    const ssize_t n = ::write(mFd, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) mFailed = true;
    else written += static_cast<size_t>(n);
  }
  return !mFailed;
}

bool cReplacementFile::Commit(std::optional<unsigned> mode) {
  if (mFd < 0) return false;
  bool ok = !mFailed;
  if (mode) ok = ok && ::fchmod(mFd, static_cast<mode_t>(*mode)) == 0;
  ok = ok && ::fsync(mFd) == 0;
  ok = ::close(mFd) == 0 && ok;
  mFd = -1;
  ok = ok && std::rename(mTemporary.c_str(), mPath.c_str()) == 0;
  if (!ok) ::unlink(mTemporary.c_str());
  mTemporary.clear();
  return ok;
}

void cReplacementFile::Discard() {
  if (mFd >= 0) {
    ::close(mFd);
    mFd = -1;
  }
  if (!mTemporary.empty()) ::unlink(mTemporary.c_str());
  mTemporary.clear();
}

}  // namespace Platform
