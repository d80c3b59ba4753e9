#pragma once

#include "platform/named_mutex.h"

#include <string>

// The single-instance guard: the engine library's own instance name, taken before
// start-up touches the cameras and held for the life of the process. Every holder (this
// program, or any program with the engine library loaded) keeps a shared lock on a
// per-user file; only a first holder can take it alone. The system drops the lock when a
// process ends, however it ends, so a crashed holder never blocks the next start.
class cSingleInstanceGuard {
 public:
  // Folder empty: the library's own hold on the name in the user's runtime folder
  // ($XDG_RUNTIME_DIR, else /tmp); else a hold of the guard's own under that folder.
  explicit cSingleInstanceGuard(const std::string& folder = {});
  ~cSingleInstanceGuard();
  cSingleInstanceGuard(const cSingleInstanceGuard&) = delete;
  cSingleInstanceGuard& operator=(const cSingleInstanceGuard&) = delete;

  // True when another process (or another guard in this one) held the name first.
  bool AlreadyExists() const { return mAlreadyExists; }

 private:
  Platform::NamedMutex mOwn;
  bool mAlreadyExists = false;
};
