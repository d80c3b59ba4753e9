/*
 * Plays the device side of a camera's discovery and command protocol over UDP, on one thread per
 * device. Run loops over two sockets: the discovery socket, open for the thread's whole life, and
 * the command socket, which exists only while an address is assigned. An assignment received by
 * HandleDiscovery passes to TakeAddress, after which HandleCommand acknowledges the host's
 * commands and SendStatus reports regularly. Everything sent goes through Send, which applies the
 * planned faults and queues the datagram for FlushDue. Other threads reach the device only through
 * atomics and the mutex-guarded faults and command list.
 */
#include "tools/ethernet_sim/simulated_ethernet_camera.h"

#include "camera/ethernet/ethernet_settings.h"
#include "tools/ethernet_sim/interface_address.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

namespace EthernetSim {

using namespace Visorium;

namespace {

constexpr int kMaximumDatagram = 2048;

sockaddr_in Address(uint32_t hostOrder, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(hostOrder);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

// Returns a bound socket, or -1 with nothing left open. A hostOrder of 0 binds to every local
// address, which lets the discovery socket receive broadcasts.
int OpenUdp(uint32_t hostOrder, int port, bool broadcast) {
  const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (handle < 0) return -1;
  const int on = 1;
  // Several devices share the namespace and each listens on the discovery port.
  setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  if (broadcast) setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
  const sockaddr_in local = Address(hostOrder, port);
  if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    close(handle);
    return -1;
  }
  return handle;
}

// Counts the leading one bits of a host-order mask: 0xFFFFFF00 gives 24, and 0 gives 0. The length
// check comes first so that the shift never reaches 32.
int PrefixLength(uint32_t mask) {
  int length = 0;
  while (length < 32 && (mask & (0x80000000u >> length))) ++length;
  return length;
}

}  // namespace

cSimulatedEthernetCamera::cSimulatedEthernetCamera(const SimulatedCameraConfig& config)
    : mConfig(config) {
  // Copies at most the size of mIdentifier; a shorter identifier keeps the zeros the array was
  // initialised with as padding.
  std::memcpy(mIdentifier, config.identifier.data(),
              config.identifier.size() < sizeof(mIdentifier) ? config.identifier.size()
                                                             : sizeof(mIdentifier));
  in_addr base{};
  inet_pton(AF_INET, config.baseAddress.c_str(), &base);
  mBase = ntohl(base.s_addr);
  const uint32_t mask = config.prefixLength == 0 ? 0 : ~0u << (32 - config.prefixLength);
  mBroadcast = mBase | ~mask;
}

cSimulatedEthernetCamera::~cSimulatedEthernetCamera() { Stop(); }

bool cSimulatedEthernetCamera::Start() {
  if (mStarted.load()) return true;
  mStop.store(false);
  std::promise<bool> ready;
  std::future<bool> result = ready.get_future();
  mThread = std::thread([this, &ready] {
    bool ok = true;
    // setns moves only the calling thread, so it has to happen here, before the socket is made,
    // and the rest of the process stays in its own namespace.
    if (mConfig.networkNamespace >= 0 && setns(mConfig.networkNamespace, CLONE_NEWNET) != 0)
      ok = false;
    if (ok) mDiscoverySocket = OpenUdp(0, kDiscoveryPort, true);
    ok = ok && mDiscoverySocket >= 0;
    ready.set_value(ok);
    if (ok) Run();
  });
  // Waits until the thread has reported whether its socket opened, so the caller gets a definite
  // answer and the captured promise is still alive when it is set.
  const bool ok = result.get();
  // Set even after a failure, because Stop returns early unless this flag is set and the finished
  // thread must still be joined.
  mStarted.store(true);
  if (!ok) Stop();
  return ok;
}

void cSimulatedEthernetCamera::Stop() {
  if (!mStarted.exchange(false)) return;
  mStop.store(true);
  if (mThread.joinable()) mThread.join();
}

void cSimulatedEthernetCamera::SetFaults(const FaultPlan& faults) {
  std::lock_guard<std::mutex> guard(mMutex);
  mFaults = faults;
}

FaultPlan cSimulatedEthernetCamera::Faults() {
  std::lock_guard<std::mutex> guard(mMutex);
  return mFaults;
}

void cSimulatedEthernetCamera::SetSilent(bool silent) {
  std::lock_guard<std::mutex> guard(mMutex);
  mFaults.silent = silent;
}

// Only leaves a request for the device thread, which owns the sockets. Several calls before its
// next round result in one notice.
void cSimulatedEthernetCamera::SendNotice() { mNoticeRequested.store(true); }

std::vector<ReceivedCommand> cSimulatedEthernetCamera::Commands() {
  std::lock_guard<std::mutex> guard(mMutex);
  return mCommands;
}

double cSimulatedEthernetCamera::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void cSimulatedEthernetCamera::Run() {
  double lastAnnounce = Now();
  double lastStatus = Now();
  double silentSince = -1.0;   // when the current silence began; -1 while talking
  // Send reads this flag, so it must be set before the first announcement.
  mSilentRound = Faults().silent;
  Announce();
  uint8_t buffer[kMaximumDatagram];
  while (!mStop.load()) {
    // Each round is wholly silent or wholly talking, and a device whose silence has ended
    // decides whether to start afresh before it handles anything that came in since: it
    // never gives back an address it was assigned after coming back.
    const double start = Now();
    mSilentRound = Faults().silent;
    if (mSilentRound && silentSince < 0.0) silentSince = start;
    // With rejoinAfter 2.0, a silence of 2.5 s makes an assigned device start afresh, while one of
    // 1.5 s leaves its address and host as they were.
    if (!mSilentRound && silentSince >= 0.0) {
      // Back after the host has let us go: its input for us has ended, so start afresh.
      if (mAssigned.load() && start - silentSince > mConfig.rejoinAfter) {
        GiveAddressBack();
        Announce();
        lastAnnounce = start;
      }
      silentSince = -1.0;
    }
    pollfd entries[2] = {{mDiscoverySocket, POLLIN, 0}, {mCommandSocket, POLLIN, 0}};
    const int count = mCommandSocket >= 0 ? 2 : 1;
    // The timeout, 20 ms by default, also bounds how long an idle device takes to notice a stop, a
    // notice request or a delayed datagram that has come due.
    poll(entries, static_cast<nfds_t>(count), static_cast<int>(mConfig.pollInterval * 1000.0));
    for (int i = 0; i < count; ++i) {
      // Read anew for each socket, because handling a discovery datagram may just have closed or
      // replaced the command socket. If it is now -1, recvfrom fails and the inner loop ends.
      const int handle = i == 0 ? mDiscoverySocket : mCommandSocket;
      for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const ssize_t received = recvfrom(handle, buffer, sizeof(buffer), MSG_DONTWAIT,
                                          reinterpret_cast<sockaddr*>(&from), &length);
        if (received <= 0) break;
        if (i == 0)
          HandleDiscovery(buffer, static_cast<int>(received), from);
        else
          HandleCommand(buffer, static_cast<int>(received), from);
      }
    }
    if (mNoticeRequested.exchange(false)) {
      uint8_t notice[kDiscoveryDatagramSize];
      BuildNotice(notice, mIdentifier);
      Send(notice, sizeof(notice), Address(mBroadcast, kDiscoveryPort), false);
    }
    const double now = Now();
    if (!mAssigned.load() && now - lastAnnounce > mConfig.announceInterval) {
      Announce();
      lastAnnounce = now;
    }
    if (mAssigned.load() && now - lastStatus > mConfig.statusInterval) {
      SendStatus();
      lastStatus = now;
    }
    FlushDue(false);
  }
  // Done here rather than in Stop, because this thread is the one that joined the device's
  // namespace and owns the command socket. Datagrams still waiting in mDelayed are dropped.
  GiveAddressBack();
  close(mDiscoverySocket);
  mDiscoverySocket = -1;
  mDelayed.clear();
}

