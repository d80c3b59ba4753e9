#pragma once

#include "common/src/types/bounded_int.h"

#include <cmath>

// Frames, pixels and values of the graphs and bars as ints: truncated toward zero, 0 when
// not finite, and within +-2e9 so that a margin or offset added afterwards stays in range.
inline int TruncatedInt(double v) {
  return std::isfinite(v) ? TruncatedWithin(v, -2000000000, 2000000000) : 0;
}
