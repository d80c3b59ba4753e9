// The VRPN and trackd outputs of the engine core: switched by the application, the
// project file or the engine library, fed by the frame step.
#include "core/app_core.h"
#include "core/devices/streamable_trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <vector>

namespace {

// The engine core's trackables in list order (every one it holds is streamable).
std::vector<cStreamableTrackable*> Streamable(const cAppCore& core) {
  std::vector<cStreamableTrackable*> list;
  for (int i = 0; i < core.TrackableCount(); ++i) {
    if (cStreamableTrackable* t = core.StreamableTrackableByIndex(i)) list.push_back(t);
  }
  return list;
}

std::vector<TrackablePose> Poses(const std::vector<cStreamableTrackable*>& trackables) {
  std::vector<TrackablePose> poses;
  poses.reserve(trackables.size());
  for (cStreamableTrackable* t : trackables) poses.push_back(TrackablePose::Of(*t));
  return poses;
}

}  // namespace

void cAppCore::EnableVRPNStreaming(bool on, int port, const std::string& address) {
  const auto trackables = Streamable(*this);
  // Rigid bodies hold no VRPN trackers: the outputs stream trackables only.
  mVRPNOn = false;
  mVRPNOutput.Stop(trackables);
  if (!on) return;
  if (!mVRPNOutput.Start(port, address, trackables)) throw "Unable to start VRPN server";
  mVRPNOn = true;
  mVRPNPort = port;
}

void cAppCore::EnableTrackdStreaming(bool on, const std::string& address) {
  const auto trackables = Streamable(*this);
  mTrackdOn = false;
  mTrackdOutput.Stop(trackables);
  if (!on) return;
  if (!mTrackdOutput.Start(address, trackables)) throw "Unable to start trackd server";
  mTrackdOn = true;
}

void cAppCore::StreamVRPN(double groupTimestamp) {
  if (!mVRPNOutput.Running()) return;
  const auto poses = Poses(Streamable(*this));
  mVRPNOutput.Stream(poses, groupTimestamp, mApplicationSettings.rightHandedSystem != 0);
}

void cAppCore::StreamTrackd() {
  if (!mTrackdOutput.Running()) return;
  const auto poses = Poses(Streamable(*this));
  mTrackdOutput.Stream(poses, mApplicationSettings.rightHandedSystem != 0);
}
