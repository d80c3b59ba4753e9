#pragma once

#include <cstdint>

// What this calibration shares with the first wand calibration: the colour blend of the
// calibration views and the engine state names (both engines' states mean the same).
namespace Spanrig {

// Each byte of the two colours blended linearly (truncated) as value runs from low to
// high; the low colour at or below low and for equal bounds, the high one from high on.
uint32_t BlendColour(double value, double low, double high, uint32_t atLow, uint32_t atHigh);
// "Ready" .. "Calibration Error" for 0 .. 9, empty otherwise.
const char* EngineStateName(int state);

}  // namespace Spanrig
