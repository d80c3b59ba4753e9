#pragma once

#include <string>

// The single-instance guard: an exclusive lock on a file named by a fixed GUID in the
// user's runtime folder, taken before start-up touches the cameras and held for the life
// of the process. The system drops the lock when the process ends, however it ends, so a
// crashed instance never blocks the next one.
class cSingleInstanceGuard {
 public:
  static constexpr const char* kGuid = "{6F3A9C52-1D7E-4B08-9A6C-3E5F2B7D8C41}";

  // Folder empty: $XDG_RUNTIME_DIR, else the system's temporary folder.
  explicit cSingleInstanceGuard(const std::string& folder = {});
  ~cSingleInstanceGuard();
  cSingleInstanceGuard(const cSingleInstanceGuard&) = delete;
  cSingleInstanceGuard& operator=(const cSingleInstanceGuard&) = delete;

  // True when another process (or another guard in this one) holds the lock.
  bool AlreadyExists() const { return mAlreadyExists; }
  const std::string& Path() const { return mPath; }

 private:
  int mFile = -1;
  bool mAlreadyExists = false;
  std::string mPath;
};
