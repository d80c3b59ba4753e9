// The relay on loopback alone: the "machine" side is 127.0.0.1, the "inside" 127.0.0.2
// (both on lo), the same port numbers on each, as across the run's namespaces.
#include "tools/stream_relay/stream_relay.h"

#include "camera/ethernet/socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kHost = INADDR_LOOPBACK;               // 127.0.0.1
constexpr uint32_t kInner = INADDR_LOOPBACK + 1;          // 127.0.0.2
constexpr uint32_t kStranger = INADDR_LOOPBACK + 2;       // 127.0.0.3
constexpr int kWaitMs = 5000;

using Visorium::MakeAddress;

int Bound(int type, uint32_t address, uint16_t port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in a = MakeAddress(address, port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && listen(fd, 8) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

// A server socket inside and the host socket of the same port number.
struct Pair {
  int inner = -1, host = -1;
  uint16_t port = 0;
};
Pair MakePair(int type) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    Pair p;
    p.inner = Bound(type, kInner, 0);
    p.port = PortOf(p.inner);
    p.host = Bound(type, kHost, p.port);
    if (p.host >= 0) return p;
    close(p.inner);
  }
  ADD_FAILURE() << "no port free on both addresses";
  return {};
}

bool Readable(int fd, int ms = kWaitMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

std::string Receive(int fd, sockaddr_in* from = nullptr, int ms = kWaitMs) {
  if (!Readable(fd, ms)) return "";
  char buffer[2048];
  sockaddr_in source{};
  socklen_t length = sizeof source;
  const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&source), &length);
  if (from) *from = source;
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

