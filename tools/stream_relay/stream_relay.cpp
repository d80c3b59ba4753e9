#include "tools/stream_relay/stream_relay.h"

#include "camera/ethernet/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxDatagramsPerWake = 64;
constexpr int kMaxAcceptsPerWake = 16;
constexpr size_t kMaxDatagramBytes = 65536;
// How often the inner TCP listeners are looked up while a port waits for its server.
constexpr auto kListenerCheck = std::chrono::milliseconds(200);

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool NonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// One direction of a TCP link: bytes read from one side, not yet written to the other.
struct Pipe {
  std::string bytes;
  size_t sent = 0;
  bool ended = false;    // the reading side closed its writing half
  bool shut = false;     // passed on to the writing side
  size_t Pending() const { return bytes.size() - sent; }
};

struct Link {
  int host = -1, inner = -1;
  bool connecting = true;
  Pipe toInner, toHost;
};

struct UdpClient {
  sockaddr_in address{};
  int inner = -1;
  size_t lastForward = 0;   // the host forward the client last sent to
  Clock::time_point lastActive;
};

// The TCP ports that have a listener on `address` (or on every address) in the calling
// thread's network namespace; false when the kernel's table cannot be read.
bool InnerListeners(uint32_t address, std::vector<uint16_t>& ports) {
  ports.clear();
  FILE* table = std::fopen("/proc/thread-self/net/tcp", "re");
  if (!table) return false;
  char line[512];
  bool header = true;
  while (std::fgets(line, sizeof line, table)) {
    if (header) {
      header = false;
      continue;
    }
    unsigned local = 0, port = 0, state = 0;
    // "  sl  local_address rem_address   st ...": the address as its bytes in memory
    // (network order), the port in host order, both in hex.
    if (std::sscanf(line, " %*u: %8X:%4X %*8X:%*4X %2X", &local, &port, &state) != 3) continue;
    constexpr unsigned kListen = 0x0A;
    if (state != kListen || port > 0xFFFF) continue;
    if (local == htonl(address) || local == htonl(INADDR_ANY)) ports.push_back(static_cast<uint16_t>(port));
  }
  std::fclose(table);
  return true;
}

}  // namespace

struct cStreamRelay::State {
  State(std::vector<Forward> f, uint32_t address, const Limits& l) : forwards(std::move(f)), innerAddress(address), limits(l) {}

  std::vector<Forward> forwards;
  uint32_t innerAddress;
  Limits limits;
  int wake = -1;
  std::thread thread;
  std::vector<Link> links;
  std::vector<UdpClient> clients;
  std::atomic<int> linkCount{0}, clientCount{0}, waitingPorts{0};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kMaxDatagramBytes);   // one datagram, or one TCP read
  // Per forward: whether its inner port has a TCP listener. A host connection is accepted
  // only then, so a client of a stream that is off waits in the backlog for it to start
  // rather than being accepted and closed at once.
  std::vector<char> serving;
  std::vector<uint16_t> listeners;
  Clock::time_point lastListenerCheck;

  void Run();
  void CheckListeners(Clock::time_point now);
  void Accept(const Forward& forward);
  void FromHostClient(size_t forward);
  void FromInner(UdpClient& client);
  // False when the link is finished (closed or broken).
  bool Move(Link& link, short hostEvents, short innerEvents);
  void Close(Link& link);
  void Expire(Clock::time_point now);
};

cStreamRelay::cStreamRelay(std::vector<Forward> forwards, uint32_t innerAddress)
    : cStreamRelay(std::move(forwards), innerAddress, Limits{}) {}

cStreamRelay::cStreamRelay(std::vector<Forward> forwards, uint32_t innerAddress, const Limits& limits)
    : mState(std::make_unique<State>(std::move(forwards), innerAddress, limits)) {
  for (Forward& f : mState->forwards) NonBlocking(f.hostSocket);
}

cStreamRelay::~cStreamRelay() {
  Stop();
  for (Forward& f : mState->forwards) CloseFd(f.hostSocket);
}

bool cStreamRelay::Start() {
  if (mState->thread.joinable()) return true;
  mState->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (mState->wake < 0) return false;
  mState->thread = std::thread([state = mState.get()] { state->Run(); });
  return true;
}

void cStreamRelay::Stop() {
  if (!mState->thread.joinable()) return;
  const uint64_t one = 1;
  (void)!write(mState->wake, &one, sizeof one);
  mState->thread.join();
  CloseFd(mState->wake);
}

