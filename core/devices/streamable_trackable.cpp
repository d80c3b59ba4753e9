#include "core/devices/streamable_trackable.h"

cStreamableTrackable::~cStreamableTrackable() {
  ReleaseVRPNTracker();
  ReleaseTrackdTracker();
}

void cStreamableTrackable::SetTrackdTracker(std::unique_ptr<cTrackableOutput> tracker, int sensor) {
  mTrackdTracker = std::move(tracker);
  mTrackdSensor = mTrackdTracker ? sensor : -1;
}

void cStreamableTrackable::ReleaseVRPNTracker() { mVRPNTracker.reset(); }

void cStreamableTrackable::ReleaseTrackdTracker() {
  mTrackdTracker.reset();
  mTrackdSensor = -1;
}
