/*
 * Runs the server end of the VRPN protocol on non-blocking sockets, driven by repeated mainloop
 * calls. A link begins as an accepted TCP connection or as a connect back to a UDP requester, and
 * goes from connecting or cookie state to open, then closed. Registering and packing append bytes
 * to per-link buffers, which mainloop writes out. Incoming bytes pass from Service through the
 * link's cVrpnPeer, which turns client ids into names, to Dispatch, which turns the names into
 * server ids and calls handlers. Steps mark a link closed, and the end of mainloop removes it.
 */
#include "streaming/vrpn/vrpn_connection.h"

#include "streaming/vrpn/vrpn_wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace VrpnWire;

namespace {

constexpr int kListenBacklog = 64;
// Requests beyond this stay in the socket buffer; the next mainloop's poll reports them again, so
// a burst of datagrams cannot hold up the other links.
constexpr int kMaxRequestsPerLoop = 64;
constexpr int kMaxReadsPerLoop = 16;   // 64 KB each: one flooding client cannot starve the rest
constexpr size_t kReadChunk = 65536;

const char* const kControlSender = "VRPN Control";
const char* const kConnectionTypes[] = {"VRPN_Connection_Got_First_Connection", "VRPN_Connection_Got_Connection",
                                        "VRPN_Connection_Dropped_Connection",
                                        "VRPN_Connection_Dropped_Last_Connection"};
const char* const kPingType = "vrpn_Base ping_message";
const char* const kPongType = "vrpn_Base pong_message";
const char* const kTextType = "vrpn_Base text_message";

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Without this, Nagle's algorithm could hold a small message back until the client acknowledges
// the one before it.
void SetNoDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Resets the descriptor to -1 so that a second call does nothing; the constructor's retry loop and
// its failure path both count on that.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The address is already in network order, the port is in host order and converted here.
sockaddr_in Address(in_addr ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr = ip;
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// strnlen stops one past the limit, so an overlong name is told from one of exactly kMaxNameLength
// bytes without reading it to its end.
bool ValidName(const char* name) {
  if (name == nullptr) return false;
  const size_t n = strnlen(name, kMaxNameLength + 1);
  return n > 0 && n <= kMaxNameLength;
}

}  // namespace

// One client link and its buffers. It owns fd and closes it when destroyed, so removing a link
// from mEndpoints is what ends the TCP connection. Code that finds a link broken only sets
// kClosed, which keeps references and indices valid until mainloop has finished its pass.
struct vrpn_Connection::Endpoint {
  Endpoint(int socket, const sockaddr_in& address, bool tcpOnlyLink) : fd(socket), peer(address), tcpOnly(tcpOnlyLink),
                                                                       input(tcpOnlyLink) {}
  ~Endpoint() { CloseFd(fd); }

