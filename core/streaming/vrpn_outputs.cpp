/*
 * Streams each frame's trackable poses over two VRPN servers, one naming its trackers after the
 * trackables, the other numbering them by list position. Start runs Stop before it creates a
 * connection; each Stream call then finds or makes a tracker per pose, fills it when the pose is
 * tracked, and runs the trackers' mainloops before the connection's. Trackers live in the
 * trackables' slots and hold their connection weakly, so one left from an earlier server is
 * recognised and replaced.
 */
#include "core/streaming/vrpn_outputs.h"

#include "camera/math/angle.h"
#include "camera/math/matrixd.h"
#include "core/app_core.h"
#include "streaming/vrpn/vrpn_tracker.h"

#include <string>

namespace {

constexpr int kSensors = 1;
constexpr double kUpdateRate = 100.0;

// Joins address and port into the name the library parses: an empty address with port 3883 gives
// ":3883". A null result stays null, which Start reports as false.
std::shared_ptr<vrpn_Connection> Create(const std::string& address, int port, const vrpn_ConnectionLimits& limits) {
  const std::string name = address + ":" + std::to_string(port);
  return std::shared_ptr<vrpn_Connection>(vrpn_create_server_connection(name.c_str(), limits));
}

// The slot's tracker when it was made on this server; otherwise a fresh one named name,
// handed over in fresh, or null when the server refuses the name. Either of the last two
// replaces the slot's tracker.
cVRPNTrackerOutput* TrackerFor(cTrackableOutput* slot, const char* name,
                               const std::shared_ptr<vrpn_Connection>& connection,
                               std::unique_ptr<cTrackableOutput>& fresh) {
  // The cast gives null for an empty slot and for an output of another type, so both lead to a new
  // tracker.
  auto* existing = dynamic_cast<cVRPNTrackerOutput*>(slot);
  if (existing != nullptr && existing->On(connection)) return existing;
  auto tracker = std::make_unique<cVRPNTrackerOutput>(name, connection);
  // The refused tracker is destroyed on this return and fresh stays null, which the caller then
  // stores to empty the slot.
  if (!tracker->Registered()) return nullptr;
  auto* raw = tracker.get();
  fresh = std::move(tracker);
  return raw;
}

}  // namespace

TrackablePose TrackablePose::Of(cStreamableTrackable& trackable) {
  const CSolveState& s = trackable.State();
  return {&trackable, trackable.Settings().name, s.tracked, s.x, s.y, s.z, s.yaw, s.pitch, s.roll};
}

cVRPNTrackerOutput::cVRPNTrackerOutput(const char* name, const std::shared_ptr<vrpn_Connection>& connection)
    : mConnection(connection),
      mTracker(std::make_unique<vrpn_RigidBody_Tracker>(name, connection.get(), kSensors, kUpdateRate)) {}

cVRPNTrackerOutput::~cVRPNTrackerOutput() {
  // A tracker outliving its server must not reach into it.
  if (mConnection.expired()) mTracker->Detach();
}

bool cVRPNTrackerOutput::On(const std::shared_ptr<vrpn_Connection>& connection) const {
  // The null check matters: an expired weak pointer locks to null and would otherwise equal a null
  // connection.
  return connection != nullptr && mConnection.lock() == connection;
}

bool cVRPNTrackerOutput::Registered() const { return mTracker->Registered(); }

bool cVRPNOutput::Start(int port, const std::string& address, std::span<cStreamableTrackable* const> trackables,
                        const vrpn_ConnectionLimits& limits) {
  Stop(trackables);
  mConnection = Create(address, port, limits);
  return mConnection != nullptr;
}

void cVRPNOutput::Stop(std::span<cStreamableTrackable* const> trackables) {
  // Trackers go while the connection still exists, so their destructors take the normal path
  // rather than Detach.
  for (cStreamableTrackable* t : trackables) t->ReleaseVRPNTracker();
  mConnection.reset();
}

