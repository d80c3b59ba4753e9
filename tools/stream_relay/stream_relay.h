#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Makes servers that run inside a private network namespace reachable from the machine's
// own loopback: host-side sockets (bound on 127.0.0.1 in the machine's namespace, handed
// in already open) are forwarded to the same port numbers on the inner address, reached
// from the namespace the relay's thread runs in.
//
// - TCP: each connection accepted on a host listener gets its own connection to the
//   inner port; bytes go both ways, a half-close is passed on, and a side that stops
//   reading holds the other side back (bounded buffers, nothing dropped). While nothing
//   listens on the inner port (a stream switched off) no connection is accepted: a client
//   waits in the host socket's backlog and is relayed once the server listens.
// - UDP: each host client (address and port) gets a socket of its own on the inner
//   address, so the servers see distinct clients and answer each one. A reply from inner
//   port P goes back to that client through the host socket of port P when one is held
//   (a unicast server answering commands from one port and sending data from another),
//   else through the host socket the client last sent to. Datagrams from any other
//   address than the inner one are dropped. A client silent both ways for the idle time
//   is forgotten; past the client limit the one heard from longest ago makes room.
//
// One thread, started by Start and joined by Stop (or the destructor); it polls and never
// spins. The relay owns the host sockets it was given and closes them.
class cStreamRelay {
 public:
  struct Forward {
    bool tcp = false;    // else UDP
    int hostSocket = -1;  // bound (and, for TCP, listening); taken over by the relay
    uint16_t port = 0;    // the host socket's port; the inner port is the same number
  };
  struct Limits {
    int maxTcpLinks = 64;
    int maxUdpClients = 64;
    std::chrono::milliseconds udpIdle{30000};
    size_t tcpBufferBytes = 256 * 1024;   // each direction of a link
  };

  // innerAddress: host order, 127.0.0.1 by default (the namespace's own loopback).
  explicit cStreamRelay(std::vector<Forward> forwards, uint32_t innerAddress = INADDR_LOOPBACK);
  cStreamRelay(std::vector<Forward> forwards, uint32_t innerAddress, const Limits& limits);
  ~cStreamRelay();
  cStreamRelay(const cStreamRelay&) = delete;
  cStreamRelay& operator=(const cStreamRelay&) = delete;

  // Starts the thread (in the calling thread's network namespace); false when it cannot.
  bool Start();
  void Stop();

  // For tests, read on any thread: links and clients the relay holds now.
  int TcpLinkCount() const;
  int UdpClientCount() const;
  // TCP forwards whose inner port has no listener at the last look.
  int WaitingTcpPorts() const;

 private:
  struct State;
  std::unique_ptr<State> mState;
};

// The held ports' hand-over from the program that bound them in the machine's namespace
// to the launcher inside the private one: "tcp:3883=4,udp:1510=5" (protocol, port, the
// inherited descriptor). Entries that do not read exactly so, or that repeat a descriptor
// or a protocol and port, are refused whole.
constexpr const char* kStreamSocketsVariable = "LUMETRA_STREAM_SOCKETS";
bool ParseHeldPorts(const std::string& text, std::vector<cStreamRelay::Forward>& out);
// Whether the entry's descriptor is what the hand-over says: a socket of its protocol bound
// on 127.0.0.1 to its port (and listening, for TCP). Only such a socket may be relayed.
bool HeldOnLoopback(const cStreamRelay::Forward& forward);
std::string HeldPortsText(const std::vector<cStreamRelay::Forward>& forwards);

// What is streamed on a port of the run ("VRPN", "trackd", "Orbicast commands", ...),
// and one line that tells a user how to connect to what is held (parts split by "; ").
const char* StreamName(bool tcp, uint16_t port);
std::string HowToConnect(const std::vector<cStreamRelay::Forward>& forwards);
