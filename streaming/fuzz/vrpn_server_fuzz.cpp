// Fuzz target for the VRPN server through its own sockets on loopback: the input's first
// part goes to the server as a UDP connection request, the rest as the TCP stream of a
// client that connected (accept, cookie, descriptions, dispatch to the trackers). One
// server is kept for every input; each input's links are gone before the next.
#include "streaming/vrpn/vrpn_connection.h"
#include "streaming/vrpn/vrpn_tracker.h"
#include "streaming/vrpn/vrpn_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <algorithm>
#include <memory>

namespace {

struct Rig {
  Rig() {
    vrpn_ConnectionLimits limits;
    limits.connectTimeout = std::chrono::milliseconds(20);
    limits.cookieTimeout = std::chrono::milliseconds(20);
    limits.partialTimeout = std::chrono::milliseconds(20);
    limits.maxQueuedBytes = 64 * 1024;
    server = vrpn_create_server_connection("127.0.0.1:0", limits);
    if (!server) std::abort();
    tracker = std::make_unique<vrpn_RigidBody_Tracker>("Wand", server.get(), 2, 100.0);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(server->Port()));
  }
  void Loop(int times) {
    const timeval none{0, 0};
    for (int i = 0; i < times; ++i) {
      tracker->mainloop();
      server->mainloop(&none);
    }
  }
  std::unique_ptr<vrpn_Connection> server;
  std::unique_ptr<vrpn_RigidBody_Tracker> tracker;
  sockaddr_in to{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  if (size == 0) return 0;
  const size_t requestSize = std::min<size_t>(data[0] >> 1, size - 1);
  const uint8_t* request = data + 1;
  const uint8_t* stream = request + requestSize;
  const size_t streamSize = size - 1 - requestSize;

  // The request as any host on loopback could send it; a call-back it earns is left to
  // time out (nothing listens on the port it names, or the server refuses its own).
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  if (udp >= 0) {
    sendto(udp, request, requestSize, 0, reinterpret_cast<const sockaddr*>(&rig.to), sizeof rig.to);
    close(udp);
  }
  const int tcp = socket(AF_INET, SOCK_STREAM, 0);
  if (tcp >= 0 && connect(tcp, reinterpret_cast<const sockaddr*>(&rig.to), sizeof rig.to) == 0) {
    rig.Loop(2);
    // A valid cookie first when the input asks, so the fuzzer reaches the messages.
    if (data[0] & 1) {
      const std::vector<uint8_t> cookie = VrpnWire::Cookie();
      send(tcp, cookie.data(), cookie.size(), MSG_NOSIGNAL);
    }
    if (streamSize > 0) send(tcp, stream, streamSize, MSG_NOSIGNAL);
    rig.Loop(4);
    uint8_t sink[4096];
    while (recv(tcp, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }
  if (tcp >= 0) close(tcp);
  // Every link of this input closes: the client went away, call-backs time out.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (rig.server->EndpointCount() > 0 && std::chrono::steady_clock::now() < until) {
    const timeval wait{0, 2000};
    rig.server->mainloop(&wait);
  }
  if (rig.server->EndpointCount() > 0) std::abort();   // a link that never closes
  return 0;
}
