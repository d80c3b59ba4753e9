#pragma once

#include "streaming/vrpn/vrpn_connection.h"

#include <sys/time.h>

#include <cstdint>
#include <string>

// A tracker on a server connection: one sender named after the tracker and the tracker
// message types. It answers the clients' requests for the room and sensor transforms
// (identity) and the workspace (-0.5 to +0.5 m on each axis). Units are metres; the
// quaternion is x, y, z, w. Runs on the connection's thread.
class vrpn_Tracker {
 public:
  vrpn_Tracker(const char* name, vrpn_Connection* connection);
  virtual ~vrpn_Tracker();
  vrpn_Tracker(const vrpn_Tracker&) = delete;
  vrpn_Tracker& operator=(const vrpn_Tracker&) = delete;

  // False when the connection refused the name (empty or over 95 bytes) or there is none.
  bool Registered() const { return d_sender_id >= 0; }
  virtual int mainloop() = 0;
  // Forgets the connection (which is gone): the tracker sends and unregisters nothing more.
  void Detach();

 protected:
  // Pos_Quat of the current sensor, pose and timestamp; 0 when packed.
  int PackPosition(uint32_t classOfService);

  vrpn_Connection* d_connection;
  int32_t d_sender_id = -1;
  int32_t position_m_id = -1;
  int32_t d_sensor = 0;
  double pos[3] = {0, 0, 0};
  double d_quat[4] = {0, 0, 0, 1};
  timeval timestamp{};

 private:
  void AnswerRequests(int sensors);
  int mHandlers[3] = {0, 0, 0};
  int32_t mToRoomType = -1, mUnitToSensorType = -1, mWorkspaceType = -1;

  friend class vrpn_RigidBody_Tracker;
};

// The engine's tracker: a pose set by the frame step and sent for every sensor once per
// change. The timestamp is the capture time (seconds since 1970); a tracker never given
// one stamps its reports with the time of sending.
class vrpn_RigidBody_Tracker : public vrpn_Tracker {
 public:
  vrpn_RigidBody_Tracker(const char* name, vrpn_Connection* connection, int sensors, double updateRate);

  void SetTimestamp(double seconds);
  void SetPosition(float x, float y, float z);
  void SetOrientation(float x, float y, float z, float w);
  // Sends the pose when something was set since the last send; returns the sensor count.
  int mainloop() override;

  int SensorCount() const { return mSensors; }
  double UpdateRate() const { return mUpdateRate; }

 private:
  double mUpdateRate;
  int32_t mSensors;
  bool mDirty = false;
  bool mHasTimestamp = false;
};
