#pragma once

#include <cstdint>

namespace Spanrig {

// Each byte of the two colours blended linearly (truncated) as value runs from low to
// high; the low colour at or below low and for equal bounds, the high one from high on.
uint32_t BlendColour(double value, double low, double high, uint32_t atLow, uint32_t atHigh);

}  // namespace Spanrig
