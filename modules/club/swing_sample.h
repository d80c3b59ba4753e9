#pragma once

#include "camera/math/vec3d.h"
#include "tracking/trackables/trackable.h"

// One frame of a club swing: both poses, the hosel and grip points as the head and the
// shaft each place them, the shaft's bending and the head speed. World metres, seconds,
// miles per hour. Linked oldest to newest inside a SwingSampleList.
struct SwingSample {
  SwingSample* next = nullptr;      // newer neighbour
  SwingSample* previous = nullptr;  // older neighbour
  Vec3d hoselByHead;
  Vec3d gripByHead;
  Vec3d hoselByShaft;
  Vec3d gripByShaft;
  Vec3d direction;         // unit travel of the head since the previous sample, or zero
  Vec3d deflectionVector;  // hosel by head - hosel by shaft
  CSolveState headState;
  CSolveState shaftState;
  double time = 0.0;
  bool marked = false;  // in the impact sample: an impact has been captured
  float deflection = 0.0f;
  float signedDeflection = 0.0f;  // along the direction; positive when the head leads
  float headSpeed = 0.0f;
  bool upsampled = false;  // inserted between the history's sample times

  Vec3d HeadPosition() const { return Vec3d(headState.x, headState.y, headState.z); }
  Vec3d ShaftPosition() const { return Vec3d(shaftState.x, shaftState.y, shaftState.z); }
  // Copies the content; the copy is linked nowhere.
  SwingSample Unlinked() const {
    SwingSample copy = *this;
    copy.next = copy.previous = nullptr;
    return copy;
  }
};

// Samples oldest first, at most kMaxSamples: an append beyond drops the oldest (its
// storage is reused, so a full list allocates nothing more). Owns its samples.
class SwingSampleList {
 public:
  static constexpr int kMaxSamples = 1500;

  SwingSampleList() = default;
  ~SwingSampleList() { Clear(); }
  SwingSampleList(const SwingSampleList&) = delete;
  SwingSampleList& operator=(const SwingSampleList&) = delete;

  // Appends a copy of the sample's content; returns the list's own sample.
  SwingSample* Append(const SwingSample& sample) {
    SwingSample* node;
    if (mCount >= kMaxSamples) {
      node = mFirst;
      mFirst = node->next;
      if (mFirst) mFirst->previous = nullptr;
      if (mLast == node) mLast = nullptr;
      --mCount;
    } else {
      node = new SwingSample;
    }
    *node = sample;
    node->next = nullptr;
    node->previous = mLast;
    if (mLast) mLast->next = node;
    mLast = node;
    if (!mFirst) mFirst = node;
    ++mCount;
    return node;
  }

  void Clear() {
    while (mFirst) {
      SwingSample* next = mFirst->next;
      delete mFirst;
      mFirst = next;
    }
    mLast = nullptr;
    mCount = 0;
  }

  SwingSample* First() const { return mFirst; }
  SwingSample* Last() const { return mLast; }
  int Count() const { return mCount; }
  bool Empty() const { return mCount == 0; }

 private:
  SwingSample* mFirst = nullptr;
  SwingSample* mLast = nullptr;
  int mCount = 0;
};
