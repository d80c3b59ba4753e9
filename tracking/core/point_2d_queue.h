#pragma once

#include "tracking/core/point_2d.h"
#include "tracking/core/pointer_array.h"
#include "tracking/core/section_lock.h"

// One camera's ring of its most recent 2D frames. Every point object (depth x capacity)
// is created at construction; writing a frame only turns a ring slot into a view of the
// first n points of that slot's storage set and overwrites their fields, so the frame
// path allocates nothing.
//
// Threads: one producer (the engine's frame step) calls BeginWrite, fills the points
// without the lock and calls EndWrite; reconstruction workers select and fetch sets
// under the lock (FindByTime / FindByFrame / GetCurrentIndex, then GetAtLocked), holding
// Lock() across the selection. The lock is re-entrant.
class C2DPointSetQueue : public CPointerQueue<C2DPointSet> {
 public:
  C2DPointSetQueue(int depth, int cameraId, int capacity);
  ~C2DPointSetQueue() override;

  // The ring set to fill with n points, or null when n does not fit below the capacity
  // (a capacity of 255 takes at most 254 points) or there is no storage.
  C2DPointSet* BeginWrite(int n);
  // Publishes the set being written as the newest. time and frameId are lowered to the
  // set's values when they are below 0 or above them, so one pair of variables started
  // at -1 collects the earliest time and frame id over several cameras.
  void EndWrite(float& time, int& frameId);

  int FindByFrame(int frameId);
  int FindByTime(float time, float tolerance);
  C2DPointSet* GetByTime(float time, float tolerance);
  C2DPointSet* GetAtLocked(int index);

  int GetFrameNumber() const { return mFrameNumber; }
  void SetFrameNumber(int frameNumber) { mFrameNumber = frameNumber; }
  int GetWritingIndex() const { return mWriting; }
  // The ring sets' camera id, as the constructor gives it (a queue made before its camera
  // was known).
  void SetCameraId(int cameraId);
  // Back to the state of a new queue of the same depth, capacity and camera id: no frame
  // written, every point as made. Keeps the storage.
  void Reset();

  CSectionLock& Lock() { return mLock; }

 private:
  CSectionLock mLock;
  int mFrameNumber = 0;
  int mWriting = -1;
  CPointerArray<C2DPointSet> mStorage{true};
};
