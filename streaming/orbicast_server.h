#pragma once

#include "streaming/server_core.h"

#include <memory>

// The streaming library's server object: a multicast core (connection type 0) or a
// unicast core (any other type) behind one face. The engine constructs it, sets the
// group text and its request callback, initialises it on the chosen interface and
// ports, packetizes and sends one frame per processed frame, and uninitialises and
// deletes it when streaming stops or its settings change. Destroying a server stops
// its listener and closes its sockets. A server is never copied.
class OrbicastServer {
 public:
  OrbicastServer() : OrbicastServer(0) {}
  explicit OrbicastServer(int connectionType);
  ~OrbicastServer();
  OrbicastServer(const OrbicastServer&) = delete;
  OrbicastServer& operator=(const OrbicastServer&) = delete;

  // 0, or the socket error code that kept the server from starting (then nothing of
  // it is open). Ports of 0 keep the core's (1510 commands, 1511 data).
  int Initialize(const char* localAddress, unsigned short commandPort = 0, unsigned short dataPort = 0);
  int Uninitialize();
  int SendPacket(const sPacket* packet);
  int PacketizeFrameOfMocapData(const sFrameOfMocapData* frame, sPacket* packet);
  int PacketizeDataDescriptions(const sDataDescriptions* descriptions, sPacket* packet);
  int SetMessageResponseCallback(ServerCore::RequestCallback callback, void* user);
  void SetMulticastAddress(const char* text);
  int GetSocketInfo(char* dataAddress, int* dataPort, char* commandAddress, int* commandPort,
                    char* multicastAddress, int* multicastPort);
  void SetVerbosityLevel(int level);
  int SetErrorMessageCallback(OrbicastHelper::ErrorMsgHandler handler);
  void OrbicastVersion(unsigned char version[4]);
  static int GetLocalIPAddresses(unsigned long* addresses, int maxCount);
  static int IPAddress_LongToString(unsigned long address, char* text);

  int ConnectionType() const { return mConnectionType; }
  ServerCore* Core() { return mCore.get(); }

 private:
  std::unique_ptr<ServerCore> mCore;
  int mConnectionType = 0;
};
