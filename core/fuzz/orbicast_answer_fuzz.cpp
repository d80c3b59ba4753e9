// Fuzz target for the engine's answers to Orbicast requests: byte 0 sets how many
// trackables the answered state holds and byte 1 their marker counts; the rest is one
// received datagram, parsed as the server parses it and answered as the engine answers.
// An answer must fit a datagram and decline only what the library answers itself.
#include "core/streaming/orbicast_output.h"
#include "streaming/packets.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static cOrbicastOutput output;
  static bool once = [] {
    output.SetServer(std::make_unique<OrbicastServer>(1));   // never initialised: no socket
    return true;
  }();
  (void)once;

  cOrbicastRequestState& state = output.PendingState();
  state.frameRate = static_cast<float>(data[1]);
  state.trackables.resize(data[0] & 0x7F);
  for (size_t i = 0; i < state.trackables.size(); ++i) {
    cOrbicastRequestState::Trackable& t = state.trackables[i];
    t = {};
    std::snprintf(t.name, sizeof(t.name), "%0*zu", static_cast<int>(i % 32), i);
    t.id = static_cast<int32_t>(i);
    t.markerCount = static_cast<int8_t>(data[1] + i);   // negative and beyond 7 too
  }
  output.PublishPendingState();

  sPacket request;
  if (!ParseDatagram(data + 2, static_cast<int>(size - 2), request)) return 0;
  auto response = std::make_unique<sPacket>();
  MakeServerInfo(*response);
  const int answered = output.Answer(request, *response);
  if (answered) {
    uint8_t bytes[kMaxDatagramBytes];
    if (DatagramBytes(*response, bytes, sizeof(bytes)) != kPacketHeaderBytes + response->byteCount) std::abort();
  } else if (request.messageId == kMessagePing || request.messageId == kMessageRequest ||
             request.messageId == kMessageRequestDescriptions) {
    std::abort();
  }
  return 0;
}
