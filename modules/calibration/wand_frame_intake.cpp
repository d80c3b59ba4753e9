/*
 * Filters one camera's detected objects down to at most three wand candidates per frame, passes
 * them to a marker tracker and reads the wand back from its selector. Take must run before Wand,
 * which reports the selection left by the latest frame. The free functions below check and pace
 * whole frame groups before a calibration uses them.
 */
#include "modules/calibration/wand_frame_intake.h"

#include "camera/markers/linear_wand_selector.h"
#include "modules/calibration/module_interface.h"

#include <algorithm>

cWandFrameIntake::cWandFrameIntake() {
  mSelector = new Core::cLinearWandSelector();
  // The tracker owns the selector from here on; mSelector stays as a plain pointer for settings
  // and results, so it is not deleted here.
  mTracker.SetSelector(mSelector);
}

int cWandFrameIntake::Take(Visorium::Frame* frame, const WandFrameLimits& limits) {
  const bool blocking = limits.blockStationary;
  const int count = frame->ObjectCount();
  if (blocking) {
    mStationary.BeginFrame(frame->TimeStamp());
    // All objects are fed in and Update runs before the first IsNearActiveSpot query, so the spots
    // tested below already reflect this frame.
    for (int i = 0; i < count; ++i) mStationary.Hit(frame->Object(i)->X(), frame->Object(i)->Y());
    mStationary.Update();
  }
  mTracker.NextFrame();

  // Counted apart from the roundness, border and area tests: with 6 objects, one of them near an
  // active spot, the result is 5 though at most 3 reach the tracker.
  int usable = 0;
  for (int i = 0; i < count; ++i) {
    Visorium::Object* object = frame->Object(i);
    if (!blocking || !mStationary.IsNearActiveSpot(object->X(), object->Y())) ++usable;
  }

  const double border = limits.border;
  int given = 0;
  // The cap counts accepted objects, so rejected ones do not use up a place.
  for (int i = 0; i < count && given < 3; ++i) {
    Visorium::Object* object = frame->Object(i);
    const float x = object->X();
    const float y = object->Y();
    if (blocking && mStationary.IsNearActiveSpot(x, y)) continue;
    // "Inside" tests, so a non-finite centroid, area or roundness is never given.
    if (!(object->Roundness() >= limits.minimumRoundness)) continue;
    if (!(x > border && x < limits.imageWidth - border && y > border &&
          y < limits.imageHeight - border)) {
      continue;
    }
    const float area = object->Area();
    if (!(area > limits.minimumObjectSize && area < limits.maximumObjectSize)) continue;
    mTracker.AddMarker(x, y, area, object->Width(), object->Height());
    ++given;
  }

  // Set on each frame ahead of Update, so changed limits apply to this frame.
  mSelector->SetWandLength(static_cast<float>(limits.wandLength));
  mSelector->SetWandOffset(static_cast<float>(limits.centreOffset));
  mSelector->SetMinimumLength(static_cast<float>(limits.minimumFeatureSize));
  mTracker.Update();
  return usable;
}

bool cWandFrameIntake::Wand(double a[2], double b[2], double c[2]) {
  if (mSelector->Count() < 3) return false;
  double* points[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    const Core::TrackedMarker* marker = mSelector->Marker(i);
    points[i][0] = marker->x;
    points[i][1] = marker->y;
  }
  return true;
}

// The group helpers below dereference frames without checking them, so this has to pass first.
bool WholeFrameGroup(int n, Visorium::Frame** frames, int maxCameras) {
  if (n <= 0 || n > maxCameras || !frames) return false;
  for (int i = 0; i < n; ++i) {
    if (!frames[i] || !frames[i]->Camera()) return false;
  }
  return true;
}

bool SameFrameIds(int n, Visorium::Frame** frames) {
  for (int i = 1; i < n; ++i) {
    if (frames[i]->FrameID() != frames[0]->FrameID()) return false;
  }
  return true;
}

bool MoreThanWandMarkers(int n, Visorium::Frame** frames) {
  for (int i = 0; i < n; ++i) {
    // Counts raw objects, stationary ones included, and one such frame is enough.
    if (frames[i]->ObjectCount() >= 4) return true;
  }
  return false;
}

// The division drops the remainder: speed 55 gives 11 - 5 = 6, and speed 0 gives 11.
// OfferFrameGroup uses the result as a modulus, so it must not be 0.
int SamplingInterval(int samplingSpeed) {
  // Speeds above 100 would make the divisor 0 or negative.
  return std::max(1, 11 - samplingSpeed / 10);
}

// OfferFrameGroup calls this ahead of its sampling test, so groups that are not examined are
// recorded too.
void RecordCalibrationFrame(double time, int group, int n, Visorium::Frame** frames) {
  cModuleInterface::Instance()->AddCalibrationFrame(time, group, n, frames);
}