int cStreamRelay::TcpLinkCount() const { return mState->linkCount.load(); }
int cStreamRelay::UdpClientCount() const { return mState->clientCount.load(); }
int cStreamRelay::WaitingTcpPorts() const { return mState->waitingPorts.load(); }

void cStreamRelay::State::CheckListeners(Clock::time_point now) {
  if (now - lastListenerCheck < kListenerCheck && !serving.empty()) return;
  lastListenerCheck = now;
  serving.assign(forwards.size(), 1);
  if (!InnerListeners(innerAddress, listeners)) return;   // unknown: relay as connections come
  for (size_t i = 0; i < forwards.size(); ++i) {
    if (forwards[i].tcp) {
      serving[i] = std::find(listeners.begin(), listeners.end(), forwards[i].port) != listeners.end();
    }
  }
}

void cStreamRelay::State::Run() {
  std::vector<pollfd> fds;
  for (;;) {
    CheckListeners(Clock::now());
    const int waitingNow = static_cast<int>(std::count(serving.begin(), serving.end(), 0));
    const bool waiting = waitingNow > 0;
    waitingPorts = waitingNow;
    fds.clear();
    fds.push_back({wake, POLLIN, 0});
    for (size_t i = 0; i < forwards.size(); ++i) fds.push_back({serving[i] ? forwards[i].hostSocket : -1, POLLIN, 0});
    const size_t linksAt = fds.size();
    for (const Link& l : links) {
      short hostEvents = 0, innerEvents = POLLOUT;
      if (!l.connecting) {
        hostEvents = static_cast<short>((!l.toInner.ended && l.toInner.Pending() < limits.tcpBufferBytes ? POLLIN : 0) |
                                        (l.toHost.Pending() > 0 ? POLLOUT : 0));
        innerEvents = static_cast<short>((!l.toHost.ended && l.toHost.Pending() < limits.tcpBufferBytes ? POLLIN : 0) |
                                         (l.toInner.Pending() > 0 ? POLLOUT : 0));
      }
      // A side with nothing to wait for is left out, so a hang-up it reports cannot spin the loop.
      fds.push_back({hostEvents ? l.host : -1, hostEvents, 0});
      fds.push_back({innerEvents ? l.inner : -1, innerEvents, 0});
    }
    const size_t clientsAt = fds.size();
    for (const UdpClient& c : clients) fds.push_back({c.inner, POLLIN, 0});

    // Wakes for traffic, the stop, or the next client to expire.
    int timeout = static_cast<int>(std::min<int64_t>(limits.udpIdle.count(), 1000));
    if (waiting) timeout = std::min(timeout, static_cast<int>(kListenerCheck.count()));
    if (::poll(fds.data(), fds.size(), std::max(timeout, 1)) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;

    // Clients and links first: what the host sockets add below is not in fds.
    std::vector<bool> finished(links.size(), false);
    for (size_t i = 0; i < links.size(); ++i) {
      finished[i] = !Move(links[i], fds[linksAt + 2 * i].revents, fds[linksAt + 2 * i + 1].revents);
    }
    for (size_t i = links.size(); i-- > 0;) {
      if (finished[i]) {
        Close(links[i]);
        links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    const size_t polledClients = (fds.size() - clientsAt);
    for (size_t i = 0; i < polledClients && i < clients.size(); ++i) {
      if (fds[clientsAt + i].revents) FromInner(clients[i]);
    }
    for (size_t i = 0; i < forwards.size(); ++i) {
      if (!fds[1 + i].revents) continue;
      if (forwards[i].tcp) {
        Accept(forwards[i]);
      } else {
        FromHostClient(i);
      }
    }
    Expire(Clock::now());
    linkCount = static_cast<int>(links.size());
    clientCount = static_cast<int>(clients.size());
  }
  for (Link& l : links) Close(l);
  links.clear();
  for (UdpClient& c : clients) CloseFd(c.inner);
  clients.clear();
  linkCount = 0;
  clientCount = 0;
  waitingPorts = 0;
}

void cStreamRelay::State::Accept(const Forward& forward) {
  for (int i = 0; i < kMaxAcceptsPerWake; ++i) {
    int host = accept4(forward.hostSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (host < 0) return;
    if (static_cast<int>(links.size()) >= limits.maxTcpLinks) {
      CloseFd(host);
      continue;
    }
    int inner = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_in to = Visorium::MakeAddress(innerAddress, forward.port);
    if (inner < 0 || (connect(inner, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
      // Nothing serves the port inside: the client sees its connection closed.
      CloseFd(inner);
      CloseFd(host);
      continue;
    }
    Link link;
    link.host = host;
    link.inner = inner;
    links.push_back(std::move(link));
  }
}

namespace {

// Reads what the other side has room for (at most the scratch buffer's size, so that a
// few bytes do not cost clearing the whole room first); false on an error.
bool ReadInto(int fd, Pipe& pipe, size_t limit, std::vector<uint8_t>& scratch) {
  if (pipe.ended || pipe.Pending() >= limit) return true;
  if (pipe.sent > 0 && pipe.sent == pipe.bytes.size()) {
    pipe.bytes.clear();
    pipe.sent = 0;
  }
  const size_t room = std::min(limit - pipe.Pending(), scratch.size());
  const ssize_t n = recv(fd, scratch.data(), room, 0);
  if (n > 0) pipe.bytes.append(reinterpret_cast<const char*>(scratch.data()), static_cast<size_t>(n));
  if (n == 0) pipe.ended = true;
  return n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Writes what is pending, then passes an ended reading side on; false on an error.
bool WriteFrom(int fd, Pipe& pipe) {
  if (pipe.Pending() > 0) {
    const ssize_t n = send(fd, pipe.bytes.data() + pipe.sent, pipe.Pending(), MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    pipe.sent += static_cast<size_t>(n);
    if (pipe.sent == pipe.bytes.size()) {
      pipe.bytes.clear();
      pipe.sent = 0;
    } else if (pipe.sent > pipe.bytes.size() / 2) {
      pipe.bytes.erase(0, pipe.sent);
      pipe.sent = 0;
    }
  }
  if (pipe.ended && pipe.Pending() == 0 && !pipe.shut) {
    shutdown(fd, SHUT_WR);
    pipe.shut = true;
  }
  return true;
}

}  // namespace

bool cStreamRelay::State::Move(Link& link, short hostEvents, short innerEvents) {
  if (link.connecting) {
    if (!innerEvents) return true;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(link.inner, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
    link.connecting = false;
    // What the client sent meanwhile goes out now.
    return ReadInto(link.host, link.toInner, limits.tcpBufferBytes, buffer) && WriteFrom(link.inner, link.toInner);
  }
  if ((hostEvents | innerEvents) & POLLERR) return false;
  const size_t limit = limits.tcpBufferBytes;
  if (hostEvents & (POLLIN | POLLHUP) && !ReadInto(link.host, link.toInner, limit, buffer)) return false;
  if (innerEvents & (POLLIN | POLLHUP) && !ReadInto(link.inner, link.toHost, limit, buffer)) return false;
  if (!WriteFrom(link.inner, link.toInner) || !WriteFrom(link.host, link.toHost)) return false;
  // Done once both directions ended and were passed on; a side that hung up while bytes
  // still go to it fails the write above.
  return !(link.toInner.shut && link.toHost.shut);
}

void cStreamRelay::State::Close(Link& link) {
  CloseFd(link.host);
  CloseFd(link.inner);
}

void cStreamRelay::State::FromHostClient(size_t forward) {
  const Forward& f = forwards[forward];
  for (int i = 0; i < kMaxDatagramsPerWake; ++i) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(f.hostSocket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return;
    if (from.sin_family != AF_INET) continue;
    const Clock::time_point now = Clock::now();
    auto client = std::find_if(clients.begin(), clients.end(), [&](const UdpClient& c) { return SameAddress(c.address, from); });
    if (client == clients.end()) {
      if (limits.maxUdpClients <= 0) continue;
      if (static_cast<int>(clients.size()) >= limits.maxUdpClients) {
        auto oldest = std::min_element(clients.begin(), clients.end(),
                                       [](const UdpClient& a, const UdpClient& b) { return a.lastActive < b.lastActive; });
        CloseFd(oldest->inner);
        clients.erase(oldest);
      }
      UdpClient added;
      added.address = from;
      added.inner = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      const sockaddr_in local = Visorium::MakeAddress(innerAddress, 0);
      if (added.inner < 0 || bind(added.inner, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        CloseFd(added.inner);
        continue;
      }
      clients.push_back(added);
      client = clients.end() - 1;
    }
    client->lastForward = forward;
    client->lastActive = now;
    const sockaddr_in to = Visorium::MakeAddress(innerAddress, f.port);
    // A full buffer loses the datagram, as UDP may.
    sendto(client->inner, buffer.data(), static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
}

void cStreamRelay::State::FromInner(UdpClient& client) {
  for (int i = 0; i < kMaxDatagramsPerWake; ++i) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(client.inner, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return;
    if (from.sin_family != AF_INET || ntohl(from.sin_addr.s_addr) != innerAddress) continue;
    const uint16_t port = ntohs(from.sin_port);
    const auto through = std::find_if(forwards.begin(), forwards.end(), [&](const Forward& f) { return !f.tcp && f.port == port; });
    const int out = through != forwards.end() ? through->hostSocket : forwards[client.lastForward].hostSocket;
    client.lastActive = Clock::now();
    sendto(out, buffer.data(), static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&client.address),
           sizeof client.address);
  }
}

void cStreamRelay::State::Expire(Clock::time_point now) {
  for (size_t i = clients.size(); i-- > 0;) {
    if (now - clients[i].lastActive >= limits.udpIdle) {
      CloseFd(clients[i].inner);
      clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

bool ParseHeldPorts(const std::string& text, std::vector<cStreamRelay::Forward>& out) {
  std::vector<cStreamRelay::Forward> found;
  if (!text.empty() && text.back() == ',') return false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(at, end - at);
    at = end + 1;
    cStreamRelay::Forward f;
    std::string rest;
    if (entry.rfind("tcp:", 0) == 0) {
      f.tcp = true;
    } else if (entry.rfind("udp:", 0) != 0) {
      return false;
    }
    rest = entry.substr(4);
    const size_t equals = rest.find('=');
    if (equals == std::string::npos) return false;
    const std::string port = rest.substr(0, equals), fd = rest.substr(equals + 1);
    auto whole = [](const std::string& digits, long high, long& value) {
      if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
      value = std::stol(digits);
      return value <= high;
    };
    long portValue = 0, fdValue = 0;
    if (!whole(port, 65535, portValue) || portValue == 0 || !whole(fd, 65535, fdValue)) return false;
    f.port = static_cast<uint16_t>(portValue);
    f.hostSocket = static_cast<int>(fdValue);
    // A descriptor named twice would be closed twice, and a port is held by one socket.
    if (std::any_of(found.begin(), found.end(), [&](const cStreamRelay::Forward& g) {
          return g.hostSocket == f.hostSocket || (g.tcp == f.tcp && g.port == f.port);
        }))
      return false;
    found.push_back(f);
  }
  if (found.empty()) return false;
  out = std::move(found);
  return true;
}

bool HeldOnLoopback(const cStreamRelay::Forward& forward) {
  int type = 0, listening = 0;
  socklen_t typeLength = sizeof type, listeningLength = sizeof listening;
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  // An unconnected TCP socket that does not listen would report a hang-up at every poll.
  return getsockopt(forward.hostSocket, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 &&
         type == (forward.tcp ? SOCK_STREAM : SOCK_DGRAM) &&
         getsockopt(forward.hostSocket, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listeningLength) == 0 &&
         (listening != 0) == forward.tcp &&
         getsockname(forward.hostSocket, reinterpret_cast<sockaddr*>(&bound), &length) == 0 &&
         bound.sin_family == AF_INET && ntohl(bound.sin_addr.s_addr) == INADDR_LOOPBACK && ntohs(bound.sin_port) == forward.port;
}

std::string HeldPortsText(const std::vector<cStreamRelay::Forward>& forwards) {
  std::string text;
  for (const cStreamRelay::Forward& f : forwards) {
    if (!text.empty()) text += ',';
    text += (f.tcp ? "tcp:" : "udp:") + std::to_string(f.port) + "=" + std::to_string(f.hostSocket);
  }
  return text;
}

const char* StreamName(bool tcp, uint16_t port) {
  if (port == 3883) return "VRPN";
  if (port == 4994) return "trackd";
  if (port == 1510 && !tcp) return "Orbicast commands";
  if (port == 1511 && !tcp) return "Orbicast data";
  return "stream";
}

std::string HowToConnect(const std::vector<cStreamRelay::Forward>& forwards) {
  auto held = [&](bool tcp, uint16_t port) {
    return std::any_of(forwards.begin(), forwards.end(),
                       [&](const cStreamRelay::Forward& f) { return f.tcp == tcp && f.port == port; });
  };
  std::string text;
  auto add = [&](const char* part) { text += (text.empty() ? "" : "; ") + std::string(part); };
  // A port another program held stays inside the run: say so rather than leave it out.
  add(held(true, 3883) ? "VRPN <trackable name>@tcp://127.0.0.1:3883" : "VRPN stays inside (port 3883 is in use here)");
  add(held(true, 4994) ? "trackd <trackable number>@tcp://127.0.0.1:4994" : "trackd stays inside (port 4994 is in use here)");
  add(held(false, 1510) && held(false, 1511) ? "Orbicast unicast to 127.0.0.1 (commands 1510 data 1511)"
                                             : "Orbicast stays inside (port 1510 or 1511 is in use here)");
  return text;
}
