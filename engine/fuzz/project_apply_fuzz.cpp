// Fuzz target for a project file as a library caller applies it: LM_LoadProject on the
// input, then one frame step, which reads what the project set (display settings,
// cameras, groups, trackables). The engine is started again after every input.
#include "engine/fuzz/engine_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EngineFuzz::Engine();
  const std::string& path = EngineFuzz::WriteInput(data, size, ".lmp");
  if (LM_LoadProject(path.c_str()) == LM_SUCCESS) LM_Update();
  std::remove(path.c_str());
  EngineFuzz::Reset();
  return 0;
}
