#include "camera/markers/trajectorizer_2d.h"

#include "camera/markers/frame_matching.h"
#include "camera/markers/marker_filter.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace Predictive {

namespace {

constexpr float kWindow = 5.0f;          // pixels per axis around the predicted position
constexpr float kRadiusBase = 10.0f;     // radius^2 = (vx + ax + 10)^2 + (vy + ay + 10)^2
constexpr int32_t kMaxMissedFrames = 2;  // a coasted marker is dropped on the third miss

int32_t FrameBit(int32_t frameTag) { return 1 << (frameTag & 7); }

struct Rules {
  static constexpr bool kExclusive = false;
  cTrajectorizer2D* owner;
  int32_t frameTag;

  bool Candidate(const TrajectorizedMarker& m, const TrajectorizedMarker& k, float& d) const {
    if (!Core::WithinPredictedWindow(m, k, kWindow, d)) return false;
    // Signed sums: motion towards negative x or y narrows the radius.
    const float rx = k.vx + k.ax + kRadiusBase;
    const float ry = k.vy + k.ay + kRadiusBase;
    return d < rx * rx + ry * ry;
  }
  void NewIdentity(TrajectorizedMarker& m) { m.id = owner->NextId(); }
  void TakeIdentity(TrajectorizedMarker& m, const TrajectorizedMarker& k) const {
    m.id = k.id;
    m.missedFrames = 0;
    m.visibilityMask = k.visibilityMask | FrameBit(frameTag);
    m.vx = m.x - k.x;
    m.vy = m.y - k.y;
    m.ax = m.vx - k.vx;
    m.ay = m.vy - k.vy;
    m.svx = Core::SmoothedDisplacement(k.svx, m.vx);
    m.svy = Core::SmoothedDisplacement(k.svy, m.vy);
  }
  void ReleaseIdentity(TrajectorizedMarker& m) const {
    m.id = -1;
    m.missedFrames = 0;
    m.visibilityMask = 0;
    m.vx = m.vy = m.ax = m.ay = m.svx = m.svy = 0.0f;
  }
};

// The candidate search of Core::MatchToPrevious for many markers: a previous marker can
// only be a candidate when its predicted x (x + vx) lies within the
// window of the current x, so the previous markers are sorted by predicted x and each
// current marker tries only that slice (widened by kSlack for the rounding of the two
// ways of summing). Among candidates the smallest distance wins and, on a tie, the
// smaller index, exactly as the scan in index order chooses. Markers with coordinates
// beyond kTame (or not finite) are tried by every current marker / try every previous.
class WindowIndex {
 public:
  static constexpr float kSlack = 1.0f;
  static constexpr float kTame = 1.0e6f;
  using Entry = std::pair<float, int32_t>;  // predicted x, index

  WindowIndex(std::vector<Entry>& sorted, std::vector<int32_t>& wild) : mSorted(sorted), mWild(wild) {}

  void Build(const TrajectorizedMarker* previous, int count) {
    mSorted.clear();
    mWild.clear();
    for (int k = 0; k < count; ++k) {
      const TrajectorizedMarker& m = previous[k];
      if (Tame(m.x) && Tame(m.vx)) {
        mSorted.emplace_back(m.x + m.vx, k);
      } else {
        mWild.push_back(k);
      }
    }
    std::sort(mSorted.begin(), mSorted.end());
  }

  // visit(k) for every previous marker that may pass the window test of x.
  template <class Visit>
  bool ForSlice(float x, Visit&& visit) const {
    if (!Tame(x)) return false;
    const float low = x - (kWindow + kSlack), high = x + (kWindow + kSlack);
    auto it = std::lower_bound(mSorted.begin(), mSorted.end(), low,
                               [](const Entry& e, float v) { return e.first < v; });
    for (; it != mSorted.end() && it->first <= high; ++it) visit(it->second);
    for (const int k : mWild) visit(k);
    return true;
  }

 private:
  static bool Tame(float v) { return std::fabs(v) < kTame; }

  std::vector<Entry>& mSorted;
  std::vector<int32_t>& mWild;
};

// Below this many previous markers the plain scan is as quick.
constexpr int kIndexedMatchFrom = 24;

}  // namespace

cTrajectorizer2D::cTrajectorizer2D() : mFrames(kFrameCount) {}

cTrajectorizer2D::~cTrajectorizer2D() = default;

void cTrajectorizer2D::FrameHook() {}

void cTrajectorizer2DDraw::FrameHook() {}

void cTrajectorizer2D::NextFrame(int32_t frameTag) {
  mFrameTag = frameTag;
  mPrevious = mCurrent;
  mCurrent = (mCurrent + 1) % kFrameCount;
  mFrames[mCurrent].count = 0;
}

float cTrajectorizer2D::AddMarker(float x, float y, float area, int width, int height,
                                  int32_t tag) {
  float value = 0.0f;
  auto* m = Core::AppendFilteredMarker(mFrames[mCurrent], kMaxMarkers, x, y, area, width, height,
                                       mMinimumArea, mMaximumArea, value);
  if (m) m->tag = tag;
  return value;
}

void cTrajectorizer2D::Update() {
  Frame& current = mFrames[mCurrent];
  Frame& previous = mFrames[mPrevious];
  Rules rules{this, mFrameTag};
  if (previous.count >= kIndexedMatchFrom) {
    WindowIndex index(mByPredictedX, mUnsorted);
    index.Build(previous.markers.data(), previous.count);
    const int previousCount = previous.count;
    Core::MatchToPrevious(current.markers.data(), current.count, previous.markers.data(), previous.count, rules,
                          [&](const TrajectorizedMarker& marker, auto&& visit) {
                            if (index.ForSlice(marker.x, visit)) return;
                            for (int k = 0; k < previousCount; ++k) visit(k);
                          });
  } else {
    Core::MatchToPrevious(current.markers.data(), current.count, previous.markers.data(), previous.count,
                          rules);
  }
  Coast(previous, current);
  FrameHook();
}

void cTrajectorizer2D::Coast(const Frame& previous, Frame& current) {
  for (int k = 0; k < previous.count; ++k) {
    const TrajectorizedMarker& lost = previous.markers[k];
    if (lost.bestIndex >= 0) continue;
    if (current.count >= kMaxMarkers) continue;
    TrajectorizedMarker copy = lost;
    copy.visibilityMask &= ~FrameBit(mFrameTag);
    copy.vx = lost.vx + lost.ax;
    copy.vy = lost.vy + lost.ay;
    copy.x = lost.x + copy.vx;
    copy.y = lost.y + copy.vy;
    copy.missedFrames = lost.missedFrames + 1;
    copy.tag = -1;
    if (copy.missedFrames <= kMaxMissedFrames) current.markers[current.count++] = copy;
  }
}

TrajectorizedMarker* cTrajectorizer2D::Point(int i) {
  Frame& frame = mFrames[mCurrent];
  if (i < 0 || i >= frame.count) return nullptr;
  return &frame.markers[i];
}

int cTrajectorizer2D::PointCount() const { return mFrames[mCurrent].count; }

int32_t cTrajectorizer2D::NextId() {
  ++mIdCounter;
  if (mIdCounter < mIdFloor) mIdCounter = mIdFloor;
  return mIdCounter;
}

}  // namespace Predictive
