/*
 * Sends each data packet to a list of clients that is kept up to date by requests arriving on the
 * command socket. Initialize opens both sockets and starts the listener, whose requests reach
 * RequestReceived; pings go on to AddClient and other requests only refresh the sender. SendPacket
 * encodes once and sends to a snapshot of the list. No timer removes silent clients: they are
 * dropped whenever the list is next used.
 */
#include "streaming/unicast_server_core.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace {

// The port counts, so two programs on one host are two clients. The padding bytes are compared as
// well.
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr &&
         std::memcmp(a.sin_zero, b.sin_zero, sizeof(a.sin_zero)) == 0;
}

}  // namespace

// A port of 0 keeps the port already set. An address that does not parse returns before the
// listener and sockets are touched, so a running server carries on.
int UnicastServerCore::Initialize(const char* localAddress, unsigned short commandPort, unsigned short dataPort) {
  if (const int error = OrbicastHelper::InitializeWinsock()) return error;
  unsigned long local = 0;
  if (!OrbicastHelper::ParseLocalAddress(localAddress, local)) return OrbicastHelper::kInvalidArgument;
  mLocalAddress = local;
  if (commandPort != 0) mCommandPort = commandPort;
  if (dataPort != 0) mDataPort = dataPort;
  // The listener reads from the command socket, so it has to stop before that socket is closed.
  StopListener();
  CloseSockets();
  mCommandSocket = OrbicastHelper::CreateUDPSocket(mLocalAddress, mCommandPort);
  if (mCommandSocket != INVALID_SOCKET) mDataSocket = OrbicastHelper::CreateUDPSocket(mLocalAddress, mDataPort);
  if (mCommandSocket == INVALID_SOCKET || mDataSocket == INVALID_SOCKET || !StartListener()) {
    // Read the error before closing the sockets, since closing can overwrite it. If none was
    // recorded, the fallback below keeps a failure from returning 0.
    const int error = OrbicastHelper::LastSocketError();
    CloseSockets();
    return error != 0 ? error : OrbicastHelper::kInvalidArgument;
  }
  return 0;
}

int UnicastServerCore::SendPacket(const sPacket* packet) {
  if (!packet) return -1;
  std::vector<sockaddr_in> targets;
  {
    std::lock_guard<std::mutex> guard(mClientLock);
    DropExpiredLocked(std::chrono::steady_clock::now());
    for (const Client& c : mClients) {
      if (c.active) targets.push_back(c.address);
    }
  }
  if (mDataSocket == INVALID_SOCKET || targets.empty()) return 0;
  // One datagram for every client.
  uint8_t bytes[kMaxDatagramBytes];
  // A length of 0 means the packet could not be encoded, so nothing is sent to anyone.
  const int length = DatagramBytes(*packet, bytes, sizeof(bytes));
  if (length == 0) return -1;
  int result = 0;
  bool failed = false;
  for (const sockaddr_in& to : targets) {
    const int sent = OrbicastHelper::SendToAddress(mDataSocket, ntohs(to.sin_port), to.sin_addr,
                                                   reinterpret_cast<const char*>(bytes), length);
    if (sent < 0) {
      failed = true;
    } else {
      result = sent;
    }
  }
  return failed ? -1 : result;
}

// Expired clients go first, so a client returning after its expiry counts as new and gives true.
// False also comes back when the limit is 0.
bool UnicastServerCore::AddClient(const Client& client) {
  std::lock_guard<std::mutex> guard(mClientLock);
  const auto now = std::chrono::steady_clock::now();
  DropExpiredLocked(now);
  for (Client& c : mClients) {
    if (SameAddress(c.address, client.address)) {
      c.lastHeard = now;
      return false;
    }
  }
  Client added = client;
  added.lastHeard = now;
  if (static_cast<int>(mClients.size()) >= mMaxClients) {
    // With a limit of 0 the list is empty, and erasing the result of min_element would erase
    // end().
    if (mMaxClients <= 0) return false;
    auto oldest = std::min_element(mClients.begin(), mClients.end(),
                                   [](const Client& a, const Client& b) { return a.lastHeard < b.lastHeard; });
    mClients.erase(oldest);
  }
  mClients.push_back(added);
  return true;
}

int UnicastServerCore::ClientCount() {
  std::lock_guard<std::mutex> guard(mClientLock);
  DropExpiredLocked(std::chrono::steady_clock::now());
  return static_cast<int>(mClients.size());
}

// A negative limit becomes 0, which admits nobody. Surplus clients leave from the front of the
// list, in the order they were added.
void UnicastServerCore::SetClientLimits(int maxClients, std::chrono::milliseconds expiry) {
  std::lock_guard<std::mutex> guard(mClientLock);
  mMaxClients = std::max(maxClients, 0);
  mExpiry = expiry;
  while (static_cast<int>(mClients.size()) > mMaxClients) mClients.erase(mClients.begin());
}

void UnicastServerCore::RequestReceived(const sPacket& request, const sockaddr_in& sender) {
  if (request.messageId == kMessagePing) {
    Client client;
    client.address = sender;
    // AddClient takes mClientLock itself, so this branch must finish before the lock below is
    // taken; the mutex is not recursive.
    AddClient(client);
    return;
  }
  // Any request from a listed client shows it is still there.
  std::lock_guard<std::mutex> guard(mClientLock);
  const auto now = std::chrono::steady_clock::now();
  for (Client& c : mClients) {
    if (SameAddress(c.address, sender)) c.lastHeard = now;
  }
  // Runs after the refresh, so a client that has just spoken survives even if it had been silent
  // for too long.
  DropExpiredLocked(now);
}

// The caller must hold mClientLock. A client whose silence equals the expiry exactly is still
// kept.
void UnicastServerCore::DropExpiredLocked(std::chrono::steady_clock::time_point now) {
  if (mExpiry.count() <= 0) return;
  std::erase_if(mClients, [&](const Client& c) { return now - c.lastHeard > mExpiry; });
}
