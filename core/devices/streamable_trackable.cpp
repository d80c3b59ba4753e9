/*
 * Ties two output handles to the life of their trackable. A rename has to be caught while the old
 * settings are still in place, so the names are compared before the base class takes the new ones.
 */
#include "core/devices/streamable_trackable.h"

#include <cstring>

cStreamableTrackable::~cStreamableTrackable() {
  ReleaseVRPNTracker();
  ReleaseTrackdTracker();
}

void cStreamableTrackable::SetSettings(const cTrackableSettings& settings) {
  if (std::strncmp(settings.name, Settings().name, sizeof(settings.name)) != 0) ReleaseVRPNTracker();
  cTrackable::SetSettings(settings);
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
