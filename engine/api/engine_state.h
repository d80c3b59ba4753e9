#pragma once

#include "core/app_core.h"

#include <utility>

// The library's two process-wide values: the engine core it created (null before
// LM_Initialize and after LM_Shutdown) and whether it was ever initialised. The exports
// are called from one caller thread and take no lock of their own.
namespace LumetraEngine {

cAppCore* EngineCore();
void SetEngineCore(cAppCore* core);
bool WasInitialized();
void MarkInitialized();

// Makes the engine core for LM_Initialize (the singleton's getter; tests put in one that
// fails). Null restores the getter.
using CoreFactory = cAppCore* (*)();
void SetCoreFactory(CoreFactory factory);
cAppCore* CreateEngineCore();

// Runs an export's body and turns anything it throws into the export's failure value:
// no failure raised inside the engine leaves the library.
template <class Result, class Body>
Result Guarded(Result failure, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}

template <class Body>
void GuardedVoid(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace LumetraEngine
