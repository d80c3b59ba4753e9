#pragma once

#include <string>

namespace Platform {

// Stand-in for a Win32 named mutex used as a single-instance guard: a flock on a
// per-user lock file (<runtime dir>/lumetra-<uid>/<name>.lock, folder mode 0700).
// While any holder, in this or another process, keeps the name open, a new holder sees
// kAlreadyExists, the Windows code for "a mutex of that name already existed".
class NamedMutex {
 public:
  static constexpr int kAlreadyExists = 183;

  NamedMutex() = default;
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Returns false only when the lock file cannot be opened at all. Base empty: the
  // user's runtime folder (LockFolder).
  bool Create(const std::string& name, const std::string& base = {});
  void Close();
  int LastError() const { return mLastError; }
  bool IsOpen() const { return mFd >= 0; }

  // The folder that holds the lock files: a per-user sub-folder of base, or when base is
  // empty of $XDG_RUNTIME_DIR, else of /tmp.
  static std::string LockFolder(const std::string& base = {});

 private:
  int mFd = -1;
  int mLastError = 0;
};

}  // namespace Platform
