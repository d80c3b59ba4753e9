/*
 * Puts one owned core, picked by the constructor, behind the server's calls. Starting, stopping,
 * sending, packetizing, the request callback and the group text all go to that core, which the
 * server keeps until it is destroyed. Version, address and trace calls go to the static helpers
 * and need no core. The verbosity level and the trace handler are therefore shared by all servers
 * in the process.
 */
#include "streaming/orbicast_server.h"

#include "streaming/unicast_server_core.h"

OrbicastServer::OrbicastServer(int connectionType) : mConnectionType(connectionType) {
  // Only 0 selects the multicast core; 1, 2 and -1 alike give the unicast one. The choice is made
  // once, so another type needs a new server.
  if (connectionType == 0) {
    mCore = std::make_unique<ServerCore>();
  } else {
    mCore = std::make_unique<UnicastServerCore>();
  }
}

// The core is deleted through a ServerCore pointer even when it is a UnicastServerCore, so that
// base needs a virtual destructor.
OrbicastServer::~OrbicastServer() = default;

int OrbicastServer::Initialize(const char* localAddress, unsigned short commandPort, unsigned short dataPort) {
  return mCore ? mCore->Initialize(localAddress, commandPort, dataPort) : 1;
}

int OrbicastServer::Uninitialize() { return mCore ? mCore->Uninitialize() : 1; }

int OrbicastServer::SendPacket(const sPacket* packet) { return mCore ? mCore->SendPacket(packet) : 0; }

int OrbicastServer::PacketizeFrameOfMocapData(const sFrameOfMocapData* frame, sPacket* packet) {
  return mCore ? mCore->PacketizeFrame(frame, packet) : 1;
}

int OrbicastServer::PacketizeDataDescriptions(const sDataDescriptions* descriptions, sPacket* packet) {
  return mCore ? mCore->PacketizeDescriptions(descriptions, packet) : 1;
}

int OrbicastServer::SetMessageResponseCallback(ServerCore::RequestCallback callback, void* user) {
  if (!mCore) return 1;
  mCore->SetMessageResponseCallback(callback, user);
  return 0;
}

void OrbicastServer::SetMulticastAddress(const char* text) {
  if (mCore) mCore->SetMulticastAddress(text);
}

int OrbicastServer::GetSocketInfo(char* dataAddress, int* dataPort, char* commandAddress, int* commandPort,
                                  char* multicastAddress, int* multicastPort) {
  return mCore ? mCore->GetSocketInfo(dataAddress, dataPort, commandAddress, commandPort, multicastAddress,
                                      multicastPort)
               : 1;
}

void OrbicastServer::SetVerbosityLevel(int level) { OrbicastHelper::UserVerbosityLevel = level; }

int OrbicastServer::SetErrorMessageCallback(OrbicastHelper::ErrorMsgHandler handler) {
  return OrbicastHelper::SetErrorMsgHandlerFunc(handler);
}

void OrbicastServer::OrbicastVersion(unsigned char version[4]) { OrbicastHelper::OrbicastVersion(version); }

int OrbicastServer::GetLocalIPAddresses(unsigned long* addresses, int maxCount) {
  return OrbicastHelper::GetLocalIPAddresses(addresses, maxCount);
}

int OrbicastServer::IPAddress_LongToString(unsigned long address, char* text) {
  return OrbicastHelper::IPAddress_LongToString(address, text);
}
