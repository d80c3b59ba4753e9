/*
 * Runs a VRPN server on its own thread over loopback and checks it through socket clients, both
 * well behaved and broken. Tests reach the connection and its trackers by handing work to the
 * server thread, and they read results from the client side. A typical test joins a client by
 * direct TCP or by a UDP request that the server answers with a call-back, serves a pose, and
 * waits until the client has the expected number of reports. To show that something did not
 * happen, tests send a later message or request and wait for its answer, which means the earlier
 * one has been dealt with.
 */
#include "streaming/vrpn/testing/vrpn_test_client.h"
#include "streaming/vrpn/vrpn_connection.h"
#include "streaming/vrpn/vrpn_tracker.h"
#include "streaming/vrpn/vrpn_wire.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

using namespace VrpnTesting;
using namespace std::chrono_literals;
using VrpnTesting::Path;

namespace {

// Timeouts of 300 ms let a stalled client be dropped well within the 3 s the tests wait for it.
// The queue bound of 65536 bytes has room for one of the 60000-byte texts used below, but not for
// two.
vrpn_ConnectionLimits ShortLimits() {
  vrpn_ConnectionLimits limits;
  limits.connectTimeout = 300ms;
  limits.cookieTimeout = 300ms;
  limits.partialTimeout = 300ms;
  limits.maxQueuedBytes = 64 * 1024;
  return limits;
}

// A server on loopback with trackers kept on its thread.
struct Server {
  // The lambda copies the limits but only the pointer to the name, so the name's text must stay
  // alive until the lambda has run on the server thread.
  explicit Server(const vrpn_ConnectionLimits& limits = ShortLimits(), const char* name = "127.0.0.1:0")
      : thread([=] { return vrpn_create_server_connection(name, limits); }) {}
  // The trackers hold a pointer to the connection, so they are destroyed on the server thread
  // while that connection still exists. Only then does the thread member go.
  ~Server() {
    thread.Run([this](vrpn_Connection&) { trackers.clear(); });
  }
  void AddTracker(const std::string& name, int sensors = 1) {
    // The tracker list is changed and used inside Run, on the server thread, so it needs no lock.
    // Test code that touches a tracker must go through Run as well.
    thread.Run([&](vrpn_Connection& c) {
      trackers.push_back(std::make_unique<vrpn_RigidBody_Tracker>(name.c_str(), &c, sensors, 100.0));
    });
  }
  // Sets tracker i's pose and time and sends it.
  void Serve(size_t i, float x, float y, float z, const float q[4], double time) {
    // Time and pose are set before mainloop, which sends what is set at that moment, once for each
    // sensor. All of it happens in one Run, so the server thread never sees half a pose.
    thread.Run([&](vrpn_Connection&) {
      trackers[i]->SetTimestamp(time);
      trackers[i]->SetPosition(x, y, z);
      trackers[i]->SetOrientation(q[0], q[1], q[2], q[3]);
      trackers[i]->mainloop();
    });
  }
  // Reads n right after Run, so this relies on Run returning only when the lambda has finished.
  int Endpoints() {
    int n = 0;
    thread.Run([&](vrpn_Connection& c) { n = c.EndpointCount(); });
    return n;
  }
  int Port() const { return thread.Port(); }

  cServerThread thread;
  std::vector<std::unique_ptr<vrpn_RigidBody_Tracker>> trackers;
};

}  // namespace

