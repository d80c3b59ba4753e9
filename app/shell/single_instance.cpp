#include "app/shell/single_instance.h"

#include "camera/util/library_init.h"

cSingleInstanceGuard::cSingleInstanceGuard(const std::string& folder) {
  if (folder.empty()) {
    // The program carries the engine core itself: one hold per process, so it never
    // counts its own as another program's.
    mAlreadyExists = Visorium::AnotherInstanceRunning();
    return;
  }
  // No lock to be had: run rather than refuse.
  mAlreadyExists = mOwn.Create(Visorium::kLibraryMutexName, folder) &&
                   mOwn.LastError() == Platform::NamedMutex::kAlreadyExists;
}

cSingleInstanceGuard::~cSingleInstanceGuard() = default;