void cSimulatedEthernetCamera::Announce() {
  uint8_t datagram[kDiscoveryDatagramSize];
  BuildAnnouncement(datagram, mIdentifier, mConfig.model, mConfig.variant, mConfig.extra,
                    mConfig.hardwareAddress);
  Send(datagram, sizeof(datagram), Address(mBroadcast, kDiscoveryPort), false);
}

void cSimulatedEthernetCamera::HandleDiscovery(const uint8_t* data, int length,
                                               const sockaddr_in& from) {
  if (length < 8) return;
  const uint16_t word = ReadU16(data);
  const uint32_t kind = ReadU32(data + 4);
  if (word == kHostRequestWord && kind == kKindAnnouncement) {
    ++mRequestsSeen;
    // Our own host asks again only when its discovery started anew (the program that
    // assigned us ended and a new one runs on the same address): it no longer knows us,
    // so we announce and take its assignment. Another host's request leaves an assigned
    // device alone.
    if (!mAssigned.load() || from.sin_addr.s_addr == mHost.sin_addr.s_addr) Announce();
    return;
  }
  if (word == kHostRequestWord && kind == kKindNoticeReply && length >= 24) {
    if (std::memcmp(data + 8, mIdentifier, kDeviceIdSize) == 0) ++mNoticeReplies;
    return;
  }
  // The length of 46 covers the last field read below, the four-byte mask at offset 42.
  if (word != kDeviceMagic || ReadU16(data + 2) != 16 || kind != kKindAssignment || length < 46)
    return;
  if (std::memcmp(data + 12, mIdentifier, kDeviceIdSize) != 0) return;
  // Counted before the fault is applied, so assignments the device is told to ignore are included.
  ++mAssignmentsSeen;
  {
    std::lock_guard<std::mutex> guard(mMutex);
    if (mFaults.ignoreAssignments > 0) {
      --mFaults.ignoreAssignments;
      return;
    }
  }
  const uint32_t address = ReadAddress(data + 8);
  const int prefixLength = PrefixLength(ReadAddress(data + 42));
  TakeAddress(address, prefixLength, static_cast<int>(ReadU32(data + 32)), from);
  // Without a command socket the address was not taken, so nothing is confirmed and the device
  // goes on announcing itself.
  if (mCommandSocket < 0) return;
  uint8_t confirmation[kDiscoveryDatagramSize];
  BuildConfirmation(confirmation, mIdentifier);
  Send(confirmation, sizeof(confirmation), Address(ntohl(from.sin_addr.s_addr), kDiscoveryPort),
       true);
}

