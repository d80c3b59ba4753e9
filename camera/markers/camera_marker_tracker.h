#pragma once

#include "camera/markers/marker_selector.h"
#include "camera/markers/tracked_marker.h"

#include <cstdint>
#include <memory>

namespace Core {

// Keeps the recent 2D markers of one camera and gives each a persistent identity by
// matching every new frame against the previous frame's predicted positions (window of
// 60 pixels per axis). Per frame the owner calls NextFrame, AddMarker for each marker,
// then Update, which also runs the attached selector on the new frame. Pixels
// throughout; one thread, no locks.
class cCameraMarkerTracker {
 public:
  static constexpr int kFrameCount = 10;

  cCameraMarkerTracker();
  ~cCameraMarkerTracker();
  cCameraMarkerTracker(const cCameraMarkerTracker&) = delete;
  cCameraMarkerTracker& operator=(const cCameraMarkerTracker&) = delete;

  // The tracker owns the selector from now on (a previous one is deleted).
  void SetSelector(cMarkerSelector* selector);
  cMarkerSelector* Selector() const { return mSelector.get(); }

  // Steps the ring; the new current frame starts empty.
  void NextFrame();
  // Appends the marker to the current frame when it passes the size and shape filter;
  // returns the filter's value (see Core::FilterMarker). A full frame takes no more.
  float AddMarker(float x, float y, float area, int width, int height);
  void Update();
  // Advances the identity counter and returns the new value.
  int32_t NextId();

  TrackedFrame& CurrentFrame() { return mFrames[mCurrent]; }
  TrackedFrame& PreviousFrame() { return mFrames[mPrevious]; }
  // Null when i is outside the frame's markers.
  static TrackedMarker* Marker(TrackedFrame& frame, int i);
  // First marker bearing the identity, or null.
  static TrackedMarker* FindById(TrackedFrame& frame, int32_t id);

 private:
  std::unique_ptr<cMarkerSelector> mSelector;
  struct FreeFrames {
    void operator()(TrackedFrame* frames) const;
  };
  // Ring of kFrameCount, 150 KB, in calloc's zeroed block: every frame starts empty, and
  // a record is written in full when it is appended, so nothing else needs setting up
  // and a camera's trackers touch no page they do not use.
  std::unique_ptr<TrackedFrame[], FreeFrames> mFrames;
  int32_t mCurrent = 1;
  int32_t mPrevious = 0;
  int32_t mIdCounter = 1;  // the first identity handed out is 2
  int32_t mMinimumArea = 6;
  int32_t mMaximumArea = 2000;
};

}  // namespace Core
