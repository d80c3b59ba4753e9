// The multicast server inside a network namespace of the test's own: the data packets
// never leave it. Skipped where namespaces cannot be created (not root).
#include "streaming/orbicast_server.h"
#include "streaming/tests/orbicast_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <thread>

namespace {

using namespace OrbicastTesting;

// What a receiver of the group sees: the announcement, then one frame.
struct Seen {
  std::string skip;
  int announcement = -1;
  int frameNumber = -1;
  int start = -1;
};

// Sends a frame of that number; the number the receiver decodes from the next frame
// datagram within 2 s, -1 without one.
int SendFrameAndDecode(OrbicastServer& server, SOCKET receiver, int number) {
  auto frame = std::make_unique<sFrameOfMocapData>();
  std::memset(frame.get(), 0, sizeof(sFrameOfMocapData));
  frame->frameNumber = number;
  sPacket packet;
  server.PacketizeFrameOfMocapData(frame.get(), &packet);
  server.SendPacket(&packet);
  if (auto got = ReceiveDatagram(receiver, 2000)) {
    if (auto decoded = DecodeFrame(got->second, 0, 0); decoded && got->first == 7) return decoded->frameNumber;
  }
  return -1;
}

TEST(OrbicastMulticast, GroupReceivesAnnouncementAndFramesInANamespace) {
  Seen seen;
  std::thread inside([&seen] {
    if (!EnterPrivateNetwork(seen.skip)) return;
    in_addr local{}, group{};
    local.s_addr = htonl(INADDR_LOOPBACK);
    ::inet_pton(AF_INET, "239.255.42.99", &group);
    const uint16_t command = 1510, data = 1511;   // the namespace is ours: the defaults are free
    const SOCKET receiver = OrbicastHelper::CreateMultiCast(local, data, group);
    if (receiver == INVALID_SOCKET) {
      seen.skip = "cannot join the group on loopback";
      return;
    }
    OrbicastServer server(0);
    seen.start = server.Initialize("127.0.0.1", command, data);
    auto receive = [receiver] { return ReceiveDatagram(receiver, 2000); };
    if (auto info = receive()) seen.announcement = info->first;
    seen.frameNumber = SendFrameAndDecode(server, receiver, 42);
    server.Uninitialize();
    ::close(receiver);
  });
  inside.join();
  if (!seen.skip.empty()) GTEST_SKIP() << seen.skip;
  EXPECT_EQ(seen.start, 0);
  EXPECT_EQ(seen.announcement, 1);
  EXPECT_EQ(seen.frameNumber, 42);
}

// Serving any address ("0.0.0.0") on a machine with a network card besides "lo": the
// address list puts loopback last, a client pings on either address and is answered,
// and a member of the group on the card's address receives the announcement and frames.
TEST(OrbicastMulticast, AnyAddressServesEveryAddressAndFeedsTheGroupOnTheFirst) {
  struct {
    std::string skip;
    std::vector<uint32_t> addresses;   // host order
    int start = -1;
    bool secondAnswered = false, loopbackAnswered = false;
    int announcement = -1, frameNumber = -1;
  } seen;
  std::thread inside([&seen] {
    if (!EnterPrivateNetworkWithSecondAddress(seen.skip)) return;
    unsigned long list[10] = {};
    const int count = OrbicastHelper::GetLocalIPAddresses(list, 10);
    for (int i = 0; i < count; ++i) seen.addresses.push_back(ntohl(static_cast<in_addr_t>(list[i])));

    in_addr card{}, group{};
    card.s_addr = htonl(kSecondAddress);
    ::inet_pton(AF_INET, "239.255.42.99", &group);
    const uint16_t command = 1510, data = 1511;
    const SOCKET member = OrbicastHelper::CreateMultiCast(card, data, group);
    if (member == INVALID_SOCKET) {
      seen.skip = "cannot join the group on the second address";
      return;
    }
    OrbicastServer server(0);
    seen.start = server.Initialize("0.0.0.0", command, data);
    if (auto info = ReceiveDatagram(member, 2000)) seen.announcement = info->first;
    LoopbackClient onCard(kSecondAddress), onLoopback;
    onCard.SendTo(command, Ping(3, 0));
    seen.secondAnswered = onCard.Receive().has_value();
    onLoopback.SendTo(command, Ping(3, 0));
    seen.loopbackAnswered = onLoopback.Receive().has_value();

    seen.frameNumber = SendFrameAndDecode(server, member, 7);
    server.Uninitialize();
    ::close(member);
  });
  inside.join();
  if (!seen.skip.empty()) GTEST_SKIP() << seen.skip;
  EXPECT_EQ(seen.addresses, (std::vector<uint32_t>{kSecondAddress, INADDR_LOOPBACK}));
  EXPECT_EQ(seen.start, 0);
  EXPECT_TRUE(seen.secondAnswered);
  EXPECT_TRUE(seen.loopbackAnswered);
  EXPECT_EQ(seen.announcement, 1);
  EXPECT_EQ(seen.frameNumber, 7);
}

}  // namespace
