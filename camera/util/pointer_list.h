#pragma once

#include <cstdint>

namespace Visorium {

// Growable unordered list of references; the list owns its array, not the items.
// Removal moves the last entry into the freed slot. Not locked.
class cPointerList {
 public:
  static constexpr int32_t kGrowStep = 20;

  cPointerList() = default;
  ~cPointerList() { Free(); }
  cPointerList(const cPointerList&) = delete;
  cPointerList& operator=(const cPointerList&) = delete;

  void Add(void* item);
  bool RemoveAt(int32_t index);  // false for an index outside 0..Count()-1
  void** At(int32_t index) { return mData + index; }  // the slot; index not checked
  int32_t Count() const { return mCount; }
  int32_t Capacity() const { return mCapacity; }
  void Free();

 private:
  void SetCapacity(int32_t capacity);

  void** mData = nullptr;  // owned array of mCapacity slots
  int32_t mCount = 0;
  int32_t mCapacity = 0;
  int32_t mGrowStep = kGrowStep;
};

// Candidate links of the reconstruction code hold at most this many references.
constexpr int kPointerListFixedCapacity = 32;

// Replaces every entry equal to oldItem by newItem among the first count entries of a
// fixed list; a count beyond the list's 32 slots is taken as 32.
template <class T>
void ReplacePointerInList(T** items, uint16_t count, T* oldItem, T* newItem) {
  const int n = count < kPointerListFixedCapacity ? count : kPointerListFixedCapacity;
  for (int i = 0; i < n; ++i) {
    if (items[i] == oldItem) items[i] = newItem;
  }
}

}  // namespace Visorium
