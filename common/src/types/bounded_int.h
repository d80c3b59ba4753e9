#pragma once

#include <limits>

// A real number read from a file or the network as an int: truncated toward zero like a
// cast, but never outside [lo, hi]; NaN gives lo. A plain cast of a value past the int
// range is undefined behaviour.
inline int TruncatedWithin(double value, int lo, int hi) {
  if (!(value > static_cast<double>(lo))) return lo;
  if (value >= static_cast<double>(hi)) return hi;
  return static_cast<int>(value);
}

inline int TruncatedWithin(double value) {
  return TruncatedWithin(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}
