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

  // Returns false only when the lock file cannot be opened at all.
  bool Create(const std::string& name);
  void Close();
  int LastError() const { return mLastError; }
  bool IsOpen() const { return mFd >= 0; }

  // The folder that holds the lock files: $XDG_RUNTIME_DIR, else the system temp
  // folder, with a per-user sub-folder.
  static std::string LockFolder();

 private:
  int mFd = -1;
  int mLastError = 0;
};

}  // namespace Platform
