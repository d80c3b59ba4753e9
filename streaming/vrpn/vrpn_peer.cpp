#include "streaming/vrpn/vrpn_peer.h"

#include "streaming/vrpn/vrpn_wire.h"

#include <cstring>

using namespace VrpnWire;

bool cVrpnPeer::Fail(const char* why) {
  mError = why;
  return false;
}

bool cVrpnPeer::Feed(const uint8_t* data, size_t size, const MessageHandler& handler) {
  if (!mError.empty()) return false;
  // Compact before growing so a long-lived link keeps one buffer of bounded size.
  if (mRead > 0 && mRead == mBuffer.size()) {
    mBuffer.clear();
    mRead = 0;
  } else if (mRead > kMaxTcpPayload) {
    mBuffer.erase(mBuffer.begin(), mBuffer.begin() + static_cast<std::ptrdiff_t>(mRead));
    mRead = 0;
  }
  if (size > 0) mBuffer.insert(mBuffer.end(), data, data + size);

  if (!mCookieAccepted) {
    if (mBuffer.size() - mRead < kCookieSize) return true;
    const std::string why = CheckCookie(mBuffer.data() + mRead);
    if (!why.empty()) {
      mError = why;
      return false;
    }
    mRead += kCookieSize;
    mCookieAccepted = true;
    // The caller answers the cookie before any message is taken.
    return true;
  }

  while (mBuffer.size() - mRead >= kHeaderSize) {
    const uint8_t* header = mBuffer.data() + mRead;
    const uint32_t length = GetU32(header);
    if (length < kHeaderSize) return Fail("message length below its header");
    const size_t payloadSize = length - kHeaderSize;
    const size_t padded = PaddedSize(payloadSize);
    if (padded > kMaxTcpPayload) return Fail("message too long");
    if (mBuffer.size() - mRead < kHeaderSize + padded) break;
    const uint32_t seconds = GetU32(header + 4), microseconds = GetU32(header + 8);
    const int32_t sender = static_cast<int32_t>(GetU32(header + 12));
    const int32_t type = static_cast<int32_t>(GetU32(header + 16));
    const uint8_t* payload = header + kHeaderSize;
    mRead += kHeaderSize + padded;
    if (type < 0) {
      if (!TakeSystemMessage(sender, type, payload, payloadSize)) return false;
      continue;
    }
    const auto s = mSenders.find(sender);
    const auto t = mTypes.find(type);
    if (s == mSenders.end() || t == mTypes.end()) continue;
    handler(Message{s->second, t->second, seconds, microseconds, payload, payloadSize});
    // The handler may not feed this peer again, so the buffer is still ours here.
  }
  return true;
}

bool cVrpnPeer::TakeSystemMessage(int32_t sender, int32_t type, const uint8_t* payload, size_t size) {
  switch (type) {
    case kSenderDescription:
    case kTypeDescription: {
      std::string name;
      if (!ParseDescription(payload, size, name)) return Fail("description length out of bounds");
      if (sender < 0) return Fail("negative id described");
      auto& names = type == kSenderDescription ? mSenders : mTypes;
      if (names.size() >= kMaxRemoteNames && names.find(sender) == names.end()) return Fail("too many names");
      names[sender] = std::move(name);
      return true;
    }
    case kUdpDescription:
      // Only the port is taken: reports go to the address of the TCP peer, never to a
      // host the client writes.
      if (!mTcpOnly && sender > 0 && sender <= 65535) mUdpPort = sender;
      return true;
    default:
      // Remote logging, disconnect markers and anything newer: ignored.
      return true;
  }
}