TEST(VrpnServer, ClientsOfBothPathsDecodeEveryTrackersPoseExactly) {
  Server server;
  server.AddTracker("Wand");
  server.AddTracker("Head Set", 2);
  for (Path path : {Path::kTcp, Path::kRequest}) {
    SCOPED_TRACE(path == Path::kTcp ? "direct TCP" : "UDP request with call-back");
    auto client = Ready(server.Port(), path, {"Wand", "Head Set"});
    ASSERT_NE(client, nullptr);
    const float q[4] = {0.1f, -0.2f, 0.3f, 0.9273618495495703f};
    // The fractions .25 and .5 are exact in binary, so the microseconds can be compared exactly as
    // 250000 and 500000.
    server.Serve(0, 1.25f, -0.5f, 2.0f, q, 1700000000.25);
    server.Serve(1, -3.0f, 0.75f, 0.1f, q, 1700000000.5);
    // One report from Wand and two from Head Set, one for each of its sensors.
    ASSERT_TRUE(client->WaitUntil([&] { return client->Reports().size() == 3; }));

    const auto& r = client->Reports();
    EXPECT_EQ(r[0].tracker, "Wand");
    EXPECT_EQ(r[0].sensor, 0);
    EXPECT_EQ(r[0].position[0], 1.25);
    EXPECT_EQ(r[0].position[1], -0.5);
    EXPECT_EQ(r[0].position[2], 2.0);
    // Poses are given as floats and travel as doubles. Widening is exact, so the expected value is
    // the widened float: 0.1f becomes a double that differs from 0.1.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r[0].quaternion[i], static_cast<double>(q[i]));
    EXPECT_EQ(r[0].seconds, 1700000000u);
    EXPECT_EQ(r[0].microseconds, 250000u);
    EXPECT_EQ(r[1].tracker, "Head Set");
    EXPECT_EQ(r[2].tracker, "Head Set");
    EXPECT_EQ(r[1].sensor, 0);
    EXPECT_EQ(r[2].sensor, 1);
    EXPECT_EQ(r[2].pad, 1);
    EXPECT_EQ(r[2].position[2], static_cast<double>(0.1f));
    EXPECT_EQ(r[2].microseconds, 500000u);
    // Reports are low-latency: UDP once the client named a port, TCP on a TCP-only link.
    for (const Report& report : r) EXPECT_EQ(report.byUdp, path == Path::kRequest);
  }
}

TEST(VrpnServer, TrackerSendsOncePerChangeAndAnswersRequests) {
  Server server;
  server.AddTracker("Wand", 3);
  auto client = Ready(server.Port(), Path::kTcp, {"Wand"});
  ASSERT_NE(client, nullptr);
  const float q[4] = {0, 0, 0, 1};
  server.Serve(0, 1, 2, 3, q, 10.0);
  // No new pose: this mainloop sends nothing; the requests are answered in order after it.
  server.thread.Run([&](vrpn_Connection&) { server.trackers[0]->mainloop(); });
  client->Request("Wand", "vrpn_Tracker Request_Tracker_Workspace");
  client->Request("Wand", "vrpn_Tracker Request_Unit_To_Sensor");
  client->Request("Wand", "vrpn_Tracker Request_Tracker_To_Room");
  // The To_Room request was sent last and answers come in order, so its arrival means the other
  // answers, and any extra reports, are already here.
  ASSERT_TRUE(client->WaitUntil([&] { return client->Count("Wand", "vrpn_Tracker To_Room") == 1; }));
  // Three sensors gave three reports from the one Serve. A total still at 3 shows that the second
  // mainloop sent nothing.
  EXPECT_EQ(client->Reports().size(), 3u);
  EXPECT_EQ(client->Count("Wand", "vrpn_Tracker Unit_To_Sensor"), 3);
  const auto& workspace = client->LastPayload("vrpn_Tracker Workspace");
  // Six doubles, the first at offset 0 and the last at 40. The To_Room payload below has seven,
  // three for position and four for the quaternion, so its last one is at 48.
  ASSERT_EQ(workspace.size(), 48u);
  EXPECT_EQ(VrpnWire::GetF64(workspace.data()), -0.5);
  EXPECT_EQ(VrpnWire::GetF64(workspace.data() + 40), 0.5);
  const auto& room = client->LastPayload("vrpn_Tracker To_Room");
  ASSERT_EQ(room.size(), 56u);
  EXPECT_EQ(VrpnWire::GetF64(room.data() + 48), 1.0);   // identity quaternion's w
}

TEST(VrpnServer, NamesTheConnectionRefusesMakeNoTracker) {
  Server server;
  server.thread.Run([](vrpn_Connection& c) {
    // The limit lies between 95 and 96 characters: with its terminator, the longest accepted name
    // takes 96 bytes.
    EXPECT_FALSE(vrpn_RigidBody_Tracker(std::string(96, 'n').c_str(), &c, 1, 100.0).Registered());
    EXPECT_FALSE(vrpn_RigidBody_Tracker("", &c, 1, 100.0).Registered());
    EXPECT_TRUE(vrpn_RigidBody_Tracker(std::string(95, 'n').c_str(), &c, 1, 100.0).Registered());
    EXPECT_FALSE(vrpn_RigidBody_Tracker("Wand", nullptr, 1, 100.0).Registered());
  });
  // A port without a colon, a host that is not an address and a port above 65535 each give a null
  // connection.
  EXPECT_EQ(vrpn_create_server_connection("3883"), nullptr);
  EXPECT_EQ(vrpn_create_server_connection("not an address:0"), nullptr);
  EXPECT_EQ(vrpn_create_server_connection(":70000"), nullptr);
}

