#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The tracking core's growable array of pointers. An owning array (the default) deletes
// every element it drops: on shrinking, RemoveAt, SetAt over an old element, RemoveAll
// and destruction. A non-owning array is a view: it never deletes, so sorted or
// partitioned views of a set cost one pointer buffer and no copies of the elements.
// Null slots are allowed and skipped wherever elements are deleted.
//
// Out-of-range reads give null; out-of-range writes through SetAt and Swap grow the
// array; negative write indices are refused (nothing changes). Not thread-safe: an owner
// that shares an array between threads locks around it.
template <class T>
class CPointerArray {
 public:
  CPointerArray() : mOwnItems(true) {}
  explicit CPointerArray(bool ownItems) : mOwnItems(ownItems) {}
  virtual ~CPointerArray() { RemoveAll(); }
  CPointerArray(const CPointerArray&) = delete;
  CPointerArray& operator=(const CPointerArray&) = delete;

  int GetCount() const { return mCount; }
  int GetCapacity() const { return mCapacity; }
  int GetGrowBy() const { return mGrowBy; }
  bool OwnsItems() const { return mOwnItems; }

  T* GetAt(int i) const {
    if (i < 0 || i >= mCount || !mItems) return nullptr;
    return mItems[i];
  }

  // growBy other than -1 is kept for all later growth; 0 selects the automatic step
  // (count/8 clamped to 4..1024).
  void SetSize(int n, int growBy = -1) {
    if (growBy != -1) mGrowBy = growBy;
    if (n <= 0) {
      if (mOwnItems) DeleteRange(0, mCount);
      delete[] mItems;
      mItems = nullptr;
      mCount = 0;
      mCapacity = 0;
      return;
    }
    if (!mItems) {
      mItems = new T*[n]();
      mCapacity = n;
      mCount = n;
      return;
    }
    if (n > mCapacity) {
      int64_t step = mGrowBy;
      if (step == 0) step = std::clamp(mCount / 8, 4, 1024);
      int64_t capacity = static_cast<int64_t>(mCapacity) + step;
      if (n > capacity) capacity = n;
      T** items = new T*[capacity];
      std::copy(mItems, mItems + mCount, items);
      std::fill(items + mCount, items + n, nullptr);
      delete[] mItems;
      mItems = items;
      mCapacity = static_cast<int>(capacity);
      mCount = n;
      return;
    }
    if (n < mCount) {
      if (mOwnItems) {
        DeleteRange(n, mCount - n);
        std::fill(mItems + n, mItems + mCount, nullptr);
      }
    } else if (n > mCount) {
      std::fill(mItems + mCount, mItems + n, nullptr);
    }
    mCount = n;
  }

  int Add(T* element) {
    int index = mCount;
    SetSize(mCount + 1);
    mItems[index] = element;
    return index;
  }

  // An owning array deletes the element previously held in slot i (unless it is the
  // very element being stored, which would leave the slot dangling).
  int SetAt(int i, T* element) {
    if (i < 0) return -1;
    if (i >= mCount) SetSize(i + 1);
    if (mOwnItems && mItems[i] != element) delete mItems[i];
    mItems[i] = element;
    return i;
  }

  int SetAtIfInRange(int i, T* element) {
    if (i < 0 || i >= mCount) return mCount;
    return SetAt(i, element);
  }

  // Stores without deleting the previous element.
  int ReplaceAt(int i, T* element) {
    if (i < 0 || i >= mCount) return mCount;
    mItems[i] = element;
    return i;
  }

  void RemoveAt(int i, int n = 1) {
    if (i < 0 || i >= mCount || n < 1) return;
    n = std::min(n, mCount - i);
    if (mOwnItems) DeleteRange(i, n);
    std::copy(mItems + i + n, mItems + mCount, mItems + i);
    mCount -= n;
  }

  void RemoveAll() { SetSize(0); }

  // Frees the pointer buffer without deleting any element, whatever ownItems says.
  void ReleaseStorage() {
    delete[] mItems;
    mItems = nullptr;
    mCount = 0;
    mCapacity = 0;
    mGrowBy = 0;
  }

  void Swap(int i, int j) {
    if (i < 0 || j < 0) return;
    if (i >= mCount || j >= mCount) SetSize(std::max(i, j) + 1);
    std::swap(mItems[i], mItems[j]);
  }

  // No checks: for the sorts, which stay inside [0, count).
  void SwapItems(int i, int j) { std::swap(mItems[i], mItems[j]); }

  // Makes this array a non-owning view of source[start, start + n) (n < 0: to the
  // end). The flag is cleared first in every case; an empty range leaves the old
  // contents in place.
  void Copy(const CPointerArray* source, int start = 0, int n = -1) {
    mOwnItems = false;
    if (!source || start < 0 || start >= source->mCount) return;
    int available = source->mCount - start;
    if (n < 0 || n > available) n = available;
    if (n == 0) return;
    if (source == this) {
      std::copy(mItems + start, mItems + start + n, mItems);
      SetSize(n);
      return;
    }
    SetSize(n);
    std::copy(source->mItems + start, source->mItems + start + n, mItems);
  }
  void Copy(const CPointerArray& source, int start = 0, int n = -1) { Copy(&source, start, n); }

  // Appends source's pointers; ownership flags stay as they are.
  int Append(const CPointerArray& source) {
    int n = source.mCount;
    if (n > 0) {
      int at = mCount;
      SetSize(mCount + n);
      // source may be this array: its pointers are still at the front.
      std::copy(source.mItems, source.mItems + n, mItems + at);
    }
    return mCount;
  }

