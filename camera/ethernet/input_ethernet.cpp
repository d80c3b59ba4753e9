#include "camera/ethernet/input_ethernet.h"

#include "camera/ethernet/ethernet_settings.h"
#include "camera/input/input_manager.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace Visorium {

namespace {

// The input whose receive thread is the calling thread, so that a Close from inside a
// listener call ends the loop instead of waiting for itself.
thread_local const cInputEthernet* tReceivingInput = nullptr;

bool IsUnacknowledged(const uint8_t* packet, uint32_t length) {
  // Type 23 with sub-code 2 (the device restarts) is never acknowledged.
  return length >= 8 && ReadU16(packet) == 23 && ReadU32(packet + 4) == 2;
}

}  // namespace

QueuedPacket::QueuedPacket(const uint8_t* data, int size)
    : packet(new uint8_t[size > 0 ? size : 1]), length(static_cast<uint32_t>(size > 0 ? size : 0)) {
  if (length) std::memcpy(packet, data, length);
}

QueuedPacket::~QueuedPacket() { delete[] packet; }

cInputEthernet::cInputEthernet(const char* adapterAddressText, const sockaddr_in& cameraAddress,
                               int localPort, const DeviceAnnouncement& announcement,
                               InputManager* manager)
    : mManager(manager) {
  const EthernetSettings settings = GetEthernetSettings();
  mResendInterval = settings.resendInterval;
  mSilenceTimeout = settings.silenceTimeout;
  mFirstDataTimeout = settings.firstDataTimeout;
  mReceiveWait = settings.receiveWait;

  mLocalPort = localPort;
  std::memcpy(mHardwareAddress, announcement.HardwareAddress(), kHardwareAddressSize);
  std::snprintf(mAdapterAddressText, sizeof(mAdapterAddressText), "%s",
                adapterAddressText ? adapterAddressText : "");
  char id[kDeviceIdSize + 1] = {};
  std::memcpy(id, announcement.Identifier(), kDeviceIdSize);
  mDeviceId = id;
  mAnnouncement = announcement;
  mCameraAddress = cameraAddress;
  mCameraAddress.sin_port = 0;

  const sockaddr_in bound = MakeAddress(0u, static_cast<uint16_t>(localPort));
  const bool created = mSocket.Create(SOCK_DGRAM, IPPROTO_UDP) >= 0;
  if (created) mSocket.SetOption(SOL_SOCKET, SO_RCVBUF, kSocketBufferSize);
  const bool boundOk = created && mSocket.Bind(bound) == 0;
  mSenderAddress = bound;
  mLocalAdapterAddress = MakeAddress(mAdapterAddressText, 0);
  mReady = created && boundOk;

  mSequenceCounter = 2;
  mHasReceived = false;
  mAssignmentTimer.Start();
  mReceiveTimer.Start();

  char cameraText[INET_ADDRSTRLEN] = {};
  AddressText(mCameraAddress, cameraText, sizeof(cameraText));
  char path[256];
  std::snprintf(path, sizeof(path), "Device://%s:%d/%s", cameraText, mLocalPort, mDeviceId.c_str());
  mDevicePath = path;
}

cInputEthernet::~cInputEthernet() {
  Close();
  while (auto* packet = static_cast<QueuedPacket*>(mSendQueue.Pop())) delete packet;
}

void cInputEthernet::Start() {
  if (!mReady || mThread.IsRunning() || mStopRequested.load()) return;
  mThread.Start(&cInputEthernet::ReceiveThread, this);
  mThread.SetPriorityAboveNormal();
}

void cInputEthernet::Close() {
  mStopRequested.store(true);
  if (tReceivingInput == this) return;  // the loop ends after the current pass
  // The loop waits at most the receive wait at a time, so stopping before closing ends
  // it without pulling the handle from under a running wait.
  mThread.Stop();
  mSocket.Close();
}

int cInputEthernet::Write(const uint8_t* data, int length) {
  if (!data || length < 4) return length;  // no room for flags and sequence number
  // The flags go into the queued copy; the caller's buffer stays as it was given.
  auto* queued = new QueuedPacket(data, length);
  queued->packet[2] = ReadU16(data) == 23 ? 0x10 : 0x12;
  queued->packet[3] = 0;
  mSendQueue.Push(queued);
  SendNext();
  return length;
}

int cInputEthernet::SendRaw(const uint8_t* data, int length) {
  if (data && length > 0) Transmit(data, length);
  return length;
}