  enum class State { kConnecting, kCookie, kOpen, kClosed };
  int fd;
  // For a call-back link this is the address and port the server connects to, which TakeRequests
  // compares to spot repeated requests.
  sockaddr_in peer;
  bool tcpOnly;
  State state = State::kCookie;
  Clock::time_point deadline{};                 // of connecting or of the cookie
  // When the incomplete message now in the input was first seen; meaningful only while partial is
  // true.
  Clock::time_point partialSince{};
  bool partial = false;
  cVrpnPeer input;
  std::vector<uint8_t> out;                     // TCP bytes not yet written, from outRead
  size_t outRead = 0;
  std::vector<uint8_t> udp;                     // messages of the next datagram
};

// Opens a TCP listener and a UDP request socket on one port, plus a separate UDP socket for
// reports. It throws a const char*, which vrpn_create_server_connection catches by that type.
vrpn_Connection::vrpn_Connection(const std::string& address, int port, const vrpn_ConnectionLimits& limits)
    : mLimits(limits) {
  mAddress.s_addr = htonl(INADDR_ANY);
  if (!address.empty() && inet_pton(AF_INET, address.c_str(), &mAddress) != 1) throw "Invalid VRPN address";
  if (port < 0 || port > 65535) throw "Invalid VRPN port";

  // Port 0: take the TCP port the system picks and try it for UDP; retry when taken.
  for (int attempt = 0; attempt < 16 && mRequests < 0; ++attempt) {
    CloseFd(mListen);
    mListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = Address(mAddress, port);
    if (mListen < 0 || bind(mListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(mListen, kListenBacklog) != 0)
      break;
    socklen_t length = sizeof a;
    // With port 0 this reads back the port the system chose; a then carries it into the UDP bind
    // below. If UDP has that port taken, the next attempt drops the listener and gets a new pick.
    // A fixed port gets no second attempt, as the outcome would be the same port.
    getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &length);
    mPort = ntohs(a.sin_port);
    const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (udp >= 0 && bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      mRequests = udp;
    } else if (udp >= 0) {
      close(udp);
      if (port != 0) break;
    }
  }
  mUdpOut = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (mRequests >= 0 && mUdpOut >= 0) {
    // Binding to the server's address with any free port makes reports leave from the address the
    // server was given.
    sockaddr_in a = Address(mAddress, 0);
    if (bind(mUdpOut, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) CloseFd(mUdpOut);
  }
  if (mRequests < 0 || mUdpOut < 0 || !SetNonBlocking(mListen) || !SetNonBlocking(mRequests) ||
      !SetNonBlocking(mUdpOut)) {
    // A constructor that throws never gets its destructor run, so the sockets must be closed here.
    CloseFd(mListen);
    CloseFd(mRequests);
    CloseFd(mUdpOut);
    throw "Unable to open the VRPN server sockets";
  }

  // Ids are positions in the lists, so this order fixes them: the control sender is sender 0, the
  // four connection types are 0 to 3, ping is 4, pong 5 and text 6. There are no links yet; Open
  // describes these names to each client later.
  register_sender(kControlSender);
  for (const char* type : kConnectionTypes) register_message_type(type);
  mPingType = register_message_type(kPingType);
  mPongType = register_message_type(kPongType);
  register_message_type(kTextType);
}

vrpn_Connection::~vrpn_Connection() {
  mEndpoints.clear();
  CloseFd(mListen);
  CloseFd(mRequests);
  CloseFd(mUdpOut);
}

// Returns the position of the name as its id, adding it when new. Names are never removed or
// reordered, so an id stays valid for the life of the connection. Only open links are told here: a
// link still connecting or in its cookie exchange gets the full list from Open, and so hears of
// each name once.
int32_t vrpn_Connection::Register(std::vector<std::string>& names, const char* name, int32_t kind) {
  if (!ValidName(name)) return -1;
  const auto found = std::find(names.begin(), names.end(), name);
  if (found != names.end()) return static_cast<int32_t>(found - names.begin());
  const int32_t id = static_cast<int32_t>(names.size());
  names.emplace_back(name);
  const std::vector<uint8_t> payload = DescriptionPayload(names.back());
  for (auto& e : mEndpoints) {
    if (e->state == Endpoint::State::kOpen)
      AppendMessage(e->out, 0, 0, id, kind, payload.data(), payload.size());
  }
  return id;
}

int32_t vrpn_Connection::register_sender(const char* name) { return Register(mSenders, name, kSenderDescription); }

int32_t vrpn_Connection::register_message_type(const char* name) { return Register(mTypes, name, kTypeDescription); }

int32_t vrpn_Connection::sender_id(const std::string& name) const {
  const auto found = std::find(mSenders.begin(), mSenders.end(), name);
  return found == mSenders.end() ? -1 : static_cast<int32_t>(found - mSenders.begin());
}

int32_t vrpn_Connection::message_type_id(const std::string& name) const {
  const auto found = std::find(mTypes.begin(), mTypes.end(), name);
  return found == mTypes.end() ? -1 : static_cast<int32_t>(found - mTypes.begin());
}

int vrpn_Connection::register_handler(int32_t type, int32_t sender, vrpn_MESSAGEHANDLER handler) {
  mHandlers.push_back({mNextHandle, type, sender, std::move(handler)});
  return mNextHandle++;
}

// Handles count up from 1 and are not reused, so an unknown or already removed handle matches
// nothing.
void vrpn_Connection::unregister_handler(int handle) {
  std::erase_if(mHandlers, [handle](const Handler& h) { return h.handle == handle; });
}

// Links still connecting or waiting for a cookie are left out here, though EndpointCount includes
// them and the maxEndpoints limit is checked against that.
int vrpn_Connection::ConnectionCount() const {
  return static_cast<int>(std::count_if(mEndpoints.begin(), mEndpoints.end(),
                                        [](const auto& e) { return e->state == Endpoint::State::kOpen; }));
}

// Copies the message into the buffer of each open link and chooses the transport link by link, so
// one call may go by UDP to one client and by TCP to another. An unknown id or an oversized
// payload returns -1 before anything is queued. TCP and UDP messages wait in separate buffers, so
// their relative order is not kept.
int vrpn_Connection::pack_message(uint32_t len, timeval time, int32_t type, int32_t sender, const char* buffer,
                                  uint32_t classOfService) {
  if (type < 0 || type >= static_cast<int32_t>(mTypes.size()) || sender < 0 ||
      sender >= static_cast<int32_t>(mSenders.size()) || PaddedSize(len) > kMaxTcpPayload)
    return -1;
  const uint8_t* payload = reinterpret_cast<const uint8_t*>(buffer);
  const uint32_t seconds = static_cast<uint32_t>(time.tv_sec), micro = static_cast<uint32_t>(time.tv_usec);
  const size_t wholeSize = kHeaderSize + PaddedSize(len);
  for (auto& e : mEndpoints) {
    if (e->state != Endpoint::State::kOpen) continue;
    // UDP needs all four: no reliable flag, a call-back link, a port named by the client, and a
    // message that fits one datagram. Otherwise the message falls back to TCP.
    const bool byUdp = !(classOfService & vrpn_CONNECTION_RELIABLE) && !e->tcpOnly && e->input.UdpPort() != 0 &&
                       wholeSize <= kMaxUdpDatagram;
    if (!byUdp) {
      AppendMessage(e->out, seconds, micro, sender, type, payload, len);
      continue;
    }
    // Messages share a datagram until the next would overflow it; the full one is then sent at
    // once, so no message is split across two.
    if (e->udp.size() + wholeSize > kMaxUdpDatagram) FlushUdp(*e);
    AppendMessage(e->udp, seconds, micro, sender, type, payload, len);
  }
  return 0;
}

// Takes over fd. An accepted link queues the server's cookie right away, while a call-back link
// has an empty buffer until Service sees its connect succeed and starts the cookie deadline there.
void vrpn_Connection::AddEndpoint(int fd, const sockaddr_in& peer, bool tcpOnly, bool connecting,
                                  Clock::time_point now) {
  auto e = std::make_unique<Endpoint>(fd, peer, tcpOnly);
  SetNoDelay(fd);
  if (connecting) {
    e->state = Endpoint::State::kConnecting;
    e->deadline = now + mLimits.connectTimeout;
  } else {
    e->out = Cookie();
    e->deadline = now + mLimits.cookieTimeout;
  }
  mEndpoints.push_back(std::move(e));
}

void vrpn_Connection::AcceptLinks(Clock::time_point now) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(mListen, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) return;
    // Over the limit the link is still accepted and then closed; left in the backlog it would keep
    // the listener readable and make each poll return at once. An accepted socket does not inherit
    // the listener's non-blocking mode on Linux, so it is set again.
    if (EndpointCount() >= mLimits.maxEndpoints || !SetNonBlocking(fd)) {
      close(fd);
      continue;
    }
    AddEndpoint(fd, peer, true, false, now);
  }
}

