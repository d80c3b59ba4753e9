/*
 * Wraps POSIX calls on one IPv4 handle and turns their outcomes into small return values. A handle
 * comes from Create or from Accept on a listening socket, and both close what the receiving object
 * held before storing the new one, so an object never holds two. Timed operations wait in poll
 * before they touch data, and they share one conversion from seconds. The free functions at the
 * end convert between host-order or dotted addresses and the network-order structure.
 */
#include "camera/ethernet/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Visorium {

namespace {

// Rounds to the nearest millisecond: 0.0006 s gives 1, 0.0004 s gives 0. Negative times become 0
// because poll takes a negative timeout as wait forever.
int PollMilliseconds(double seconds) {
  if (seconds <= 0.0) return 0;
  return static_cast<int>(seconds * 1000.0 + 0.5);
}

}  // namespace

cSocket::~cSocket() { Close(); }

int cSocket::Create(int type, int protocol) {
  Close();
  int handle = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
  if (handle < 0) return -errno;
  mHandle = handle;
  return handle;
}

int cSocket::Bind(const sockaddr_in& address) {
  return ::bind(mHandle, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
}

int cSocket::SetOption(int level, int option, int32_t value) {
  return ::setsockopt(mHandle, level, option, &value, sizeof(value));
}

int cSocket::Listen() { return ::listen(mHandle, 5); }

bool cSocket::Accept(cSocket& connection, sockaddr_in& address) {
  socklen_t length = sizeof(address);
  int handle = ::accept4(mHandle, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
  if (handle < 0) return false;
  // Closing only after a successful accept leaves connection as it was when accepting fails.
  connection.Close();
  connection.mHandle = handle;
  return true;
}

int cSocket::Send(const void* data, int length) {
  // MSG_NOSIGNAL turns a send to a closed peer into an error return; otherwise SIGPIPE would by
  // default end the process.
  ssize_t sent = ::send(mHandle, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  return sent < 0 ? -1 : static_cast<int>(sent);
}

int cSocket::Receive(void* buffer, int size) {
  ssize_t received = ::recv(mHandle, buffer, static_cast<size_t>(size), 0);
  return received < 0 ? -1 : static_cast<int>(received);
}

int cSocket::SendText(const char* text) {
  int total = 0;
  int length = static_cast<int>(std::strlen(text));
  while (total < length) {
    // A send may take only part of the text, so the loop continues from the first unsent byte
    // until a send makes no progress.
    int sent = Send(text + total, length - total);
    if (sent <= 0) break;
    total += sent;
  }
  return total;
}

int cSocket::ReceiveFrom(void* buffer, int size, sockaddr_in& from, double seconds) {
  if (mHandle == kNoHandle) return 0;
  if (!WaitReadable(seconds)) return 0;
  sockaddr_in sender{};
  socklen_t length = sizeof(sender);
  // A readable report can go stale, for example when the kernel drops a datagram with a bad
  // checksum, so MSG_DONTWAIT keeps the call within its time limit.
  ssize_t received = ::recvfrom(mHandle, buffer, static_cast<size_t>(size), MSG_DONTWAIT,
                                reinterpret_cast<sockaddr*>(&sender), &length);
  if (received < 0) return -1;
  from = sender;
  return static_cast<int>(received);
}

int cSocket::SendTo(const void* data, int length, const sockaddr_in& to) {
  if (mHandle == kNoHandle) return 0;
  ssize_t sent = ::sendto(mHandle, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  return sent < 0 ? -1 : static_cast<int>(sent);
}

void cSocket::Close() {
  if (mHandle == kNoHandle) return;
  // Shut down first: a thread blocked on the handle wakes, which close alone does
  // not guarantee on Linux.
  ::shutdown(mHandle, SHUT_RDWR);
  ::close(mHandle);
  mHandle = kNoHandle;
}

bool cSocket::WaitReadable(double seconds) const {
  if (mHandle == kNoHandle) return false;
  pollfd entry{mHandle, POLLIN, 0};
  int ready = ::poll(&entry, 1, PollMilliseconds(seconds));
  return ready > 0;
}

int cSocket::WaitAny(cSocket* const* sockets, int count, double seconds) {
  pollfd entries[8];
  int index[8];
  int used = 0;
  for (int i = 0; i < count && used < 8; ++i) {
    if (!sockets[i] || sockets[i]->mHandle == kNoHandle) continue;
    entries[used] = {sockets[i]->mHandle, POLLIN, 0};
    // Skipped sockets leave entries denser than the caller's array, so index maps back: with
    // socket 0 closed, entry 0 stands for socket 1.
    index[used++] = i;
  }
  if (used == 0) {
    if (seconds > 0.0) ::poll(nullptr, 0, PollMilliseconds(seconds));  // keep the pace
    return -1;
  }
  if (::poll(entries, static_cast<nfds_t>(used), PollMilliseconds(seconds)) <= 0) return -1;
  for (int i = 0; i < used; ++i)
    if (entries[i].revents) return index[i];
  return -1;
}

sockaddr_in MakeAddress(uint32_t hostOrderAddress, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(hostOrderAddress);
  return address;
}

sockaddr_in MakeAddress(const char* dottedText, uint16_t port) {
  sockaddr_in address = MakeAddress(0u, port);
  if (!dottedText || inet_pton(AF_INET, dottedText, &address.sin_addr) != 1)
    address.sin_addr.s_addr = 0;
  return address;
}

void AddressText(const sockaddr_in& address, char* text, int size) {
  if (size <= 0) return;
  if (!inet_ntop(AF_INET, &address.sin_addr, text, static_cast<socklen_t>(size))) text[0] = 0;
}

uint32_t HostOrder(const sockaddr_in& address) { return ntohl(address.sin_addr.s_addr); }

}  // namespace Visorium
