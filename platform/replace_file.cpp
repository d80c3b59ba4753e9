#include "platform/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Platform {

namespace {

constexpr int kMaxLinks = 40;   // as the kernel's own limit on a path's links
constexpr const char* kTemporaryMark = ".tmp";

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symbolic links ends at (which may not exist yet); the path itself
// when it is no link. Empty for a loop.
std::string FinalTarget(std::string path) {
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
    if (n < 0) return path;
    const std::string link(target.data(), static_cast<size_t>(n));
    path = !link.empty() && link[0] == '/' ? link : Folder(path) + "/" + link;
  }
  return "";
}

// "<name>.tmp<pid>-<n>": a temporary file of ours for name, and its process.
bool TemporaryOf(const std::string& entry, const std::string& name, long* pid) {
  const std::string prefix = name + kTemporaryMark;
  if (entry.compare(0, prefix.size(), prefix) != 0) return false;
  const char* digits = entry.c_str() + prefix.size();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(digits, &end, 10);
  if (end == digits || errno != 0 || value <= 0 || *end != '-') return false;
  const char* counter = end + 1;
  if (*counter == '\0') return false;
  for (const char* c = counter; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  *pid = value;
  return true;
}

// A save killed between writing and renaming leaves its temporary file; a process
// that still runs may be writing its own.
void RemoveStaleTemporaries(const std::string& path) {
  const std::string folder = Folder(path), name = Name(path);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    long pid = 0;
    if (!TemporaryOf(entry->d_name, name, &pid)) continue;
    const bool running = pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    if (!running) ::unlink((folder + "/" + entry->d_name).c_str());
  }
  ::closedir(dir);
}

}  // namespace

bool ReplaceFile(const std::string& path, const void* data, size_t size, std::optional<unsigned> mode,
                 const char** why) {
  cReplacementFile file;
  const bool ok = file.Open(path) && file.Write(data, size) && file.Commit(mode);
  if (why) *why = file.Refusal();
  return ok;
}

bool cReplacementFile::Open(const std::string& path) {
  Discard();
  mRefusal = nullptr;
  mKeptMode.reset();
  const std::string target = FinalTarget(path);
  if (target.empty()) {
    mRefusal = kNotAFile;
    return false;
  }
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      mRefusal = kNotAFile;
      return false;
    }
    // By its permission bits too: the superuser may write anything, but a file marked
    // read-only is the user's wish to keep it.
    if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
      mRefusal = kReadOnlyFile;
      return false;
    }
    mKeptMode = static_cast<unsigned>(st.st_mode & 07777);
  }
  RemoveStaleTemporaries(target);
  // O_EXCL with a fresh name per try rather than mkstemp: mkstemp's 0600 would hide the
  // umask, which cannot be read without changing it.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; mFd < 0 && attempt < 16; ++attempt) {
    mTemporary = target + kTemporaryMark + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    mFd = ::open(mTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (mFd < 0 && errno != EEXIST) break;
  }
  if (mFd < 0) {
    mTemporary.clear();
    mRefusal = kCannotCreate;
    return false;
  }
  mPath = target;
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
  if (mFailed && !mRefusal) mRefusal = kCannotWrite;
  return !mFailed;
}

bool cReplacementFile::Commit(std::optional<unsigned> mode) {
  if (mFd < 0) return false;
  bool ok = !mFailed;
  if (!mode) mode = mKeptMode;
  if (mode) ok = ok && ::fchmod(mFd, static_cast<mode_t>(*mode)) == 0;
  ok = ok && ::fsync(mFd) == 0;
  ok = ::close(mFd) == 0 && ok;
  mFd = -1;
  ok = ok && std::rename(mTemporary.c_str(), mPath.c_str()) == 0;
  if (!ok) {
    ::unlink(mTemporary.c_str());
    if (!mRefusal) mRefusal = kCannotWrite;
  }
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
