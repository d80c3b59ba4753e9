// Fuzz target for what a VRPN client sends the tracker server: the TCP stream (cookie,
// framed messages, descriptions) cut into pieces at sizes the input chooses, and the same
// bytes as a UDP connection request.
#include "streaming/vrpn/vrpn_peer.h"
#include "streaming/vrpn/vrpn_wire.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 64;
  const bool tcpOnly = data[0] & 0x80;
  ++data;
  --size;

  cVrpnPeer peer(tcpOnly);
  size_t names = 0;
  const auto take = [&](const cVrpnPeer::Message& m) {
    names += m.sender.size() + m.type.size();
    if (m.size > 0) names += m.payload[m.size - 1];
  };
  for (size_t at = 0; at < size; at += step) {
    if (!peer.Feed(data + at, std::min(step, size - at), take)) break;
    if (!peer.Feed(nullptr, 0, take)) break;
  }
  std::string host;
  int port = 0;
  if (VrpnWire::ParseConnectionRequest(data, size, host, port) && (port < 1024 || port > 65535)) __builtin_trap();
  return static_cast<int>(names & 0);
}
