#pragma once

#include "camera/ethernet/device_announcement.h"

#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace EthernetSim {

// What a simulated device is and where it lives.
struct SimulatedCameraConfig {
  std::string identifier = "SIM-0000";  // up to 16 bytes, zero-padded on the wire
  uint8_t model = 11;                   // announced model byte (11: the default kind)
  uint8_t variant = 0;
  uint8_t extra = 0;
  uint8_t hardwareAddress[6] = {0x02, 0x4C, 0x4D, 0x00, 0x00, 0x01};
  std::string interfaceName = "lmd0";     // device-side interface
  std::string baseAddress = "10.77.0.2";  // on that interface; announcements leave from it
  int prefixLength = 24;
  int networkNamespace = -1;      // the device thread joins it first; -1: stay
  double announceInterval = 1.0;  // s between announcements while unassigned
  double statusInterval = 0.5;    // s between status reports once assigned
  double pollInterval = 0.02;     // s a single wait of the device thread lasts
  // s of silence (link down) after which the host has let the device go: a device that
  // comes back after longer gives its address back and announces itself again.
  double rejoinAfter = 2.0;
};

// Faults the device applies to its traffic, consumed as they are used.
struct FaultPlan {
  int dropIncomingCommands = 0;  // command datagrams lost before the device sees them
  int dropOutgoing = 0;          // datagrams the device sends that get lost
  int duplicateOutgoing = 0;     // datagrams the device sends twice
  int delayMilliseconds = 0;     // delay of everything the device sends
  int ignoreAssignments = 0;     // address assignments the device misses
  bool silent = false;           // the device sends nothing at all
};

// One command the device took, in arrival order (a resent copy is not taken again).
struct ReceivedCommand {
  uint16_t type = 0;
  uint8_t flags = 0;
  uint8_t sequence = 0;
  std::vector<uint8_t> bytes;
};

// The device side of one Ethernet camera: announces itself to discovery (answering
// the host's discovery request, and again every announce interval while unassigned),
// takes the address and host port it is assigned (adding the address to its interface)
// and confirms, acknowledges command datagrams from the host by sequence number
// (flags 0x28, the sequence number in byte 3; a resent copy is acknowledged again but
// not taken twice; type 23 with sub-code 2 is never acknowledged), and sends a status
// report (kind 7) every status interval so that the host hears from it. An assigned
// device answers a discovery request from the host that assigned it (a new program on
// that host, whose discovery started anew after the last one let the device go), so the
// next program finds it; other hosts' requests it leaves unanswered. A device that comes
// back from a silence longer than its rejoin time (the host has declared it lost by then)
// gives its address back and announces itself again, so the host finds it anew; it does
// so before it handles anything received after its return.
//
// All traffic runs on the device's own thread in the configured namespace. The
// accessors and fault setters may be called from any thread.
class cSimulatedEthernetCamera {
 public:
  explicit cSimulatedEthernetCamera(const SimulatedCameraConfig& config);
  ~cSimulatedEthernetCamera();
  cSimulatedEthernetCamera(const cSimulatedEthernetCamera&) = delete;
  cSimulatedEthernetCamera& operator=(const cSimulatedEthernetCamera&) = delete;

  bool Start();  // false when the device's sockets cannot be made
  void Stop();   // also gives the assigned address back to the interface

  void SetFaults(const FaultPlan& faults);
  FaultPlan Faults();
  void SetSilent(bool silent);
  void SendNotice();  // one device notice (kind 6)

  bool IsAssigned() const { return mAssigned.load(); }
  uint32_t AssignedAddress() const { return mAssignedAddress.load(); }  // host order
  int HostPort() const { return mHostPort.load(); }
  int AssignmentsSeen() const { return mAssignmentsSeen.load(); }
  int RequestsSeen() const { return mRequestsSeen.load(); }  // discovery requests, any host
  int NoticeRepliesSeen() const { return mNoticeReplies.load(); }
  int DuplicatesSeen() const { return mDuplicates.load(); }
  int AcknowledgementsSent() const { return mAcknowledgements.load(); }
  std::vector<ReceivedCommand> Commands();
  // Called on the device thread with every command taken (not with resent copies).
  // Set before Start.
  void SetCommandObserver(std::function<void(const uint8_t*, int)> observer) {
    mCommandObserver = std::move(observer);
  }
  const SimulatedCameraConfig& Config() const { return mConfig; }

 private:
  struct Outgoing {
    std::vector<uint8_t> bytes;
    sockaddr_in to;
    bool fromCommandSocket;
    double due;
  };

  void Run();
  void Announce();
  void HandleDiscovery(const uint8_t* data, int length, const sockaddr_in& from);
  void HandleCommand(const uint8_t* data, int length, const sockaddr_in& from);
  void TakeAddress(uint32_t address, int prefixLength, int hostPort, const sockaddr_in& host);
  void GiveAddressBack();
  void SendStatus();
  void Send(const uint8_t* data, int length, const sockaddr_in& to, bool fromCommandSocket);
  void FlushDue(bool all);
  double Now() const;

  SimulatedCameraConfig mConfig;
  uint8_t mIdentifier[Visorium::kDeviceIdSize] = {};
  uint32_t mBase = 0;       // host order
  uint32_t mBroadcast = 0;  // host order
  std::thread mThread;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mStarted{false};
  int mDiscoverySocket = -1;
  int mCommandSocket = -1;
  std::atomic<bool> mAssigned{false};
  std::atomic<uint32_t> mAssignedAddress{0};
  int mAssignedPrefix = 24;  // from the assignment's mask
  std::atomic<int> mHostPort{0};
  sockaddr_in mHost{};
  int mLastSequence = -1;
  std::atomic<int> mAssignmentsSeen{0};
  std::atomic<int> mRequestsSeen{0};
  std::atomic<int> mNoticeReplies{0};
  std::atomic<int> mDuplicates{0};
  std::atomic<int> mAcknowledgements{0};
  std::atomic<bool> mNoticeRequested{false};
  std::mutex mMutex;  // guards mFaults, mCommands
  FaultPlan mFaults;
  std::vector<ReceivedCommand> mCommands;
  std::vector<Outgoing> mDelayed;  // device thread only
  bool mSilentRound = false;       // device thread only: the silence fault for this round
  std::function<void(const uint8_t*, int)> mCommandObserver;
};

}  // namespace EthernetSim
