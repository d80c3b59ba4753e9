#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class vrpn_Connection;

// For tests and benchmarks: a VRPN client written from the wire facts alone, and a thread
// that drives a server connection. Loopback only.
namespace VrpnTesting {

struct Report {
  std::string tracker;
  int32_t sensor, pad;
  double position[3], quaternion[4];
  uint32_t seconds, microseconds;
  bool byUdp;
};

// A client: connects by direct TCP or by a UDP request with call-back, writes its cookie
// and descriptions like a stock client, pings, and decodes what the server sends. Every
// wait ends when its condition holds or after the given time.
class cClient {
 public:
  cClient() = default;
  ~cClient();
  cClient(const cClient&) = delete;
  cClient& operator=(const cClient&) = delete;

  // To the server's port on 127.0.0.1 or another local address (host order).
  bool ConnectTcp(int serverPort, uint32_t hostOrderAddress = INADDR_LOOPBACK);
  // Sends the request datagram (again every second) until the server connects back.
  bool ConnectByRequest(int serverPort, std::chrono::milliseconds wait = std::chrono::seconds(5));
  // Exchanges cookies; then describes "VRPN Control", the trackers and the tracker and
  // base types with ids of its own (not the server's), and for a call-back link its UDP port.
  // sendCookie false: the test wrote the cookie itself.
  bool Handshake(const std::vector<std::string>& trackers, bool sendCookie = true);
  void Ping(const std::string& tracker);
  void Request(const std::string& tracker, const std::string& type);   // an empty message
  void SendRaw(const std::vector<uint8_t>& bytes);

  // Reads what arrived until the condition holds; false on time-out or a closed link.
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds wait = std::chrono::seconds(5));
  // True once the server closed the link (reads pending bytes first).
  bool WaitClosed(std::chrono::milliseconds wait = std::chrono::seconds(5));
  void Close();

  const std::vector<Report>& Reports() const { return mReports; }
  int Pongs(const std::string& tracker) const;
  // Messages by the server's names for their sender and type (for those without a decoder).
  int Count(const std::string& sender, const std::string& type) const;
  const std::vector<uint8_t>& LastPayload(const std::string& type) const;
  bool Described(const std::string& sender) const;
  bool Closed() const { return mClosed; }
  int Fd() const { return mTcp; }

 private:
  bool ReadOnce(int waitMs);
  void TakeStream();
  void TakeMessage(const uint8_t* message, size_t size, bool byUdp);
  void Send(int32_t sender, int32_t type, const std::vector<uint8_t>& payload);
  int32_t LocalSender(const std::string& name) const;
  int32_t LocalType(const std::string& name) const;

  int mTcp = -1, mUdp = -1;
  bool mCallBack = false;
  bool mClosed = false;
  bool mCookieRead = false;
  std::vector<uint8_t> mStream;
  std::map<int32_t, std::string> mServerSenders, mServerTypes;
  std::vector<std::string> mLocalSenders, mLocalTypes;
  std::vector<Report> mReports;
  std::map<std::pair<std::string, std::string>, int> mCounts;
  std::map<std::string, std::vector<uint8_t>> mLastPayload;
};

// A thread that runs work handed to it, and between pieces of work an idle step (which
// must wait a little itself). Run returns when the work is done.
class cWorkThread {
 public:
  explicit cWorkThread(std::function<void()> idle);
  ~cWorkThread();   // after the work already handed in
  void Run(const std::function<void()>& work);

 private:
  void Loop();

  std::function<void()> mIdle;
  std::mutex mMutex;
  std::condition_variable mDone;
  std::deque<std::function<void()>> mWork;
  uint64_t mPosted = 0, mFinished = 0;
  bool mStop = false;
  std::thread mThread;
};

// Runs a connection's mainloop on a thread of its own; work on the connection and its
// trackers goes through Run, on that thread.
class cServerThread {
 public:
  explicit cServerThread(const std::function<std::unique_ptr<vrpn_Connection>()>& create);
  ~cServerThread();
  void Run(const std::function<void(vrpn_Connection&)>& work);
  int Port() const { return mPort; }

 private:
  std::unique_ptr<vrpn_Connection> mConnection;   // used on the thread only
  int mPort = 0;
  std::unique_ptr<cWorkThread> mThread;
};

enum class Path { kTcp, kRequest };
// A client linked by the path, past the handshake, its pings to every tracker answered
// (so the server has read its descriptions and reports route as they will); null when
// any step fails in time.
// The TCP path connects to the address given (host order), the request path to loopback.
std::unique_ptr<cClient> Ready(int port, Path path, const std::vector<std::string>& trackers,
                               uint32_t hostOrderAddress = INADDR_LOOPBACK);

// A raw TCP link to the server for hostile tests; -1 when it cannot connect.
int RawConnect(int port, uint32_t hostOrderAddress = INADDR_LOOPBACK);
// The bytes of one message as a client would write them.
std::vector<uint8_t> Message(int32_t sender, int32_t type, const std::vector<uint8_t>& payload);

}  // namespace VrpnTesting
