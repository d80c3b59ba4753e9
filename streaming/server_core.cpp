/*
 * Serves the multicast stream over two UDP sockets: one feeds the group, the other takes requests
 * and sends each answer back to its sender. Initialize opens both, starts the listener thread and
 * announces the server to the group; after that, frames are packetized in the layout of the last
 * client version stored and leave through SendPacket. On the listener thread, a datagram goes
 * through HandleDatagram, which consults the callback and fills the response. The listener must be
 * joined before the sockets close, because it polls the command socket.
 */
#include "streaming/server_core.h"

#include "streaming/user_registry.h"

#include <arpa/inet.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kInvalidArgument = OrbicastHelper::kInvalidArgument;

}  // namespace

ServerCore::ServerCore() : mRequest(std::make_unique<sPacket>()), mResponse(std::make_unique<sPacket>()) {}

ServerCore::~ServerCore() {
  StopListener();
  CloseSockets();
}

int ServerCore::TimeToLive() {
  const std::string text = ReadUserRegistryText("Software\\Quorvane\\Orbicast", "TTL").substr(0, 16);
  if (text.empty()) return kDefaultTimeToLive;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Text without leading digits leaves end at the start and gives the default. "5" gives 5, while
  // "900" parses but exceeds the one-byte limit of 255 and gives 2.
  return end != text.c_str() && value >= 0 && value <= 255 ? static_cast<int>(value) : kDefaultTimeToLive;
}

int ServerCore::Initialize(const char* localAddress, unsigned short commandPort, unsigned short dataPort) {
  if (const int error = OrbicastHelper::InitializeWinsock()) return error;
  // Nonzero ports are stored before the address is checked, so they stay in force for later calls
  // even when this one is refused.
  if (commandPort != 0) mCommandPort = commandPort;
  if (dataPort != 0) mDataPort = dataPort;
  StopListener();
  CloseSockets();

  unsigned long local = 0;
  in_addr group{};
  std::string groupText;
  {
    std::lock_guard<std::mutex> guard(mSettingsLock);
    groupText = mMulticastGroup;
  }
  if (!OrbicastHelper::ParseLocalAddress(localAddress, local)) return kInvalidArgument;
  if (::inet_pton(AF_INET, groupText.c_str(), &group) != 1) return kInvalidArgument;
  mLocalAddress = local;

  mDataSocket = OrbicastHelper::CreateSocketForBroadcasting(mLocalAddress, mDataPort);
  if (mDataSocket == INVALID_SOCKET) return OrbicastHelper::LastSocketError();
  // Serving any address, the group is fed through the first local address (loopback
  // comes last), not through whichever interface the routes would pick, if any.
  in_addr interface{};
  interface.s_addr = static_cast<in_addr_t>(mLocalAddress);
  unsigned long first = 0;
  if (mLocalAddress == INADDR_ANY && OrbicastHelper::GetLocalIPAddresses(&first, 1) == 1) {
    interface.s_addr = static_cast<in_addr_t>(first);
  }
  if (::setsockopt(mDataSocket, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof(interface)) != 0) {
    OrbicastHelper::ProcessSocketError();
  }
  const int ttl = TimeToLive();
  if (::setsockopt(mDataSocket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)) != 0) {
    OrbicastHelper::ProcessSocketError();
  }
  // Lets the kernel fragment datagrams larger than the path MTU; with discovery on, such sends
  // could fail with EMSGSIZE.
  const int discovery = IP_PMTUDISC_DONT;
  if (::setsockopt(mDataSocket, IPPROTO_IP, IP_MTU_DISCOVER, &discovery, sizeof(discovery)) != 0) {
    OrbicastHelper::ProcessSocketError();
  }

  mCommandSocket = OrbicastHelper::CreateSocketForBroadcasting(mLocalAddress, mCommandPort);
  // The command socket must be open before the listener starts, since the thread polls it at once.
  if (mCommandSocket == INVALID_SOCKET || !StartListener()) {
    // Read before CloseSockets, whose own calls could replace the error. A thread that failed to
    // start may leave no socket error, so 0 is turned into kInvalidArgument below rather than
    // reported as success.
    const int error = OrbicastHelper::LastSocketError();
    CloseSockets();
    return error != 0 ? error : kInvalidArgument;
  }

  sPacket announcement;
  MakeServerInfo(announcement);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(mDataPort);
  to.sin_addr = group;
  SendTo(mDataSocket, announcement, to);
  return 0;
}

