/*
 * Gives the selector interface defaults that select nothing, so a derived class overrides only
 * what it needs. The two searches serve derived classes and expect a frame that has already been
 * matched.
 */
#include "camera/markers/marker_selector.h"

#include "camera/markers/camera_marker_tracker.h"

#include <cmath>

namespace Core {

void cMarkerSelector::SetMode(int) {}

void cMarkerSelector::Select(TrackedFrame&) {}

int cMarkerSelector::Count() { return 0; }

TrackedMarker* cMarkerSelector::Marker(int) { return nullptr; }

void cMarkerSelector::Notify(TrackedFrame&, int, bool) {}

float cMarkerSelector::AverageArea() { return 0.0f; }

TrackedMarker* cMarkerSelector::FindFastest(TrackedFrame& frame, float threshold,
                                            const int32_t excluded[3]) {
  TrackedMarker* fastest = nullptr;
  float fastestSpeed = 0.0f;
  for (int i = 0; i < frame.count; ++i) {
    TrackedMarker& m = frame.markers[i];
    // Entries of -1 exclude nothing, as the tracker hands out identities from 2 upwards.
    if (m.id == excluded[0] || m.id == excluded[1] || m.id == excluded[2]) continue;
    const float speed = std::fabs(m.svx + m.svy);
    // A marker new in this frame has zero smoothed velocity, so it fails even a threshold of 0.
    if (!(speed > threshold)) continue;
    if (fastest == nullptr || speed > fastestSpeed) {
      fastest = &m;
      fastestSpeed = speed;
    }
  }
  return fastest;
}

TrackedMarker* cMarkerSelector::FindById(TrackedFrame& frame, int32_t id) {
  return cCameraMarkerTracker::FindById(frame, id);
}

}  // namespace Core
