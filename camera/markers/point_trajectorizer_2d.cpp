#include "camera/markers/point_trajectorizer_2d.h"

#include "camera/markers/frame_matching.h"
#include "camera/markers/marker_filter.h"

#include <cmath>

namespace Predictive {

namespace {

constexpr float kWindow = 60.0f;  // pixels per axis
constexpr float kSmoothKeep = 0.92f;
constexpr float kSmoothTake = 0.08f;
constexpr float kMovingSpeed = 0.1f;

struct Rules2D {
  static constexpr bool kExclusive = false;
  cPointTrajectorizer2D* owner;

  bool Candidate(const TrajectoryMarker2D& m, const TrajectoryMarker2D& k, float& d) const {
    if (!(std::fabs(m.x - k.x - k.vx) < kWindow && std::fabs(m.y - k.y - k.vy) < kWindow)) {
      return false;
    }
    const float dx = k.x + k.vx + k.ax - m.x;
    const float dy = k.y + k.vy + k.ay - m.y;
    d = dx * dx + dy * dy;
    return true;
  }
  void NewIdentity(TrajectoryMarker2D& m) { m.id = owner->NextId(); }
  void TakeIdentity(TrajectoryMarker2D& m, const TrajectoryMarker2D& k) const {
    m.id = k.id;
    m.vx = m.x - k.x;
    m.vy = m.y - k.y;
    m.ax = 0.0f;
    m.ay = 0.0f;
    m.svx = kSmoothKeep * k.svx + kSmoothTake * m.vx;
    m.svy = kSmoothKeep * k.svy + kSmoothTake * m.vy;
    m.motionCount = Core::NextMotionCount(k.motionCount, std::fabs(m.svx + m.svy) > kMovingSpeed);
  }
};

}  // namespace

cPointTrajectorizer2D::cPointTrajectorizer2D() = default;

void cPointTrajectorizer2D::NextFrame() {
  mPrevious = mCurrent;
  mCurrent = 1 - mCurrent;
  mFrames[mCurrent].count = 0;
}

float cPointTrajectorizer2D::AddMarker(float x, float y, float area, int width, int height,
                                       int32_t tag) {
  auto w = static_cast<int16_t>(width);
  auto h = static_cast<int16_t>(height);
  const Core::MarkerFilterResult filter = Core::FilterMarker(area, w, h, mMinimumArea, mMaximumArea);
  if (!filter.accepted) return filter.value;
  Frame& frame = mFrames[mCurrent];
  if (frame.count >= kMaxMarkers) return filter.value;
  TrajectoryMarker2D& m = frame.markers[frame.count++];
  m = TrajectoryMarker2D{};
  m.x = x;
  m.y = y;
  m.area = area;
  m.width = w;
  m.height = h;
  m.tag = tag;
  return filter.value;
}

void cPointTrajectorizer2D::Update() {
  Frame& current = mFrames[mCurrent];
  Frame& previous = mFrames[mPrevious];
  Rules2D rules{this};
  Core::MatchToPrevious(current.markers.data(), current.count, previous.markers.data(),
                        previous.count, rules);
}

TrajectoryMarker2D* cPointTrajectorizer2D::Point(int i) {
  Frame& frame = mFrames[mCurrent];
  if (i < 0 || i >= frame.count) return nullptr;
  return &frame.markers[i];
}

int cPointTrajectorizer2D::PointCount() const { return mFrames[mCurrent].count; }

int32_t cPointTrajectorizer2D::NextId() {
  ++mIdCounter;
  if (mIdCounter < mIdFloor) mIdCounter = mIdFloor;
  return mIdCounter;
}

}  // namespace Predictive
