#pragma once

#include <cmath>
#include <limits>

// Conversions of settings and fitted values to int that stay defined for any double:
// NaN gives 0, values past the int range give its ends.
inline int TruncToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(value);
}

inline int RoundToInt(double value) { return TruncToInt(std::nearbyint(value)); }
