// Fuzz target for the Orbicast server's listener on loopback with the engine's request
// handler behind it: the input goes as one datagram to the command port from a client
// socket, which reads whatever comes back. The answered state holds trackables whose
// count and marker counts byte 0 picks. One unicast server is kept for every input.
#include "core/streaming/orbicast_output.h"
#include "streaming/orbicast_server.h"
#include "streaming/packets.h"
#include "streaming/tests/orbicast_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The engine's handler: the engine core passes its Orbicast output as the user value.
int HandleRequest(sPacket* request, sPacket* response, void* user) {
  auto* output = static_cast<cOrbicastOutput*>(user);
  return request && response && output ? output->Answer(*request, *response) : 0;
}

struct Rig {
  Rig() {
    auto server = std::make_unique<OrbicastServer>(1);   // unicast: answers go to the requester only
    server->SetMessageResponseCallback(&HandleRequest, &output);
    output.SetServer(std::move(server));
    for (int attempt = 0; attempt < 16 && commandPort == 0; ++attempt) {
      const int command = OrbicastTesting::FreePort(), data = OrbicastTesting::FreePort();
      if (command != data && output.Server()->Initialize("127.0.0.1", static_cast<unsigned short>(command),
                                                         static_cast<unsigned short>(data)) == 0)
        commandPort = command;
    }
    if (commandPort == 0) std::abort();
    client = socket(AF_INET, SOCK_DGRAM, 0);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(commandPort));
  }
  cOrbicastOutput output;
  int commandPort = 0;
  int client = -1;
  sockaddr_in to{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  if (size < 1) return 0;
  cOrbicastRequestState& state = rig.output.PendingState();
  state.frameRate = 120.0f;
  state.trackables.resize(data[0] % 8);
  for (size_t i = 0; i < state.trackables.size(); ++i) {
    cOrbicastRequestState::Trackable& t = state.trackables[i];
    t = {};
    std::snprintf(t.name, sizeof(t.name), "Body %zu", i);
    t.id = static_cast<int32_t>(i);
    t.markerCount = static_cast<int8_t>(data[0] / 8 + i);   // beyond 7 too
  }
  rig.output.PublishPendingState();

  sendto(rig.client, data + 1, size - 1, 0, reinterpret_cast<const sockaddr*>(&rig.to), sizeof rig.to);
  pollfd p{rig.client, POLLIN, 0};
  uint8_t answer[kMaxDatagramBytes + 1];
  int waitMs = 5;
  while (poll(&p, 1, waitMs) > 0) {
    const ssize_t n = recv(rig.client, answer, sizeof answer, MSG_DONTWAIT);
    if (n > static_cast<ssize_t>(kMaxDatagramBytes)) std::abort();   // an answer past a datagram
    if (n <= 0) break;
    waitMs = 1;
  }
  return 0;
}
