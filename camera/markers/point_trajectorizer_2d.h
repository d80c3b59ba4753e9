#pragma once

#include "camera/markers/tracked_marker.h"

#include <cstdint>
#include <vector>

namespace Predictive {

// One 2D marker of a cPointTrajectorizer2D frame: the 2D tracker's record plus the
// caller's tag from AddMarker.
struct TrajectoryMarker2D : Core::TrackedMarker {
  int32_t tag = 0;
};

// The 2D marker tracker's matching (60-pixel window, re-claims by closer markers) over
// two frames of up to 512 markers, with identities counted from a settable floor and no
// selector. Pixels; one thread, no locks.
class cPointTrajectorizer2D {
 public:
  static constexpr int kMaxMarkers = 512;

  cPointTrajectorizer2D();

  void NextFrame();
  // Size and shape filter of the 2D tracker, then appended with the tag; returns the
  // filter's value. Ignored once the frame holds kMaxMarkers.
  float AddMarker(float x, float y, float area, int width, int height, int32_t tag);
  void Update();

  TrajectoryMarker2D* Point(int i);  // current frame; null out of range
  int PointCount() const;

  // Counter + 1, raised to the floor.
  int32_t NextId();
  void SetIdFloor(int32_t floor) { mIdFloor = floor; }

 private:
  struct Frame {
    std::vector<TrajectoryMarker2D> markers = std::vector<TrajectoryMarker2D>(kMaxMarkers);
    int32_t count = 0;
  };

  Frame mFrames[2];
  int32_t mCurrent = 1;
  int32_t mPrevious = 0;
  int32_t mIdCounter = 1;
  int32_t mIdFloor = 1;
  int32_t mMinimumArea = 6;
  int32_t mMaximumArea = 2000;
};

}  // namespace Predictive
