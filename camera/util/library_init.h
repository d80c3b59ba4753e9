#pragma once

#include "camera/util/named_mutex.h"

namespace Visorium {

// The camera library's load-time state. Singleton getter locks are made by the
// Singleton template itself; what is left is the instance guard below.
//
// The guard mutex is created on kLibraryMutexName while the library is loaded (by a
// static initialiser of this unit, which any call below links in) and released at
// unload.
inline constexpr const char* kLibraryMutexName = "{4BC482E9-655D-4070-8EFE-1ECE585874AB}";

const NamedMutex& LibraryMutex();
// True when another holder, in this or another process, had the name first.
bool AnotherInstanceRunning();

}  // namespace Visorium