// Tells whether a call-back target would be this server's own listener. A different port settles
// it at once; with a specific bind address, comparing the two addresses is enough.
bool vrpn_Connection::IsOwnEndpoint(const sockaddr_in& target) const {
  if (ntohs(target.sin_port) != mPort) return false;
  if (mAddress.s_addr != htonl(INADDR_ANY)) return target.sin_addr.s_addr == mAddress.s_addr;
  // Bound to every interface: any address of this host reaches the listener. Only a
  // local address can be bound, which tells them apart without listing interfaces.
  if ((ntohl(target.sin_addr.s_addr) >> 24) == 127) return true;
  const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return true;   // cannot tell: refuse rather than risk the loop
  const sockaddr_in local = Address(target.sin_addr, 0);
  const bool own = bind(probe, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
  close(probe);
  return own;
}

void vrpn_Connection::TakeRequests(Clock::time_point now) {
  for (int i = 0; i < kMaxRequestsPerLoop; ++i) {
    // The spare byte makes an oversized datagram come back longer than kMaxRequestBytes instead of
    // being cut to a length that looks allowed.
    uint8_t datagram[kMaxRequestBytes + 1];
    sockaddr_in source{};
    socklen_t length = sizeof source;
    const ssize_t n = recvfrom(mRequests, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&source), &length);
    if (n < 0) return;
    std::string host;
    int port = 0;
    in_addr written{};
    // The call-back goes to the request's source only: a request that names another host
    // would make the server connect wherever the sender likes.
    if (!ParseConnectionRequest(datagram, static_cast<size_t>(n), host, port) ||
        inet_pton(AF_INET, host.c_str(), &written) != 1 || written.s_addr != source.sin_addr.s_addr ||
        source.sin_family != AF_INET)
      continue;
    const sockaddr_in target = Address(source.sin_addr, port);
    // A call-back to the server's own port would link the server to itself: both ends
    // trade cookies and the link never closes.
    if (IsOwnEndpoint(target)) continue;
    // Clients repeat the request until called back; one link per requester.
    const bool known = std::any_of(mEndpoints.begin(), mEndpoints.end(), [&](const auto& e) {
      return !e->tcpOnly && e->peer.sin_addr.s_addr == target.sin_addr.s_addr && e->peer.sin_port == target.sin_port;
    });
    if (known || EndpointCount() >= mLimits.maxEndpoints) continue;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    // A non-blocking connect normally reports EINPROGRESS; Service learns the outcome when poll
    // marks the socket writable.
    if (!SetNonBlocking(fd) ||
        (connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 && errno != EINPROGRESS)) {
      close(fd);
      continue;
    }
    AddEndpoint(fd, target, false, true, now);
  }
}

