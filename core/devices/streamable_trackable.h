#pragma once

#include "tracking/trackables/trackable.h"

#include <memory>

// A tracker of one trackable on a streaming connection; the VRPN outputs derive from it.
class cTrackableOutput {
 public:
  virtual ~cTrackableOutput() = default;
};

// A trackable of the engine core's list with the handles the VRPN and trackd outputs
// create for it lazily. Renaming the trackable releases its VRPN tracker so the
// server's name follows; the handles also go when the outputs stop and with the
// trackable. Frame-step thread.
class cStreamableTrackable : public cTrackable {
 public:
  using cTrackable::cTrackable;
  ~cStreamableTrackable() override;

  // A new name first drops the VRPN tracker, which the output makes again under it.
  void SetSettings(const cTrackableSettings& settings) override;

  cTrackableOutput* VRPNTracker() const { return mVRPNTracker.get(); }
  void SetVRPNTracker(std::unique_ptr<cTrackableOutput> tracker) { mVRPNTracker = std::move(tracker); }
  cTrackableOutput* TrackdTracker() const { return mTrackdTracker.get(); }
  int TrackdSensor() const { return mTrackdSensor; }
  void SetTrackdTracker(std::unique_ptr<cTrackableOutput> tracker, int sensor);

  void ReleaseVRPNTracker();
  void ReleaseTrackdTracker();

 private:
  std::unique_ptr<cTrackableOutput> mVRPNTracker;
  std::unique_ptr<cTrackableOutput> mTrackdTracker;
  int mTrackdSensor = -1;
};