// Each hostile client is dropped while a good client keeps its link and its reports.
TEST(VrpnServer, HostileClientsAreDroppedWithoutDisturbingOthers) {
  Server server;
  server.AddTracker("Wand");
  // Joins first and stays throughout, so the endpoint count is 2 while a second client is linked
  // and back to 1 once that one is dropped.
  auto good = Ready(server.Port(), Path::kRequest, {"Wand"});
  ASSERT_NE(good, nullptr);

  using Bytes = std::vector<uint8_t>;
  const Bytes cookie = VrpnWire::Cookie();
  Bytes wrongMajor = VrpnWire::Cookie();
  wrongMajor[11] = '6';
  Bytes badLog = VrpnWire::Cookie();
  badLog[18] = '9';
  Bytes longDescription = VrpnWire::Cookie();
  {
    Bytes payload;
    // The stated length of 120 matches the bytes that follow, so the message is complete and only
    // its size is at fault.
    VrpnWire::PutU32(payload, 120);
    payload.resize(4 + 120, 'x');
    const Bytes m = Message(1, VrpnWire::kSenderDescription, payload);
    longDescription.insert(longDescription.end(), m.begin(), m.end());
  }
  Bytes tooLong = VrpnWire::Cookie();
  // Only a length word of 70024 follows the cookie; no body is sent.
  VrpnWire::PutU32(tooLong, 24 + 70000);
  Bytes truncated = VrpnWire::Cookie();
  {
    const Bytes m = Message(1, VrpnWire::kSenderDescription, VrpnWire::DescriptionPayload("Half"));
    // The message stops after 30 bytes and the rest never comes, so the server must not wait for
    // it without end.
    truncated.insert(truncated.end(), m.begin(), m.begin() + 30);
  }
  struct Case { const char* name; Bytes bytes; bool readsNothing; };
  const Case cases[] = {
      {"wrong major version", wrongMajor, false},
      {"log digit outside 0-3", badLog, false},
      {"description over 100 bytes", longDescription, false},
      {"message over the size limit", tooLong, false},
      {"half a cookie, then silence", Bytes(cookie.begin(), cookie.begin() + 10), false},
      {"silent from the start", {}, false},
      {"truncated message, then silence", truncated, false},
      {"valid, but never reads", VrpnWire::Cookie(), true},
  };
  const float q[4] = {0, 0, 0, 1};
  int served = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cClient hostile;
    ASSERT_TRUE(hostile.ConnectTcp(server.Port()));
    if (c.readsNothing) {
      // Describe nothing and read nothing: only the queue bound can end it.
      const int small = 4096;
      // A small receive buffer makes the kernel take in little, so unread data soon piles up in
      // the server's own queue.
      setsockopt(hostile.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      hostile.SendRaw(c.bytes);
      // Sends until the silent reader is dropped and the count leaves 2. The cap of 400 texts, 24
      // million bytes, ends the loop if that never happens.
      for (int i = 0; i < 400 && server.Endpoints() == 2; ++i) {
        server.thread.Run([&](vrpn_Connection& conn) {
          const std::vector<char> text(60000, 'x');
          const int32_t type = conn.register_message_type("vrpn_Base text_message");
          conn.pack_message(static_cast<uint32_t>(text.size()), {0, 0}, type, 0, text.data(), vrpn_CONNECTION_RELIABLE);
        });
        // Waits for the good client to take each text before the next is sent; otherwise its own
        // queue could reach the bound and it would be dropped too.
        ASSERT_TRUE(good->WaitUntil([&] { return good->Count("VRPN Control", "vrpn_Base text_message") == i + 1; }));
      }
      EXPECT_EQ(server.Endpoints(), 1);
    } else {
      hostile.SendRaw(c.bytes);
      EXPECT_TRUE(hostile.WaitClosed(3s));
    }
    // Each case serves one new x value, so after case n the good client must hold exactly n
    // reports.
    server.Serve(0, static_cast<float>(++served), 0, 0, q, 1.0);
    ASSERT_TRUE(good->WaitUntil([&] { return static_cast<int>(good->Reports().size()) == served; }));
  }
  // The good client saw the big text messages too and is still there.
  EXPECT_FALSE(good->Closed());
  EXPECT_EQ(server.Endpoints(), 1);
}

