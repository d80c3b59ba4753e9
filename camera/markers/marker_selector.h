#pragma once

#include "camera/markers/tracked_marker.h"

namespace Core {

// Picks a fixed number of markers out of a tracked frame and orders them by a geometric
// rule. The tracker that owns a selector runs Select on every new frame; the selector's
// owner then reads Count() markers through Marker(). Runs on the tracker's thread.
class cMarkerSelector {
 public:
  virtual ~cMarkerSelector() = default;

  virtual void SetMode(int mode);
  virtual void Select(TrackedFrame& frame);
  virtual int Count();
  // Null when i is outside 0 .. Count() - 1.
  virtual TrackedMarker* Marker(int i);
  virtual void Notify(TrackedFrame& frame, int value, bool flag);
  virtual float AverageArea();

 protected:
  // The marker with the largest abs(svx + svy) above threshold (strictly) whose identity
  // is none of excluded[0..2]; the first on ties; null when none qualifies.
  static TrackedMarker* FindFastest(TrackedFrame& frame, float threshold, const int32_t excluded[3]);
  // First marker of the frame bearing the identity, or null.
  static TrackedMarker* FindById(TrackedFrame& frame, int32_t id);
};

}  // namespace Core
