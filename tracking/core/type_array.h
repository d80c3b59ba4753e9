#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

// The tracking core's growable array of plain values (pointers, flags, numbers). The
// growth rule is that of CPointerArray; new elements are zero. SetSize is virtual and
// every size change goes through it. Out-of-range reads give a zero value; SetAt and
// Swap past the end grow the array; negative sizes and indices are refused.
template <class T>
class CTypeArray {
  static_assert(std::is_trivially_copyable_v<T>, "CTypeArray holds plain values");

 public:
  CTypeArray() = default;
  virtual ~CTypeArray() { delete[] mData; }
  CTypeArray(const CTypeArray&) = delete;
  CTypeArray& operator=(const CTypeArray&) = delete;

  int GetCount() const { return mCount; }
  int GetCapacity() const { return mCapacity; }
  T* GetData() const { return mData; }

  T GetAt(int i) const {
    if (i < 0 || i >= mCount || !mData) return T{};
    return mData[i];
  }

  virtual void SetSize(int n, int growBy = -1) {
    if (growBy != -1) mGrowBy = growBy;
    if (n < 0) return;
    if (n == 0) {
      delete[] mData;
      mData = nullptr;
      mCount = 0;
      mCapacity = 0;
      return;
    }
    if (!mData) {
      mData = new T[n]();
      mCapacity = n;
      mCount = n;
      return;
    }
    if (n > mCapacity) {
      int64_t step = mGrowBy;
      if (step == 0) step = std::clamp(mCount / 8, 4, 1024);
      int64_t capacity = static_cast<int64_t>(mCapacity) + step;
      if (n > capacity) capacity = n;
      T* data = new T[capacity]();
      std::copy(mData, mData + mCount, data);
      delete[] mData;
      mData = data;
      mCapacity = static_cast<int>(capacity);
      mCount = n;
      return;
    }
    if (n > mCount) std::fill(mData + mCount, mData + n, T{});
    mCount = n;
  }

  int SetAt(int i, T value) {
    if (i < 0) return -1;
    if (i >= mCount) SetSize(i + 1);
    mData[i] = value;
    return i;
  }

  int SetAtIfInRange(int i, T value) {
    if (i < 0 || i >= mCount) return mCount;
    return SetAt(i, value);
  }

  int Add(T value) {
    int index = mCount;
    SetSize(mCount + 1);
    mData[index] = value;
    return index;
  }

  void Swap(int i, int j) {
    if (i < 0 || j < 0) return;
    if (i >= mCount || j >= mCount) SetSize(std::max(i, j) + 1);
    std::swap(mData[i], mData[j]);
  }

  // This array becomes a copy of source[start, start + n) (n < 0: to the end); an empty
  // range leaves it unchanged.
  void Copy(const CTypeArray* source, int start = 0, int n = -1) {
    if (!source || start < 0 || start >= source->mCount) return;
    int available = source->mCount - start;
    if (n < 0 || n > available) n = available;
    if (n == 0) return;
    if (source == this) {
      std::copy(mData + start, mData + start + n, mData);
      SetSize(n);
      return;
    }
    SetSize(n);
    std::copy(source->mData + start, source->mData + start + n, mData);
  }
  void Copy(const CTypeArray& source, int start = 0, int n = -1) { Copy(&source, start, n); }

  // Ascending quicksort, float arrays only: middle element as pivot, moved to the end,
  // smaller-or-equal elements gathered at the front.
  void Sort()
    requires std::is_same_v<T, float>
  {
    if (mData && mCount > 1) SortRange(0, mCount - 1);
  }

 protected:
  void SortRange(int lo, int hi)
    requires std::is_same_v<T, float>
  {
    // Recurse into the smaller side and loop over the larger one, so the stack stays
    // shallow even for many equal values.
    while (lo < hi) {
      if (hi - lo == 1) {
        if (mData[lo] > mData[hi]) std::swap(mData[lo], mData[hi]);
        return;
      }
      int mid = (lo + hi) / 2;
      std::swap(mData[mid], mData[hi]);
      const T pivot = mData[hi];
      int front = lo;
      for (int i = lo; i < hi; ++i) {
        if (mData[i] <= pivot) std::swap(mData[i], mData[front++]);
      }
      std::swap(mData[front], mData[hi]);
      if (front - lo < hi - front) {
        SortRange(lo, front - 1);
        lo = front + 1;
      } else {
        SortRange(front + 1, hi);
        hi = front - 1;
      }
    }
  }

  T* mData = nullptr;
  int mCount = 0;
  int mCapacity = 0;
  int mGrowBy = 0;
};

// Per-label counters of the 2D KD tree: entry i holds the number of further matching
// passes during which label i may not be handed on (0 = free).
class CMergeArray : public CTypeArray<int32_t> {
 public:
  ~CMergeArray() override = default;

  // Counts every blocked label down by one and cuts the array after the last entry
  // that is still blocked.
  void Age() {
    int last = -1;
    for (int i = 0; i < mCount; ++i) {
      if (mData[i] > 0) --mData[i];
      if (mData[i] > 0) last = i;
    }
    SetSize(last + 1);
  }
};