// A different address replaces the current one, which is given back first. A repeat of the same
// address keeps the socket and updates only the host and its port. If the address or socket cannot
// be set up, the device ends unassigned.
void cSimulatedEthernetCamera::TakeAddress(uint32_t address, int prefixLength, int hostPort,
                                           const sockaddr_in& host) {
  if (mAssigned.load() && mAssignedAddress.load() != address) GiveAddressBack();
  if (!mAssigned.load()) {
    // The address must be on the interface before OpenUdp, since binding to an address the machine
    // lacks fails. If the bind fails, the address is taken off again.
    if (!AddInterfaceAddress(mConfig.interfaceName, address, prefixLength)) return;
    mCommandSocket = OpenUdp(address, kDiscoveryPort, false);
    if (mCommandSocket < 0) {
      RemoveInterfaceAddress(mConfig.interfaceName, address, prefixLength);
      return;
    }
    mAssignedAddress.store(address);
    mAssignedPrefix = prefixLength;
    mLastSequence = -1;
  }
  // A new input of the host (a new program) numbers its commands afresh.
  if (hostPort != mHostPort.load() || host.sin_addr.s_addr != mHost.sin_addr.s_addr) mLastSequence = -1;
  mHost = host;
  mHostPort.store(hostPort);
  // Stored last, so that on a first assignment a thread that sees IsAssigned return true also
  // reads the new address and port.
  mAssigned.store(true);
}

// Harmless when nothing is assigned: the exchange lets the address be removed once per assignment.
void cSimulatedEthernetCamera::GiveAddressBack() {
  if (mCommandSocket >= 0) close(mCommandSocket);
  mCommandSocket = -1;
  if (mAssigned.exchange(false))
    RemoveInterfaceAddress(mConfig.interfaceName, mAssignedAddress.load(), mAssignedPrefix);
}

