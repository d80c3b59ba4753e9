#pragma once

#include "camera/markers/point_trajectorizer.h"
#include "core/modules/application_module.h"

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
  void ForgetTrajectories() { mTrajectorizer = Predictive::cPointTrajectorizer(); }

 private:
  static bool ActiveLabelling();

  Predictive::cPointTrajectorizer mTrajectorizer;
  double mProcessingTime = 0.0;
};
