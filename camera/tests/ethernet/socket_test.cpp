/*
 * Exercises the plain socket wrapper and the console socket built for one listening port, with
 * real traffic over loopback. The console side reports through a queue of events: listening,
 * connected, data or failed. Tests wait for the front event, check its type and pop it before
 * waiting for the next, so the order of the waits is itself part of what is checked. Received
 * bytes stay readable until their data event is popped.
 */
#include "camera/ethernet/net_socket.h"
#include "camera/ethernet/socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace Visorium;

namespace {

// All traffic here stays on the loopback address.
int FreeLoopbackPort() {
  cSocket probe;
  probe.Create(SOCK_STREAM, IPPROTO_TCP);
  // Port 0 lets the kernel choose a free port; getsockname then reads back which one it chose.
  probe.Bind(MakeAddress("127.0.0.1", 0));
  sockaddr_in bound{};
  socklen_t length = sizeof(bound);
  getsockname(probe.Handle(), reinterpret_cast<sockaddr*>(&bound), &length);
  return ntohs(bound.sin_port);
}

// Polls until some event is at the front and judges that one alone: another type gives false at
// once, without waiting for the expected one to follow. The event stays queued, so the caller must
// pop it before the next wait. The steady clock keeps the deadline independent of changes to the
// system time.
bool WaitForEvent(cNetSocket& socket, int32_t expected, double seconds = 3.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int32_t type = 0;
    int64_t data = 0;
    if (socket.PeekEvent(type, data)) return type == expected;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// A client that connects to the console port on the loopback address.
class Client {
 public:
  explicit Client(int port) {
    mSocket.Create(SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in to = MakeAddress("127.0.0.1", static_cast<uint16_t>(port));
    // The listening event is no proof that the port accepts yet, since it is raised even when the
    // port turns out to be in use. So the client retries, 200 times with 5 ms pauses, about one
    // second in all.
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (connect(mSocket.Handle(), reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0) {
        mConnected = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // POSIX leaves a socket unspecified after a failed connect, so each attempt starts with a
      // new one.
      mSocket.Create(SOCK_STREAM, IPPROTO_TCP);
    }
  }
  bool Connected() const { return mConnected; }
  cSocket& Socket() { return mSocket; }

 private:
  cSocket mSocket;
  bool mConnected = false;
};

TEST(Socket, CloseTwiceClosesOnce) {
  cSocket socket;
  ASSERT_GE(socket.Create(SOCK_DGRAM, IPPROTO_UDP), 0);
  EXPECT_TRUE(socket.IsOpen());
  socket.Close();
  EXPECT_FALSE(socket.IsOpen());
  socket.Close();
  EXPECT_FALSE(socket.IsOpen());
}

TEST(Socket, ReceiveFromWithoutDataReturnsZeroAndLeavesTheSender) {
  cSocket socket;
  uint8_t buffer[16];
  // A recognisable address goes through both empty receives, without a handle and after a timeout,
  // so the final checks show that neither wrote to it.
  sockaddr_in from = MakeAddress("1.2.3.4", 99);
  EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof(buffer), from, 0.01), 0) << "no handle";
  ASSERT_GE(socket.Create(SOCK_DGRAM, IPPROTO_UDP), 0);
  ASSERT_EQ(socket.Bind(MakeAddress("127.0.0.1", 0)), 0);
  EXPECT_EQ(socket.ReceiveFrom(buffer, sizeof(buffer), from, 0.05), 0);
  EXPECT_EQ(HostOrder(from), 0x01020304u);
  EXPECT_EQ(ntohs(from.sin_port), 99);
}

TEST(Socket, DatagramTravelsWithItsSender) {
  cSocket receiver, sender;
  ASSERT_GE(receiver.Create(SOCK_DGRAM, IPPROTO_UDP), 0);
  ASSERT_EQ(receiver.Bind(MakeAddress("127.0.0.1", 0)), 0);
  sockaddr_in to{};
  socklen_t length = sizeof(to);
  getsockname(receiver.Handle(), reinterpret_cast<sockaddr*>(&to), &length);
  ASSERT_GE(sender.Create(SOCK_DGRAM, IPPROTO_UDP), 0);
  ASSERT_EQ(sender.SendTo("hello", 5, to), 5);
  // Zero-filled, so the five received bytes are followed by the terminator that the string
  // comparison needs.
  char buffer[16] = {};
  sockaddr_in from{};
  ASSERT_EQ(receiver.ReceiveFrom(buffer, sizeof(buffer), from, 1.0), 5);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(HostOrder(from), 0x7F000001u);
}

TEST(NetSocket, EventsFollowListeningConnectionAndData) {
  const int port = FreeLoopbackPort();
  cNetSocket console;
  console.Listen(port);
  ASSERT_TRUE(WaitForEvent(console, cNetSocket::kEventListening));
  console.PopEvent();
  // What the owner prints while nobody is connected goes nowhere and fails nothing.
  for (int i = 0; i < 20; ++i) {
    console.Send("early", 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(console.HasFailed());
  Client client(port);
  ASSERT_TRUE(client.Connected());
  ASSERT_TRUE(WaitForEvent(console, cNetSocket::kEventConnected));
  const uint8_t* data = nullptr;
  console.PopEvent();

  ASSERT_EQ(client.Socket().SendText("status\n"), 7);
  ASSERT_TRUE(WaitForEvent(console, cNetSocket::kEventData));
  ASSERT_EQ(console.ReceivedData(data), 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 7), "status\n");
  console.PopEvent();
  EXPECT_EQ(console.ReceivedData(data), 0) << "popping a data event hands the buffer back";

  // A second message after the pop shows that the returned buffer takes new data, and that its
  // length is the new 2, not the old 7.
  ASSERT_EQ(client.Socket().SendText("go"), 2);
  ASSERT_TRUE(WaitForEvent(console, cNetSocket::kEventData));
  EXPECT_EQ(console.ReceivedData(data), 2);

  // The "go" event is still queued here, so sending must not depend on the owner having popped
  // what was received.
  console.Send("banner", 6);
  char reply[8] = {};
  ASSERT_TRUE(client.Socket().WaitReadable(2.0));
  EXPECT_EQ(client.Socket().Receive(reply, sizeof(reply)), 6);
}

TEST(NetSocket, PoppingAnotherEventLeavesTheReceivedData) {
  const int port = FreeLoopbackPort();
  cNetSocket console;
  console.Listen(port);
  Client client(port);
  ASSERT_TRUE(client.Connected());
  ASSERT_EQ(client.Socket().SendText("abc"), 3);
  // Queue: listening, connected, data.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  const uint8_t* data = nullptr;
  // Waits for the data before popping anything. Otherwise both pops could be over before the bytes
  // arrive, and the last check would not show that popping a listening or connected event leaves
  // the buffer alone.
  while (console.ReceivedData(data) == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(WaitForEvent(console, cNetSocket::kEventListening));
  console.PopEvent();
  ASSERT_TRUE(WaitForEvent(console, cNetSocket::kEventConnected));
  console.PopEvent();
  EXPECT_EQ(console.ReceivedData(data), 3);
}

// Before the fix the destructor waited forever for a thread stuck in accept.
TEST(NetSocket, DestroyingWithoutAnyClientEndsPromptly) {
  const auto start = std::chrono::steady_clock::now();
  {
    // The inner block ends the console's life before the clock is read, so the measured time
    // includes its destructor.
    cNetSocket console;
    console.Listen(FreeLoopbackPort());
    ASSERT_TRUE(WaitForEvent(console, cNetSocket::kEventListening));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Before the fix a client that hung up left the thread receiving nothing forever and
// the owner never heard of it.
TEST(NetSocket, ClientThatClosesRaisesTheFailureEventOnce) {
  const int port = FreeLoopbackPort();
  cNetSocket console;
  console.Listen(port);
  {
    Client client(port);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(WaitForEvent(console, cNetSocket::kEventListening));
    console.PopEvent();
    ASSERT_TRUE(WaitForEvent(console, cNetSocket::kEventConnected));
    console.PopEvent();
  }
  ASSERT_TRUE(WaitForEvent(console, cNetSocket::kEventFailed));
  console.PopEvent();
  // Leaves the console's side time to raise a second failure, which the peek below would then
  // find.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int32_t type = 0;
  int64_t data = 0;
  EXPECT_FALSE(console.PeekEvent(type, data)) << "no further events";
}

TEST(NetSocket, PortInUseRaisesTheFailureEvent) {
  cSocket holder;
  holder.Create(SOCK_STREAM, IPPROTO_TCP);
  // Address 0 is the wildcard. On Linux a listening socket on the wildcard address keeps others
  // from binding its port on any local address, so the console's attempt must fail.
  ASSERT_EQ(holder.Bind(MakeAddress(0u, 0)), 0);
  ASSERT_EQ(holder.Listen(), 0);
  sockaddr_in bound{};
  socklen_t length = sizeof(bound);
  getsockname(holder.Handle(), reinterpret_cast<sockaddr*>(&bound), &length);
  cNetSocket console;
  console.Listen(ntohs(bound.sin_port));
  ASSERT_TRUE(WaitForEvent(console, cNetSocket::kEventListening));
  console.PopEvent();
  EXPECT_TRUE(WaitForEvent(console, cNetSocket::kEventFailed));
}

}  // namespace
