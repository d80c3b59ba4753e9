// The VRPN and trackd outputs of the engine core: switched by the application, the
// project file or the engine library, fed by the frame step.
#include "core/app_core.h"
#include "camera/frames/time_stamp.h"
#include "core/devices/streamable_trackable.h"
#include "core/timeline/timeline.h"
#include "tracking/trackables/trackable_list.h"

#include <chrono>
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

// A live frame older than this is taken for a clock that is not the cameras' own.
constexpr double kMaxLiveFrameAge = 1.0;

// VRPN reports carry wall-clock time (seconds since 1970), as its clients expect. A live
// frame's time (the cameras' clock, which starts with the process) moves onto the wall
// clock by the frame's age; other frames (a take played back carries the clock of the
// session that recorded it) are stamped with the time of sending.
double WallClockTime(double frameTime, bool live) {
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const double age = Visorium::CameraTimeStamp() - frameTime;
  return live && age >= 0.0 && age <= kMaxLiveFrameAge ? now - age : now;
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
  const int mode = mTimeline ? mTimeline->Mode() : cTimeline::kModeLive;
  const bool live = mode == cTimeline::kModeLive || mode == cTimeline::kModeRecording;
  mVRPNOutput.Stream(poses, WallClockTime(groupTimestamp, live), mApplicationSettings.rightHandedSystem != 0);
}

void cAppCore::StreamTrackd() {
  if (!mTrackdOutput.Running()) return;
  const auto poses = Poses(Streamable(*this));
  mTrackdOutput.Stream(poses, mApplicationSettings.rightHandedSystem != 0);
}
