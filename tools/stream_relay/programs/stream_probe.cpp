// lumetra_stream_probe (for the run's test): a client on this machine's loopback that
// links to the run's VRPN and trackd outputs by TCP and pings Orbicast in unicast, and
// waits until each has sent a pose or a frame of data.
//
//   lumetra_stream_probe TRACKER [--wait-ms N (default 20000)]
//
// TRACKER: a trackable's name (the VRPN tracker); trackd's tracker is "0". Prints what
// arrived; 0 when everything did, 1 when something did not in time, 2 for a bad option.
#include "streaming/packets.h"
#include "streaming/tests/orbicast_client.h"
#include "streaming/vrpn/testing/vrpn_test_client.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Links (again while the run comes up) until the tracker reports a pose or time runs out.
bool VrpnPose(int port, const std::string& tracker, Clock::time_point until) {
  while (Clock::now() < until) {
    std::unique_ptr<VrpnTesting::cClient> client = VrpnTesting::Ready(port, VrpnTesting::Path::kTcp, {tracker});
    if (client && client->WaitUntil([&] { return !client->Reports().empty(); }, std::chrono::seconds(2))) {
      const VrpnTesting::Report& r = client->Reports().front();
      std::printf("port %d: tracker %s at %.3f %.3f %.3f\n", port, r.tracker.c_str(), r.position[0], r.position[1],
                  r.position[2]);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::printf("port %d: no pose from %s\n", port, tracker.c_str());
  return false;
}

bool OrbicastFrame(Clock::time_point until) {
  OrbicastTesting::LoopbackClient client;
  while (Clock::now() < until) {
    client.SendTo(1510, OrbicastTesting::Ping(3, 0));
    const auto end = Clock::now() + std::chrono::milliseconds(200);
    while (Clock::now() < end) {
      auto datagram = client.Receive(50);
      if (datagram && datagram->first == kMessageFrameOfMocapData) {
        std::printf("Orbicast: a frame of data, %zu bytes\n", datagram->second.size());
        return true;
      }
    }
  }
  std::printf("Orbicast: no frame of data\n");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: lumetra_stream_probe TRACKER [--wait-ms N (default 20000)]\n");
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[2], "--wait-ms") == 0) {
    std::fprintf(stderr, "lumetra_stream_probe: --wait-ms needs a value (see --help)\n");
    return 2;
  }
  long waitMs = 20000;
  if (argc == 4 && std::strcmp(argv[2], "--wait-ms") == 0) {
    char* end = nullptr;
    waitMs = std::strtol(argv[3], &end, 10);
    if (*end != '\0' || waitMs < 1 || waitMs > 600000) argc = 0;
  }
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "lumetra_stream_probe: TRACKER [--wait-ms 1..600000] (see --help)\n");
    return 2;
  }
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(waitMs);
  bool ok = VrpnPose(3883, argv[1], until);
  ok = VrpnPose(4994, "0", until) && ok;
  ok = OrbicastFrame(until) && ok;
  std::fflush(stdout);
  return ok ? 0 : 1;
}
