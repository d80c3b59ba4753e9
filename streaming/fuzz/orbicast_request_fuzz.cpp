// Fuzz target for the Orbicast servers' request handling: the input is one received
// datagram (byte 0 picks the core and whether a callback answers). Whatever is answered
// must fit a datagram, a ping must be answered, and the unicast list stays bounded.
#include "streaming/packets.h"
#include "streaming/server_core.h"
#include "streaming/unicast_server_core.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Echoes the request's first bytes as a response, as an application's answer might.
int Echo(sPacket* request, sPacket* response, void*) {
  if (request->messageId == kMessagePing) return 0;
  response->messageId = kMessageResponse;
  response->byteCount = request->byteCount < 64 ? request->byteCount : 64;
  std::memcpy(response->payload, request->payload, response->byteCount);
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static ServerCore multicast;
  static UnicastServerCore unicast;
  static bool once = [] {
    unicast.SetClientLimits(4, std::chrono::milliseconds(0));
    return true;
  }();
  (void)once;
  ServerCore& core = (data[0] & 1) ? static_cast<ServerCore&>(unicast) : multicast;
  core.SetMessageResponseCallback((data[0] & 2) ? Echo : nullptr, nullptr);
  sockaddr_in sender{};
  sender.sin_family = AF_INET;
  sender.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sender.sin_port = htons(static_cast<uint16_t>(2000 + (data[0] >> 2)));
  auto response = std::make_unique<sPacket>();
  const bool answered = core.HandleDatagram(data + 1, static_cast<int>(size - 1), sender, *response);
  if (answered) {
    if (response->byteCount > kMaxPacketPayload) std::abort();
    uint8_t bytes[kMaxDatagramBytes];
    if (DatagramBytes(*response, bytes, sizeof(bytes)) != kPacketHeaderBytes + response->byteCount) std::abort();
  } else {
    sPacket parsed;
    if (ParseDatagram(data + 1, static_cast<int>(size - 1), parsed)) std::abort();   // refused only when malformed
  }
  if (unicast.ClientCount() > 4) std::abort();
  return 0;
}
