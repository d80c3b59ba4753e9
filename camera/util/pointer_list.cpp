/*
 * Backs an unordered reference list with an array resized in fixed steps. Add and RemoveAt both
 * resize through SetCapacity, which moves the slots, so addresses from At can go stale.
 */
#include "camera/util/pointer_list.h"

#include <cstddef>
#include <cstring>

namespace Visorium {

void cPointerList::SetCapacity(int32_t capacity) {
  if (capacity <= 0) {
    delete[] mData;
    mData = nullptr;
    mCapacity = 0;
    return;
  }
  void** data = new void*[static_cast<size_t>(capacity)];
  if (mCount > 0) std::memcpy(data, mData, sizeof(void*) * static_cast<size_t>(mCount));
  delete[] mData;
  mData = data;
  mCapacity = capacity;
}

void cPointerList::Add(void* item) {
  if (mCount >= mCapacity) SetCapacity(mCapacity + mGrowStep);
  mData[mCount++] = item;
}

bool cPointerList::RemoveAt(int32_t index) {
  if (index < 0 || index >= mCount) return false;
  mData[index] = mData[mCount - 1];
  --mCount;
  // The count drops first, so the survivors fit: at capacity 40, going from 21 to 20 entries
  // shrinks the array to 20.
  if (mCount <= mCapacity - mGrowStep) SetCapacity(mCapacity - mGrowStep);
  return true;
}

void cPointerList::Free() {
  delete[] mData;
  mData = nullptr;
  mCount = 0;
  mCapacity = 0;
}

}  // namespace Visorium
