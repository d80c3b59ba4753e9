#include "modules/calibration/wand_frame_intake.h"

#include "camera/frames/frame.h"
#include "camera/markers/camera_marker_tracker.h"
#include "camera/markers/stationary_marker_detector.h"

int TakeWandFrame(Visorium::Frame* frame, const WandFrameLimits& limits,
                  Core::cStationaryMarkerDetector& stationary, Core::cCameraMarkerTracker& tracker) {
  const bool blocking = limits.blockStationary;
  const int count = frame->ObjectCount();
  if (blocking) {
    stationary.BeginFrame(frame->TimeStamp());
    for (int i = 0; i < count; ++i) stationary.Hit(frame->Object(i)->X(), frame->Object(i)->Y());
    stationary.Update();
  }
  tracker.NextFrame();

  int usable = 0;
  for (int i = 0; i < count; ++i) {
    Visorium::Object* object = frame->Object(i);
    if (!blocking || !stationary.IsNearActiveSpot(object->X(), object->Y())) ++usable;
  }

  const double border = limits.border;
  int given = 0;
  for (int i = 0; i < count && given < 3; ++i) {
    Visorium::Object* object = frame->Object(i);
    const float x = object->X();
    const float y = object->Y();
    if (blocking && stationary.IsNearActiveSpot(x, y)) continue;
    // "Inside" tests, so a non-finite centroid, area or roundness is never given.
    if (!(object->Roundness() >= limits.minimumRoundness)) continue;
    if (!(x > border && x < limits.imageWidth - border && y > border &&
          y < limits.imageHeight - border)) {
      continue;
    }
    const float area = object->Area();
    if (!(area > limits.minimumObjectSize && area < limits.maximumObjectSize)) continue;
    tracker.AddMarker(x, y, area, object->Width(), object->Height());
    ++given;
  }
  return usable;
}
