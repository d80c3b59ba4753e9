#pragma once

#include "tracking/core/pointer_array.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

// The point sets' quicksort: ascending by a key of each element, the middle element as
// pivot (moved to the end), two scans meeting in the middle. Shared by the 2D and 3D
// sets and the nearest-point collection so they all order equal keys alike. Null slots
// are handed to the key function as null. A NaN key sorts as +infinity, so the scans
// always meet.
namespace PointSort {

// The sort itself over elements and their keys, swapped together.
template <class T>
void SortRange(T** items, float* keys, int lo, int hi) {
  // The smaller side recurses and the larger one loops, so the stack stays shallow
  // whatever the keys.
  auto swap = [items, keys](int a, int b) {
    std::swap(items[a], items[b]);
    std::swap(keys[a], keys[b]);
  };
  while (lo < hi) {
    if (hi - lo == 1) {
      if (keys[lo] > keys[hi]) swap(lo, hi);
      return;
    }
    const int mid = (lo + hi) / 2;
    const float pivot = keys[mid];
    swap(mid, hi);
    int i = lo;
    int j = hi;
    while (i < j) {
      while (keys[i] <= pivot && i < j) ++i;
      while (keys[j] >= pivot && i < j) --j;
      if (i < j) swap(i, j);
    }
    swap(hi, j);
    if (i - 1 - lo < hi - (j + 1)) {
      SortRange(items, keys, lo, i - 1);
      lo = j + 1;
    } else {
      SortRange(items, keys, j + 1, hi);
      hi = i - 1;
    }
  }
}

}  // namespace PointSort

// Sorts set[lo, hi]. Each key is taken once, before the sort: keys are functions of
// their element alone.
template <class T, class Key>
void QuickSortPointerRange(CPointerArray<T>& set, int lo, int hi, const Key& rawKey) {
  if (lo < 0 || hi >= set.GetCount() || lo >= hi) return;
  const int n = hi - lo + 1;
  std::vector<T*> items(n);
  std::vector<float> keys(n);
  for (int k = 0; k < n; ++k) {
    items[k] = set.GetAt(lo + k);
    const float value = rawKey(items[k]);
    keys[k] = std::isnan(value) ? std::numeric_limits<float>::infinity() : value;
  }
  PointSort::SortRange(items.data(), keys.data(), 0, n - 1);
  for (int k = 0; k < n; ++k) set.ReplaceAt(lo + k, items[k]);
}

template <class T, class Key>
void QuickSortPointers(CPointerArray<T>& set, const Key& key) {
  if (set.GetCount() > 1) QuickSortPointerRange(set, 0, set.GetCount() - 1, key);
}
