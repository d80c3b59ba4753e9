#pragma once

#include "camera/ethernet/address_pool.h"
#include "camera/ethernet/arp_manager.h"
#include "camera/ethernet/device_announcement.h"
#include "camera/ethernet/notice_counter.h"
#include "camera/ethernet/socket.h"
#include "camera/util/lock.h"
#include "camera/util/thread.h"
#include "camera/util/timer.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace Visorium {

class cInputEthernet;
class InputManagerEthernet;

// Discovery on one local IPv4 address, UDP port 13013: asks the subnet for devices,
// gives every announcing device a host number on the subnet and a local port, creates
// its input, repeats the assignment until the device confirms and then hands the input
// to the manager. Answers a device that keeps sending a notice.
//
// Linux delivers a subnet broadcast only to sockets bound to the broadcast address, so
// besides its socket on the adapter address (sends and unicast replies) the listener
// receives devices' broadcasts on a second socket bound to the directed broadcast
// address. Datagrams from the adapter's own address (the host's own broadcasts coming
// back) are ignored.
//
// Threads: one listener thread; ParseDatagram runs there under the listener lock.
class cEthernetAdapterListener {
 public:
  static constexpr int kMaximumAttempts = 11;

  // manager receives confirmed inputs; not owned.
  cEthernetAdapterListener(const char* addressText, const char* maskText,
                           InputManagerEthernet* manager);
  ~cEthernetAdapterListener();
  cEthernetAdapterListener(const cEthernetAdapterListener&) = delete;
  cEthernetAdapterListener& operator=(const cEthernetAdapterListener&) = delete;

  // Handles one datagram received from sender.
  void ParseDatagram(const uint8_t* datagram, int length, const sockaddr_in& sender);
  void SendAssignment(cInputEthernet* input);
  void SendDiscoveryRequest();
  void SendNoticeReply(const uint8_t* identifier);
  // A ready input for the announcing device, or null (no host number left, or no
  // socket in kMaximumAttempts attempts).
  cInputEthernet* CreateInput(const DeviceAnnouncement& announcement);

  const char* AddressText() const { return mAddressText; }
  bool IsPresent() const { return mPresent.load(); }
  void SetPresent(bool present) { mPresent.store(present); }
  int PendingCount();  // under the listener lock

 private:
  static uint32_t ListenerThread(cThread* thread);
  void Run();
  void HandleAnnouncement(const DeviceAnnouncement& announcement);
  void HandleConfirmation(const uint8_t* identifier);
  void HandleNotice(const uint8_t* identifier);

  cThread mThread;
  cSocket mSocket;           // on the adapter address, port 13013
  cSocket mBroadcastSocket;  // on the directed broadcast address, port 13013
  cARPManager mArp;
  cAddressPool mPool;
  char mAddressText[64] = {};
  sockaddr_in mAdapterAddress{};
  sockaddr_in mMask{};
  sockaddr_in mBroadcastAddress{};
  cLock mLock;
  std::vector<cInputEthernet*> mPending;  // owned until handed to the manager
  cNoticeCounter mNotices;
  std::atomic<bool> mPresent{false};
  InputManagerEthernet* mManager;
  double mAssignmentInterval;
  double mReceiveWait;
};

}  // namespace Visorium
