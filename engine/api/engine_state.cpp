#include "engine/api/engine_state.h"

namespace LumetraEngine {
namespace {

cAppCore* gEngineCore = nullptr;
bool gInitialized = false;

}  // namespace

cAppCore* EngineCore() { return gEngineCore; }
void SetEngineCore(cAppCore* core) { gEngineCore = core; }
bool WasInitialized() { return gInitialized; }
void MarkInitialized() { gInitialized = true; }

}  // namespace LumetraEngine
