#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace Predictive {

// One marker of a cTrajectorizer2D frame. tag is the caller's (from AddMarker), -1 on a
// coasted marker; visibilityMask has bit (frame tag & 7) set for each of the last eight
// frame tags in which the marker was matched.
struct TrajectorizedMarker {
  float x = 0.0f;
  float y = 0.0f;
  float area = 0.0f;
  int16_t width = 0;
  int16_t height = 0;
  float vx = 0.0f;
  float vy = 0.0f;
  float ax = 0.0f;  // change of displacement
  float ay = 0.0f;
  float svx = 0.0f;
  float svy = 0.0f;
  int32_t id = -1;
  bool assigned = false;
  int32_t missedFrames = 0;
  float bestDistance = 0.0f;
  int32_t bestIndex = -1;
  int32_t tag = -1;
  int32_t visibilityMask = 0;
};

// Frame-to-frame 2D tracker with acceleration: a marker matches within 5 pixels per axis
// of its predicted position and within a radius that grows with its predicted motion
// (every identity goes to one marker at most); a marker that is lost is carried along its
// predicted path (coasted) for up to two frames. Pixels; one thread, no locks.
class cTrajectorizer2D {
 public:
  static constexpr int kFrameCount = 10;
  static constexpr int kMaxMarkers = 512;

  cTrajectorizer2D();
  virtual ~cTrajectorizer2D();

  // Stores the frame tag (its low three bits pick the visibility bit) and steps the ring.
  void NextFrame(int32_t frameTag);
  float AddMarker(float x, float y, float area, int width, int height, int32_t tag);
  void Update();

  // Current frame, coasted markers included; null out of range.
  TrajectorizedMarker* Point(int i);
  int PointCount() const;

  // Counter + 1, raised to the floor.
  int32_t NextId();
  void SetIdFloor(int32_t floor) { mIdFloor = floor; }

  // Runs at the end of every Update; empty here.
  virtual void FrameHook();

 private:
  struct Frame {
    std::vector<TrajectorizedMarker> markers = std::vector<TrajectorizedMarker>(kMaxMarkers);
    int32_t count = 0;
  };

  void Coast(const Frame& previous, Frame& current);

  // Match scratch: the previous frame's markers by predicted x (and those too far out
  // to sort), for frames of many markers.
  std::vector<std::pair<float, int32_t>> mByPredictedX;
  std::vector<int32_t> mUnsorted;

  std::vector<Frame> mFrames;
  int32_t mCurrent = 1;
  int32_t mPrevious = 0;
  int32_t mIdCounter = 1000;
  int32_t mMinimumArea = 6;
  int32_t mMaximumArea = 2000;
  // Until the owner sets a floor, the counter's own start: identities from 1001 on.
  int32_t mIdFloor = 1000;
  int32_t mFrameTag = 0;
};

// The drawing variant; its hook is empty too.
class cTrajectorizer2DDraw : public cTrajectorizer2D {
 public:
  void FrameHook() override;
};

}  // namespace Predictive
