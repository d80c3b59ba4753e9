#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>

// The socket handle of the streaming library; INVALID_SOCKET (all bits set) for none.
using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;

// Static helpers of the streaming library: version, SMPTE timecodes, IPv4 address
// texts, socket creation and sending, socket error texts and tracing.
//
// IPv4 addresses travel as 32-bit values in network byte order (the first number of
// the dotted text in the lowest byte). Socket errors are reported with the codes of
// the protocol's original platform (10000 and up; errno values are mapped), so traces
// read the same everywhere. Traces go to an optional handler when their level is at
// most UserVerbosityLevel; without a handler they are dropped. Everything here may be
// called from any thread.
class OrbicastHelper {
 public:
  using ErrorMsgHandler = void (*)(int level, char* text);

  static std::atomic<int> UserVerbosityLevel;   // initially 2

  static int OrbicastVersion(unsigned char version[4]);
  static bool DecodeTimecode(unsigned timecode, unsigned subframe, int* hour, int* minute, int* second, int* frame,
                             int* subframeOut);
  static bool TimecodeStringify(unsigned timecode, unsigned subframe, char* buffer, int bufferSize);
  static int IPAddress_LongToString(unsigned long address, char* text);   // text: at least 16 bytes
  static int IPAddress_StringToLong(const char* text, unsigned long* address);
  static int IPAddress_StringToAddr(const char* text, in_addr* address);
  static int InitializeWinsock();
  static int UninitializeWinsock();
  static void GetSocketError(int code, char* text);   // text: at least 32 bytes
  static int ProcessSocketError();
  static int GetLocalIPAddresses(unsigned long* addresses, int maxCount);
  static SOCKET CreateUDPSocket(unsigned long localAddress, unsigned short port);
  static SOCKET CreateSocketForBroadcasting(unsigned long localAddress, unsigned short port);
  static SOCKET CreateMultiCast(in_addr localAddress, int port, in_addr groupAddress);
  static int SendToAddress(SOCKET socket, unsigned short port, in_addr address, const char* data, int length);
  static int Broadcast(SOCKET socket, unsigned short port, const char* data, int length);
  static int SetErrorMsgHandlerFunc(ErrorMsgHandler handler);
  static void TraceMessage(int level, const char* text);
  // Formats a trace in storage of its own call and passes it to TraceMessage.
  static void Trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The socket error code of an address or option the caller refused itself.
  static constexpr int kInvalidArgument = 10022;
  // A local address text as IPAddress_StringToLong reads it; false for a malformed one.
  static bool ParseLocalAddress(const char* text, unsigned long& address);

  // The platform's code of the last socket error (errno mapped to 10000 and up).
  static int LastSocketError();
  // Closes a socket (nothing for INVALID_SOCKET) and sets it to INVALID_SOCKET.
  static void CloseSocket(SOCKET& socket);

 private:
  static std::atomic<ErrorMsgHandler> CB_ErrorMsgHandler;
  static std::atomic<bool> bWinsockInitialized;
};
