#pragma once

#include "streaming/vrpn/vrpn_peer.h"

#include <netinet/in.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Classes of service of pack_message: reliable messages go by TCP; the others by UDP once
// the client has named a UDP port on a link that is not TCP-only, else by TCP.
constexpr uint32_t vrpn_CONNECTION_RELIABLE = 1u << 0;
constexpr uint32_t vrpn_CONNECTION_LOW_LATENCY = 1u << 4;

// What a message handler gets: the server's own ids of the type and sender the client
// named, the header time and the payload (unpadded).
struct vrpn_HANDLERPARAM {
  int32_t type;
  int32_t sender;
  timeval msg_time;
  int32_t payload_len;
  const char* buffer;
};
using vrpn_MESSAGEHANDLER = std::function<void(const vrpn_HANDLERPARAM&)>;

// Limits that keep a hostile or dead client from holding the server; tests shorten them.
struct vrpn_ConnectionLimits {
  std::chrono::milliseconds connectTimeout{5000};    // call-back connect to a requester
  std::chrono::milliseconds cookieTimeout{5000};     // whole cookie after the link exists
  std::chrono::milliseconds partialTimeout{10000};   // rest of a message once it began
  size_t maxQueuedBytes = 1u << 20;                  // unsent TCP bytes of one client
  int maxEndpoints = 256;
};

// A VRPN-compatible server connection: one UDP socket for connection requests and one TCP
// listen socket, both on the same port of one address (all interfaces when none is
// given). A client either connects by TCP (a TCP-only link) or sends a UDP request, to
// which the server connects back to the request's source address. Each side writes its
// cookie, then the server describes its senders and types; senders and types registered
// later are described to every open link at once. Pings to a sender the server has get a
// pong from that sender; whatever else the server does not serve is ignored.
//
// Not thread-safe: create, register, pack and run mainloop from one thread. All network
// work happens inside mainloop, never blocking beyond its time-out.
class vrpn_Connection {
 public:
  // address: dotted IPv4 to bind to, empty for all interfaces; port 0 picks a free one
  // (the same number for UDP and TCP). Throws a text when the sockets cannot be opened.
  vrpn_Connection(const std::string& address, int port, const vrpn_ConnectionLimits& limits = {});
  ~vrpn_Connection();
  vrpn_Connection(const vrpn_Connection&) = delete;
  vrpn_Connection& operator=(const vrpn_Connection&) = delete;

  // The id of a name (the existing one when already registered); -1 when the name is
  // empty, over 95 bytes or holds a NUL.
  int32_t register_sender(const char* name);
  int32_t register_message_type(const char* name);
  int32_t sender_id(const std::string& name) const;     // -1 when not registered
  int32_t message_type_id(const std::string& name) const;

  // A handler for messages of a type from a sender (-1 for any sender); returns a handle
  // for unregister_handler.
  int register_handler(int32_t type, int32_t sender, vrpn_MESSAGEHANDLER handler);
  void unregister_handler(int handle);

  // Queues a message for every open link; sent by the next mainloop. 0 when queued.
  int pack_message(uint32_t len, timeval time, int32_t type, int32_t sender, const char* buffer,
                   uint32_t classOfService);

  // Accepts links and requests, reads what clients sent, answers, drops links that broke
  // the protocol or ran out of time, and sends what was queued. timeout null: no waiting.
  int mainloop(const timeval* timeout = nullptr);

  int Port() const { return mPort; }
  int ConnectionCount() const;   // links past the cookie exchange
  int EndpointCount() const { return static_cast<int>(mEndpoints.size()); }

 private:
  struct Endpoint;
  using Clock = std::chrono::steady_clock;

  int32_t Register(std::vector<std::string>& names, const char* name, int32_t kind);
  void AddEndpoint(int fd, const sockaddr_in& peer, bool tcpOnly, bool connecting, Clock::time_point now);
  void AcceptLinks(Clock::time_point now);
  void TakeRequests(Clock::time_point now);
  bool IsOwnEndpoint(const sockaddr_in& target) const;
  void Service(Endpoint& e, short revents, Clock::time_point now);
  void Open(Endpoint& e);
  void Dispatch(Endpoint& e, const cVrpnPeer::Message& m);
  void Flush(Endpoint& e);
  void FlushUdp(Endpoint& e);

  vrpn_ConnectionLimits mLimits;
  int mPort = 0;
  int mListen = -1;
  int mRequests = -1;    // UDP connection requests
  int mUdpOut = -1;      // reports to clients that named a UDP port
  in_addr mAddress{};
  std::vector<std::string> mSenders, mTypes;   // index = id
  struct Handler { int handle; int32_t type, sender; vrpn_MESSAGEHANDLER fn; };
  std::vector<Handler> mHandlers;
  int mNextHandle = 1;
  int32_t mPingType = -1, mPongType = -1;
  std::vector<std::unique_ptr<Endpoint>> mEndpoints;
};

// The server connection of a name "[address]:port" (":3883" binds all interfaces); null
// when the name is malformed or the sockets cannot be opened.
std::unique_ptr<vrpn_Connection> vrpn_create_server_connection(const char* name,
                                                               const vrpn_ConnectionLimits& limits = {});
