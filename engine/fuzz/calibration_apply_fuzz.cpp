// Fuzz target for a calibration applied to the engine through LM_LoadCalibrationFromMemory,
// which makes virtual cameras and groups for what it names, then one frame step. The
// engine is started again after every input.
#include "engine/fuzz/engine_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EngineFuzz::Engine();
  if (size > 0 && LM_LoadCalibrationFromMemory(data, static_cast<int>(size)) == LM_SUCCESS) LM_Update();
  EngineFuzz::Reset();
  return 0;
}