TEST(VrpnServer, CookieInSmallPiecesAndIgnoredMessagesKeepTheLink) {
  Server server;
  server.AddTracker("Wand");
  cClient client;
  ASSERT_TRUE(client.ConnectTcp(server.Port()));
  const auto cookie = VrpnWire::Cookie();
  for (size_t at = 0; at < cookie.size(); at += 5) {
    // The min keeps the last piece from running past the end when the cookie's length is not a
    // multiple of 5.
    client.SendRaw(std::vector<uint8_t>(cookie.begin() + at, cookie.begin() + std::min(at + 5, cookie.size())));
    server.Endpoints();   // one server pass between the pieces
  }
  std::vector<uint8_t> rest;
  // Remote logging (paths of the peer's choosing), a disconnect marker, an unknown system
  // type, text for an unknown sender: all ignored.
  for (const auto& m : {Message(3, VrpnWire::kLogDescription, {0, 0, 0, 4, 0, 0, 0, 4, '/', 't', 'm', 0, '/', 'x', 'y', 0}),
                        Message(0, VrpnWire::kDisconnect, {}), Message(0, -77, {1, 2, 3})})
    rest.insert(rest.end(), m.begin(), m.end());
  client.SendRaw(rest);
  ASSERT_TRUE(client.Handshake({"Wand", "Nobody"}, false));
  client.Ping("Nobody");
  client.Request("Nobody", "vrpn_Base text_message");
  client.Ping("Wand");
  // Wand was pinged after Nobody on the same link, so once its pong is here the missing one for
  // Nobody is not just late.
  ASSERT_TRUE(client.WaitUntil([&] { return client.Pongs("Wand") == 1; }));
  EXPECT_EQ(client.Pongs("Nobody"), 0);
  EXPECT_FALSE(client.Closed());
}

