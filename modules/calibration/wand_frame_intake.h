#pragma once

namespace Core {
class cCameraMarkerTracker;
class cStationaryMarkerDetector;
}  // namespace Core
namespace Visorium {
class Frame;
}

// What a wand calibration takes as a wand marker in one camera's frame.
struct WandFrameLimits {
  bool blockStationary = false;  // leave out objects near spots that do not move
  double imageWidth = 0.0;       // pixels
  double imageHeight = 0.0;
  double border = 0.0;           // pixels kept clear at every edge
  double minimumRoundness = 0.0;
  double minimumObjectSize = 0.0;  // pixels of area, both exclusive
  double maximumObjectSize = 0.0;
};

// Steps the stationary-spot detector and the marker tracker with one frame and gives
// the tracker up to three wand candidates, in object order. Returns the objects that
// lie away from stationary spots.
int TakeWandFrame(Visorium::Frame* frame, const WandFrameLimits& limits,
                  Core::cStationaryMarkerDetector& stationary, Core::cCameraMarkerTracker& tracker);
