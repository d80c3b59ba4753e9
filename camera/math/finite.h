#pragma once

#include <cmath>

// True when every one of the n values is finite: the solvers' guard against NaN or
// infinities reaching their callers.
inline bool AllFinite(const double* values, int n) {
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}
