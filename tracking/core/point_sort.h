#pragma once

#include "tracking/core/pointer_array.h"

#include <cmath>
#include <limits>

// The point sets' quicksort: ascending by a key of each element, the middle element as
// pivot (moved to the end), two scans meeting in the middle. Shared by the 2D and 3D
// sets and the nearest-point collection so they all order equal keys alike. Null slots
// are handed to the key function as null. A NaN key sorts as +infinity, so the scans
// always meet.
template <class T, class Key>
void QuickSortPointerRange(CPointerArray<T>& set, int lo, int hi, const Key& rawKey) {
  auto key = [&rawKey](const T* element) {
    const float value = rawKey(element);
    return std::isnan(value) ? std::numeric_limits<float>::infinity() : value;
  };
  // The smaller side recurses and the larger one loops, so the stack stays shallow
  // whatever the keys.
  while (lo < hi) {
    if (hi - lo == 1) {
      if (key(set.GetAt(lo)) > key(set.GetAt(hi))) set.SwapItems(lo, hi);
      return;
    }
    const int mid = (lo + hi) / 2;
    const float pivot = key(set.GetAt(mid));
    set.SwapItems(mid, hi);
    int i = lo;
    int j = hi;
    while (i < j) {
      while (key(set.GetAt(i)) <= pivot && i < j) ++i;
      while (key(set.GetAt(j)) >= pivot && i < j) --j;
      if (i < j) set.SwapItems(i, j);
    }
    set.SwapItems(hi, j);
    if (i - 1 - lo < hi - (j + 1)) {
      QuickSortPointerRange(set, lo, i - 1, rawKey);
      lo = j + 1;
    } else {
      QuickSortPointerRange(set, j + 1, hi, rawKey);
      hi = i - 1;
    }
  }
}

template <class T, class Key>
void QuickSortPointers(CPointerArray<T>& set, const Key& key) {
  if (set.GetCount() > 1) QuickSortPointerRange(set, 0, set.GetCount() - 1, key);
}
