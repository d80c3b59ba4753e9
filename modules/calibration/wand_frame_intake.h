#pragma once

#include "camera/frames/frame.h"
#include "camera/markers/camera_marker_tracker.h"
#include "camera/markers/stationary_marker_detector.h"

namespace Core {
class cLinearWandSelector;
}

// What a wand calibration takes as a wand marker in one camera's frame, and the wand the
// selector looks for among them.
struct WandFrameLimits {
  bool blockStationary = false;  // leave out objects near spots that do not move
  double imageWidth = 0.0;       // pixels
  double imageHeight = 0.0;
  double border = 0.0;           // pixels kept clear at every edge
  double minimumRoundness = 0.0;
  double minimumObjectSize = 0.0;  // pixels of area, both exclusive
  double maximumObjectSize = 0.0;
  double wandLength = 0.0;  // metres
  double centreOffset = 0.0;
  double minimumFeatureSize = 0.0;  // pixels
};

// The limits from either calibration's settings, which name the shared fields alike.
template <class Settings>
WandFrameLimits WandLimitsFrom(const Settings& s, bool blockStationary, double imageWidth, double imageHeight) {
  WandFrameLimits limits;
  limits.blockStationary = blockStationary;
  limits.imageWidth = imageWidth;
  limits.imageHeight = imageHeight;
  limits.border = s.imagerBorder;
  limits.minimumRoundness = s.minimumRoundness;
  limits.minimumObjectSize = s.minimumObjectSize;
  limits.maximumObjectSize = s.maximumObjectSize;
  limits.wandLength = s.wandLength;
  limits.centreOffset = s.centreOffset;
  limits.minimumFeatureSize = s.minimumFeatureSize;
  return limits;
}

// One camera's wand detection across frames, the same for both wand calibrations: its
// stationary-spot detector, marker tracker and linear-wand selector.
class cWandFrameIntake {
 public:
  cWandFrameIntake();
  cWandFrameIntake(const cWandFrameIntake&) = delete;
  cWandFrameIntake& operator=(const cWandFrameIntake&) = delete;

  // Steps the detector, tracker and selector with one frame, giving the tracker up to
  // three wand candidates in object order. Returns the objects that lie away from
  // stationary spots.
  int Take(Visorium::Frame* frame, const WandFrameLimits& limits);
  // The image points of the wand the last Take selected, in selector order; false (and
  // the points left) when it selected none.
  bool Wand(double a[2], double b[2], double c[2]);
  // The spots learned so far (the calibration views mark the blocked ones).
  const Core::cStationaryMarkerDetector& Stationary() const { return mStationary; }

 private:
  Core::cStationaryMarkerDetector mStationary;
  Core::cCameraMarkerTracker mTracker;
  Core::cLinearWandSelector* mSelector = nullptr;  // owned by the tracker
};

// Frame-group checks both wand calibrations' intakes make.

// A frame group as the host hands one in: 1 to maxCameras frames, each with its camera.
bool WholeFrameGroup(int n, Visorium::Frame** frames, int maxCameras);
// Every frame of the group carries the first frame's ID.
bool SameFrameIds(int n, Visorium::Frame** frames);
// A frame of the group shows more objects than a wand has markers.
bool MoreThanWandMarkers(int n, Visorium::Frame** frames);
// Of the frame groups offered, every this many is examined (10 to 100 give 10 to 1).
int SamplingInterval(int samplingSpeed);
// Hands a frame group to the host, which keeps it for the take.
void RecordCalibrationFrame(double time, int group, int n, Visorium::Frame** frames);

// A frame group handed in again: a frame's ID is among its camera record's samples, or
// any record has a sample of this time. find(frame) gives the frame's record or null.
template <class Records, class Find>
bool FrameGroupTaken(const Records& records, int n, Visorium::Frame** frames, double time, Find find) {
  for (int i = 0; i < n; ++i) {
    const auto* record = find(frames[i]);
    if (!record) continue;
    const int id = frames[i]->FrameID();
    for (const auto& sample : record->samples) {
      if (sample.frameId == id) return true;
    }
  }
  for (const auto& record : records) {
    for (const auto& sample : record->samples) {
      if (sample.time == time) return true;
    }
  }
  return false;
}

// The last kept (accepted) frame group of an intake and what it has been offered.
struct WandIntakeCounts {
  bool hasLast = false;   // a frame group has been kept
  double lastTime = 0.0;  // its time
  int offered = 0;        // frame groups recorded with the host
  int sampling = 0;       // counts towards the sampling interval
  bool extraMarkers = false;  // the first offered group showed more than a wand
};

// A frame group offered to either intake once the camera modes are settled: a replay
// (time not after the last kept group's, with a frame or time already kept, or no
// camera records yet) is dropped; otherwise it is recorded with the host for a later
// take save, counted, the first one checked for extra markers. True when the sampling
// interval has it examined. find(frame) gives the frame's record or null.
template <class Records, class Find>
bool OfferFrameGroup(WandIntakeCounts& counts, const Records& records, double time, int group, int n,
                     Visorium::Frame** frames, int samplingSpeed, Find find) {
  // The last kept frame group itself, handed in again, is a replay too.
  if (counts.hasLast && time <= counts.lastTime) {
    if (records.empty() || FrameGroupTaken(records, n, frames, time, find)) return false;
  }
  RecordCalibrationFrame(time, group, n, frames);
  ++counts.offered;
  ++counts.sampling;
  if (counts.offered == 1 && MoreThanWandMarkers(n, frames)) counts.extraMarkers = true;
  return counts.sampling % SamplingInterval(samplingSpeed) == 0;
}

