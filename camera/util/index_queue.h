#pragma once

#include "camera/util/lock.h"

#include <atomic>
#include <cstdint>

namespace Visorium {

// A pool of 10 slot indices: a stack of free indices and a first-in first-out ring of
// filled ones. Thread-safe: every change happens under the queue's own lock.
class cIndexQueue {
 public:
  static constexpr int32_t kCapacity = 10;

  cIndexQueue();
  cIndexQueue(const cIndexQueue&) = delete;
  cIndexQueue& operator=(const cIndexQueue&) = delete;

  void Reset();  // all indices free (acquired 9 first, then 8, ...), ring empty
  bool AcquireFree(int32_t& index);
  // Ignored for an index outside 0..9 or one already free.
  void ReleaseFree(int32_t index);
  // False (nothing stored) when the ring already holds 10 indices or the index is
  // outside 0..9.
  bool PushFilled(int32_t index);
  bool PopFilled(int32_t& index);
  int32_t FreeCount();

 private:
  int32_t mFree[kCapacity];
  int32_t mFilled[kCapacity];
  cLock mLock;
  int32_t mCapacity = kCapacity;
  int32_t mFreeCount = 0;
  int32_t mReadPosition = 0;
  int32_t mWritePosition = 0;
  std::atomic<int32_t> mFilledCount{0};  // also read without the lock by PopFilled
};

}  // namespace Visorium