int ServerCore::Uninitialize() {
  StopListener();
  CloseSockets();
  OrbicastHelper::UninitializeWinsock();
  return 0;
}

void ServerCore::CloseSockets() {
  OrbicastHelper::CloseSocket(mDataSocket);
  OrbicastHelper::CloseSocket(mCommandSocket);
}

int ServerCore::SendTo(SOCKET socket, const sPacket& packet, const sockaddr_in& to) {
  uint8_t bytes[kMaxDatagramBytes];
  const int length = DatagramBytes(packet, bytes, sizeof(bytes));
  if (length == 0) return -1;
  // SendToAddress takes the port in host order, hence the conversion back from sin_port.
  return OrbicastHelper::SendToAddress(socket, ntohs(to.sin_port), to.sin_addr, reinterpret_cast<const char*>(bytes),
                                       length);
}

int ServerCore::SendPacket(const sPacket* packet) {
  if (!packet) return -1;
  if (mDataSocket == INVALID_SOCKET) return 0;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(mDataPort);
  {
    std::lock_guard<std::mutex> guard(mSettingsLock);
    // The group text is parsed on each send, so a new group set while running applies from the
    // next packet.
    if (::inet_pton(AF_INET, mMulticastGroup.c_str(), &to.sin_addr) != 1) return -1;
  }
  return SendTo(mDataSocket, *packet, to);
}

int ServerCore::PacketizeFrame(const sFrameOfMocapData* frame, sPacket* packet) {
  // The :: picks the free function; without it the name would resolve to this member. With a null
  // argument the packet is left untouched and the result is still 0.
  if (frame && packet) ::PacketizeFrame(*frame, *packet, mClientVersion.Load());
  return 0;
}

int ServerCore::PacketizeDescriptions(const sDataDescriptions* descriptions, sPacket* packet) {
  if (descriptions && packet) ::PacketizeDescriptions(*descriptions, *packet, mClientVersion.Load());
  return 0;
}

void ServerCore::SetMessageResponseCallback(RequestCallback callback, void* user) {
  // Both fields change under one lock, so the listener cannot pair a new callback with old user
  // data. A call that already copied the old pair may still be running after this returns, so the
  // old user data must outlive it.
  std::lock_guard<std::mutex> guard(mSettingsLock);
  mCallback = callback;
  mCallbackUser = user;
}

void ServerCore::SetMulticastAddress(const char* text) {
  std::lock_guard<std::mutex> guard(mSettingsLock);
  // Reads at most 127 characters, which with the terminator exactly fill the 128 bytes
  // GetSocketInfo writes.
  mMulticastGroup = text ? std::string(text, strnlen(text, 127)) : "";
}

int ServerCore::GetSocketInfo(char* dataAddress, int* dataPort, char* commandAddress, int* commandPort,
                              char* multicastAddress, int* multicastPort) {
  sockaddr_in data{}, command{};
  socklen_t length = sizeof(data);
  if (mDataSocket == INVALID_SOCKET || ::getsockname(mDataSocket, reinterpret_cast<sockaddr*>(&data), &length) != 0) {
    return 3;
  }
  if (dataAddress) OrbicastHelper::IPAddress_LongToString(data.sin_addr.s_addr, dataAddress);
  if (dataPort) *dataPort = ntohs(data.sin_port);
  // getsockname overwrites the length, so it is set again. If this second query fails, the data
  // outputs are already filled although 3 is returned.
  length = sizeof(command);
  if (mCommandSocket == INVALID_SOCKET ||
      ::getsockname(mCommandSocket, reinterpret_cast<sockaddr*>(&command), &length) != 0) {
    return 3;
  }
  if (commandAddress) OrbicastHelper::IPAddress_LongToString(command.sin_addr.s_addr, commandAddress);
  if (commandPort) *commandPort = ntohs(command.sin_port);
  if (multicastPort) *multicastPort = mDataPort;
  if (multicastAddress) {
    std::lock_guard<std::mutex> guard(mSettingsLock);
    std::snprintf(multicastAddress, 128, "%s", mMulticastGroup.c_str());
  }
  return 0;
}

