#pragma once

#include "common/src/types/marker.h"

#include <algorithm>

// Pieces shared by the trackables list and the flex-link list: a fixed array of owned
// objects kept without gaps, and the walk over a frame's markers that no one took.

namespace TrackableSlots {

// Deletes items[index] and closes the gap; an index outside 0 .. count-1 does nothing.
template <typename T>
void Remove(T** items, int& count, int index) {
  if (index < 0 || index >= count) return;
  delete items[index];
  std::move(items + index + 1, items + count, items + index);
  items[--count] = nullptr;
}

template <typename T>
void RemoveAll(T** items, int& count) {
  while (count > 0) Remove(items, count, 0);
}

// From the cursor on, the next marker whose used flag is clear; false at the end.
inline bool NextUnused(const Marker* markers, const bool* used, int count, int& cursor, Marker& out) {
  while (cursor < count && used[cursor]) ++cursor;
  if (cursor >= count) return false;
  out = markers[cursor++];
  return true;
}

}  // namespace TrackableSlots
