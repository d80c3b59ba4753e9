/*
 * A small VRPN client, and threads to run a server on, for tests over real loopback sockets.
 * cClient links by TCP or by asking the server to call back, then Handshake swaps cookies and
 * announces its names. Incoming bytes pass from ReadOnce through TakeStream, or straight from a
 * datagram, to TakeMessage, which records counts, payloads and pose reports. WaitUntil drives that
 * reading, so results advance while a test waits. cServerThread creates, uses and destroys its
 * connection on one cWorkThread.
 */
#include "streaming/vrpn/testing/vrpn_test_client.h"

#include "streaming/vrpn/vrpn_connection.h"
#include "streaming/vrpn/vrpn_wire.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

using namespace VrpnWire;

namespace VrpnTesting {

namespace {

using Clock = std::chrono::steady_clock;
// The client's own ids start away from the server's so a mix-up between them shows.
constexpr int32_t kFirstLocalSender = 7;
// Ids are this start plus the position in the list, so the second type, "vrpn_Base pong_message",
// is announced as 4.
constexpr int32_t kFirstLocalType = 3;
const char* const kClientTypes[] = {"vrpn_Base ping_message", "vrpn_Base pong_message", "vrpn_Base text_message",
                                    "vrpn_Tracker Pos_Quat", "vrpn_Tracker Request_Tracker_To_Room",
                                    "vrpn_Tracker Request_Unit_To_Sensor", "vrpn_Tracker Request_Tracker_Workspace",
                                    "vrpn_Tracker To_Room", "vrpn_Tracker Unit_To_Sensor", "vrpn_Tracker Workspace"};

// Takes port and address in host order. Port 0 lets the system choose a free port, which BoundPort
// then reads back.
sockaddr_in Loopback(int port, uint32_t hostOrderAddress = INADDR_LOOPBACK) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(hostOrderAddress);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

int BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

// Clamped at 0 because poll takes a negative timeout as "wait forever".
int Remaining(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

std::vector<uint8_t> Message(int32_t sender, int32_t type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  AppendMessage(out, 0, 0, sender, type, payload.data(), payload.size());
  return out;
}

// The caller owns the returned descriptor; on failure it is closed here and -1 is returned.
int RawConnect(int port, uint32_t hostOrderAddress) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in a = Loopback(port, hostOrderAddress);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

cClient::~cClient() { Close(); }

void cClient::Close() {
  if (mTcp >= 0) close(mTcp);
  if (mUdp >= 0) close(mUdp);
  // Resetting to -1 lets the destructor run after an explicit Close without closing a descriptor
  // number that has since been reused.
  mTcp = mUdp = -1;
}

bool cClient::ConnectTcp(int serverPort, uint32_t hostOrderAddress) {
  mTcp = RawConnect(serverPort, hostOrderAddress);
  if (mTcp < 0) return false;
  const int on = 1;
  // Sends small messages at once instead of letting TCP hold them back to merge them.
  setsockopt(mTcp, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

// Opens a listening socket, sends its address to the server by UDP and waits for the server to
// connect back. On success it also opens the UDP socket that Handshake will announce.
bool cClient::ConnectByRequest(int serverPort, std::chrono::milliseconds wait) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0) {
    if (listener >= 0) close(listener);
    return false;
  }
  const int request = socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in server = Loopback(serverPort);
  const std::vector<uint8_t> datagram = ConnectionRequest("127.0.0.1", BoundPort(listener));
  const auto end = Clock::now() + wait;
  // The request is repeated at least about once a second until the deadline, because a datagram
  // can be lost or arrive before the server is listening.
  while (mTcp < 0 && Clock::now() < end) {
    sendto(request, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, std::min(1000, Remaining(end))) == 1) mTcp = accept(listener, nullptr, nullptr);
  }
  close(request);
  // Closing the listener does not affect the connection already accepted from it.
  close(listener);
  if (mTcp < 0) return false;
  mCallBack = true;
  mUdp = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in u = Loopback(0);
  // Asks for 4 MiB, so that a burst of datagrams can queue while the test is not reading.
  const int size = 4 << 20;
  setsockopt(mUdp, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  return bind(mUdp, reinterpret_cast<sockaddr*>(&u), sizeof u) == 0;
}

void cClient::SendRaw(const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // link into an error instead of a signal that would end the test program; the error just stops
    // the sending.
    const ssize_t n = send(mTcp, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void cClient::Send(int32_t sender, int32_t type, const std::vector<uint8_t>& payload) {
  SendRaw(Message(sender, type, payload));
}

// The names are filled in by Handshake; before that, or for a name not announced, the result is
// -1. "VRPN Control" is 7 and the first tracker is 8.
int32_t cClient::LocalSender(const std::string& name) const {
  const auto it = std::find(mLocalSenders.begin(), mLocalSenders.end(), name);
  return it == mLocalSenders.end() ? -1 : kFirstLocalSender + static_cast<int32_t>(it - mLocalSenders.begin());
}

int32_t cClient::LocalType(const std::string& name) const {
  const auto it = std::find(mLocalTypes.begin(), mLocalTypes.end(), name);
  return it == mLocalTypes.end() ? -1 : kFirstLocalType + static_cast<int32_t>(it - mLocalTypes.begin());
}

// Sends the cookie first and goes on only once the server's cookie has been accepted. It returns
// after sending its own descriptions, without waiting for the server's. With sendCookie false the
// caller can test a client that stays silent or sends its own bytes.
bool cClient::Handshake(const std::vector<std::string>& trackers, bool sendCookie) {
  if (sendCookie) SendRaw(Cookie());
  if (!WaitUntil([this] { return mCookieRead; })) return false;
  if (mCallBack) {
    const std::string host = "127.0.0.1";
    std::vector<uint8_t> payload(host.begin(), host.end());
    payload.push_back(0);
    // The UDP port travels in the sender field and the address in the payload.
    Send(BoundPort(mUdp), kUdpDescription, payload);
  }
  mLocalSenders = {"VRPN Control"};
  mLocalSenders.insert(mLocalSenders.end(), trackers.begin(), trackers.end());
  mLocalTypes.assign(std::begin(kClientTypes), std::end(kClientTypes));
  for (size_t i = 0; i < mLocalSenders.size(); ++i)
    Send(kFirstLocalSender + static_cast<int32_t>(i), kSenderDescription, DescriptionPayload(mLocalSenders[i]));
  for (size_t i = 0; i < mLocalTypes.size(); ++i)
    Send(kFirstLocalType + static_cast<int32_t>(i), kTypeDescription, DescriptionPayload(mLocalTypes[i]));
  return true;
}

void cClient::Ping(const std::string& tracker) { Request(tracker, "vrpn_Base ping_message"); }

void cClient::Request(const std::string& tracker, const std::string& type) {
  Send(LocalSender(tracker), LocalType(type), {});
}

int cClient::Pongs(const std::string& tracker) const { return Count(tracker, "vrpn_Base pong_message"); }

int cClient::Count(const std::string& sender, const std::string& type) const {
  const auto it = mCounts.find({sender, type});
  return it == mCounts.end() ? 0 : it->second;
}

// Returns a reference, so a type not seen yet needs a static empty vector to refer to. A later
// message of the same type overwrites the referenced contents.
const std::vector<uint8_t>& cClient::LastPayload(const std::string& type) const {
  static const std::vector<uint8_t> kNone;
  const auto it = mLastPayload.find(type);
  return it == mLastPayload.end() ? kNone : it->second;
}

bool cClient::Described(const std::string& sender) const {
  return std::any_of(mServerSenders.begin(), mServerSenders.end(), [&](const auto& s) { return s.second == sender; });
}

// Expects one whole message, with size including the padding. Descriptions update the id tables
// and go no further; other messages are recorded under the names behind their ids.
void cClient::TakeMessage(const uint8_t* message, size_t size, bool byUdp) {
  const uint32_t length = GetU32(message);
  const int32_t sender = static_cast<int32_t>(GetU32(message + 12));
  const int32_t type = static_cast<int32_t>(GetU32(message + 16));
  const uint8_t* payload = message + kHeaderSize;
  // Takes the padding off again: a length word of 37 in a 40-byte message gives 13 payload bytes.
  // The minimum keeps the result within the bytes at hand.
  const size_t payloadSize = std::min<size_t>(length - kHeaderSize, size - kHeaderSize);
  if (type == kSenderDescription || type == kTypeDescription) {
    std::string name;
    if (ParseDescription(payload, payloadSize, name)) (type == kSenderDescription ? mServerSenders : mServerTypes)[sender] = name;
    return;
  }
  // The remaining negative types are system messages, which are neither counted nor stored.
  if (type < 0) return;
  // Undescribed ids are dropped, as stock clients do.
  const auto s = mServerSenders.find(sender);
  const auto t = mServerTypes.find(type);
  if (s == mServerSenders.end() || t == mServerTypes.end()) return;
  ++mCounts[{s->second, t->second}];
  mLastPayload[t->second].assign(payload, payload + payloadSize);
  // 64 bytes are sensor and pad (8), three doubles of position from offset 8 and four of
  // quaternion from offset 32.
  if (t->second == "vrpn_Tracker Pos_Quat" && payloadSize == 64) {
    Report r{s->second, static_cast<int32_t>(GetU32(payload)), static_cast<int32_t>(GetU32(payload + 4)), {}, {},
             GetU32(message + 4), GetU32(message + 8), byUdp};
    for (int i = 0; i < 3; ++i) r.position[i] = GetF64(payload + 8 + 8 * i);
    for (int i = 0; i < 4; ++i) r.quaternion[i] = GetF64(payload + 32 + 8 * i);
    mReports.push_back(r);
  }
}

// Cuts the buffered TCP bytes into messages once the cookie has been accepted. The read offset
// moves past each whole message, and the used bytes are erased together at the end.
void cClient::TakeStream() {
  size_t read = 0;
  if (!mCookieRead && mStream.size() >= kCookieSize) {
    mCookieRead = CheckCookie(mStream.data()).empty();
    read = kCookieSize;
  }
  while (mCookieRead && mStream.size() - read >= kHeaderSize) {
    const size_t whole = kHeaderSize + PaddedSize(GetU32(mStream.data() + read) - kHeaderSize);
    // An incomplete message stays in mStream until later bytes complete it.
    if (mStream.size() - read < whole) break;
    TakeMessage(mStream.data() + read, whole, false);
    read += whole;
  }
  mStream.erase(mStream.begin(), mStream.begin() + static_cast<std::ptrdiff_t>(read));
}

// Returns false when nothing arrived in time and true when a socket was ready, even if that only
// showed the link had closed.
bool cClient::ReadOnce(int waitMs) {
  pollfd fds[2] = {{mTcp, POLLIN, 0}, {mUdp, POLLIN, 0}};
  // The UDP entry is left out of the poll when there is no UDP socket.
  if (poll(fds, mUdp >= 0 ? 2 : 1, waitMs) <= 0) return false;
  uint8_t buffer[65536];
  // Hang-up and error also lead to recv, whose result of 0 or less is how a closed link is
  // noticed.
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    const ssize_t n = recv(mTcp, buffer, sizeof buffer, 0);
    if (n <= 0) {
      mClosed = true;
    } else {
      mStream.insert(mStream.end(), buffer, buffer + n);
      TakeStream();
    }
  }
  if (mUdp >= 0 && (fds[1].revents & POLLIN)) {
    const ssize_t n = recv(mUdp, buffer, sizeof buffer, 0);
    // One datagram may hold several messages. An incomplete tail is dropped, not kept, because the
    // next datagram starts with a fresh header.
    for (size_t at = 0; n > 0 && at + kHeaderSize <= static_cast<size_t>(n);) {
      const size_t whole = kHeaderSize + PaddedSize(GetU32(buffer + at) - kHeaderSize);
      if (at + whole > static_cast<size_t>(n)) break;
      TakeMessage(buffer + at, whole, true);
      at += whole;
    }
  }
  return true;
}

// The condition is tested before the clock and the link state, so one that already holds succeeds
// even with no time left or after the server has closed.
bool cClient::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds wait) {
  const auto end = Clock::now() + wait;
  while (!condition()) {
    if (mClosed || Clock::now() >= end) return false;
    ReadOnce(Remaining(end));
  }
  return true;
}

bool cClient::WaitClosed(std::chrono::milliseconds wait) {
  WaitUntil([this] { return mClosed; }, wait);
  return mClosed;
}

// Returns a client only when every tracker has been described and has answered a ping; otherwise
// null. The address applies to the TCP path alone.
std::unique_ptr<cClient> Ready(int port, Path path, const std::vector<std::string>& trackers,
                               uint32_t hostOrderAddress) {
  auto client = std::make_unique<cClient>();
  const bool linked =
      path == Path::kTcp ? client->ConnectTcp(port, hostOrderAddress) : client->ConnectByRequest(port);
  if (!linked || !client->Handshake(trackers)) return nullptr;
  // Like a stock client, ping again while unanswered: a tracker may appear later.
  const auto end = Clock::now() + std::chrono::seconds(5);
  const auto ready = [&] {
    return std::all_of(trackers.begin(), trackers.end(),
                       [&](const std::string& t) { return client->Pongs(t) > 0 && client->Described(t); });
  };
  while (!ready()) {
    if (client->Closed() || Clock::now() >= end) return nullptr;
    for (const auto& t : trackers) {
      // Trackers that have answered are not pinged again; those still silent get another ping
      // about every 100 ms.
      if (client->Pongs(t) == 0) client->Ping(t);
    }
    client->WaitUntil(ready, std::chrono::milliseconds(100));
  }
  return client;
}

cWorkThread::cWorkThread(std::function<void()> idle) : mIdle(std::move(idle)), mThread([this] { Loop(); }) {}

// Work already queued still runs, because Loop leaves only when the queue is empty and mStop is
// set.
cWorkThread::~cWorkThread() {
  {
    std::lock_guard lock(mMutex);
    mStop = true;
  }
  mThread.join();
}

// Blocks until the work has run. Calls from several threads are fine, but a call from the work
// thread itself would wait forever, since that thread is the one that must run it.
void cWorkThread::Run(const std::function<void()>& work) {
  std::unique_lock lock(mMutex);
  mWork.push_back(work);
  const uint64_t ticket = ++mPosted;
  // Work runs in posting order, so ticket 5 is done once five items have finished. The >= matters
  // because later items may have finished before this thread wakes.
  mDone.wait(lock, [&] { return mFinished >= ticket; });
}

// The lock is released while work or the idle function runs, so other threads can post meanwhile.
// The loop does not sleep by itself: its pace comes from mIdle, which runs on every pass.
void cWorkThread::Loop() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mMutex);
      if (mWork.empty() && mStop) return;
      if (!mWork.empty()) {
        work = std::move(mWork.front());
        mWork.pop_front();
      }
    }
    if (work) {
      work();
      {
        std::lock_guard lock(mMutex);
        // Counted under the lock and before the notify, so a waiting Run cannot miss the change.
        ++mFinished;
      }
      mDone.notify_all();
    }
    mIdle();
  }
}

cServerThread::cServerThread(const std::function<std::unique_ptr<vrpn_Connection>()>& create) {
  mThread = std::make_unique<cWorkThread>([this] {
    // 1000 microseconds: mainloop waits at most about 1 ms, which bounds the delay before posted
    // work is picked up and keeps the loop from spinning.
    const timeval wait{0, 1000};
    if (mConnection) mConnection->mainloop(&wait);
  });
  // Run returns after create has finished, so the port is known when the constructor ends. If
  // create gives null, the port is 0 and later work is skipped.
  mThread->Run([&] {
    mConnection = create();
    mPort = mConnection ? mConnection->Port() : 0;
  });
}

cServerThread::~cServerThread() {
  // The connection goes on its own thread, before the thread ends.
  mThread->Run([this] { mConnection.reset(); });
  // Joins the thread here, while the members its idle function reads through this still exist.
  mThread.reset();
}

// Runs the work between two mainloop calls, so it never overlaps with the connection's own
// processing.
void cServerThread::Run(const std::function<void(vrpn_Connection&)>& work) {
  mThread->Run([&] {
    if (mConnection) work(*mConnection);
  });
}

}  // namespace VrpnTesting
