#include "camera/markers/camera_marker_tracker.h"

#include "camera/markers/frame_matching.h"
#include "camera/markers/marker_filter.h"

#include <cmath>

namespace Core {

namespace {

constexpr float kWindow = 60.0f;        // pixels per axis around the predicted position
constexpr float kSmoothKeep = 0.92f;    // smoothed displacement: share of the old value
constexpr float kSmoothTake = 0.08f;    // ... and of the new displacement
constexpr float kMovingSpeed = 0.1f;    // abs(svx + svy) above this counts as moving

struct TrackerRules {
  static constexpr bool kExclusive = false;
  cCameraMarkerTracker* tracker;

  bool Candidate(const TrackedMarker& m, const TrackedMarker& k, float& d) const {
    if (!(std::fabs(m.x - k.x - k.vx) < kWindow && std::fabs(m.y - k.y - k.vy) < kWindow)) {
      return false;
    }
    const float dx = k.x + k.vx + k.ax - m.x;
    const float dy = k.y + k.vy + k.ay - m.y;
    d = dx * dx + dy * dy;
    return true;
  }
  void NewIdentity(TrackedMarker& m) { m.id = tracker->NextId(); }
  void TakeIdentity(TrackedMarker& m, const TrackedMarker& k) const {
    m.id = k.id;
    m.vx = m.x - k.x;
    m.vy = m.y - k.y;
    m.ax = 0.0f;
    m.ay = 0.0f;
    m.svx = kSmoothKeep * k.svx + kSmoothTake * m.vx;
    m.svy = kSmoothKeep * k.svy + kSmoothTake * m.vy;
    m.motionCount = NextMotionCount(k.motionCount, std::fabs(m.svx + m.svy) > kMovingSpeed);
  }
};

}  // namespace

cCameraMarkerTracker::cCameraMarkerTracker() : mFrames(kFrameCount) {}

cCameraMarkerTracker::~cCameraMarkerTracker() = default;

void cCameraMarkerTracker::SetSelector(cMarkerSelector* selector) { mSelector.reset(selector); }

void cCameraMarkerTracker::NextFrame() {
  mPrevious = mCurrent;
  mCurrent = (mCurrent + 1) % kFrameCount;
  mFrames[mCurrent].count = 0;
}

float cCameraMarkerTracker::AddMarker(float x, float y, float area, int width, int height) {
  auto w = static_cast<int16_t>(width);
  auto h = static_cast<int16_t>(height);
  const MarkerFilterResult filter = FilterMarker(area, w, h, mMinimumArea, mMaximumArea);
  if (!filter.accepted) return filter.value;
  TrackedFrame& frame = CurrentFrame();
  if (frame.count >= TrackedFrame::kMaxMarkers) return filter.value;
  TrackedMarker& m = frame.markers[frame.count++];
  m = TrackedMarker{};
  m.x = x;
  m.y = y;
  m.area = area;
  m.width = w;
  m.height = h;
  return filter.value;
}

void cCameraMarkerTracker::Update() {
  TrackedFrame& current = CurrentFrame();
  TrackedFrame& previous = PreviousFrame();
  TrackerRules rules{this};
  MatchToPrevious(current.markers, current.count, previous.markers, previous.count, rules);
  if (mSelector) mSelector->Select(current);
}

int32_t cCameraMarkerTracker::NextId() { return ++mIdCounter; }

TrackedMarker* cCameraMarkerTracker::Marker(TrackedFrame& frame, int i) {
  if (i < 0 || i >= frame.count) return nullptr;
  return &frame.markers[i];
}

TrackedMarker* cCameraMarkerTracker::FindById(TrackedFrame& frame, int32_t id) {
  for (int i = 0; i < frame.count; ++i) {
    if (frame.markers[i].id == id) return &frame.markers[i];
  }
  return nullptr;
}

}  // namespace Core
