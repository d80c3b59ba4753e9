#include "camera/markers/stationary_marker_detector.h"

#include <cmath>

namespace Core {

namespace {

constexpr double kMaxStep = 1.0;        // seconds; longer gaps count as one second
constexpr double kFirstStep = 2.0;      // the very first frame counts as two seconds
constexpr double kActiveAge = 2.0;      // seconds; strictly above this a spot is active
constexpr double kMaxAge = 4.0;

}  // namespace

void cStationaryMarkerDetector::BeginFrame(double time) {
  if (mPreviousTime == 0.0) {
    mTimeStep = kFirstStep;
  } else {
    mTimeStep = time - mPreviousTime;
    if (mTimeStep > kMaxStep) mTimeStep = kMaxStep;
  }
  for (int i = 0; i < mSpotCount; ++i) mSpots[i].hit = false;
  mPreviousTime = time;
}

bool cStationaryMarkerDetector::Near(const StationarySpot& spot, float x, float y) const {
  return std::fabs(x - spot.x) < mTolerance && std::fabs(y - spot.y) < mTolerance;
}

void cStationaryMarkerDetector::Hit(float x, float y) {
  bool any = false;
  for (int i = 0; i < mSpotCount; ++i) {
    if (Near(mSpots[i], x, y)) {
      mSpots[i].hit = true;
      any = true;
    }
  }
  if (any || mSpotCount >= kMaxSpots) return;
  StationarySpot& spot = mSpots[mSpotCount++];
  spot = StationarySpot{};
  spot.x = x;
  spot.y = y;
  spot.hit = true;
}

void cStationaryMarkerDetector::Update() {
  int i = 0;
  while (i < mSpotCount) {
    StationarySpot& spot = mSpots[i];
    spot.age += spot.hit ? mTimeStep : -mTimeStep;
    if (spot.age > kActiveAge) {
      spot.active = true;
      if (spot.age > kMaxAge) spot.age = kMaxAge;
    } else {
      spot.active = false;
    }
    if (spot.age < 0.0) {
      // The last spot takes this place and is processed in its turn.
      spot = mSpots[mSpotCount - 1];
      --mSpotCount;
      continue;
    }
    ++i;
  }
}

bool cStationaryMarkerDetector::IsNearActiveSpot(float x, float y) const {
  for (int i = 0; i < mSpotCount; ++i) {
    if (mSpots[i].active && Near(mSpots[i], x, y)) return true;
  }
  return false;
}

const StationarySpot* cStationaryMarkerDetector::Spot(int i) const {
  if (i < 0 || i >= mSpotCount) return nullptr;
  return &mSpots[i];
}

}  // namespace Core
