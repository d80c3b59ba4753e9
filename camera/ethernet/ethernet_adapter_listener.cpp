#include "camera/ethernet/ethernet_adapter_listener.h"

#include "camera/ethernet/ethernet_settings.h"
#include "camera/ethernet/input_ethernet.h"
#include "camera/ethernet/input_manager_ethernet.h"
#include "camera/ethernet/port_authority.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace Visorium {

namespace {

sockaddr_in AdapterAddress(const char* text) { return MakeAddress(text, 0); }

sockaddr_in OnDiscoveryPort(sockaddr_in address) {
  address.sin_port = htons(static_cast<uint16_t>(kDiscoveryPort));
  return address;
}

}  // namespace

cEthernetAdapterListener::cEthernetAdapterListener(const char* addressText, const char* maskText,
                                                   InputManagerEthernet* manager)
    : mArp(addressText ? addressText : ""),
      mPool(AdapterAddress(addressText), &mArp),
      mNotices(GetEthernetSettings().noticeMinimumGap, GetEthernetSettings().noticeResetGap),
      mManager(manager) {
  std::snprintf(mAddressText, sizeof(mAddressText), "%s", addressText ? addressText : "");
  mAdapterAddress = MakeAddress(mAddressText, 0);
  mMask = MakeAddress(maskText, 0);
  mBroadcastAddress = MakeAddress(HostOrder(mAdapterAddress) | ~HostOrder(mMask), 0);
  const EthernetSettings settings = GetEthernetSettings();
  mAssignmentInterval = settings.assignmentInterval;
  mReceiveWait = settings.receiveWait;
  mThread.Start(&cEthernetAdapterListener::ListenerThread, this);
}

cEthernetAdapterListener::~cEthernetAdapterListener() {
  // Stop first: the loop waits at most the receive wait, and the sockets are closed
  // only once no thread waits on them.
  mThread.Stop();
  mSocket.Close();
  mBroadcastSocket.Close();
  for (cInputEthernet* input : mPending) delete input;
}

int cEthernetAdapterListener::PendingCount() {
  cLockGuard guard(mLock);
  return static_cast<int>(mPending.size());
}

uint32_t cEthernetAdapterListener::ListenerThread(cThread* thread) {
  static_cast<cEthernetAdapterListener*>(thread->Data())->Run();
  thread->SetRunning(false);
  return 0;
}

void cEthernetAdapterListener::Run() {
  // Failures leave the socket without a handle: the loop still runs, receives nothing
  // and its sends fail silently.
  if (mSocket.Create(SOCK_DGRAM, IPPROTO_UDP) >= 0) {
    if (mSocket.Bind(OnDiscoveryPort(mAdapterAddress)) != 0)
      mSocket.Close();
    else
      mSocket.SetOption(SOL_SOCKET, SO_BROADCAST, 1);
  }
  if (mBroadcastAddress.sin_addr.s_addr != mAdapterAddress.sin_addr.s_addr &&
      mBroadcastSocket.Create(SOCK_DGRAM, IPPROTO_UDP) >= 0) {
    if (mBroadcastSocket.Bind(OnDiscoveryPort(mBroadcastAddress)) != 0) mBroadcastSocket.Close();
  }

  SendDiscoveryRequest();
  cTimer requestTimer;
  requestTimer.Start();

  uint8_t buffer[cInputEthernet::kMaximumDatagram];
  // Broadcasts first: a device's last announcement, sent before its confirmation,
  // must not be handled after it (it would make a second input for the device).
  cSocket* sockets[2] = {&mBroadcastSocket, &mSocket};
  while (!mThread.StopRequested()) {
    const int ready = cSocket::WaitAny(sockets, 2, mReceiveWait);
    if (ready >= 0) {
      sockaddr_in sender{};
      const int received = sockets[ready]->ReceiveFrom(buffer, sizeof(buffer), sender, 0.0);
      if (received >= 1) {
        cLockGuard guard(mLock);
        ParseDatagram(buffer, received, sender);
      }
    }
    cLockGuard guard(mLock);
    for (cInputEthernet* input : mPending)
      if (input->AssignmentAge() > mAssignmentInterval) SendAssignment(input);
    // A device declared lost may still be talking to its old input without knowing (the
    // host, not the device, stalled): ask again until it has answered. Devices whose
    // inputs still receive answer too, and their announcements are ignored.
    if (mManager && requestTimer.Elapsed() > mAssignmentInterval &&
        mManager->HasUnfoundLostDevice(mPending)) {
      SendDiscoveryRequest();
      requestTimer.Start();
    }
  }
}

