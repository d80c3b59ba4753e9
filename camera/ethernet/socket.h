#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace Visorium {

// Thin wrapper of one IPv4 socket handle. Every operation returns the platform's result
// and none throws; the error code left by a failed call is read and dropped. Addresses
// are 16-byte IPv4 socket addresses in network byte order. Not shared between threads
// except for Close, which any thread may call to end a wait on the socket.
class cSocket {
 public:
  static constexpr int kNoHandle = -1;  // a POSIX handle may be 0, so "none" is -1

  cSocket() = default;
  virtual ~cSocket();  // closes the handle
  cSocket(const cSocket&) = delete;
  cSocket& operator=(const cSocket&) = delete;

  // Makes an IPv4 socket (SOCK_DGRAM/IPPROTO_UDP or SOCK_STREAM/IPPROTO_TCP); returns the
  // handle, or a negative errno when creation failed (the kept handle is then none).
  int Create(int type, int protocol);
  int Bind(const sockaddr_in& address);
  int SetOption(int level, int option, int32_t value);
  int Listen();  // backlog 5
  // Accepts one connection into connection; the peer's address into address.
  bool Accept(cSocket& connection, sockaddr_in& address);
  int Send(const void* data, int length);
  // One receive: count received, 0 when the peer closed, -1 on error.
  virtual int Receive(void* buffer, int size);
  // Sends the whole zero-terminated text; an error ends it. Returns the count sent.
  virtual int SendText(const char* text);
  // Waits at most seconds for a datagram: 0 on time-out, wait error or without a
  // handle (from untouched); else its length (or -1) with its sender in from.
  int ReceiveFrom(void* buffer, int size, sockaddr_in& from, double seconds);
  // One datagram: count sent, -1 on error, 0 without a handle.
  int SendTo(const void* data, int length, const sockaddr_in& to);
  void Close();  // closes once; further calls do nothing

  int Handle() const { return mHandle; }
  bool IsOpen() const { return mHandle != kNoHandle; }
  // True when the socket is readable (or in error, or hung up) within seconds.
  bool WaitReadable(double seconds) const;
  // Index of the first of count sockets that is readable within seconds, or -1.
  // Sockets without a handle are passed over.
  static int WaitAny(cSocket* const* sockets, int count, double seconds);

 private:
  int mHandle = kNoHandle;
};

// Builds an IPv4 socket address from host-order parts.
sockaddr_in MakeAddress(uint32_t hostOrderAddress, uint16_t port);
// Parses dotted text; an unparsable text gives 0.0.0.0.
sockaddr_in MakeAddress(const char* dottedText, uint16_t port);
// The dotted form of an address (no port).
void AddressText(const sockaddr_in& address, char* text, int size);
// The address in host order, for comparing and octet arithmetic.
uint32_t HostOrder(const sockaddr_in& address);

}  // namespace Visorium