TEST(VrpnServer, CallBackGoesOnlyToTheRequestsSourceAddress) {
  Server server;
  // Listeners a forged request could aim at: another loopback host, and a privileged port.
  const int elsewhere = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
  // The port in the address is 0, so the system picks a free one, and getsockname reads it back
  // for the requests.
  ASSERT_EQ(bind(elsewhere, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(elsewhere, 4), 0);
  socklen_t length = sizeof a;
  getsockname(elsewhere, reinterpret_cast<sockaddr*>(&a), &length);
  const int port = ntohs(a.sin_port);

  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(server.Port()));
  // The first request names a host other than the sender, the second a host name instead of a
  // numeric address, and the third the sender's own address with a port below 1024.
  for (const auto& request : {VrpnWire::ConnectionRequest("127.0.0.2", port), VrpnWire::ConnectionRequest("localhost", port),
                              VrpnWire::ConnectionRequest("127.0.0.1", 22)})
    sendto(udp, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(udp);
  // A good request after them: once it is called back, the forged ones were read.
  auto client = Ready(server.Port(), Path::kRequest, {});
  ASSERT_NE(client, nullptr);
  pollfd p{elsewhere, POLLIN, 0};
  // A listening socket becomes readable when a connection is pending, even without accept. The
  // timeout can be 0 because the good client's call-back already shows that the requests were
  // read.
  EXPECT_EQ(poll(&p, 1, 0), 0);
  EXPECT_EQ(server.Endpoints(), 1);
  close(elsewhere);
}

// A request that names the server's own port would have the server call itself back and
// keep that link for good.
TEST(VrpnServer, CallBackToItselfIsRefused) {
  for (const char* name : {"127.0.0.1:0", ":0"}) {
    SCOPED_TRACE(name);
    Server server(ShortLimits(), name);
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(server.Port()));
    const auto request = VrpnWire::ConnectionRequest("127.0.0.1", server.Port());
    sendto(udp, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(udp);
    // A good request after it: once it is called back, the first one was read.
    auto client = Ready(server.Port(), Path::kRequest, {});
    ASSERT_NE(client, nullptr);
    // Only the good client's link may exist; a call to itself would add to the count.
    EXPECT_EQ(server.Endpoints(), 1);
  }
}

TEST(VrpnServer, SixteenClientsEachReceiveEveryReport) {
  Server server;
  server.AddTracker("Wand");
  std::vector<std::unique_ptr<cClient>> clients;
  for (int i = 0; i < 16; ++i) {
    // Odd numbers connect by TCP and even ones by request, eight of each, so both ways of delivery
    // run side by side.
    clients.push_back(Ready(server.Port(), i % 2 ? Path::kTcp : Path::kRequest, {"Wand"}));
    ASSERT_NE(clients.back(), nullptr) << i;
  }
  constexpr int kReports = 120;
  const float q[4] = {0, 0, 0, 1};
  for (int k = 0; k < kReports; ++k) {
    server.Serve(0, static_cast<float>(k), 0, 0, q, 100.0 + k / 120.0);
    // True at k = 29, 59, 89 and 119, so no client is ever more than 30 reports behind.
    if (k % 30 == 29) {
      // Readers keep pace as a real client would, so no socket buffer overflows.
      for (auto& c : clients) ASSERT_TRUE(c->WaitUntil([&] { return static_cast<int>(c->Reports().size()) == k + 1; }));
    }
  }
  for (auto& c : clients) {
    ASSERT_TRUE(c->WaitUntil([&] { return static_cast<int>(c->Reports().size()) == kReports; }));
    // Report k must carry x = k, which rules out loss, repeats and reordering. Whole numbers this
    // small are exact as floats.
    for (int k = 0; k < kReports; ++k) EXPECT_EQ(c->Reports()[k].position[0], k);
  }
}

TEST(VrpnServer, ReconnectingClientGetsFreshDescriptionsAndReports) {
  Server server;
  server.AddTracker("Wand");
  const float q[4] = {0, 0, 0, 1};
  for (Path path : {Path::kRequest, Path::kTcp}) {
    for (int round = 0; round < 2; ++round) {
      // The client of the previous round is destroyed at the end of the loop body, so this is a
      // new link that has to be told the tracker names again.
      auto client = Ready(server.Port(), path, {"Wand"});
      ASSERT_NE(client, nullptr);
      server.Serve(0, static_cast<float>(round), 0, 0, q, 1.0);
      // Exactly one report: the new link gets what is served after it joined, not poses from
      // earlier rounds.
      ASSERT_TRUE(client->WaitUntil([&] { return client->Reports().size() == 1; }));
      EXPECT_EQ(client->Reports()[0].position[0], round);
    }
  }
}

TEST(VrpnServer, BindsOneAddressOrAllAndAReplacementTakesThePort) {
  // Tells whether something listens on that address and port. On loopback a connect without a
  // listener is refused at once, so a false result needs no timeout.
  auto probe = [](const char* host, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, host, &a.sin_addr);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
  };
  int port = 0;
  {
    Server one(ShortLimits(), "127.0.0.1:0");
    port = one.Port();
    EXPECT_TRUE(probe("127.0.0.1", port));
    EXPECT_FALSE(probe("127.0.0.2", port));
  }
  {
    // The first server ended with its block, so this one can take over the port number it had been
    // given.
    Server all(ShortLimits(), (":" + std::to_string(port)).c_str());
    ASSERT_EQ(all.Port(), port);
    EXPECT_TRUE(probe("127.0.0.2", port));
  }

  // A running server with a client is replaced on the same port: the old link closes,
  // the new server serves.
  auto first = std::make_unique<Server>(ShortLimits(), ("127.0.0.1:" + std::to_string(port)).c_str());
  first->AddTracker("Wand");
  auto old = Ready(port, Path::kTcp, {"Wand"});
  ASSERT_NE(old, nullptr);
  // The first server must be gone before the second starts. Its end closes the client's link from
  // the server side, and TCP may keep the old link's state on that port for a while, yet the new
  // bind has to succeed.
  first.reset();
  Server second(ShortLimits(), ("127.0.0.1:" + std::to_string(port)).c_str());
  ASSERT_EQ(second.Port(), port);
  EXPECT_TRUE(old->WaitClosed());
  second.AddTracker("Wand");
  auto fresh = Ready(port, Path::kRequest, {"Wand"});
  ASSERT_NE(fresh, nullptr);
}