void cVRPNOutput::Stream(std::span<const TrackablePose> poses, double timestamp, bool flipUpAxis) {
  if (!mConnection) return;
  for (const TrackablePose& pose : poses) {
    std::unique_ptr<cTrackableOutput> fresh;
    cVRPNTrackerOutput* output = TrackerFor(pose.trackable->VRPNTracker(), pose.name, mConnection, fresh);
    // Skipped when the existing tracker is reused, since storing the null fresh would delete it.
    // After the move, output stays valid because the slot holds the tracker.
    if (fresh || output == nullptr) pose.trackable->SetVRPNTracker(std::move(fresh));
    if (output == nullptr) continue;   // tried again next frame
    vrpn_RigidBody_Tracker& tracker = output->Tracker();
    if (pose.tracked) {
      float qx, qy, qz, qw;
      cAppCore::EulerToQuaternion(pose.yaw, pose.pitch, pose.roll, qx, qy, qz, qw);
      tracker.SetTimestamp(timestamp);
      tracker.SetPosition(pose.x, pose.y, flipUpAxis ? -pose.z : pose.z);
      tracker.SetOrientation(qx, qy, flipUpAxis ? -qz : qz, qw);
    }
    tracker.mainloop();
  }
  mConnection->mainloop();
}

bool cTrackdOutput::Start(const std::string& address, std::span<cStreamableTrackable* const> trackables,
                          const vrpn_ConnectionLimits& limits, int port) {
  Stop(trackables);
  mConnection = Create(address, port, limits);
  return mConnection != nullptr;
}

void cTrackdOutput::Stop(std::span<cStreamableTrackable* const> trackables) {
  for (cStreamableTrackable* t : trackables) t->ReleaseTrackdTracker();
  mConnection.reset();
}

void cTrackdOutput::Angles(float yaw, float pitch, float roll, double& a, double& b, double& c) {
  Matrixd d(3, 3);
  d.FromEulerDegrees(yaw, pitch, roll);
  // The same rotation is read back in another axis order; the results are radians until converted
  // below.
  d.ToEulerYXZ(a, b, c);
  a = Visorium::RadiansToDegrees(a);
  b = Visorium::RadiansToDegrees(b);
  c = Visorium::RadiansToDegrees(c);
}

void cTrackdOutput::Stream(std::span<const TrackablePose> poses, bool flipUpAxis) {
  if (!mConnection) return;
  for (size_t i = 0; i < poses.size(); ++i) {
    cStreamableTrackable& trackable = *poses[i].trackable;
    const int index = static_cast<int>(i);
    // A trackable that moved in the list gets the tracker of its new number.
    if (trackable.TrackdSensor() != index) trackable.ReleaseTrackdTracker();
    std::unique_ptr<cTrackableOutput> fresh;
    // The temporary number string lives until the call returns, long enough for the tracker's
    // construction.
    cVRPNTrackerOutput* output =
        TrackerFor(trackable.TrackdTracker(), std::to_string(index).c_str(), mConnection, fresh);
    // The index is stored with the tracker for the next frame's comparison: a trackable moving
    // from 2 to 1 drops tracker "2" and gets "1".
    if (fresh || output == nullptr) trackable.SetTrackdTracker(std::move(fresh), index);
    if (output == nullptr) continue;
    vrpn_RigidBody_Tracker& tracker = output->Tracker();
    const TrackablePose& pose = poses[i];
    if (pose.tracked) {
      double a, b, c;
      Angles(pose.yaw, pose.pitch, pose.roll, a, b, c);
      tracker.SetPosition(pose.x, pose.y, flipUpAxis ? -pose.z : pose.z);
      // These are degrees in the quaternion's slots, not a unit quaternion: with the flip, c = 30
      // is sent as -30.
      tracker.SetOrientation(static_cast<float>(a), static_cast<float>(b), static_cast<float>(flipUpAxis ? -c : c), 0.0f);
    }
    tracker.mainloop();
  }
  mConnection->mainloop();
}
