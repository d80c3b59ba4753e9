#pragma once

#include "camera/markers/marker_filter.h"

#include <cmath>
#include <cstdint>

namespace Core {

// Frame-to-frame matching shared by the 2D marker tracker and the trajectorizers.
//
// Every current marker claims the previous marker whose predicted position lies nearest
// (smallest squared distance, first on ties) among those it beats; a previous marker
// keeps the closest claim. Passes repeat until every current marker is placed: a marker
// that lost its claim to a closer one searches again, a marker with no candidate gets a
// new identity. The loop ends because every claim strictly lowers a previous marker's
// best distance over a finite set of distances. When a closer marker re-claims a previous
// marker that an earlier pass already handed out, the earlier holder gives the identity
// back and searches again, so no identity ends up on two markers of one frame.
//
// The rules hook supplies:
//   bool Candidate(const M& current, const M& previous, float& d)  window, distance, extras
//   void NewIdentity(M& current)
//   void TakeIdentity(M& current, const M& previous)
//   void ReleaseIdentity(M& current)  undoes TakeIdentity (not needed when exclusive)
//   bool kExclusive  a claimed previous marker is not offered again (no re-claims)
//
// scan(marker, visit) calls visit(k) for every previous index k that may be a candidate
// of the current marker, in any order (an index may hold the previous frame sorted for
// a quick search); the choice among candidates does not depend on the order.
template <class M, class Rules, class Scan>
void MatchToPrevious(M* current, int currentCount, M* previous, int previousCount, Rules& rules, Scan&& scan) {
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
      scan(static_cast<const M&>(marker), [&](int k) {
        const M& candidate = previous[k];
        if (Rules::kExclusive && candidate.assigned) return;
        float d = 0.0f;
        if (!rules.Candidate(marker, candidate, d)) return;
        if (!(d < candidate.bestDistance)) return;
        // Ties go to the lower index, as a scan in index order finds them.
        if (best < 0 || d < bestDistance || (d == bestDistance && k < best)) {
          best = k;
          bestDistance = d;
        }
      });
      if (best < 0) {
        marker.assigned = true;
        rules.NewIdentity(marker);
      } else {
        if constexpr (!Rules::kExclusive) {
          const int holder = previous[best].bestIndex;
          if (holder >= 0 && current[holder].assigned) {
            current[holder].assigned = false;
            rules.ReleaseIdentity(current[holder]);
          }
        }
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

// Every previous marker in index order.
template <class M, class Rules>
void MatchToPrevious(M* current, int currentCount, M* previous, int previousCount, Rules& rules) {
  MatchToPrevious(current, currentCount, previous, previousCount, rules, [previousCount](const M&, auto&& visit) {
    for (int k = 0; k < previousCount; ++k) visit(k);
  });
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

// Abs of the summed smoothed displacement above this counts as moving.
inline constexpr float kMovingSpeed = 0.1f;

// Smoothed displacement after a match: mostly the old value, a little of the new step.
inline float SmoothedDisplacement(float previousSmoothed, float displacement) {
  return 0.92f * previousSmoothed + 0.08f * displacement;
}

// Candidate test shared by the trackers: `current` must lie within `window` per axis (x
// and y) of `previous` advanced by its displacement; d is then the squared x-y distance
// to `previous` advanced by displacement and acceleration.
template <class M>
bool WithinPredictedWindow(const M& current, const M& previous, float window, float& d) {
  if (!(std::fabs(current.x - previous.x - previous.vx) < window &&
        std::fabs(current.y - previous.y - previous.vy) < window)) {
    return false;
  }
  const float dx = previous.x + previous.vx + previous.ax - current.x;
  const float dy = previous.y + previous.vy + previous.ay - current.y;
  d = dx * dx + dy * dy;
  return true;
}

// Matching rules of the 2D marker tracker and the 2D point trajectorizer: a previous
// marker is a candidate when the current one lies within 60 pixels per axis of its
// position plus velocity; the distance adds its acceleration. Identities come from the
// owner's NextId; a kept identity carries velocity and smoothed velocity forward.
template <class Owner, class M>
struct PredictedWindowRules {
  static constexpr bool kExclusive = false;
  static constexpr float kWindow = 60.0f;  // pixels per axis around the prediction
  Owner* owner;

  bool Candidate(const M& m, const M& k, float& d) const {
    return WithinPredictedWindow(m, k, kWindow, d);
  }
  void NewIdentity(M& m) { m.id = owner->NextId(); }
  void TakeIdentity(M& m, const M& k) const {
    m.id = k.id;
    m.vx = m.x - k.x;
    m.vy = m.y - k.y;
    m.ax = 0.0f;
    m.ay = 0.0f;
    m.svx = SmoothedDisplacement(k.svx, m.vx);
    m.svy = SmoothedDisplacement(k.svy, m.vy);
    m.motionCount = NextMotionCount(k.motionCount, std::fabs(m.svx + m.svy) > kMovingSpeed);
  }
  void ReleaseIdentity(M& m) const {
    const M fresh{};
    m.id = fresh.id;
    m.vx = m.vy = m.ax = m.ay = m.svx = m.svy = 0.0f;
    m.motionCount = fresh.motionCount;
  }
};

// Filters a new 2D marker by size and shape and, when it passes and the frame has room,
// appends it as a fresh record; returns the filter's value either way. The record's
// remaining fields (tags) are the caller's.
template <class Frame>
auto* AppendFilteredMarker(Frame& frame, int capacity, float x, float y, float area, int width,
                           int height, int32_t minimumArea, int32_t maximumArea, float& value) {
  auto w = static_cast<int16_t>(width);
  auto h = static_cast<int16_t>(height);
  const MarkerFilterResult filter = FilterMarker(area, w, h, minimumArea, maximumArea);
  value = filter.value;
  decltype(&frame.markers[0]) record = nullptr;
  if (!filter.accepted || frame.count >= capacity) return record;
  record = &frame.markers[frame.count++];
  *record = {};
  record->x = x;
  record->y = y;
  record->area = area;
  record->width = w;
  record->height = h;
  return record;
}

}  // namespace Core