void cEthernetAdapterListener::ParseDatagram(const uint8_t* datagram, int length,
                                             const sockaddr_in& sender) {
  // The host's own broadcasts come back to its broadcast socket.
  if (sender.sin_addr.s_addr == mAdapterAddress.sin_addr.s_addr) return;
  DeviceDatagram parsed;
  if (!ParseDeviceDatagram(datagram, length, parsed)) return;
  switch (parsed.kind) {
    case kKindAnnouncement:
      HandleAnnouncement(parsed.announcement);
      break;
    case kKindConfirmation:
      HandleConfirmation(parsed.identifier);
      break;
    case kKindNotice:
      HandleNotice(parsed.identifier);
      break;
    default:
      break;
  }
}

void cEthernetAdapterListener::HandleAnnouncement(const DeviceAnnouncement& announcement) {
  for (cInputEthernet* input : mPending)
    if (std::memcmp(input->Announcement().Identifier(), announcement.Identifier(), kDeviceIdSize) ==
        0)
      return;
  // An answer to a repeated discovery request from a device that is still served.
  if (mManager && mManager->HasLiveInput(announcement.Identifier())) return;
  cInputEthernet* input = CreateInput(announcement);
  if (!input) return;
  mPending.push_back(input);
  SendAssignment(input);
}

void cEthernetAdapterListener::HandleConfirmation(const uint8_t* identifier) {
  for (auto it = mPending.begin(); it != mPending.end(); ++it) {
    if (std::memcmp((*it)->Announcement().Identifier(), identifier, kDeviceIdSize) != 0) continue;
    cInputEthernet* input = *it;
    mPending.erase(it);
    if (mManager)
      mManager->AddDevice(input);
    else
      delete input;
    return;
  }
}

void cEthernetAdapterListener::HandleNotice(const uint8_t* identifier) {
  if (mNotices.Notice(identifier)) SendNoticeReply(identifier);
}

void cEthernetAdapterListener::SendAssignment(cInputEthernet* input) {
  uint8_t datagram[kDiscoveryDatagramSize];
  BuildAddressAssignment(datagram, HostOrder(input->CameraAddress()),
                         input->Announcement().Identifier(),
                         static_cast<uint32_t>(input->LocalPort()), HostOrder(mMask));
  mSocket.SendTo(datagram, sizeof(datagram), OnDiscoveryPort(mBroadcastAddress));
  input->RestartAssignmentTimer();
}

void cEthernetAdapterListener::SendDiscoveryRequest() {
  uint8_t datagram[kDiscoveryDatagramSize];
  BuildDiscoveryRequest(datagram);
  mSocket.SendTo(datagram, sizeof(datagram), OnDiscoveryPort(mBroadcastAddress));
}

void cEthernetAdapterListener::SendNoticeReply(const uint8_t* identifier) {
  uint8_t datagram[kDiscoveryDatagramSize];
  BuildNoticeReply(datagram, identifier);
  mSocket.SendTo(datagram, sizeof(datagram), OnDiscoveryPort(mBroadcastAddress));
}

cInputEthernet* cEthernetAdapterListener::CreateInput(const DeviceAnnouncement& announcement) {
  for (int attempt = 0; attempt < kMaximumAttempts; ++attempt) {
    const uint8_t host = mPool.Allocate(announcement.HardwareAddress());
    // An exhausted pool answers 0, the subnet's own address: no device may have it.
    if (host == 0) return nullptr;
    const sockaddr_in camera = MakeAddress((HostOrder(mAdapterAddress) & ~0xFFu) | host, 0);
    const int port = cPortAuthority::Instance()->NextPort();
    auto* input = new cInputEthernet(mAddressText, camera, port, announcement, mManager);
    if (input->IsReady()) return input;
    delete input;
  }
  return nullptr;
}

}  // namespace Visorium
