/*
 * Hands out slot numbers and passes filled ones on in order. An index goes from AcquireFree to
 * PushFilled, then from PopFilled back to ReleaseFree. Between those calls the class does not
 * track who holds it, so callers must keep that order themselves.
 */
#include "camera/util/index_queue.h"

namespace Visorium {

cIndexQueue::cIndexQueue() { Reset(); }

void cIndexQueue::Reset() {
  cLockGuard guard(mLock);
  mCapacity = kCapacity;
  for (int32_t i = 0; i < mCapacity; ++i) {
    mFree[i] = i;
    mFilled[i] = 0;
  }
  mFreeCount = mCapacity;
  mReadPosition = 0;
  mWritePosition = 0;
  mFilledCount.store(0, std::memory_order_relaxed);
}

bool cIndexQueue::AcquireFree(int32_t& index) {
  cLockGuard guard(mLock);
  if (mFreeCount == 0) return false;
  // The index released last is reused first.
  index = mFree[--mFreeCount];
  return true;
}

void cIndexQueue::ReleaseFree(int32_t index) {
  cLockGuard guard(mLock);
  if (index < 0 || index >= mCapacity || mFreeCount >= mCapacity) return;
  // The scan refuses a double release, which would later hand one slot to two users.
  for (int32_t i = 0; i < mFreeCount; ++i) {
    if (mFree[i] == index) return;
  }
  mFree[mFreeCount++] = index;
}

bool cIndexQueue::PushFilled(int32_t index) {
  cLockGuard guard(mLock);
  const int32_t count = mFilledCount.load(std::memory_order_relaxed);
  if (index < 0 || index >= mCapacity || count >= mCapacity) return false;
  mFilled[mWritePosition] = index;
  mWritePosition = (mWritePosition + 1) % mCapacity;
  mFilledCount.store(count + 1, std::memory_order_relaxed);
  return true;
}

bool cIndexQueue::PopFilled(int32_t& index) {
  // A cheap look first; the consumer polls this often and usually finds nothing.
  if (mFilledCount.load(std::memory_order_relaxed) == 0) return false;
  cLockGuard guard(mLock);
  // The count is read again under the lock, as another consumer may have taken the last index
  // since the first look.
  const int32_t count = mFilledCount.load(std::memory_order_relaxed);
  if (count < 1) return false;
  index = mFilled[mReadPosition];
  mReadPosition = (mReadPosition + 1) % mCapacity;
  mFilledCount.store(count - 1, std::memory_order_relaxed);
  return true;
}

int32_t cIndexQueue::FreeCount() {
  cLockGuard guard(mLock);
  return mFreeCount;
}

}  // namespace Visorium
