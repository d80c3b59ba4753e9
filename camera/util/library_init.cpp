#include "camera/util/library_init.h"

namespace Visorium {

namespace {
NamedMutex& GuardMutex() {
  // Made on first use, so an initialiser of another unit that asks early still finds
  // it; destroyed (and the name released) at unload.
  static NamedMutex mutex;
  static const bool created = mutex.Create(kLibraryMutexName);
  (void)created;
  return mutex;
}

struct LibraryInitialiser {
  LibraryInitialiser() { GuardMutex(); }
};
const LibraryInitialiser gLibraryInitialiser;
}  // namespace

const NamedMutex& LibraryMutex() { return GuardMutex(); }

bool AnotherInstanceRunning() { return GuardMutex().AlreadyExisted(); }

}  // namespace Visorium