  // Stores element into slots i..i+n-1, opening them first when i is inside the array.
  void InsertAt(int i, T* element, int n = 1) {
    if (i < 0 || n < 1) return;
    if (i < mCount) {
      int old = mCount;
      SetSize(mCount + n);
      std::copy_backward(mItems + i, mItems + old, mItems + old + n);
      std::fill(mItems + i, mItems + i + n, nullptr);
    } else {
      SetSize(i + n);
    }
    std::fill(mItems + i, mItems + i + n, element);
  }

  // First index in [from, to] (clamped to the array) holding exactly element, else -1.
  int Find(const T* element, int from = 0, int to = 0x7fffffff) const {
    if (mCount == 0 || !mItems) return -1;
    from = std::clamp(from, 0, mCount - 1);
    to = std::clamp(to, 0, mCount - 1);
    for (int i = from; i <= to; ++i) {
      if (mItems[i] == element) return i;
    }
    return -1;
  }

  // Drops null slots (n < 1) or keeps only the first count - n non-null slots (n >= 1),
  // reallocating to exactly the kept size. Dropped elements are not deleted.
  void Compact(int n = 0) {
    if (!mItems || mCount == 0) return;
    int nonNull = 0;
    for (int i = 0; i < mCount; ++i) {
      if (mItems[i]) ++nonNull;
    }
    int keep = n < 1 ? nonNull : std::min(nonNull, mCount - n);
    if (keep < 0) keep = 0;
    if (keep == mCount) return;
    if (keep == 0) {
      SetSize(0);
      return;
    }
    T** items = new T*[keep];
    int k = 0;
    for (int i = 0; i < mCount && k < keep; ++i) {
      if (mItems[i]) items[k++] = mItems[i];
    }
    delete[] mItems;
    mItems = items;
    mCount = keep;
    mCapacity = keep;
  }

  // Takes over source's storage and flags; source is left empty without storage.
  void TakeFrom(CPointerArray& source) {
    if (&source == this) return;
    RemoveAll();
    mItems = source.mItems;
    mCount = source.mCount;
    mCapacity = source.mCapacity;
    mGrowBy = source.mGrowBy;
    mOwnItems = source.mOwnItems;
    source.mItems = nullptr;
    source.mCount = 0;
    source.mCapacity = 0;
    source.mGrowBy = 0;
  }

  void SetOwnItems(bool ownItems) { mOwnItems = ownItems; }

 protected:
  void DeleteRange(int start, int n) {
    if (!mItems) return;
    for (int i = start; i < start + n; ++i) {
      delete mItems[i];
      mItems[i] = nullptr;
    }
  }

  T** mItems = nullptr;
  int mCount = 0;
  int mCapacity = 0;
  int mGrowBy = 0;
  bool mOwnItems;
};

// A fixed-depth ring of the most recent items over an owning pointer array. head is the
// oldest slot (the next one to be overwritten), current the newest. An overwritten item
// is deleted. The depth is at least 2.
template <class T>
class CPointerQueue : public CPointerArray<T> {
 public:
  explicit CPointerQueue(int depth) : CPointerArray<T>(true), mDepth(std::max(depth, 2)) {}
  ~CPointerQueue() override = default;

  int Push(T* item) {
    if (mCurrent >= mHead && mCurrent < mDepth - 1 && this->mCount < mDepth) {
      mCurrent = this->Add(item);
    } else {
      mCurrent = mHead;
      mHead = (mHead + 1) % mDepth;
      this->SetAtIfInRange(mCurrent, item);
    }
    return mCurrent;
  }

  void Clear() {
    mHead = 0;
    mCurrent = 0;
    this->RemoveAll();
  }

  int GetCurrentIndex() const { return mCurrent; }
  T* GetCurrent() const { return this->GetAt(mCurrent); }
  int GetHeadIndex() const { return mHead; }
  int GetDepth() const { return mDepth; }

 protected:
  // The time look-up of the point-set queues, for elements with GetTime(). N is the
  // number of ring slots. A time past the newest set matches it within the tolerance
  // (inclusive); one before the oldest set matches it strictly within; otherwise the
  // two sets that bracket the time decide, the nearer one winning (ties to the newer).
  int FindByTimeInRing(float t, float tolerance) const {
    const int n = this->mCount;
    if (n == 0) return -1;
    if (n == 1) return mCurrent;
    auto timeOf = [this](int slot) {
      const T* set = this->GetAt(slot);
      return set ? set->GetTime() : 0.0f;
    };
    const float newest = timeOf(mCurrent);
    if (t >= newest) return std::fabs(newest - t) <= tolerance ? mCurrent : -1;
    const float oldest = timeOf(mHead);
    if (t <= oldest) return std::fabs(oldest - t) < tolerance ? mHead : -1;
    int newer = mCurrent;
    int older = (mCurrent + n - 1) % n;
    for (int step = 0; step < n; ++step) {
      const float tNewer = timeOf(newer);
      const float tOlder = timeOf(older);
      if (tNewer >= t && t > tOlder) {
        const float f = std::fabs(tNewer - t);
        const float g = std::fabs(tOlder - t);
        const bool fOut = f > tolerance;
        const bool gOut = g > tolerance;
        if (fOut && gOut) return -1;
        if (fOut) return older;
        if (gOut) return newer;
        return g < f ? older : newer;
      }
      newer = older;
      older = (older + n - 1) % n;
    }
    return -1;
  }

  int mHead = 0;
  int mCurrent = 0;
  int mDepth;
};