void cInputEthernet::Transmit(const uint8_t* data, int length) {
  sockaddr_in to = mCameraAddress;
  to.sin_port = htons(static_cast<uint16_t>(kDiscoveryPort));
  mSocket.SendTo(data, length, to);  // send errors are not reported: the resend covers them
}

void cInputEthernet::SendNext() {
  cLockGuard guard(mSendLock);
  auto* head = static_cast<QueuedPacket*>(mSendQueue.Peek());
  if (!head) return;
  if (!head->sent) {
    head->sequenceNumber = static_cast<uint8_t>(mSequenceCounter);
    head->packet[3] = head->sequenceNumber;
    head->sent = true;
    mSequenceCounter = (mSequenceCounter + 1) % 256;
    if (mSequenceCounter == 0) mSequenceCounter = 1;  // 0 is never a sequence number
    head->resendCount = 0;
    head->resendTimer.Start();
    Transmit(head->packet, static_cast<int>(head->length));
  } else if (head->resendTimer.Elapsed() > mResendInterval) {
    head->resendTimer.Start();
    ++head->resendCount;
    ++mResendTotal;
    Transmit(head->packet, static_cast<int>(head->length));
  }
  if (IsUnacknowledged(head->packet, head->length)) {
    mSendQueue.Pop();
    delete head;
  }
}

bool cInputEthernet::IsAcknowledgement(const uint8_t* data, int length, QueuedPacket* head) const {
  return head && head->sent && length >= kMinimumDatagram && (data[2] & 0x20) && (data[2] & 0x08) &&
         data[3] == head->sequenceNumber;
}

void cInputEthernet::HandleAcknowledgement(const uint8_t* data, int length) {
  bool released = false;
  {
    cLockGuard guard(mSendLock);
    auto* head = static_cast<QueuedPacket*>(mSendQueue.Peek());
    if (IsAcknowledgement(data, length, head)) {
      mSendQueue.Pop();
      delete head;
      released = true;
    }
  }
  if (released) SendNext();
}

void cInputEthernet::ResendIfDue() {
  bool due = false;
  {
    cLockGuard guard(mSendLock);
    auto* head = static_cast<QueuedPacket*>(mSendQueue.Peek());
    due = head && head->sent && head->resendTimer.Elapsed() > mResendInterval;
  }
  if (due) SendNext();
}

uint32_t cInputEthernet::ReceiveThread(cThread* thread) {
  auto* input = static_cast<cInputEthernet*>(thread->Data());
  tReceivingInput = input;
  input->ReceiveLoop();
  tReceivingInput = nullptr;
  thread->SetRunning(false);
  return 0;
}

void cInputEthernet::ReceiveLoop() {
  uint8_t buffer[kMaximumDatagram];
  // Only the device's assigned address may speak for it; anything else (another host, a
  // stray sender on the port) is dropped and does not count as a sign of life.
  auto receive = [&](double wait) {
    sockaddr_in from{};
    const int received = mSocket.ReceiveFrom(buffer, sizeof(buffer), from, wait);
    const bool fromDevice = received > 0 && from.sin_addr.s_addr == mCameraAddress.sin_addr.s_addr;
    if (received > 0 && (!fromDevice || received < kMinimumDatagram)) ++mDroppedTotal;
    if (!fromDevice || received < kMinimumDatagram) return received > 0 ? 0 : -1;
    mSenderAddress = from;
    mHasReceived = true;
    mReceiveTimer.Start();
    HandleAcknowledgement(buffer, received);
    if (cInputListener* camera = Listener()) camera->RawDataReceived(buffer, received);
    return 1;
  };
  while (!mThread.StopRequested() && !mStopRequested.load()) {
    if (receive(mReceiveWait) <= 0) {
      const double limit = mHasReceived ? mSilenceTimeout : mFirstDataTimeout;
      if (mReceiveTimer.Elapsed() > limit) {
        // The empty wait may have ended long before this thread ran again (a busy
        // machine): what queued meanwhile is read before the device is called silent.
        int found = 0;
        for (int read = 0; read < kSilenceDrainLimit && found == 0; ++read) found = receive(0.0);
        if (found <= 0) {
          mLost.store(true);
          if (cInputListener* camera = Listener()) camera->InputDisconnected();
          if (mManager) mManager->NotifyDeviceRemoved();
          break;
        }
      }
    }
    ResendIfDue();
  }
}

}  // namespace Visorium
