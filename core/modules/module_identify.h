#pragma once

#include "camera/markers/point_trajectorizer.h"
#include "core/modules/application_module.h"

// Whether a frame follows the one before closely enough for the trajectories to predict
// it: a frame much later than the usual spacing (frames not processed while the caller
// was busy) or one going the other way in time (a jump back) would meet predictions
// made for the next frame, and hand labels to the wrong markers. Times in seconds; a
// frame at the same time as the one before (no time known) follows it.
class cFrameSpacing {
 public:
  // A frame later than this many usual spacings breaks the trajectories.
  static constexpr double kGapSpacings = 3.0;

  // True when the frame at this time continues the trajectories.
  bool Follows(double time);

 private:
  bool mStarted = false;
  double mLast = 0.0;
  double mStep = 0.0;     // signed spacing of the last two frames; 0 before one is seen
  double mUsual = 0.0;    // smallest recent spacing, let up step by step when frames slow down
};

// "Marker Trajectorizer": gives the frame's 3D markers labels that persist from frame
// to frame (1001 and up), and after the trackable solve turns the labels of markers
// that a tracked trackable found into trackable-marker labels (10 x trackable + marker +
// 1). Does nothing while active-marker labelling is on: such markers carry their own.
class cModuleIdentify : public cApplicationModule {
 public:
  static constexpr int kID = 1;

  const char* ModuleName() override { return "Marker Trajectorizer"; }
  int ModuleID() override { return kID; }
  void PreTrackingUpdate(int markerCount, Marker* markers) override;
  void PostTrackingUpdate(int markerCount, Marker* markers) override;
  double ProcessingTime() override { return mProcessingTime; }
  // Labels start again from the next frame on, as in a new engine (a take's export).
  void ForgetTrajectories() {
    mTrajectorizer = Predictive::cPointTrajectorizer();
    mSpacing = cFrameSpacing();
  }

 private:
  static bool ActiveLabelling();

  Predictive::cPointTrajectorizer mTrajectorizer;
  cFrameSpacing mSpacing;
  double mProcessingTime = 0.0;
};