// Queues all names registered so far, with list positions as ids. From here on Register and
// pack_message include this link, so a client receives the description of an id before messages
// that use it.
void vrpn_Connection::Open(Endpoint& e) {
  e.state = Endpoint::State::kOpen;
  for (size_t id = 0; id < mSenders.size(); ++id) {
    const auto payload = DescriptionPayload(mSenders[id]);
    AppendMessage(e.out, 0, 0, static_cast<int32_t>(id), kSenderDescription, payload.data(), payload.size());
  }
  for (size_t id = 0; id < mTypes.size(); ++id) {
    const auto payload = DescriptionPayload(mTypes[id]);
    AppendMessage(e.out, 0, 0, static_cast<int32_t>(id), kTypeDescription, payload.data(), payload.size());
  }
}

// Client ids mean nothing here, so the match goes by name; a message whose type or sender the
// server has not registered is dropped. Pings are answered before the handlers are looked at, so a
// handler registered for the ping type is not called.
void vrpn_Connection::Dispatch(Endpoint& e, const cVrpnPeer::Message& m) {
  const int32_t type = message_type_id(m.type);
  const int32_t sender = sender_id(m.sender);
  if (type < 0 || sender < 0) return;
  if (type == mPingType) {
    timeval now{};
    gettimeofday(&now, nullptr);
    AppendMessage(e.out, static_cast<uint32_t>(now.tv_sec), static_cast<uint32_t>(now.tv_usec), sender, mPongType,
                  nullptr, 0);
    return;
  }
  // The payload points into the peer's input buffer, so a handler that needs the bytes after it
  // returns must copy them.
  const vrpn_HANDLERPARAM p{type, sender, {static_cast<time_t>(m.seconds), static_cast<suseconds_t>(m.microseconds)},
                            static_cast<int32_t>(m.size), reinterpret_cast<const char*>(m.payload)};
  // A handler may register or unregister handlers: walk a copy.
  const std::vector<Handler> handlers = mHandlers;
  // Because of the copy, a handler added during the walk first sees the next message, and one
  // removed during it still gets this one.
  for (const Handler& h : handlers) {
    if (h.type == type && (h.sender == -1 || h.sender == sender)) h.fn(p);
  }
}

