#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// What one client has said to the server, parsed from the bytes of its TCP link: the
// 24-byte cookie, then framed messages. System messages are taken here (the client's
// sender and type names, where it wants UDP traffic; a remote-logging request is read and
// ignored, since honouring it would open files named by the peer). Every other message is
// handed on with the names its ids were described with; messages of undescribed ids are
// dropped, as stock receivers do. No sockets: the connection feeds the bytes, so the
// parser can be driven directly by tests and the fuzzer. Not thread-safe.
class cVrpnPeer {
 public:
  struct Message {
    const std::string& sender;   // the client's name for its sender id
    const std::string& type;     // the client's name for its type id
    uint32_t seconds, microseconds;
    const uint8_t* payload;
    size_t size;                 // unpadded
  };
  using MessageHandler = std::function<void(const Message&)>;

  static constexpr size_t kMaxRemoteNames = 2000;   // per kind: bounds what a client can make us keep

  explicit cVrpnPeer(bool tcpOnly) : mTcpOnly(tcpOnly) {}

  // Takes the next bytes of the stream. False once the client broke the protocol (bad
  // cookie, a message over the size limit, a description out of bounds, too many names);
  // Error() says why and the link should be dropped. Whole messages go to the handler.
  // Feeding stops right after an accepted cookie, so the server's own setup goes out
  // before any answer; feed again (no bytes needed) for the rest.
  bool Feed(const uint8_t* data, size_t size, const MessageHandler& handler);

  bool CookieAccepted() const { return mCookieAccepted; }
  // True when part of a cookie or message waits for its rest.
  bool HasPartial() const { return mBuffer.size() > mRead; }
  const std::string& Error() const { return mError; }
  // The UDP port the client asked reports to go to; 0 while none (always 0 on TCP-only links).
  int UdpPort() const { return mUdpPort; }

 private:
  bool Fail(const char* why);
  bool TakeSystemMessage(int32_t sender, int32_t type, const uint8_t* payload, size_t size);

  bool mTcpOnly;
  bool mCookieAccepted = false;
  int mUdpPort = 0;
  std::string mError;
  std::vector<uint8_t> mBuffer;   // unparsed bytes start at mRead
  size_t mRead = 0;
  std::unordered_map<int32_t, std::string> mSenders, mTypes;
};
