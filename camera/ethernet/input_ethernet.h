#pragma once

#include "camera/ethernet/device_announcement.h"
#include "camera/ethernet/socket.h"
#include "camera/input/input_base.h"
#include "camera/util/event_queue.h"
#include "camera/util/lock.h"
#include "camera/util/thread.h"
#include "camera/util/timer.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace Visorium {

class InputManager;

// One command packet waiting in an input's send queue. Owns its copy of the bytes.
struct QueuedPacket {
  uint8_t* packet = nullptr;
  uint32_t length = 0;
  uint8_t sequenceNumber = 0;  // given at the first sending
  bool sent = false;
  cTimer resendTimer;       // restarted at every sending
  int32_t resendCount = 0;  // unlimited

  QueuedPacket(const uint8_t* data, int size);
  ~QueuedPacket();
  QueuedPacket(const QueuedPacket&) = delete;
  QueuedPacket& operator=(const QueuedPacket&) = delete;
};

// The input of one Ethernet device: its own UDP socket on a local port, command packets
// sent one at a time (stop and wait) with an 8-bit sequence number and resent until the
// device acknowledges them, and a receive thread that hands each datagram from the
// device's assigned address to the camera and declares the device lost when it falls
// silent.
//
// Command packets (little-endian): bytes 0-1 the packet type (the camera's), byte 2 the
// channel flags (0x10 for type 23, else 0x12), byte 3 the sequence number. A datagram
// from the device whose byte 2 holds 0x20 and 0x08 and whose byte 3 is the sequence
// number of the sent head packet acknowledges it.
//
// Threads: Write and SendRaw run on the camera's command thread, the receive loop on
// the input's receive thread; the send lock serialises every look at the send queue's
// head. The discovery listener's thread uses the assignment timer.
class cInputEthernet : public cInputBase {
 public:
  static constexpr int kMaximumDatagram = 2048;
  // Room for a whole grayscale frame (832 row datagrams of 854 bytes) while the receive
  // thread is held up: the kernel counts each datagram's bookkeeping against this size
  // too, and 64 KB held fewer than 60 rows, lost on any busy machine.
  static constexpr int kSocketBufferSize = 4 << 20;
  static constexpr int kMinimumDatagram = 4;  // shorter ones carry not even the header
  // Datagrams read without waiting before a device past its silence limit is called
  // lost: more than the receive buffer holds, and bounded against a flooding stranger.
  static constexpr int kSilenceDrainLimit = 16384;

  // Sets up the socket on any local address, localPort. manager (not owned) hears of a
  // lost device; may be null.
  cInputEthernet(const char* adapterAddressText, const sockaddr_in& cameraAddress, int localPort,
                 const DeviceAnnouncement& announcement, InputManager* manager = nullptr);
  ~cInputEthernet() override;

  void Start() override;
  void Close() override;
  int Write(const uint8_t* data, int length) override;
  int SendRaw(const uint8_t* data, int length) override;
  bool NoReplies() override { return false; }
  int InputType() override { return kInputTypeEthernet; }
  std::string Path() override { return mDevicePath; }
  uint8_t DeviceModel() override { return mAnnouncement.Model(); }
  uint8_t DeviceVariant() override { return mAnnouncement.Variant(); }
  uint8_t DeviceExtra() override { return mAnnouncement.Extra(); }
  std::string DeviceID() override { return mDeviceId; }
  bool AddressCheck() override { return (HostOrder(mCameraAddress) & 0xFF) == 1; }

  bool IsReady() const { return mReady; }
  int LocalPort() const { return mLocalPort; }
  sockaddr_in CameraAddress() const { return mCameraAddress; }
  const DeviceAnnouncement& Announcement() const { return mAnnouncement; }
  const char* AdapterAddressText() const { return mAdapterAddressText; }
  void RestartAssignmentTimer() { mAssignmentTimer.Start(); }
  double AssignmentAge() const { return mAssignmentTimer.Elapsed(); }

  // Counters for health checks and tests: resends of unacknowledged packets, datagrams
  // dropped for a foreign sender or a short length.
  int32_t ResendTotal() const { return mResendTotal.load(); }
  int32_t DroppedTotal() const { return mDroppedTotal.load(); }
  bool ReceiveThreadRunning() const { return mThread.IsRunning(); }
  // The receive thread declared the device silent (not a close by the camera).
  bool IsLost() const { return mLost.load(); }
  // Lost, or closed by its camera: it never receives again.
  bool IsEnded() const { return mLost.load() || mStopRequested.load(); }

 private:
  static uint32_t ReceiveThread(cThread* thread);
  void ReceiveLoop();
  void SendNext();  // takes the send lock
  bool IsAcknowledgement(const uint8_t* data, int length, QueuedPacket* head) const;
  void HandleAcknowledgement(const uint8_t* data, int length);
  void ResendIfDue();
  void Transmit(const uint8_t* data, int length);  // one datagram to the device, port 13013

  cThread mThread;
  std::string mDeviceId;  // announcement bytes 12-27, cut at the first zero
  cSocket mSocket;
  sockaddr_in mSenderAddress{};  // sender of the last datagram received
  char mAdapterAddressText[64] = {};
  std::string mDevicePath;  // "Device://%s:%d/%s"
  uint8_t mHardwareAddress[kHardwareAddressSize] = {};
  sockaddr_in mLocalAdapterAddress{};
  int mLocalPort = 0;
  bool mReady = false;
  sockaddr_in mCameraAddress{};
  int mSequenceCounter = 2;  // guarded by the send lock
  cEventQueue mSendQueue;    // QueuedPacket*, owned
  cTimer mAssignmentTimer;
  cTimer mReceiveTimer;
  bool mHasReceived = false;
  DeviceAnnouncement mAnnouncement;
  cLock mSendLock;
  InputManager* mManager;
  double mResendInterval;
  double mSilenceTimeout;
  double mFirstDataTimeout;
  double mReceiveWait;
  std::atomic<bool> mLost{false};
  std::atomic<bool> mStopRequested{false};  // also set from the receive thread itself
  std::atomic<int32_t> mResendTotal{0};
  std::atomic<int32_t> mDroppedTotal{0};
};

}  // namespace Visorium
