/*
 * Opens IPv4 UDP sockets for unicast, broadcast and multicast use, sends datagrams, converts
 * addresses and timecodes, and reports errors. Socket creation goes through BoundSocket, after
 * which each creator adds its own options. Failing socket steps pass through ProcessSocketError,
 * which maps errno to a Winsock number and hands a text through Trace and TraceMessage to the
 * installed handler. The handler, the verbosity level and the start flag are atomics shared by all
 * threads.
 */
#include "streaming/orbicast_helper.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Messages with a higher level are dropped. At the initial 2, the level 3 texts of
// ProcessSocketError do not reach the handler.
std::atomic<int> OrbicastHelper::UserVerbosityLevel{2};
std::atomic<OrbicastHelper::ErrorMsgHandler> OrbicastHelper::CB_ErrorMsgHandler{nullptr};
std::atomic<bool> OrbicastHelper::bWinsockInitialized{false};

namespace {

// 1 MiB, asked for as the send buffer of broadcast sockets and the receive buffer of multicast
// ones.
constexpr int kSocketBufferBytes = 0x100000;

struct ErrorName {
  int code;
  const char* name;
};

// Names for the Winsock numbers, searched from the top by GetSocketError. A longer name must still
// fit the 64-byte buffer in ProcessSocketError.
constexpr ErrorName kErrorNames[] = {
    {10004, "WSAEINTR"},           {10009, "WSAEBADF"},           {10013, "WSAEACCES"},
    {10014, "WSAEFAULT"},          {10022, "WSAEINVAL"},          {10024, "WSAEMFILE"},
    {10035, "WSAEWOULDBLOCK"},     {10036, "WSAEINPROGRESS"},     {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"},        {10039, "WSAEDESTADDRREQ"},    {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"},      {10042, "WSAENOPROTOOPT"},     {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"}, {10045, "WSAEOPNOTSUPP"},      {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},    {10048, "WSAEADDRINUSE"},      {10049, "WSAEADDRNOTAVAIL"},
    {10050, "WSAENETDOWN"},        {10051, "WSAENETUNREACH"},     {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"},    {10054, "WSAECONNRESET"},      {10055, "WSAENOBUFS"},
    {10056, "WSAEISCONN"},         {10057, "WSAENOTCONN"},        {10058, "WSAESHUTDOWN"},
    {10059, "WSAETOOMANYREFS"},    {10060, "WSAETIMEDOUT"},       {10061, "WSAECONNREFUSED"},
    {10062, "WSAELOOP"},           {10063, "WSAENAMETOOLONG"},    {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"},    {10066, "WSAENOTEMPTY"},       {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},          {10069, "WSAEDQUOT"},          {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},         {10091, "WSASYSNOTREADY"},     {10092, "WSAVERNOTSUPPORTED"},
    {10093, "WSANOTINITIALISED"},  {10101, "WSAEDISCON"},         {10102, "WSAENOMORE"},
    {10103, "WSAECANCELLED"},      {10104, "WSAEINVALIDPROCTABLE"}, {10105, "WSAEINVALIDPROVIDER"},
    {10106, "WSAEPROVIDERFAILEDINIT"}, {10107, "WSASYSCALLFAILURE"}, {10108, "WSASERVICE_NOT_FOUND"},
    {10109, "WSATYPE_NOT_FOUND"},  {10110, "WSA_E_NO_MORE"},      {10111, "WSA_E_CANCELLED"},
    {10112, "WSAEREFUSED"},
};

// Maps the system's errno values to Winsock numbers, so callers compare against one set of codes:
// ECONNREFUSED becomes 10061. LastSocketError takes the first match.
constexpr std::pair<int, int> kErrnoCodes[] = {
    {EINTR, 10004},        {EBADF, 10009},          {EACCES, 10013},          {EFAULT, 10014},
    {EINVAL, 10022},       {EMFILE, 10024},         {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},
    {EALREADY, 10037},     {ENOTSOCK, 10038},       {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},   {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},      {ENETUNREACH, 10051},     {ENETRESET, 10052},
    {ECONNABORTED, 10053}, {ECONNRESET, 10054},     {ENOBUFS, 10055},         {EISCONN, 10056},
    {ENOTCONN, 10057},     {ESHUTDOWN, 10058},      {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {ELOOP, 10062},          {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066},      {EUSERS, 10068},          {EDQUOT, 10069},
    {ESTALE, 10070},       {EREMOTE, 10071},
};

// A traced failure of one step; the code is returned for the caller's own use.
int TraceSocketError() { return OrbicastHelper::ProcessSocketError(); }

// The address is expected in network byte order already and is stored as it is; only the port is
// converted from host order.
sockaddr_in SocketAddress(unsigned long address, unsigned short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = static_cast<in_addr_t>(address);
  return a;
}

// Datagram socket with address reuse, bound to the address; INVALID_SOCKET (closed)
// on any failure.
SOCKET BoundSocket(unsigned long localAddress, unsigned short port) {
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (s < 0) {
    TraceSocketError();
    return INVALID_SOCKET;
  }
  const int on = 1;
  const sockaddr_in local = SocketAddress(localAddress, port);
  if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
      ::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    // Traced before the close, because close may overwrite errno.
    TraceSocketError();
    ::close(s);
    return INVALID_SOCKET;
  }
  return s;
}

// Clears the don't-fragment flag, so a datagram larger than the path's MTU is fragmented rather
// than refused. A failure is only traced, since the socket still works for smaller datagrams.
void DontFragmentOff(SOCKET s) {
  const int discovery = IP_PMTUDISC_DONT;
  if (::setsockopt(s, IPPROTO_IP, IP_MTU_DISCOVER, &discovery, sizeof(discovery)) != 0) TraceSocketError();
}

}  // namespace

int OrbicastHelper::OrbicastVersion(unsigned char version[4]) {
  version[0] = 2;
  version[1] = 3;
  version[2] = 0;
  version[3] = 0;
  return 0;
}

// Unpacks one byte per field, hours in the highest: 0x01020304 gives 1:2:3 and frame 4. Values are
// not range-checked, and every output pointer must be valid.
bool OrbicastHelper::DecodeTimecode(unsigned timecode, unsigned subframe, int* hour, int* minute, int* second,
                                    int* frame, int* subframeOut) {
  *hour = static_cast<int>((timecode >> 24) & 0xFF);
  *minute = static_cast<int>((timecode >> 16) & 0xFF);
  *second = static_cast<int>((timecode >> 8) & 0xFF);
  *frame = static_cast<int>(timecode & 0xFF);
  *subframeOut = static_cast<int>(subframe);
  return true;
}

// A null or empty buffer is left alone and still returns true. Text too long for the buffer is
// cut, with its terminator kept.
bool OrbicastHelper::TimecodeStringify(unsigned timecode, unsigned subframe, char* buffer, int bufferSize) {
  if (!buffer || bufferSize <= 0) return true;
  int hour, minute, second, frame, sub;
  DecodeTimecode(timecode, subframe, &hour, &minute, &second, &frame, &sub);
  std::snprintf(buffer, static_cast<size_t>(bufferSize), "%2d:%2d:%2d:%2d.%d", hour, minute, second, frame, sub);
  // Widths pad with spaces, which become zeros here: 1:2:3:4 with subframe 5 ends as
  // 01:02:03:04.5.
  for (char* c = buffer; *c; ++c) {
    if (*c == ' ') *c = '0';
  }
  return true;
}

int OrbicastHelper::IPAddress_LongToString(unsigned long address, char* text) {
  return std::sprintf(text, "%d.%d.%d.%d", static_cast<int>(address & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                      static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 24) & 0xFF));
}

int OrbicastHelper::IPAddress_StringToLong(const char* text, unsigned long* address) {
  int a, b, c, d;
  if (!text || std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) != 4) return -1;
  for (int v : {a, b, c, d}) {
    if (v < 0 || v > 255) return -1;
  }
  const unsigned long value = static_cast<unsigned long>(a) + 256ul * b + 65536ul * c + 16777216ul * d;
  if (address) *address = value;
  return static_cast<int>(value);
}

// Null or empty text counts as success and yields the all-ones address. Other text must be a
// dotted IPv4 address, as host names are not resolved.
int OrbicastHelper::IPAddress_StringToAddr(const char* text, in_addr* address) {
  if (!text || text[0] == '\0') {
    address->s_addr = 0xFFFFFFFFu;
    return 0;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (::inet_pton(AF_INET, text, &a.sin_addr) != 1) {
    OrbicastHelper::Trace(1, "[HELPER] GetHostByAddr failed. Error #: %ld\n", static_cast<long>(EAI_NONAME));
    return -1;
  }
  char host[NI_MAXHOST];
  // This reverse lookup may wait on a name server, so the call can block. An address without a
  // name does not fail it, since NI_NAMEREQD is not set; the numeric text is returned instead.
  const int result = ::getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof(a), host, sizeof(host), nullptr, 0,
                                   NI_NUMERICSERV);
  if (result != 0) {
    OrbicastHelper::Trace(1, "[HELPER] GetHostByAddr failed. Error #: %ld\n", static_cast<long>(result));
    return -1;
  }
  *address = a.sin_addr;
  return 0;
}

// POSIX sockets need no start; the flag keeps the start and stop calls' contract.
int OrbicastHelper::InitializeWinsock() {
  bWinsockInitialized = true;
  return 0;
}

int OrbicastHelper::UninitializeWinsock() {
  bWinsockInitialized = false;
  return 0;
}

// Copies without a length check: the buffer must hold the longest table name, 22 characters, and
// its terminator.
void OrbicastHelper::GetSocketError(int code, char* text) {
  for (const ErrorName& e : kErrorNames) {
    if (e.code == code) {
      std::strcpy(text, e.name);
      return;
    }
  }
  std::strcpy(text, "Unknown error");
}

int OrbicastHelper::LastSocketError() {
  // errno is saved first, before anything else can change it. A value missing from the table is
  // returned as it is, and GetSocketError then names it "Unknown error" unless it equals a listed
  // code.
  const int error = errno;
  for (const auto& [number, code] : kErrnoCodes) {
    if (number == error) return code;
  }
  return error;
}

// Must run directly after the failing call, while errno still belongs to it.
int OrbicastHelper::ProcessSocketError() {
  const int code = LastSocketError();
  char name[64];
  GetSocketError(code, name);
  OrbicastHelper::Trace(3, "Socket error %d: %s", code, name);
  return code;
}

// Returns how many addresses were stored, at most maxCount, or -1 when the system's list cannot be
// read. They are in network byte order, ready for the socket creators here.
int OrbicastHelper::GetLocalIPAddresses(unsigned long* addresses, int maxCount) {
  if (!bWinsockInitialized) InitializeWinsock();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return -1;
  // Loopback addresses last (the system lists "lo" first): the first address is then one
  // other machines can reach, for callers that serve or send on the first one.
  int count = 0;
  // The list is walked twice, first for other addresses, then for 127.x.x.x ones. When maxCount is
  // reached in the first walk, no loopback address is stored.
  for (bool loopback : {false, true}) {
    for (ifaddrs* i = list; i && count < maxCount; i = i->ifa_next) {
      // Interfaces may come without an address, so the pointer is tested before its family is
      // read.
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
      const in_addr_t address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
      if (((ntohl(address) >> 24) == IN_LOOPBACKNET) != loopback) continue;
      addresses[count++] = address;
    }
  }
  ::freeifaddrs(list);
  return count;
}

SOCKET OrbicastHelper::CreateUDPSocket(unsigned long localAddress, unsigned short port) {
  SOCKET s = BoundSocket(localAddress, port);
  if (s != INVALID_SOCKET) DontFragmentOff(s);
  return s;
}

SOCKET OrbicastHelper::CreateSocketForBroadcasting(unsigned long localAddress, unsigned short port) {
  SOCKET s = BoundSocket(localAddress, port);
  if (s == INVALID_SOCKET) return s;
  const int size = kSocketBufferBytes;
  // A smaller send buffer is tolerated, but a refused SO_BROADCAST below is not: without that
  // option the system rejects sends to the broadcast address.
  if (::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0) TraceSocketError();
  const int on = 1;
  if (::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
    TraceSocketError();
    ::close(s);
    return INVALID_SOCKET;
  }
  return s;
}

// Bound to the group, not the interface address: here a socket bound to a unicast
// address never sees the group's datagrams. The interface is chosen by the membership.
SOCKET OrbicastHelper::CreateMultiCast(in_addr localAddress, int port, in_addr groupAddress) {
  SOCKET s = BoundSocket(groupAddress.s_addr, static_cast<unsigned short>(port));
  if (s == INVALID_SOCKET) return s;
  ip_mreq membership{};
  membership.imr_multiaddr = groupAddress;
  membership.imr_interface = localAddress;
  // Membership is what makes the chosen interface receive the group, so a socket without it is
  // closed rather than returned.
  if (::setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0) {
    TraceSocketError();
    ::close(s);
    return INVALID_SOCKET;
  }
  int size = kSocketBufferBytes;
  if (::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0) TraceSocketError();
  socklen_t length = sizeof(size);
  // Linux may cap the request and reports twice the value it kept, so a differing size is traced
  // and not treated as a failure.
  if (::getsockopt(s, SOL_SOCKET, SO_RCVBUF, &size, &length) == 0 && size != kSocketBufferBytes) {
    OrbicastHelper::Trace(2, "[HELPER] ReceiveBuffer size = %d", size);
  }
  return s;
}

// Returns the bytes sent, 0 for an invalid socket and -1 after a traced error. The port is in host
// order, the address in network order.
int OrbicastHelper::SendToAddress(SOCKET socket, unsigned short port, in_addr address, const char* data, int length) {
  if (socket == INVALID_SOCKET) return 0;
  sockaddr_in to = SocketAddress(address.s_addr, port);
  const ssize_t sent = ::sendto(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  if (sent < 0) {
    ProcessSocketError();
    return -1;
  }
  return static_cast<int>(sent);
}

int OrbicastHelper::Broadcast(SOCKET socket, unsigned short port, const char* data, int length) {
  in_addr all{};
  // All bits are set, so this constant needs no byte-order conversion. The socket must have
  // SO_BROADCAST on, as CreateSocketForBroadcasting sets it.
  all.s_addr = INADDR_BROADCAST;
  return SendToAddress(socket, port, all, data, length);
}

// Null switches reporting off. A call already under way on another thread may still reach the
// previous handler.
int OrbicastHelper::SetErrorMsgHandlerFunc(ErrorMsgHandler handler) {
  CB_ErrorMsgHandler = handler;
  return 0;
}

void OrbicastHelper::TraceMessage(int level, const char* text) {
  // Loaded once, so a handler cleared by another thread cannot turn null between the test and the
  // call.
  ErrorMsgHandler handler = CB_ErrorMsgHandler.load();
  if (!handler || level > UserVerbosityLevel.load() || !text) return;
  char copy[256];
  std::snprintf(copy, sizeof(copy), "%s", text);
  // Runs on the thread that reported the message. The text is a local copy of at most 255
  // characters, gone after the return, so a handler that keeps it must copy it.
  handler(level, copy);
}

void OrbicastHelper::Trace(int level, const char* format, ...) {
  // Tested before formatting, so dropped messages cost almost nothing.
  if (level > UserVerbosityLevel.load()) return;
  char text[256];   // each call its own text, so two threads never mix theirs
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  TraceMessage(level, text);
}

bool OrbicastHelper::ParseLocalAddress(const char* text, unsigned long& address) {
  // -1 is also the result of the valid text 255.255.255.255, which stores its value.
  address = 0;
  return IPAddress_StringToLong(text, &address) != -1 || address == 0xFFFFFFFFul;
}

void OrbicastHelper::CloseSocket(SOCKET& socket) {
  if (socket == INVALID_SOCKET) return;
  ::close(socket);
  // Clearing the caller's variable makes a second call harmless; the system may by then have given
  // the same number to another descriptor.
  socket = INVALID_SOCKET;
}
