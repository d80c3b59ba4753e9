#pragma once

#include "core/devices/streamable_trackable.h"
#include "streaming/vrpn/vrpn_connection.h"

#include <memory>
#include <span>
#include <string>

class vrpn_RigidBody_Tracker;

// One trackable as the pose outputs read it in a frame: the trackable that holds the
// trackers made for it, its name, whether it is tracked, and its reported pose (metres,
// degrees yaw, pitch, roll).
struct TrackablePose {
  cStreamableTrackable* trackable;
  const char* name;
  bool tracked;
  float x, y, z;
  float yaw, pitch, roll;

  static TrackablePose Of(cStreamableTrackable& trackable);
};

// A tracker the outputs keep in a trackable's slot. It knows the server it was made on,
// so a slot left over from a stopped or replaced server is seen as empty and its
// tracker never touches the server that is gone.
class cVRPNTrackerOutput : public cTrackableOutput {
 public:
  cVRPNTrackerOutput(const char* name, const std::shared_ptr<vrpn_Connection>& connection);
  ~cVRPNTrackerOutput() override;
  bool On(const std::shared_ptr<vrpn_Connection>& connection) const;
  bool Registered() const;
  vrpn_RigidBody_Tracker& Tracker() { return *mTracker; }

 private:
  std::weak_ptr<vrpn_Connection> mConnection;
  std::unique_ptr<vrpn_RigidBody_Tracker> mTracker;
};

// The two VRPN servers the engine streams trackable poses over, fed once per processed
// frame from the frame step (and only from that thread):
// - cVRPNOutput: one tracker per trackable, named after it, on a configurable port; the
//   pose is the reported position and the quaternion of the reported angles, stamped
//   with the frame's time;
// - cTrackdOutput: on port 4994, tracker "0", "1", ... by the trackable's index in the
//   list, its slots holding the position and the angles a, b, c (degrees, the reported
//   angles re-read in Y-X-Z order) with 0 as the fourth.
// Trackers are made lazily in the frame after a start or after a trackable appears, with
// 1 sensor and rate 100; a tracker sends only when its trackable was tracked in the frame.
// With the up-axis flip, z and the quaternion's z (VRPN) or the third angle (trackd) are
// negated.
class cVRPNOutput {
 public:
  static constexpr int kDefaultPort = 3883;

  // Stops a running server first, so the old one frees the port before the new one binds.
  // address: dotted IPv4 to serve on, empty for all interfaces. False when the server
  // cannot start (the output is then off).
  bool Start(int port, const std::string& address, std::span<cStreamableTrackable* const> trackables,
             const vrpn_ConnectionLimits& limits = {});
  // Deletes every trackable's VRPN tracker, then the server.
  void Stop(std::span<cStreamableTrackable* const> trackables);
  bool Running() const { return mConnection != nullptr; }
  int Port() const { return mConnection ? mConnection->Port() : 0; }

  // timestamp: the frame's capture time, seconds since 1970.
  void Stream(std::span<const TrackablePose> poses, double timestamp, bool flipUpAxis);

 private:
  std::shared_ptr<vrpn_Connection> mConnection;
};

class cTrackdOutput {
 public:
  static constexpr int kPort = 4994;

  // As cVRPNOutput::Start; port 0 is for tests (any free port).
  bool Start(const std::string& address, std::span<cStreamableTrackable* const> trackables,
             const vrpn_ConnectionLimits& limits = {}, int port = kPort);
  // Deletes every trackable's trackd tracker (its sensor number becomes -1), then the server.
  void Stop(std::span<cStreamableTrackable* const> trackables);
  bool Running() const { return mConnection != nullptr; }
  int Port() const { return mConnection ? mConnection->Port() : 0; }

  void Stream(std::span<const TrackablePose> poses, bool flipUpAxis);

  // The angles a, b, c (degrees) a trackd tracker carries for reported yaw, pitch, roll.
  static void Angles(float yaw, float pitch, float roll, double& a, double& b, double& c);

 private:
  std::shared_ptr<vrpn_Connection> mConnection;
};