void cSimulatedEthernetCamera::HandleCommand(const uint8_t* data, int length,
                                             const sockaddr_in& from) {
  // Only the host that assigned the address may command the device.
  if (from.sin_addr.s_addr != mHost.sin_addr.s_addr || length < 4) return;
  {
    std::lock_guard<std::mutex> guard(mMutex);
    // Dropped before the sequence number is noted, so the host's resend is taken as a new command,
    // not as a duplicate.
    if (mFaults.dropIncomingCommands > 0) {
      --mFaults.dropIncomingCommands;
      return;
    }
  }
  const uint16_t type = ReadU16(data);
  const uint8_t sequence = data[3];
  const bool restart = length >= 8 && type == 23 && ReadU32(data + 4) == 2;
  // Only the latest number is remembered: 7, 7 counts one duplicate, but 7, 8, 7 takes three
  // commands. A restart is taken even when its number repeats. The initial -1 matches no byte, so
  // the first command is always new.
  if (sequence == mLastSequence && !restart) {
    ++mDuplicates;  // the host resent it: our acknowledgement was lost or late
  } else {
    mLastSequence = sequence;
    ReceivedCommand command;
    command.type = type;
    command.flags = data[2];
    command.sequence = sequence;
    command.bytes.assign(data, data + length);
    {
      std::lock_guard<std::mutex> guard(mMutex);
      mCommands.push_back(std::move(command));
    }
    // Called without the mutex held, so the observer may use accessors such as Commands() without
    // deadlocking. It runs before the acknowledgement is sent.
    if (mCommandObserver) mCommandObserver(data, length);
  }
  if (restart) return;  // never acknowledged
  uint8_t acknowledgement[8] = {};
  WriteU16(acknowledgement, type);
  acknowledgement[2] = 0x28;
  acknowledgement[3] = sequence;
  ++mAcknowledgements;
  // Replies go to the port named in the assignment, not to the port the command came from.
  Send(acknowledgement, sizeof(acknowledgement),
       Address(ntohl(mHost.sin_addr.s_addr), mHostPort.load()), true);
}

void cSimulatedEthernetCamera::SendStatus() {
  // Kind 7: temperature (f32 at 12), fan speed in eighths (u32 at 16), bootloader,
  // firmware and FPGA versions (4 bytes each from 20).
  uint8_t status[32] = {};
  WriteU16(status, 7);
  const float temperature = 41.5f;
  uint32_t bits = 0;
  std::memcpy(&bits, &temperature, 4);
  WriteU32(status + 12, bits);
  // In eighths, so 24000 on the wire stands for a speed of 3000.
  WriteU32(status + 16, 8 * 3000);
  WriteU32(status + 20, 0x01000000);
  WriteU32(status + 24, 0x01020000);
  WriteU32(status + 28, 0x01030000);
  Send(status, sizeof(status), Address(ntohl(mHost.sin_addr.s_addr), mHostPort.load()), true);
}

void cSimulatedEthernetCamera::Send(const uint8_t* data, int length, const sockaddr_in& to,
                                    bool fromCommandSocket) {
  int copies = 1;
  int delay = 0;
  // Checked before the fault counters, so a silent round uses up no planned drops or duplicates.
  if (mSilentRound) return;
  {
    std::lock_guard<std::mutex> guard(mMutex);
    if (mFaults.dropOutgoing > 0) {
      --mFaults.dropOutgoing;
      return;
    }
    if (mFaults.duplicateOutgoing > 0) {
      --mFaults.duplicateOutgoing;
      copies = 2;
    }
    delay = mFaults.delayMilliseconds;
  }
  // Undelayed datagrams take the queue too and leave in the flush below. With a delay of 50, each
  // copy is due 0.05 s from now and waits for a later flush.
  for (int copy = 0; copy < copies; ++copy)
    mDelayed.push_back(
        {std::vector<uint8_t>(data, data + length), to, fromCommandSocket, Now() + delay / 1000.0});
  FlushDue(false);
}

void cSimulatedEthernetCamera::FlushDue(bool all) {
  const double now = Now();
  for (auto it = mDelayed.begin(); it != mDelayed.end();) {
    if (!all && it->due > now) {
      ++it;
      continue;
    }
    // A queued reply may outlive the command socket; it then leaves through the discovery socket.
    const int handle =
        it->fromCommandSocket && mCommandSocket >= 0 ? mCommandSocket : mDiscoverySocket;
    sendto(handle, it->bytes.data(), it->bytes.size(), 0,
           reinterpret_cast<const sockaddr*>(&it->to), sizeof(it->to));
    it = mDelayed.erase(it);
  }
}

}  // namespace EthernetSim
