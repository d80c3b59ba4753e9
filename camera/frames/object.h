#pragma once

#include "camera/frames/segment.h"

#include <cstdint>

namespace Visorium {

class Frame;

// One 2D blob of a frame: running sums (so the centroid needs no second pass over the
// pixels), bounds and the list of runs that make it up. The record is 72 bytes and
// recorded takes store it field for field in this order (little-endian); the four
// references mean nothing once stored and readers never follow them.
class Object {
 public:
  Object() { Clear(); }

  // All sums 0, weight scale 1, bounds 0..32767 marked valid, no segments, no parent,
  // not merged, roundness not cached, label 0. The owning frame is kept.
  void Clear();
  void ClearSegments() { mFirst = mLast = nullptr; mMergeParent = nullptr; }

  // Links the run at the end of the list and makes this object its owner; returns the
  // previous last run (null when the list was empty).
  Segment* AddSegment(Segment* segment);

  // Accumulate sums and bounds over the segment list (callers clear first); an object
  // without runs is left as it is.
  void ComputeFromSegments();
  void ComputeFromGrayscaleSegments();
  void ComputeFromPrecisionSegments();

  void SetCentroid(float x, float y, float area, int16_t scale);
  int SetFromSums(int xSum, int ySum, int pixelCount);   // returns the new area sum
  void SetWeightedSums(int xSum, int ySum, int weight);

  float Area() const;
  float X() const;
  float Y() const;
  float Radius() const;

  // Bounds; derived from the radius first when they are not valid.
  int Left();
  int Right();
  int Top();
  int Bottom();
  int Width();
  int Height();
  void ComputeBoundsFromRadius();
  float AspectRatio();

  Segment* FirstSegment() const { return mFirst; }
  Segment* LastSegment() const { return mLast; }
  Object* MergeParent() const { return mMergeParent; }
  bool IsMerged() const { return mMerged != 0; }
  int Label() const { return mLabel; }
  void SetLabel(int label) { mLabel = label; }

  // min / max of the eight quadrant masses, 0..1; cached after the first computation.
  float Roundness();
  void SetRoundness(float value) { mRoundness = value; mRoundnessCached = 1; }
  bool IsRoundnessCached() const { return mRoundnessCached != 0; }
  // Axis quadrants (x-/y-, x+/y-, x-/y+, x+/y+), then the diagonal ones likewise.
  void QuadrantMasses(float masses[8]);

  // Merges other into this object (which must have segments): other becomes merged
  // with this as parent and its runs are appended. Absorbing itself clears the flag.
  void Absorb(Object* other);

  Frame* OwnerFrame() const { return mFrame; }
  void SetOwnerFrame(Frame* frame) { mFrame = frame; }

  // Record fields, in stored order.
  Frame* mFrame = nullptr;
  Segment* mFirst = nullptr;
  Segment* mLast = nullptr;
  Object* mMergeParent = nullptr;
  uint8_t mMerged = 0;
  uint8_t mBoundsValid = 1;
  uint8_t mRoundnessCached = 0;
  uint8_t mPadding0 = 0;
  float mRoundness = 0.0f;
  int32_t mYSum = 0;
  int32_t mXSum = 0;
  int32_t mAreaSum = 0;
  int16_t mWeightScale = 1;   // area sum / scale = area in pixels
  int16_t mLeft = 0;
  int16_t mRight = 32767;
  int16_t mTop = 0;
  int16_t mBottom = 32767;
  int16_t mPadding1 = 0;
  int32_t mLabel = 0;
  int32_t mPadding2 = 0;
};

static_assert(sizeof(Object) == 72, "object records are 72 bytes");

}  // namespace Visorium
