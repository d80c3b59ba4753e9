#pragma once

#include <cstdint>

namespace Core {

// One learned spot, pixels and seconds.
struct StationarySpot {
  float x = 0.0f;
  float y = 0.0f;
  double age = 0.0;
  bool active = false;
  bool hit = false;
};

// Learns image spots where a marker stays put (reflections, fixed lights) so that a
// calibration tool can ignore markers near them. Per frame: BeginFrame(time in seconds),
// Hit for every marker, Update, then IsNearActiveSpot per marker. A spot ages by the
// frame step while it is hit and loses age while it is not; it is active above 2 seconds
// of age (age capped at 4) and forgotten below 0. Pixels; one thread, no locks.
class cStationaryMarkerDetector {
 public:
  static constexpr int kMaxSpots = 20;

  void BeginFrame(double time);
  void Hit(float x, float y);
  void Update();
  bool IsNearActiveSpot(float x, float y) const;

  int SpotCount() const { return mSpotCount; }
  // Null outside 0 .. SpotCount() - 1.
  const StationarySpot* Spot(int i) const;

  double TimeStep() const { return mTimeStep; }

 private:
  bool Near(const StationarySpot& spot, float x, float y) const;

  StationarySpot mSpots[kMaxSpots];
  int32_t mSpotCount = 0;
  double mPreviousTime = 0.0;
  double mTimeStep = 0.0;
  double mTolerance = 10.0;  // pixels per axis
};

}  // namespace Core
