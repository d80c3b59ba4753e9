/*
 * Puts a tracker on a VRPN connection: it registers a sender and its message types, answers client
 * requests, and sends pose reports. The constructor must obtain the ids first, because the request
 * handlers and the reports are addressed with them. After that the setters only store values, and
 * mainloop turns a changed pose into one report per sensor. The handlers hold a pointer to the
 * tracker, so the destructor unregisters them, unless Detach has already cut the link to the
 * connection.
 */
#include "streaming/vrpn/vrpn_tracker.h"

#include "streaming/vrpn/vrpn_wire.h"

#include <cmath>
#include <cstdio>

using namespace VrpnWire;

namespace {
// Entries are picked by index below (0 and 3 to 8), so changing their order would send or answer
// the wrong message type.
const char* const kTrackerTypes[] = {
    "vrpn_Tracker Pos_Quat",       "vrpn_Tracker Velocity",
    "vrpn_Tracker Acceleration",   "vrpn_Tracker To_Room",
    "vrpn_Tracker Unit_To_Sensor", "vrpn_Tracker Request_Tracker_To_Room",
    "vrpn_Tracker Request_Unit_To_Sensor", "vrpn_Tracker Workspace",
    "vrpn_Tracker Request_Tracker_Workspace", "vrpn_Tracker set_update_rate",
    "vrpn_Tracker Reset_Origin"};
constexpr double kWorkspaceHalf = 0.5;

timeval Now() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return now;
}

// Identity transform in 56 bytes: three zero coordinates, then the quaternion 0, 0, 0, 1.
void PutPose(std::vector<uint8_t>& out) {
  for (int i = 0; i < 3; ++i) PutF64(out, 0.0);
  for (int i = 0; i < 4; ++i) PutF64(out, i == 3 ? 1.0 : 0.0);
}
}  // namespace

vrpn_Tracker::vrpn_Tracker(const char* name, vrpn_Connection* connection) : d_connection(connection) {
  if (d_connection == nullptr) return;
  d_sender_id = d_connection->register_sender(name);
  // A refused name leaves the id negative, so Registered() stays false and no types, handlers or
  // reports follow.
  if (d_sender_id < 0) return;
  for (const char* type : kTrackerTypes) d_connection->register_message_type(type);
  position_m_id = d_connection->message_type_id(kTrackerTypes[0]);
  mToRoomType = d_connection->message_type_id(kTrackerTypes[3]);
  mUnitToSensorType = d_connection->message_type_id(kTrackerTypes[4]);
  mWorkspaceType = d_connection->message_type_id(kTrackerTypes[7]);
}

vrpn_Tracker::~vrpn_Tracker() {
  if (d_connection == nullptr) return;
  for (int handle : mHandlers) {
    // 0 marks a slot that was never filled or that Detach cleared.
    if (handle != 0) d_connection->unregister_handler(handle);
  }
}

void vrpn_Tracker::Detach() {
  d_connection = nullptr;
  d_sender_id = -1;
  // Zeroed handles and the null pointer keep the destructor away from the connection.
  for (int& handle : mHandlers) handle = 0;
}

void vrpn_Tracker::AnswerRequests(int sensors) {
  if (!Registered()) return;
  // Each handler keeps its own copy of this lambda, since the handlers run after this function has
  // returned.
  const auto reply = [this](int32_t type, const std::vector<uint8_t>& payload) {
    d_connection->pack_message(static_cast<uint32_t>(payload.size()), Now(), type, d_sender_id,
                               reinterpret_cast<const char*>(payload.data()), vrpn_CONNECTION_RELIABLE);
  };
  mHandlers[0] = d_connection->register_handler(
      d_connection->message_type_id(kTrackerTypes[5]), d_sender_id, [this, reply](const vrpn_HANDLERPARAM&) {
        std::vector<uint8_t> payload;
        PutPose(payload);
        reply(mToRoomType, payload);
      });
  mHandlers[1] = d_connection->register_handler(
      d_connection->message_type_id(kTrackerTypes[6]), d_sender_id, [this, reply, sensors](const vrpn_HANDLERPARAM&) {
        // One 64-byte answer per sensor: sensor number, zero pad word, identity pose.
        for (int32_t sensor = 0; sensor < sensors; ++sensor) {
          std::vector<uint8_t> payload;
          PutU32(payload, static_cast<uint32_t>(sensor));
          PutU32(payload, 0);
          PutPose(payload);
          reply(mUnitToSensorType, payload);
        }
      });
  mHandlers[2] = d_connection->register_handler(
      d_connection->message_type_id(kTrackerTypes[8]), d_sender_id, [this, reply](const vrpn_HANDLERPARAM&) {
        std::vector<uint8_t> payload;
        // Lower corner first, then upper: six doubles, 48 bytes.
        for (int i = 0; i < 3; ++i) PutF64(payload, -kWorkspaceHalf);
        for (int i = 0; i < 3; ++i) PutF64(payload, kWorkspaceHalf);
        reply(mWorkspaceType, payload);
      });
}

// Uses the connection unchecked, so callers test Registered() first, as mainloop does.
int vrpn_Tracker::PackPosition(uint32_t classOfService) {
  const std::vector<uint8_t> payload = PosQuatPayload(d_sensor, pos, d_quat);
  return d_connection->pack_message(static_cast<uint32_t>(payload.size()), timestamp, position_m_id, d_sender_id,
                                    reinterpret_cast<const char*>(payload.data()), classOfService);
}

vrpn_RigidBody_Tracker::vrpn_RigidBody_Tracker(const char* name, vrpn_Connection* connection, int sensors,
                                               double updateRate)
    : vrpn_Tracker(name, connection), mUpdateRate(updateRate), mSensors(sensors) {
  AnswerRequests(sensors);
}

void vrpn_RigidBody_Tracker::SetTimestamp(double seconds) {
  // Header words are unsigned: a time before 1970 or not a number is sent as 0.
  if (!(seconds >= 0.0) || seconds >= 4294967296.0) seconds = 0.0;
  // 12.75 becomes 12 s and 750000 us. Setting a time does not mark the pose dirty, so it sends
  // nothing by itself.
  const double whole = std::trunc(seconds);
  timestamp.tv_sec = static_cast<time_t>(whole);
  timestamp.tv_usec = static_cast<suseconds_t>((seconds - whole) * 1000000.0);
  mHasTimestamp = true;
}

void vrpn_RigidBody_Tracker::SetPosition(float x, float y, float z) {
  pos[0] = x;
  pos[1] = y;
  pos[2] = z;
  mDirty = true;
}

void vrpn_RigidBody_Tracker::SetOrientation(float x, float y, float z, float w) {
  d_quat[0] = x;
  d_quat[1] = y;
  d_quat[2] = z;
  d_quat[3] = w;
  mDirty = true;
}

int vrpn_RigidBody_Tracker::mainloop() {
  if (!mDirty || !Registered()) return mSensors;
  // Cleared before sending, so a report that fails to pack is not retried until the pose is set
  // again.
  mDirty = false;
  // Taken once before the loop, so all sensors of one pose share the same time.
  if (!mHasTimestamp) timestamp = Now();
  for (int32_t sensor = 0; sensor < mSensors; ++sensor) {
    d_sensor = sensor;
    if (PackPosition(vrpn_CONNECTION_LOW_LATENCY) != 0) std::fputs("NULL VRPN: can't write message: tossing\n", stderr);
  }
  return mSensors;
}
