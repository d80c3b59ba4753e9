#pragma once

#include <cstdint>

namespace Core {

// One 2D marker of a tracker frame. Positions and sizes are image pixels; velocities are
// pixels per frame. While the record sits in the previous frame, bestDistance and
// bestIndex hold the claim of the current marker that matched it most closely.
struct TrackedMarker {
  float x = 0.0f;
  float y = 0.0f;
  float area = 0.0f;
  int16_t width = 0;
  int16_t height = 0;
  float vx = 0.0f;  // displacement from the matched previous marker
  float vy = 0.0f;
  float ax = 0.0f;  // second prediction term; 0 after every match
  float ay = 0.0f;
  float svx = 0.0f;  // smoothed displacement
  float svy = 0.0f;
  int32_t motionCount = 0;  // > 0: consecutive moving frames, < 0: consecutive still frames
  int32_t id = -1;          // -1 until the marker has an identity
  bool assigned = false;
  float bestDistance = 0.0f;  // squared pixels
  int32_t bestIndex = -1;
};

// The markers of one camera frame as the tracker keeps them.
struct TrackedFrame {
  static constexpr int kMaxMarkers = 256;

  TrackedMarker markers[kMaxMarkers];
  int32_t count = 0;
};

}  // namespace Core
