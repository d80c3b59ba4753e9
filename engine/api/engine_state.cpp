/*
 * Holds the engine core pointer, the initialised flag and the optional core factory. SetEngineCore
 * only swaps the pointer and destroys nothing; once set, the flag is never cleared.
 */
#include "engine/api/engine_state.h"

namespace LumetraEngine {
namespace {

cAppCore* gEngineCore = nullptr;
bool gInitialized = false;
CoreFactory gCoreFactory = nullptr;

}  // namespace

cAppCore* EngineCore() { return gEngineCore; }
void SetEngineCore(cAppCore* core) { gEngineCore = core; }
bool WasInitialized() { return gInitialized; }
void MarkInitialized() { gInitialized = true; }
void SetCoreFactory(CoreFactory factory) { gCoreFactory = factory; }
cAppCore* CreateEngineCore() { return gCoreFactory ? gCoreFactory() : cAppCore::Instance(); }

}  // namespace LumetraEngine