// Advances one link by what poll reported: finishes a pending connect, then reads and feeds the
// input. Errors and hang-ups also lead into the read, where recv tells what happened.
void vrpn_Connection::Service(Endpoint& e, short revents, Clock::time_point now) {
  if (e.state == Endpoint::State::kConnecting) {
    if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return;
    int error = 0;
    socklen_t length = sizeof error;
    // Writable only means that the connect has ended; SO_ERROR says whether it succeeded.
    if (getsockopt(e.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      e.state = Endpoint::State::kClosed;
      return;
    }
    e.state = Endpoint::State::kCookie;
    e.out = Cookie();
    e.deadline = now + mLimits.cookieTimeout;
  }
  if (!(revents & (POLLIN | POLLERR | POLLHUP))) return;
  uint8_t chunk[kReadChunk];
  for (int i = 0; i < kMaxReadsPerLoop && e.state != Endpoint::State::kClosed; ++i) {
    const ssize_t n = recv(e.fd, chunk, sizeof chunk, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      e.state = Endpoint::State::kClosed;
      return;
    }
    if (n < 0) break;
    const auto dispatch = [&](const cVrpnPeer::Message& m) { Dispatch(e, m); };
    const bool hadCookie = e.input.CookieAccepted();
    bool ok = e.input.Feed(chunk, static_cast<size_t>(n), dispatch);
    if (ok && !hadCookie && e.input.CookieAccepted()) {
      // The descriptions follow the cookie before any answer is queued for this link.
      Open(e);
      // Feed returns right after accepting the cookie, so messages that arrived in the same chunk
      // are still in its buffer. This call without new bytes takes them now; otherwise they would
      // wait until the client sends more.
      ok = e.input.Feed(nullptr, 0, dispatch);
    }
    if (!ok) {
      e.state = Endpoint::State::kClosed;
      return;
    }
    // A short read means the socket is most likely drained, which saves a further recv; anything
    // that arrived since shows up in the next poll.
    if (static_cast<size_t>(n) < sizeof chunk) break;
  }
  const bool partial = e.input.HasPartial();
  // The clock starts when a pass first ends with an incomplete message, and bytes that trickle in
  // do not restart it.
  if (partial && !e.partial) e.partialSince = now;
  e.partial = partial;
}

void vrpn_Connection::FlushUdp(Endpoint& e) {
  if (e.udp.empty()) return;
  const sockaddr_in target = Address(e.peer.sin_addr, e.input.UdpPort());
  // A full socket buffer loses the datagram, as UDP may.
  sendto(mUdpOut, e.udp.data(), e.udp.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  e.udp.clear();
}

// Writes as much as the socket takes and keeps the rest for a later pass, when poll watches for
// POLLOUT. A connecting link is skipped because its socket cannot take data yet.
void vrpn_Connection::Flush(Endpoint& e) {
  if (e.state == Endpoint::State::kClosed || e.state == Endpoint::State::kConnecting) return;
  FlushUdp(e);
  while (e.outRead < e.out.size()) {
    const ssize_t n = send(e.fd, e.out.data() + e.outRead, e.out.size() - e.outRead, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
      e.state = Endpoint::State::kClosed;
      return;
    }
    e.outRead += static_cast<size_t>(n);
  }
  if (e.outRead == e.out.size()) {
    e.out.clear();
    e.outRead = 0;
  } else if (e.outRead > kMaxTcpPayload) {
    e.out.erase(e.out.begin(), e.out.begin() + static_cast<std::ptrdiff_t>(e.outRead));
    e.outRead = 0;
  }
  // A client that stopped reading is dropped before it holds unbounded memory.
  if (e.out.size() - e.outRead > mLimits.maxQueuedBytes) e.state = Endpoint::State::kClosed;
}

// One pass: flush, poll, service existing links, take new ones, apply time limits, flush the
// answers, remove closed links. An interrupted poll returns 0 with nothing serviced, and other
// poll errors return -1.
int vrpn_Connection::mainloop(const timeval* timeout) {
  int waitMs = 0;
  // Rounds down to whole milliseconds: 2 s and 500000 us wait 2500 ms, while 900 us becomes 0 and
  // does not wait.
  if (timeout != nullptr) waitMs = static_cast<int>(timeout->tv_sec * 1000 + timeout->tv_usec / 1000);

  // Queued output first, so a wait does not hold back what was packed before the call.
  for (auto& e : mEndpoints) Flush(*e);

  std::vector<pollfd> fds;
  fds.reserve(mEndpoints.size() + 2);
  fds.push_back({mListen, POLLIN, 0});
  fds.push_back({mRequests, POLLIN, 0});
  for (const auto& e : mEndpoints) {
    short events = POLLIN;
    if (e->state == Endpoint::State::kConnecting || e->outRead < e->out.size()) events |= POLLOUT;
    // poll ignores a negative descriptor and reports no events for it, so a link closed by the
    // flush above keeps its slot and the indices still line up.
    fds.push_back({e->state == Endpoint::State::kClosed ? -1 : e->fd, events, 0});
  }
  if (poll(fds.data(), fds.size(), waitMs) < 0) return errno == EINTR ? 0 : -1;

  const Clock::time_point now = Clock::now();
  const size_t known = mEndpoints.size();
  // Slots 0 and 1 are the listener and the request socket, so link i is at i + 2. New links are
  // added only after this loop, as they have no slot in fds.
  for (size_t i = 0; i < known; ++i) Service(*mEndpoints[i], fds[i + 2].revents, now);
  if (fds[0].revents & POLLIN) AcceptLinks(now);
  if (fds[1].revents & POLLIN) TakeRequests(now);

  // The time was taken after poll, so the wait counts towards the deadlines. The flush sends pongs
  // and cookies queued in this pass without waiting for the next call.
  for (auto& e : mEndpoints) {
    const bool waiting = e->state == Endpoint::State::kConnecting || e->state == Endpoint::State::kCookie;
    if (waiting && now >= e->deadline) e->state = Endpoint::State::kClosed;
    if (e->partial && e->state != Endpoint::State::kClosed && now - e->partialSince >= mLimits.partialTimeout)
      e->state = Endpoint::State::kClosed;
    Flush(*e);
  }
  std::erase_if(mEndpoints, [](const auto& e) { return e->state == Endpoint::State::kClosed; });
  return 0;
}

// Splits at the last colon: ":3883" gives an empty address, which binds all interfaces, and port
// 3883. At most five digits keep stoi within int; a value such as 70000 gets past this check, but
// the constructor refuses it and the result is null.
std::unique_ptr<vrpn_Connection> vrpn_create_server_connection(const char* name, const vrpn_ConnectionLimits& limits) {
  if (name == nullptr) return nullptr;
  const std::string text(name);
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return nullptr;
  const std::string portText = text.substr(colon + 1);
  if (portText.empty() || portText.size() > 5 ||
      !std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return nullptr;
  const int port = std::stoi(portText);
  try {
    return std::make_unique<vrpn_Connection>(text.substr(0, colon), port, limits);
  } catch (const char*) {
    return nullptr;
  }
}