bool ServerCore::HandleDatagram(const uint8_t* data, int length, const sockaddr_in& sender, sPacket& response) {
  sPacket& request = *mRequest;
  if (!ParseDatagram(data, length, request)) return false;
  const uint32_t host = sender.sin_addr.s_addr;
  OrbicastHelper::Trace(4, "[Server] Received command from %d.%d.%d.%d: Command=%d, nDataBytes=%d", host & 0xFF,
            (host >> 8) & 0xFF, (host >> 16) & 0xFF, (host >> 24) & 0xFF, request.messageId, request.byteCount);
  ClientVersion version;
  // Stored before the callback runs, so anything it packetizes through this core already uses the
  // sender's layout.
  if (ReadClientIdentification(request, version)) mClientVersion.Store(version);
  MakeServerInfo(response);
  RequestReceived(request, sender);

  RequestCallback callback;
  void* user;
  {
    // Copied out so the callback runs unlocked; calling SetMulticastAddress from it would
    // otherwise deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> guard(mSettingsLock);
    callback = mCallback;
    user = mCallbackUser;
  }
  if (callback && callback(&request, &response, user) != 0) return response.byteCount <= kMaxPacketPayload;
  if (request.messageId == kMessagePing) {
    // Filled again because the callback may have altered the response before returning 0.
    MakeServerInfo(response);
  } else {
    response.messageId = kMessageUnrecognizedRequest;
    response.byteCount = 0;
  }
  return true;
}

bool ServerCore::StartListener() {
  mWakeFd = ::eventfd(0, EFD_CLOEXEC);
  if (mWakeFd < 0) return false;
  // A previous StopListener leaves the flag true; unless reset before the thread starts, the new
  // loop would end immediately.
  mStopListener = false;
  mListenerRunning = false;
  try {
    mListener = std::thread([this] { ListenForCommands(); });
  } catch (...) {
    ::close(mWakeFd);
    mWakeFd = -1;
    return false;
  }
  return true;
}

void ServerCore::StopListener() {
  // Makes repeated calls harmless, as when the destructor follows Uninitialize. Not to be called
  // from the request callback, where the listener would be joining itself.
  if (!mListener.joinable()) return;
  // Set before the write, so the woken thread finds it true.
  mStopListener = true;
  const uint64_t one = 1;
  if (::write(mWakeFd, &one, sizeof(one)) != sizeof(one)) {
    OrbicastHelper::Trace(3, "[SERVER] error terminating Message Listener (UDP) thread");
  }
  mListener.join();
  ::close(mWakeFd);
  mWakeFd = -1;
  mListenerRunning = false;
}

void ServerCore::ListenForCommands() {
  mListenerRunning = true;
  // One more byte than a datagram may hold shows an oversized one.
  auto buffer = std::make_unique<uint8_t[]>(kMaxDatagramBytes + 1);
  while (!mStopListener.load()) {
    pollfd waits[2] = {{mCommandSocket, POLLIN, 0}, {mWakeFd, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno != EINTR) OrbicastHelper::ProcessSocketError();
      continue;
    }
    if (mStopListener.load() || waits[1].revents != 0) break;
    // A descriptor that is not open would make poll return at once forever, so the loop ends.
    if (waits[0].revents & POLLNVAL) break;
    if (waits[0].revents == 0) continue;
    sockaddr_in sender{};
    socklen_t senderLength = sizeof(sender);
    // Readiness is no guarantee that a datagram is still there; a blocking read could then wait
    // where the wake-up cannot reach it.
    const ssize_t received = ::recvfrom(mCommandSocket, buffer.get(), kMaxDatagramBytes + 1, MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) OrbicastHelper::ProcessSocketError();
      continue;
    }
    if (senderLength != sizeof(sender) || sender.sin_family != AF_INET) continue;
    if (HandleDatagram(buffer.get(), static_cast<int>(received), sender, *mResponse)) {
      // Answering from the command socket lets the client see the reply come from the port it
      // addressed.
      SendTo(mCommandSocket, *mResponse, sender);
    }
  }
}
