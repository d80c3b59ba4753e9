#pragma once

#include "streaming/server_core.h"

#include <chrono>
#include <vector>

// The unicast server: every data packet goes to each client that pinged the command
// port, from the address and port the ping came from.
//
// The client list is bounded: a ping from a new client when the list is full replaces
// the client heard from longest ago. Clients that ping once and then only listen are
// kept, so by default nobody expires; an expiry can be set to drop silent clients. A send that fails for one client is traced and
// the others still get the packet. The listener adds and refreshes clients while the
// owner's thread sends; both take the list lock, and sends go out after the walk with
// a copy of the addresses.
class UnicastServerCore : public ServerCore {
 public:
  static constexpr int kDefaultMaxClients = 64;
  static constexpr std::chrono::milliseconds kDefaultClientExpiry{0};

  struct Client {
    sockaddr_in address{};
    bool active = true;
    std::chrono::steady_clock::time_point lastHeard;
  };

  UnicastServerCore() = default;
  // The listener calls into this class: it stops before the client list goes.
  ~UnicastServerCore() override { StopListener(); }

  // Opens the command and the data socket (plain UDP) and starts the listener. 0, or a
  // socket error code with nothing left open.
  int Initialize(const char* localAddress, unsigned short commandPort, unsigned short dataPort) override;
  // The bytes of the last successful send; 0 with no client; -1 when any send failed
  // (the others were still sent).
  int SendPacket(const sPacket* packet) override;

  // False when a client with the same address (all 16 bytes) is listed: it is
  // refreshed instead.
  bool AddClient(const Client& client);
  int ClientCount();
  // An expiry of 0 keeps clients until they are replaced.
  void SetClientLimits(int maxClients, std::chrono::milliseconds expiry);

 protected:
  void RequestReceived(const sPacket& request, const sockaddr_in& sender) override;

 private:
  void DropExpiredLocked(std::chrono::steady_clock::time_point now);

  std::mutex mClientLock;   // guards the three below
  std::vector<Client> mClients;
  int mMaxClients = kDefaultMaxClients;
  std::chrono::milliseconds mExpiry = kDefaultClientExpiry;
};
