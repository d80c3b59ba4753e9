// Servers on 127.0.0.1 with clients written from the packet tables.
#include "streaming/orbicast_server.h"
#include "streaming/unicast_server_core.h"
#include "streaming/tests/orbicast_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <thread>

namespace {

using namespace OrbicastTesting;

struct Server {
  explicit Server(int type) : server(type), command(FreePort()), data(FreePort()) {}
  int Start() { return server.Initialize("127.0.0.1", command, data); }
  ~Server() { server.Uninitialize(); }
  UnicastServerCore* Unicast() { return static_cast<UnicastServerCore*>(server.Core()); }
  OrbicastServer server;
  uint16_t command, data;
};

std::unique_ptr<sFrameOfMocapData> Frame(int number) {
  auto frame = std::make_unique<sFrameOfMocapData>();
  std::memset(frame.get(), 0, sizeof(sFrameOfMocapData));
  frame->frameNumber = number;
  frame->labeledMarkerCount = 1;
  frame->labeledMarkers[0] = {5, 1, 2, 3, 0.01f};
  return frame;
}

// Sends one frame through the server; the frame number each client decodes (-1 none).
int SendFrame(Server& s, int number) {
  sPacket packet;
  s.server.PacketizeFrameOfMocapData(Frame(number).get(), &packet);
  return s.server.SendPacket(&packet);
}

int ReceivedFrame(LoopbackClient& client, int major, int minor) {
  auto got = client.Receive();
  if (!got || got->first != 7) return -1;
  auto frame = DecodeFrame(got->second, major, minor);
  return frame ? frame->frameNumber : -1;
}

TEST(OrbicastServer, PingIsAnsweredWithServerInfoAndUnknownRequestsWith100) {
  for (int type : {0, 1}) {
    SCOPED_TRACE(type);
    Server s(type);
    ASSERT_EQ(s.Start(), 0);
    LoopbackClient client;
    client.SendTo(s.command, Ping(2, 3));
    auto info = client.Receive();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->first, 1);
    ASSERT_EQ(info->second.size(), 264u);
    EXPECT_STREQ(reinterpret_cast<const char*>(info->second.data()), "OrbicastLib");
    EXPECT_EQ(info->second[256], 2);
    EXPECT_EQ(info->second[257], 3);
    EXPECT_EQ(info->second[260], 2);
    for (uint16_t id : {2, 4}) {
      client.SendTo(s.command, Datagram(id, Bytes().Text("FrameRate").b));
      auto answer = client.Receive();
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->first, 100);
      EXPECT_TRUE(answer->second.empty());
    }
  }
}

int AnswerRequests(sPacket* request, sPacket* response, void* user) {
  ++*static_cast<std::atomic<int>*>(user);
  if (request->messageId != kMessageRequest) return 0;
  response->messageId = kMessageResponse;
  response->byteCount = 4;
  const float value = 1000.0f;
  std::memcpy(response->payload, &value, 4);
  return 1;
}

TEST(OrbicastServer, UnicastClientsGetFramesInTheirLayoutAndTheCallbackAnswers) {
  Server s(1);
  std::atomic<int> calls{0};   // the callback runs on the listener thread
  s.server.SetMessageResponseCallback(AnswerRequests, &calls);
  ASSERT_EQ(s.Start(), 0);
  EXPECT_EQ(SendFrame(s, 1), 0);   // nobody listed yet

  LoopbackClient first, second;
  first.SendTo(s.command, Ping(2, 3));
  ASSERT_TRUE(first.Receive());
  first.SendTo(s.command, Ping(2, 3));   // the same address once more
  ASSERT_TRUE(first.Receive());
  second.SendTo(s.command, Ping(2, 3));
  ASSERT_TRUE(second.Receive());
  EXPECT_EQ(s.Unicast()->ClientCount(), 2);
  EXPECT_EQ(calls, 3);

  second.SendTo(s.command, Datagram(2, Bytes().Text("UnitsToMillimeters").b));
  auto answer = second.Receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->first, 3);
  EXPECT_EQ(answer->second, Bytes().F32(1000.0f).b);
  EXPECT_EQ(s.Unicast()->ClientCount(), 2);   // requests register nobody

  EXPECT_GT(SendFrame(s, 2), 0);
  EXPECT_EQ(ReceivedFrame(first, 2, 3), 2);
  EXPECT_EQ(ReceivedFrame(second, 2, 3), 2);

  // A 1.5 client's ping switches every client to the 1.x layout, a 2.3 ping back.
  first.SendTo(s.command, Ping(1, 5));
  ASSERT_TRUE(first.Receive());
  EXPECT_EQ(s.server.Core()->GetClientVersion().major, 1);
  SendFrame(s, 3);
  EXPECT_EQ(ReceivedFrame(first, 1, 5), 3);
  EXPECT_EQ(ReceivedFrame(second, 1, 5), 3);
  first.SendTo(s.command, Ping(2, 3));
  ASSERT_TRUE(first.Receive());
  SendFrame(s, 4);
  EXPECT_EQ(ReceivedFrame(second, 2, 3), 4);
}

