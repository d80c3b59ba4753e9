/*
 * Recycles a fixed pool of 2D points as one camera's ring of recent frames. Ring slot i is a
 * non-owning view into storage set i. BeginWrite claims the slot after mCurrent, the producer
 * fills it, and EndWrite makes it current; until then a search by frame still starts at the
 * previous frame. That search runs over the slots from mHead forward to mCurrent, wrapping at the
 * end of the ring.
 */
#include "tracking/core/point_2d_queue.h"

C2DPointSetQueue::C2DPointSetQueue(int depth, int cameraId, int capacity) : CPointerQueue<C2DPointSet>(depth) {
  for (int i = 0; i < mDepth; ++i) {
    auto* storage = new C2DPointSet(true);
    mStorage.Add(storage);
    storage->EnsureSize(capacity);
  }
  CSectionLockGuard guard(&mLock);
  for (int i = 0; i < mDepth; ++i) {
    // Ring sets only ever refer to storage points.
    auto* set = new C2DPointSet(false);
    set->SetCameraId(cameraId);
    Add(set);
  }
}

void C2DPointSetQueue::SetCameraId(int cameraId) {
  CSectionLockGuard guard(&mLock);
  for (int i = 0; i < GetCount(); ++i) {
    if (C2DPointSet* set = GetAt(i)) set->SetCameraId(cameraId);
  }
}

void C2DPointSetQueue::Reset() {
  CSectionLockGuard guard(&mLock);
  for (int i = 0; i < GetCount(); ++i) {
    if (C2DPointSet* set = GetAt(i)) {
      set->RemoveAll();
      set->SetTime(0.0f);
      set->SetFrameId(-1);
    }
  }
  // Points are reset by assignment, so storage keeps the same objects and its full size, against
  // which BeginWrite checks n.
  for (int i = 0; i < mStorage.GetCount(); ++i) {
    C2DPointSet* storage = mStorage.GetAt(i);
    for (int k = 0; storage && k < storage->GetCount(); ++k) {
      if (C2DPoint* point = storage->GetAt(k)) *point = C2DPoint();
    }
  }
  mHead = 0;
  mCurrent = 0;
  mWriting = -1;
  mFrameNumber = 0;
}

C2DPointSetQueue::~C2DPointSetQueue() {
  // Storage (and with it every point) goes first; the ring's views are deleted by the
  // base afterwards and touch no point.
  mStorage.RemoveAll();
}

C2DPointSet* C2DPointSetQueue::BeginWrite(int n) {
  if (mStorage.GetCount() == 0 || GetCount() == 0) return nullptr;
  const int slot = (mCurrent + 1) % mDepth;
  C2DPointSet* storage = mStorage.GetAt(slot);
  if (!storage || n >= storage->GetCount()) return nullptr;
  CSectionLockGuard guard(&mLock);
  C2DPointSet* set = GetAt(slot);
  if (!set) return nullptr;
  if (n < 1) {
    set->RemoveAll();
  } else {
    set->Copy(storage, 0, n);
  }
  // In a full ring the next slot is also the oldest, so the head must move past it before the
  // producer overwrites it. With depth 4, mCurrent 3 and mHead 0, slot is 0 and mHead becomes 1.
  if (slot == mHead) mHead = (slot + 1) % mDepth;
  mWriting = slot;
  return set;
}

void C2DPointSetQueue::EndWrite(float& time, int& frameId) {
  if (mWriting < 0) return;
  if (const C2DPointSet* set = GetAt(mWriting)) {
    if (time < 0.0f || time > set->GetTime()) time = set->GetTime();
    if (frameId < 0 || frameId > set->GetFrameId()) frameId = set->GetFrameId();
  }
  CSectionLockGuard guard(&mLock);
  mCurrent = mWriting;
  mWriting = -1;
}

int C2DPointSetQueue::FindByFrame(int frameId) {
  CSectionLockGuard guard(&mLock);
  const int n = GetCount();
  if (n == 0) return -1;
  auto matches = [&](int slot) {
    const C2DPointSet* set = GetAt(slot);
    return set && set->GetFrameId() == frameId;
  };
  if (matches(mCurrent)) return mCurrent;
  if (mCurrent == mHead) return -1;
  if (matches(mHead)) return mHead;
  // Current and head are already tested, so this visits only the slots between them, newest first.
  // With 4 slots, current 1 and head 2, the full order is 1, 2, 0, 3.
  for (int slot = (mCurrent - 1 + n) % n; slot != mHead; slot = (slot - 1 + n) % n) {
    if (matches(slot)) return slot;
  }
  return -1;
}

int C2DPointSetQueue::FindByTime(float time, float tolerance) {
  CSectionLockGuard guard(&mLock);
  return FindByTimeInRing(time, tolerance);
}

C2DPointSet* C2DPointSetQueue::GetByTime(float time, float tolerance) {
  CSectionLockGuard guard(&mLock);
  return GetAt(FindByTimeInRing(time, tolerance));
}

C2DPointSet* C2DPointSetQueue::GetAtLocked(int index) {
  CSectionLockGuard guard(&mLock);
  return GetAt(index);
}
