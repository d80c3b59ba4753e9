#pragma once

#include "streaming/orbicast_helper.h"
#include "streaming/packets.h"

#include <netinet/in.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The multicast server: a data socket that sends every data packet to the multicast
// group on the data port, and a command socket whose listener thread answers the
// clients' pings and requests with the application's request callback.
//
// Threads: the owner (the engine's thread) calls Initialize, the packetize operations,
// SendPacket and Uninitialize; the listener thread receives commands, calls the
// callback (on the listener thread: it must read only state that is safe to read from
// there, such as a snapshot the engine published) and stores the client version. The
// listener is stopped by a flag and a wake-up of its wait, then joined; it never
// outlives the core. Settings (callback, group text) are guarded by a lock.
class ServerCore {
 public:
  // request, response, user data; nonzero: the response is sent as the callback left it.
  using RequestCallback = int (*)(sPacket* request, sPacket* response, void* user);

  static constexpr unsigned short kDefaultCommandPort = 1510;
  static constexpr unsigned short kDefaultDataPort = 1511;
  static constexpr const char* kDefaultMulticastGroup = "239.255.42.99";
  static constexpr int kDefaultTimeToLive = 2;

  ServerCore();
  virtual ~ServerCore();
  ServerCore(const ServerCore&) = delete;
  ServerCore& operator=(const ServerCore&) = delete;

  // Opens both sockets on the local interface (a dotted address) and starts the
  // listener; ports of 0 keep the stored ones. Returns 0, or a socket error code with
  // nothing left open when the address, the group or a socket is refused. Running,
  // it first stops the listener and closes the old sockets.
  virtual int Initialize(const char* localAddress, unsigned short commandPort, unsigned short dataPort);
  virtual int InitializeCommandPort(const char* localAddress, unsigned short commandPort) {
    return Initialize(localAddress, commandPort, 0);
  }
  // Stops the listener and closes both sockets; the server can be initialised again.
  virtual int Uninitialize();
  // Bytes sent, 0 without a data socket, -1 on an error or a packet beyond its payload.
  virtual int SendPacket(const sPacket* packet);

  int PacketizeFrame(const sFrameOfMocapData* frame, sPacket* packet);
  int PacketizeDescriptions(const sDataDescriptions* descriptions, sPacket* packet);
  void SetMessageResponseCallback(RequestCallback callback, void* user);
  void SetMulticastAddress(const char* text);   // at most 127 characters kept
  int GetSocketInfo(char* dataAddress, int* dataPort, char* commandAddress, int* commandPort,
                    char* multicastAddress, int* multicastPort);
  ClientVersion GetClientVersion() const { return mClientVersion.Load(); }
  unsigned short CommandPort() const { return mCommandPort; }
  unsigned short DataPort() const { return mDataPort; }
  bool IsListening() const { return mListenerRunning.load(); }

  // One received datagram from sender: checks it, takes the client version, asks the
  // callback and fills the response. False for a malformed datagram (not answered).
  bool HandleDatagram(const uint8_t* data, int length, const sockaddr_in& sender, sPacket& response);

  // The multicast time-to-live: the user setting "TTL" under "Software\Quorvane\Orbicast"
  // (decimal text), else 2.
  static int TimeToLive();

 protected:
  // A request that passed the checks, before the callback (the unicast core registers
  // its clients here). Listener thread.
  virtual void RequestReceived(const sPacket& request, const sockaddr_in& sender) { (void)request, (void)sender; }
  bool StartListener();
  void StopListener();
  void CloseSockets();
  // Sends the packet from a socket to an address; bytes sent or -1 (traced).
  static int SendTo(SOCKET socket, const sPacket& packet, const sockaddr_in& to);

  SOCKET mCommandSocket = INVALID_SOCKET;
  SOCKET mDataSocket = INVALID_SOCKET;
  unsigned long mLocalAddress = 0;
  unsigned short mCommandPort = kDefaultCommandPort;
  unsigned short mDataPort = kDefaultDataPort;

 private:
  void ListenForCommands();

  std::mutex mSettingsLock;   // guards the callback, its user data and the group text
  RequestCallback mCallback = nullptr;
  void* mCallbackUser = nullptr;
  std::string mMulticastGroup = kDefaultMulticastGroup;
  cClientVersionStore mClientVersion;
  std::thread mListener;
  std::atomic<bool> mListenerRunning{false};
  std::atomic<bool> mStopListener{false};
  int mWakeFd = -1;   // eventfd that ends the listener's wait
  std::unique_ptr<sPacket> mRequest;    // listener thread
  std::unique_ptr<sPacket> mResponse;   // listener thread
};