// Malformed datagrams get no answer and change nothing; the server keeps serving.
TEST(OrbicastServer, HostileDatagramsDoNotDisturbTheServer) {
  Server s(1);
  ASSERT_EQ(s.Start(), 0);
  LoopbackClient good, hostile;
  good.SendTo(s.command, Ping(2, 3));
  ASSERT_TRUE(good.Receive());
  std::vector<uint8_t> lying = Ping(3, 0);
  lying[2] = 0xFF;
  lying[3] = 0xFF;   // byte count past the datagram
  std::vector<uint8_t> shortPing = Datagram(0, std::vector<uint8_t>{'O', 'r', 'b', 0});
  const std::vector<std::vector<uint8_t>> malformed = {{}, {0}, {0, 0, 0}, lying, std::vector<uint8_t>(30000, 0)};
  for (const auto& bytes : malformed) {
    hostile.SendTo(s.command, bytes);
    EXPECT_EQ(hostile.Receive(100), std::nullopt) << bytes.size();
  }
  // Well formed but no identification (too short, or another name): answered, the
  // client version stays.
  for (const auto& bytes : {shortPing, Datagram(0, std::vector<uint8_t>(300, 0xFF))}) {
    hostile.SendTo(s.command, bytes);
    auto answer = hostile.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->first, 1);
  }
  EXPECT_EQ(s.server.Core()->GetClientVersion().major, 2);
  EXPECT_GT(SendFrame(s, 9), 0);
  EXPECT_EQ(ReceivedFrame(good, 2, 3), 9);
}

// A client the server cannot send to does not keep the packet from the others.
TEST(OrbicastServer, AFailedSendSkipsOnlyThatClient) {
  Server s(1);
  ASSERT_EQ(s.Start(), 0);
  UnicastServerCore::Client unreachable;
  unreachable.address.sin_family = AF_INET;
  unreachable.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  unreachable.address.sin_port = 0;   // no datagram goes to port 0
  ASSERT_TRUE(s.Unicast()->AddClient(unreachable));
  LoopbackClient client;
  client.SendTo(s.command, Ping(2, 3));
  ASSERT_TRUE(client.Receive());
  EXPECT_EQ(SendFrame(s, 5), -1);
  EXPECT_EQ(ReceivedFrame(client, 2, 3), 5);
}

TEST(OrbicastServer, ClientListIsBoundedAndForgetsSilentClients) {
  Server s(1);
  ASSERT_EQ(s.Start(), 0);
  s.Unicast()->SetClientLimits(2, std::chrono::milliseconds(0));
  LoopbackClient a, b, c;
  for (LoopbackClient* client : {&a, &b, &c}) {
    client->SendTo(s.command, Ping(2, 3));
    ASSERT_TRUE(client->Receive());
  }
  EXPECT_EQ(s.Unicast()->ClientCount(), 2);
  SendFrame(s, 6);
  EXPECT_EQ(a.Receive(100), std::nullopt);   // replaced: heard from longest ago
  EXPECT_EQ(ReceivedFrame(b, 2, 3), 6);
  EXPECT_EQ(ReceivedFrame(c, 2, 3), 6);

  // Both fall silent; then c asks something, which keeps it and drops b. Expiry is
  // switched off again at once, so a slow machine cannot expire c before the checks.
  s.Unicast()->SetClientLimits(2, std::chrono::milliseconds(30));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  c.SendTo(s.command, Datagram(2, Bytes().Text("FrameRate").b));
  ASSERT_TRUE(c.Receive());   // answered after the listener took the request
  s.Unicast()->SetClientLimits(2, std::chrono::milliseconds(0));
  EXPECT_EQ(s.Unicast()->ClientCount(), 1);
  SendFrame(s, 7);
  EXPECT_EQ(ReceivedFrame(c, 2, 3), 7);
  EXPECT_EQ(b.Receive(100), std::nullopt);
}

TEST(OrbicastServer, StartFailsWholeAndRestartsCleanly) {
  Server s(0);
  char address[128];
  int port = 0;
  EXPECT_EQ(s.server.GetSocketInfo(address, &port, address, &port, address, &port), 3);
  EXPECT_NE(s.server.Initialize("not an address", s.command, s.data), 0);
  EXPECT_FALSE(s.server.Core()->IsListening());

  // A port another socket holds without address reuse refuses the start.
  LoopbackClient holder;
  Server blocked(1);
  EXPECT_NE(blocked.server.Initialize("127.0.0.1", holder.Port(), blocked.data), 0);
  EXPECT_EQ(blocked.server.GetSocketInfo(address, &port, address, &port, address, &port), 3);

  ASSERT_EQ(s.Start(), 0);
  ASSERT_EQ(s.Start(), 0);   // again while running: replaces sockets and listener
  int dataPort = 0, commandPort = 0, multicastPort = 0;
  char data[32], command[32], group[128];
  ASSERT_EQ(s.server.GetSocketInfo(data, &dataPort, command, &commandPort, group, &multicastPort), 0);
  EXPECT_STREQ(data, "127.0.0.1");
  EXPECT_EQ(dataPort, s.data);
  EXPECT_EQ(commandPort, s.command);
  EXPECT_STREQ(group, "239.255.42.99");
  s.server.SetMulticastAddress("239.1.2.3");
  s.server.GetSocketInfo(data, &dataPort, command, &commandPort, group, &multicastPort);
  EXPECT_STREQ(group, "239.1.2.3");
  LoopbackClient client;
  client.SendTo(s.command, Ping(2, 3));
  EXPECT_TRUE(client.Receive());
  s.server.Uninitialize();
  EXPECT_FALSE(s.server.Core()->IsListening());
  EXPECT_EQ(s.server.Initialize("127.0.0.1"), 0);
  EXPECT_EQ(s.server.Core()->CommandPort(), s.command);   // ports of 0 keep the stored ones
}

}  // namespace
