#pragma once

#include <cstdint>
#include <vector>

namespace Predictive {

// One 2D marker of a cPointTrajectorizer2D frame; tag is the caller's, from AddMarker.
struct TrajectoryMarker2D {
  float x = 0.0f;
  float y = 0.0f;
  float area = 0.0f;
  int16_t width = 0;
  int16_t height = 0;
  float vx = 0.0f;
  float vy = 0.0f;
  float ax = 0.0f;
  float ay = 0.0f;
  float svx = 0.0f;
  float svy = 0.0f;
  int32_t motionCount = 0;
  int32_t id = -1;
  bool assigned = false;
  float bestDistance = 0.0f;
  int32_t bestIndex = -1;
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
