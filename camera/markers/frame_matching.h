#pragma once

#include <cstdint>

namespace Core {

// Frame-to-frame matching shared by the 2D marker tracker and the trajectorizers.
//
// Every current marker claims the previous marker whose predicted position lies nearest
// (smallest squared distance, first on ties) among those it beats; a previous marker
// keeps the closest claim. Passes repeat until every current marker is placed: a marker
// that lost its claim to a closer one searches again, a marker with no candidate gets a
// new identity. The loop ends because every claim strictly lowers a previous marker's
// best distance over a finite set of distances.
//
// The rules hook supplies:
//   bool Candidate(const M& current, const M& previous, float& d)  window, distance, extras
//   void NewIdentity(M& current)
//   void TakeIdentity(M& current, const M& previous)
//   bool kExclusive  a claimed previous marker is not offered again (no re-claims)
template <class M, class Rules>
void MatchToPrevious(M* current, int currentCount, M* previous, int previousCount, Rules& rules) {
  for (int i = 0; i < currentCount; ++i) current[i].assigned = false;
  for (int k = 0; k < previousCount; ++k) {
    previous[k].bestDistance = 1e20f;
    previous[k].bestIndex = -1;
    previous[k].assigned = false;
  }
  bool allAssigned = false;
  while (!allAssigned) {
    for (int i = 0; i < currentCount; ++i) {
      M& marker = current[i];
      if (marker.assigned) continue;
      int best = -1;
      float bestDistance = 0.0f;
      for (int k = 0; k < previousCount; ++k) {
        const M& candidate = previous[k];
        if (Rules::kExclusive && candidate.assigned) continue;
        float d = 0.0f;
        if (!rules.Candidate(marker, candidate, d)) continue;
        if (!(d < candidate.bestDistance)) continue;
        if (best < 0 || d < bestDistance) {
          best = k;
          bestDistance = d;
        }
      }
      if (best < 0) {
        marker.assigned = true;
        rules.NewIdentity(marker);
      } else {
        previous[best].bestDistance = bestDistance;
        previous[best].bestIndex = i;
        previous[best].assigned = true;
      }
    }
    for (int k = 0; k < previousCount; ++k) {
      const int i = previous[k].bestIndex;
      if (i < 0) continue;
      current[i].assigned = true;
      rules.TakeIdentity(current[i], previous[k]);
    }
    allAssigned = true;
    for (int i = 0; i < currentCount && allAssigned; ++i) allAssigned = current[i].assigned;
  }
}

// Still-or-moving count: consecutive moving frames count up from 1, still frames down
// from -1; a change of state restarts the count. The count stops at the int32 limits
// rather than overflowing (months of frames in one state).
inline int32_t NextMotionCount(int32_t previousCount, bool moving) {
  if (moving) {
    if (previousCount < 0) return 1;
    return previousCount == INT32_MAX ? previousCount : previousCount + 1;
  }
  if (previousCount > 0) return -1;
  return previousCount == INT32_MIN ? previousCount : previousCount - 1;
}

}  // namespace Core