void SendTo(int fd, const std::string& text, const sockaddr_in& to) {
  sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

bool WaitFor(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Reads a stream to its end.
std::string ReadAll(int fd) {
  std::string all;
  char buffer[65536];
  while (Readable(fd)) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  return all;
}

}  // namespace

// Bytes go both ways unchanged, more than a buffer's worth is held back rather than lost,
// and each side's close reaches the other.
TEST(StreamRelay, TcpConnectionsAreForwardedWholeBothWays) {
  Pair tcp = MakePair(SOCK_STREAM);
  cStreamRelay::Limits limits;
  limits.tcpBufferBytes = 4096;
  cStreamRelay relay({{true, tcp.host, tcp.port}}, kInner, limits);
  ASSERT_TRUE(relay.Start());

  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = MakeAddress(kHost, tcp.port);
  ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  ASSERT_TRUE(Readable(tcp.inner));
  const int server = accept(tcp.inner, nullptr, nullptr);
  ASSERT_GE(server, 0);
  EXPECT_TRUE(WaitFor([&] { return relay.TcpLinkCount() == 1; }));

  ASSERT_EQ(send(client, "hello", 5, 0), 5);
  shutdown(client, SHUT_WR);
  EXPECT_EQ(ReadAll(server), "hello");   // ends: the client's half-close was passed on

  std::string big(1 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  std::thread writer([&] {
    size_t at = 0;
    while (at < big.size()) {
      const ssize_t n = send(server, big.data() + at, big.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(server);
  });
  EXPECT_TRUE(ReadAll(client) == big);
  writer.join();
  close(client);
  EXPECT_TRUE(WaitFor([&] { return relay.TcpLinkCount() == 0; }));

  // Nothing serves the port inside any more (the stream was switched off): a new client is
  // neither answered nor closed, and reaches the server once it listens again.
  close(tcp.inner);
  ASSERT_TRUE(WaitFor([&] { return relay.WaitingTcpPorts() == 1; }));
  const int late = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(late, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  ASSERT_EQ(send(late, "late", 4, MSG_NOSIGNAL), 4);
  EXPECT_FALSE(Readable(late, 300)) << "closed while the stream was off";
  EXPECT_EQ(relay.TcpLinkCount(), 0);
  const int again = Bound(SOCK_STREAM, kInner, tcp.port);
  ASSERT_GE(again, 0);
  ASSERT_TRUE(Readable(again));
  const int lateServer = accept(again, nullptr, nullptr);
  ASSERT_GE(lateServer, 0);
  EXPECT_EQ(relay.WaitingTcpPorts(), 0);
  shutdown(late, SHUT_WR);
  EXPECT_EQ(ReadAll(lateServer), "late");
  close(lateServer);
  EXPECT_EQ(ReadAll(late), "");
  close(late);
  close(again);
  relay.Stop();
  EXPECT_EQ(relay.TcpLinkCount(), 0);
}

// Two clients of a unicast server that answers on its command port and sends data from
// another: each gets its own answers and data, from the host port matching the inner one.
TEST(StreamRelay, UdpRepliesGoToTheirOwnClientThroughTheMatchingPort) {
  Pair command = MakePair(SOCK_DGRAM);
  Pair data = MakePair(SOCK_DGRAM);
  cStreamRelay relay({{false, command.host, command.port}, {false, data.host, data.port}}, kInner);
  ASSERT_TRUE(relay.Start());

  const int a = Bound(SOCK_DGRAM, kHost, 0);
  const int b = Bound(SOCK_DGRAM, kHost, 0);
  SendTo(a, "ping a", MakeAddress(kHost, command.port));
  SendTo(b, "ping b", MakeAddress(kHost, command.port));
  sockaddr_in fromA{}, fromB{}, first{}, second{};
  std::string one = Receive(command.inner, &first), two = Receive(command.inner, &second);
  ASSERT_TRUE((one == "ping a" && two == "ping b") || (one == "ping b" && two == "ping a")) << one << " " << two;
  fromA = one == "ping a" ? first : second;
  fromB = one == "ping a" ? second : first;
  EXPECT_EQ(ntohl(fromA.sin_addr.s_addr), kInner);
  EXPECT_NE(fromA.sin_port, fromB.sin_port);   // distinct clients to the server
  EXPECT_TRUE(WaitFor([&] { return relay.UdpClientCount() == 2; }));

  SendTo(command.inner, "answer a", fromA);
  SendTo(data.inner, "frame b", fromB);
  SendTo(data.inner, "frame a", fromA);
  sockaddr_in source{};
  EXPECT_EQ(Receive(a, &source), "answer a");
  EXPECT_EQ(ntohs(source.sin_port), command.port);
  EXPECT_EQ(ntohl(source.sin_addr.s_addr), kHost);
  EXPECT_EQ(Receive(a, &source), "frame a");
  EXPECT_EQ(ntohs(source.sin_port), data.port);
  EXPECT_EQ(Receive(b, &source), "frame b");
  EXPECT_EQ(ntohs(source.sin_port), data.port);

  // From an unforwarded inner port, a reply leaves by the port the client sent to; from
  // another address, nothing is passed on.
  const int other = Bound(SOCK_DGRAM, kInner, 0);
  SendTo(other, "side", fromA);
  EXPECT_EQ(Receive(a, &source), "side");
  EXPECT_EQ(ntohs(source.sin_port), command.port);
  const int stranger = Bound(SOCK_DGRAM, kStranger, 0);
  SendTo(stranger, "forged", fromA);
  EXPECT_EQ(Receive(a, nullptr, 100), "");
  EXPECT_EQ(Receive(b, nullptr, 10), "");
  for (int fd : {a, b, other, stranger, command.inner, data.inner}) close(fd);
}

// Silent clients are forgotten after the idle time; past the limit the one heard from
// longest ago makes room.
TEST(StreamRelay, UdpClientsExpireAndAreBounded) {
  Pair command = MakePair(SOCK_DGRAM);
  cStreamRelay::Limits limits;
  limits.maxUdpClients = 2;
  limits.udpIdle = std::chrono::milliseconds(200);
  cStreamRelay relay({{false, command.host, command.port}}, kInner, limits);
  ASSERT_TRUE(relay.Start());
  int clients[3];
  std::string seen[3];
  sockaddr_in from[3];
  for (int i = 0; i < 3; ++i) {
    clients[i] = Bound(SOCK_DGRAM, kHost, 0);
    SendTo(clients[i], "ping " + std::to_string(i), MakeAddress(kHost, command.port));
    seen[i] = Receive(command.inner, &from[i]);
    EXPECT_EQ(seen[i], "ping " + std::to_string(i));
  }
  EXPECT_LE(relay.UdpClientCount(), 2);
  // The first client's inner socket is gone: an answer to it reaches nobody.
  SendTo(command.inner, "late", from[0]);
  SendTo(command.inner, "answer", from[2]);
  EXPECT_EQ(Receive(clients[2]), "answer");
  EXPECT_EQ(Receive(clients[0], nullptr, 50), "");
  EXPECT_TRUE(WaitFor([&] { return relay.UdpClientCount() == 0; }));
  for (int fd : clients) close(fd);
  close(command.inner);
}

TEST(StreamRelay, HeldPortsReadOnlyExactly) {
  std::vector<cStreamRelay::Forward> f;
  ASSERT_TRUE(ParseHeldPorts("tcp:3883=3,udp:1510=17", f));
  ASSERT_EQ(f.size(), 2u);
  EXPECT_TRUE(f[0].tcp);
  EXPECT_EQ(f[0].port, 3883);
  EXPECT_EQ(f[0].hostSocket, 3);
  EXPECT_FALSE(f[1].tcp);
  EXPECT_EQ(HeldPortsText(f), "tcp:3883=3,udp:1510=17");
  for (const char* bad : {"", "tcp:3883", "sctp:1=2", "tcp:0=3", "tcp:65536=3", "tcp:99999999999999999999=3",
                          "tcp:-1=3", "tcp:3883=3,", "tcp:3883=3,,udp:1=2", "udp:1510= 4", "tcp:3883=3x",
                          "tcp:3883=3,udp:1510=3", "tcp:3883=3,tcp:3883=4"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseHeldPorts(bad, f));
  }
  EXPECT_EQ(f.size(), 2u);   // a refused text leaves the list as it was
}

// Only what the hand-over names is relayed: a socket of that protocol on 127.0.0.1 and that
// port, a TCP one listening (a socket that does not listen would wake the relay for ever).
TEST(StreamRelay, OnlySocketsHeldOnLoopbackAsNamedAreRelayed) {
  const Pair tcp = MakePair(SOCK_STREAM);
  const Pair udp = MakePair(SOCK_DGRAM);
  const int elsewhere = Bound(SOCK_DGRAM, kInner, 0);
  const int notListening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in any = MakeAddress(kHost, 0);
  ASSERT_EQ(bind(notListening, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  struct Case {
    cStreamRelay::Forward forward;
    bool relayed;
  };
  const Case cases[] = {
      {{true, tcp.host, tcp.port}, true},
      {{false, udp.host, udp.port}, true},
      {{false, tcp.host, tcp.port}, false},                               // another protocol
      {{true, tcp.host, static_cast<uint16_t>(tcp.port + 1)}, false},     // another port
      {{false, elsewhere, PortOf(elsewhere)}, false},                     // not 127.0.0.1
      {{true, notListening, PortOf(notListening)}, false},
      {{false, pipeEnds[0], udp.port}, false},                            // not a socket
      {{true, -1, tcp.port}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HeldPortsText({c.forward}));
    EXPECT_EQ(HeldOnLoopback(c.forward), c.relayed);
  }
  for (int fd : {tcp.inner, tcp.host, udp.inner, udp.host, elsewhere, notListening, pipeEnds[0], pipeEnds[1]}) close(fd);
}

// The line shown to the user names every stream, also one whose port another program held.
TEST(StreamRelay, HowToConnectNamesWhatIsHeldAndWhatIsNot) {
  const std::vector<cStreamRelay::Forward> all = {{true, 3, 3883}, {true, 4, 4994}, {false, 5, 1510}, {false, 6, 1511}};
  EXPECT_EQ(HowToConnect(all),
            "VRPN <trackable name>@tcp://127.0.0.1:3883; trackd <trackable number>@tcp://127.0.0.1:4994; "
            "Orbicast unicast to 127.0.0.1 (commands 1510 data 1511)");
  const std::vector<cStreamRelay::Forward> some = {{true, 4, 4994}, {false, 5, 1510}};
  EXPECT_EQ(HowToConnect(some),
            "VRPN stays inside (port 3883 is in use here); trackd <trackable number>@tcp://127.0.0.1:4994; "
            "Orbicast stays inside (port 1510 or 1511 is in use here)");
}
