/*
 * Runs the per-frame cycle of a camera's marker tracking over a ring of frames. NextFrame opens an
 * empty frame, AddMarker fills it, and Update matches it against the frame before and then runs
 * the selector. The matching rules call back into NextId for markers that match nothing.
 */
#include "camera/markers/camera_marker_tracker.h"

#include "camera/markers/frame_matching.h"
#include "camera/markers/marker_filter.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace Core {

namespace {

using TrackerRules = PredictedWindowRules<cCameraMarkerTracker, TrackedMarker>;

}  // namespace

// Frames come to life in calloc's block, as aggregates of trivially destructible parts.
static_assert(std::is_aggregate_v<TrackedFrame> && std::is_trivially_destructible_v<TrackedFrame>);

// The block comes from calloc, so it must go back through free, not delete[].
void cCameraMarkerTracker::FreeFrames::operator()(TrackedFrame* frames) const { std::free(frames); }

cCameraMarkerTracker::cCameraMarkerTracker()
    : mFrames(static_cast<TrackedFrame*>(std::calloc(kFrameCount, sizeof(TrackedFrame)))) {
  if (!mFrames) throw std::bad_alloc();
}

cCameraMarkerTracker::~cCameraMarkerTracker() = default;

void cCameraMarkerTracker::SetSelector(cMarkerSelector* selector) { mSelector.reset(selector); }

void cCameraMarkerTracker::NextFrame() {
  mPrevious = mCurrent;
  // Wraps from 9 to 0, so a frame's records are reused after ten steps; pointers into a frame must
  // not be kept longer.
  mCurrent = (mCurrent + 1) % kFrameCount;
  // Resetting the count is enough: old records lie beyond it and are overwritten on append.
  mFrames[mCurrent].count = 0;
}

float cCameraMarkerTracker::AddMarker(float x, float y, float area, int width, int height) {
  float value = 0.0f;
  AppendFilteredMarker(CurrentFrame(), TrackedFrame::kMaxMarkers, x, y, area, width, height,
                       mMinimumArea, mMaximumArea, value);
  return value;
}

void cCameraMarkerTracker::Update() {
  TrackedFrame& current = CurrentFrame();
  TrackedFrame& previous = PreviousFrame();
  TrackerRules rules{this};
  MatchToPrevious(current.markers, current.count, previous.markers, previous.count, rules);
  // Must follow the matching, which sets the identities and smoothed velocities that selectors may
  // rank by.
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
