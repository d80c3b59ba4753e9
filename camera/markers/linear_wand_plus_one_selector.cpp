/*
 * Selects four moving markers and sorts them into the roles of a straight wand and one extra
 * marker. Select first collects the fastest markers, then tries every pair as ends with each
 * remaining marker as the middle, and keeps the closest fit. Marker reads the result by role; a
 * failed selection sets mCount to 0, which makes it return null.
 */
#include "camera/markers/linear_wand_plus_one_selector.h"

#include "camera/math/vec3d.h"

#include <utility>

namespace Core {

namespace {

constexpr float kMovingThreshold = 0.3f;  // used once the frame holds more than four markers
constexpr float kNoCandidate = 1e10f;

Vec3d PointOf(const TrackedMarker& m) { return Vec3d(m.x, m.y, 0.0); }

}  // namespace

TrackedMarker* cLinearWandPlusOneSelector::Marker(int role) {
  if (role < 0 || role >= mCount) return nullptr;
  switch (role) {
    case kRoleEndA:
      return &mCopies[mEndA];
    case kRoleMiddle:
      return &mCopies[mMiddle];
    case kRoleEndB:
      return &mCopies[mEndB];
    // mCount is either 0 or 4, so only role 3 gets here.
    default:
      return &mCopies[mExtra];
  }
}

void cLinearWandPlusOneSelector::Select(TrackedFrame& frame) {
  mReported = 0.0f;
  // With up to four markers any speed above zero will do. From rest, one 5 pixel step in x gives a
  // smoothed 0.08 * 5 = 0.4, which also passes 0.3.
  const float threshold = frame.count > 4 ? kMovingThreshold : 0.0f;
  for (int slot = 0; slot < 4; ++slot) {
    mIds[slot] = -1;
    // Slots after this one still hold the previous selection's identities.
    if (TrackedMarker* fastest = FindFastest(frame, threshold, mIds)) {
      mIds[slot] = fastest->id;
      // Copied, so the selection outlives the reuse of the frame.
      mCopies[slot] = *fastest;
    }
  }
  if (mIds[0] == -1 || mIds[1] == -1 || mIds[2] == -1 || mIds[3] == -1) {
    mCount = 0;
    return;
  }

  mEndA = 0;
  mEndB = 1;
  mMiddle = 2;
  mExtra = 3;
  float best = kNoCandidate;
  bool found = false;
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 4; ++b) {
      const Vec3d pa = PointOf(mCopies[a]);
      const Vec3d pb = PointOf(mCopies[b]);
      // Two markers on one spot are no wand ends (the segment has no direction).
      if (pa.x == pb.x && pa.y == pb.y) continue;
      for (int m = 0; m < 4; ++m) {
        if (m == a || m == b) continue;
        float d = 0.0f;
        if (!PointOf(mCopies[m]).DistanceToSegment(pa, pb, d)) continue;
        // Strictly less, so the first combination wins a tie.
        if (d < best) {
          best = d;
          mEndA = a;
          mEndB = b;
          mMiddle = m;
          found = true;
        }
      }
    }
  }
  if (!found) {
    mCount = 0;
    return;
  }
  // Swaps the copies, not the indices: with ends at x = 420 and 80, mEndA then holds the one at
  // 80.
  if (mCopies[mEndA].x > mCopies[mEndB].x) std::swap(mCopies[mEndA], mCopies[mEndB]);
  for (int i = 0; i < 4; ++i) {
    if (i != mEndA && i != mEndB && i != mMiddle) {
      mExtra = i;
      break;
    }
  }
  mCount = 4;
}

}  // namespace Core
