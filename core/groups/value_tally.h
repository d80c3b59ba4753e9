#pragma once

#include <vector>

// The value shared by most entries; among equal counts the one seen first wins, and an
// empty list gives `empty`. Camera settings adopt their peers' values through it.
template <class T>
T MostCommonValue(const std::vector<T>& values, T empty) {
  if (values.empty()) return empty;
  size_t best = 0;
  int bestCount = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    int count = 0;
    for (size_t k = i; k < values.size(); ++k) count += values[k] == values[i] ? 1 : 0;
    if (count > bestCount) {
      bestCount = count;
      best = i;
    }
  }
  return values[best];
}
