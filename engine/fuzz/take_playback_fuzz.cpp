// Fuzz target for a recorded take installed into the engine (groups per track, virtual
// cameras and devices for what it names) and played forward for a few frame steps. The
// engine is started again after every input.
#include "engine/fuzz/engine_fuzz_support.h"

#include "files/project/take_loading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cAppCore& engine = EngineFuzz::Engine();
  const std::string& path = EngineFuzz::WriteInput(data, size, ".tim");
  try {
    LoadTimeline(engine, path);
    engine.PlayForward();
    for (int i = 0; i < 4; ++i) engine.Update(false);
  } catch (const char*) {
  }
  std::remove(path.c_str());
  EngineFuzz::Reset();
  return 0;
}
