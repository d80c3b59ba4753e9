/*
 * Keeps 2D markers in two alternating frames and carries identities from one to the other.
 * NextFrame must come before a frame's AddMarker calls and Update after them, since it matches
 * only what has been appended so far. The id counter and its floor outlive the frames.
 */
#include "camera/markers/point_trajectorizer_2d.h"

#include "camera/markers/frame_matching.h"
#include "camera/markers/marker_filter.h"

#include <cmath>

namespace Predictive {

namespace {

using Rules2D = Core::PredictedWindowRules<cPointTrajectorizer2D, TrajectoryMarker2D>;

}  // namespace

cPointTrajectorizer2D::cPointTrajectorizer2D() = default;

void cPointTrajectorizer2D::NextFrame() {
  mPrevious = mCurrent;
  mCurrent = 1 - mCurrent;
  mFrames[mCurrent].count = 0;
}

float cPointTrajectorizer2D::AddMarker(float x, float y, float area, int width, int height,
                                       int32_t tag) {
  float value = 0.0f;
  auto* m = Core::AppendFilteredMarker(mFrames[mCurrent], kMaxMarkers, x, y, area, width, height,
                                       mMinimumArea, mMaximumArea, value);
  if (m) m->tag = tag;
  return value;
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
  // With the counter at 1 and a floor of 100, the first identity is 100 and the next 101; lowering
  // the floor later does not pull the counter back.
  if (mIdCounter < mIdFloor) mIdCounter = mIdFloor;
  return mIdCounter;
}

}  // namespace Predictive
