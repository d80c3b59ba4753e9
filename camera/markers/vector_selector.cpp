/*
 * Holds three marker identities in slots and refreshes them on each frame. Select first repairs
 * the slots, then copies the markers they name, and last has OrderByMode sort the copies for the
 * current mode. Count is 3 only when every slot is filled and the ordering succeeds, otherwise 0;
 * the identities survive a failed ordering, so the next frame tries the same markers again.
 */
#include "camera/markers/vector_selector.h"

#include <cmath>
#include <utility>

namespace Core {

namespace {

constexpr int32_t kLongStillFrames = -200;  // a slot whose marker stayed still longer is re-chosen
constexpr float kMovingThreshold = 0.3f;    // used once the frame holds more than three markers

bool StrictlyBetween(float v, float a, float b) { return (a < v && v < b) || (b < v && v < a); }

float DistanceSquared(const TrackedMarker& a, const TrackedMarker& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

TrackedMarker* cVectorSelector::Marker(int i) {
  if (i < 0 || i >= mCount) return nullptr;
  return &mCopies[i];
}

// Identities move with the copies so that Identity(i) keeps naming the marker that Marker(i)
// returns.
void cVectorSelector::Exchange(int a, int b) {
  std::swap(mCopies[a], mCopies[b]);
  std::swap(mIds[a], mIds[b]);
}

void cVectorSelector::Select(TrackedFrame& frame) {
  mAverageArea = 0.0f;
  for (int slot = 0; slot < 3; ++slot) {
    TrackedMarker* held = nullptr;
    if (mIds[slot] >= 1) {
      held = FindById(frame, mIds[slot]);
      if (held == nullptr) mIds[slot] = -1;
    }
    if (held == nullptr || held->motionCount < kLongStillFrames) {
      const float threshold = frame.count > 3 ? kMovingThreshold : 0.0f;
      // The exclusion list holds this slot's own id too, so a long-still marker cannot be chosen
      // again; if nothing else moves fast enough, the slot keeps it. Storing the id at once stops
      // the next slot from taking the same marker.
      if (TrackedMarker* fastest = FindFastest(frame, threshold, mIds)) mIds[slot] = fastest->id;
    }
  }

  int copied = 0;
  float areaSum = 0.0f;
  for (int slot = 0; slot < 3; ++slot) {
    if (mIds[slot] == -1) continue;
    if (TrackedMarker* m = FindById(frame, mIds[slot])) {
      mCopies[slot] = *m;
      areaSum += m->area;
      ++copied;
    }
  }
  if (copied > 0) mAverageArea = areaSum / static_cast<float>(copied);

  if (mIds[0] == -1 || mIds[1] == -1 || mIds[2] == -1) {
    mCount = 0;
    return;
  }
  mCount = 3;
  OrderByMode();
}

void cVectorSelector::OrderByMode() {
  if (mMode == kModeVectorLike || mMode == kModeGrivetLike) {
    // Copy 0 becomes the topmost marker (smallest y).
    if (mCopies[2].y < mCopies[0].y && mCopies[2].y < mCopies[1].y) {
      Exchange(0, 2);
    } else if (mCopies[0].y > mCopies[1].y) {
      Exchange(0, 1);
    }
    if (mMode == kModeVectorLike) {
      if (mCopies[1].x > mCopies[2].x) Exchange(1, 2);
    } else {
      if (mCopies[1].y > mCopies[2].y) Exchange(1, 2);
    }
    return;
  }
  if (mMode == kModeStraightWand) {
    int middle = -1;
    for (int j = 0; j < 3 && middle < 0; ++j) {
      const TrackedMarker& a = mCopies[(j + 1) % 3];
      const TrackedMarker& b = mCopies[(j + 2) % 3];
      // Both axes must be strictly between, so a marker that shares an x or y with either end is
      // not a middle.
      if (StrictlyBetween(mCopies[j].x, a.x, b.x) && StrictlyBetween(mCopies[j].y, a.y, b.y)) {
        middle = j;
      }
    }
    if (middle < 0) {
      mCount = 0;
      return;
    }
    if (middle != 1) Exchange(middle, 1);
    if (DistanceSquared(mCopies[0], mCopies[1]) > DistanceSquared(mCopies[2], mCopies[1])) {
      Exchange(0, 2);
    }
  }
}

}  // namespace Core
