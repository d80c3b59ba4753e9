/*
 * These tests pin down the VRPN wire format byte by byte, then run whole byte streams through the
 * per-client parser. The VrpnWire cases call the encoders and parsers directly and compare the
 * result with hex dumps or with tables of accepted and refused inputs. The VrpnPeer cases build a
 * stream that opens with the cookie, append messages to it and feed it to a cVrpnPeer in pieces.
 * Descriptions must come before the messages that use their ids, because the peer reports names
 * rather than numbers.
 */
#include "streaming/vrpn/vrpn_peer.h"
#include "streaming/vrpn/vrpn_wire.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace VrpnWire;

namespace {

// Takes two characters at a time, so spaces may stand only between whole bytes. A single character
// left at the end is ignored.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Passing false for nul gives the text without its terminator, for parsers that must accept both
// forms.
std::vector<uint8_t> Bytes(const std::string& text, bool nul = true) {
  std::vector<uint8_t> out(text.begin(), text.end());
  if (nul) out.push_back(0);
  return out;
}

}  // namespace

TEST(VrpnWire, CookieAndPoseMessageMatchTheStockBytes) {
  // The 24 bytes are the 16 characters "vrpn: ver. 07.38", two spaces, the log digit '0' at index
  // 18 and five zero bytes.
  EXPECT_EQ(Cookie(), Hex("76 72 70 6e 3a 20 76 65 72 2e 20 30 37 2e 33 38 20 20 30 00 00 00 00 00"));

  const double position[3] = {1.5, -2.25, 3.125};
  const double quaternion[4] = {0, 0, 0.70710678118654757, 0.70710678118654757};
  const auto payload = PosQuatPayload(0, position, quaternion);
  std::vector<uint8_t> message;
  AppendMessage(message, 0x6b1fe4aa, 0x00091ad2, 1, 4, payload.data(), payload.size(), 21);
  // Everything is big-endian. The first word is 0x58 = 88, the 24-byte header plus 64 bytes of
  // payload: sensor and pad (8), position (24) and quaternion (32). The sixth word, 0x15, is the
  // 21 passed as the last argument.
  EXPECT_EQ(message, Hex("00000058 6b1fe4aa 00091ad2 00000001 00000004 00000015 00000000 00000000 3ff8000000000000"
                         "c002000000000000 4009000000000000 0000000000000000 0000000000000000 3fe6a09e667f3bcd "
                         "3fe6a09e667f3bcd"));

  // The pad word repeats the sensor.
  const auto second = PosQuatPayload(1, position, quaternion);
  EXPECT_EQ(GetU32(second.data() + 4), 1u);
}

TEST(VrpnWire, MessagesArePaddedToEightButCountTheirUnpaddedLength) {
  const auto payload = DescriptionPayload("Tracker0");   // 4 + 8 + 1 = 13 bytes
  EXPECT_EQ(payload, Hex("00000009 547261636b657230 00"));
  std::vector<uint8_t> message;
  // The 13 payload bytes are padded to 16, so the message takes 40 bytes while its length word
  // says 37. A reader has to round up to find the next message.
  AppendMessage(message, 0, 0, 3, kSenderDescription, payload.data(), payload.size());
  ASSERT_EQ(message.size(), 24u + 16u);
  EXPECT_EQ(GetU32(message.data()), 24u + 13u);
  EXPECT_EQ(GetU32(message.data() + 16), static_cast<uint32_t>(kSenderDescription));
  EXPECT_EQ(std::vector<uint8_t>(message.end() - 3, message.end()), std::vector<uint8_t>(3, 0));
}

TEST(VrpnWire, CookieCheckTakesAnyMinorVersionAndLogDigitsZeroToThree) {
  // Each text needs at least 16 characters, because exactly 16 are copied into the cookie below.
  struct Case { const char* name; std::string text; char log; bool ok; };
  const Case cases[] = {
      {"ours", "vrpn: ver. 07.38", '0', true},
      {"other minor", "vrpn: ver. 07.20", '0', true},
      {"remote logging asked", "vrpn: ver. 07.38", '3', true},
      {"wrong major", "vrpn: ver. 08.38", '0', false},
      {"log digit out of range", "vrpn: ver. 07.38", '4', false},
      {"log digit not a digit", "vrpn: ver. 07.38", 'x', false},
      {"not vrpn", "HTTP/1.1 200 OK ", '0', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> cookie(kCookieSize, 0);
    std::memcpy(cookie.data(), c.text.data(), 16);
    cookie[16] = cookie[17] = ' ';
    cookie[18] = static_cast<uint8_t>(c.log);
    // CheckCookie returns an empty string for a cookie it accepts.
    EXPECT_EQ(CheckCookie(cookie.data()).empty(), c.ok);
  }
}

TEST(VrpnWire, DescriptionLengthIsBoundedByPayloadAndLimit) {
  // The length word counts the terminating NUL, so a five-letter name is sent with length 6 and an
  // empty one with length 1.
  struct Case { const char* name; uint32_t length; size_t nameBytes; bool ok; };
  const Case cases[] = {
      {"exact", 6, 5, true},
      {"empty name", 1, 0, true},
      {"zero", 0, 5, false},
      {"over the payload", 40, 5, false},
      {"99 fits", 99, 98, true},
      {"100 is over the limit", 100, 99, false},
      {"huge", 0xffffffffu, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> payload;
    PutU32(payload, c.length);
    // The payload is sized from nameBytes, independently of the length it claims. In the "100" row
    // all 100 bytes are present, so only the limit can refuse it; in the "40" row just 6 bytes
    // follow the length word.
    payload.resize(4 + c.nameBytes, 'n');
    payload.push_back(0);
    std::string name;
    EXPECT_EQ(ParseDescription(payload.data(), payload.size(), name), c.ok);
    if (c.ok) {
      EXPECT_EQ(name.size(), c.length - 1);
    }
  }
}

TEST(VrpnWire, ConnectionRequestNeedsHostSpacePortFrom1024) {
  // The host and port columns are compared only for accepted rows; refused rows leave them empty
  // and 0.
  struct Case { const char* name; std::vector<uint8_t> bytes; bool ok; std::string host; int port; };
  const Case cases[] = {
      {"stock", Bytes("127.0.0.1 55157"), true, "127.0.0.1", 55157},
      {"no NUL", Bytes("127.0.0.1 4000", false), true, "127.0.0.1", 4000},
      {"port below 1024", Bytes("127.0.0.1 1023"), false, "", 0},
      {"port over 65535", Bytes("127.0.0.1 65536"), false, "", 0},
      {"no port", Bytes("127.0.0.1 "), false, "", 0},
      {"no space", Bytes("127.0.0.1"), false, "", 0},
      {"host with a slash", Bytes("127.0.0.1/8 4000"), false, "", 0},
      {"host with a semicolon", Bytes("a;rm 4000"), false, "", 0},
      {"empty", {}, false, "", 0},
      {"long digits", Bytes("127.0.0.1 99999999999999999999"), false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host;
    int port = 0;
    EXPECT_EQ(ParseConnectionRequest(c.bytes.data(), c.bytes.size(), host, port), c.ok);
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    }
  }
}

// The parser in front of every client: whole messages, however the bytes are split.
TEST(VrpnPeer, MessagesAreNamedByTheClientsDescriptionsWhateverTheSplit) {
  // One stream serves every split below, so the expected messages must come out the same whichever
  // way it is cut.
  std::vector<uint8_t> stream = Cookie();
  auto add = [&](int32_t sender, int32_t type, const std::vector<uint8_t>& payload) {
    AppendMessage(stream, 5, 6, sender, type, payload.data(), payload.size());
  };
  add(40, kSenderDescription, DescriptionPayload("Tracker0"));
  add(2, 0, {});                                            // type not yet described: dropped
  // From here on id 9 has a name, so the two messages of type 9 that follow are reported, unlike
  // the earlier one of type 0.
  add(9, kTypeDescription, DescriptionPayload("vrpn_Base ping_message"));
  add(40, 9, {});
  // A UDP description carries the port in the sender field, which is why UdpPort() is expected to
  // be 7. The payload holds only the address.
  add(7, kUdpDescription, Bytes("10.1.2.3"));
  // A log description must be consumed without failing the link and without reaching the callback.
  add(0, kLogDescription, {0, 0, 0, 3, 0, 0, 0, 3, 'a', '/', 0, 'b', 0});
  // Three bytes travel as eight after padding, yet the reported size must be 3.
  add(40, 9, {1, 2, 3});

  // The steps cover the whole stream at once, single bytes, and sizes that cut through headers and
  // payloads. With 23 the first piece ends one byte short of the 24-byte cookie.
  for (size_t step : {stream.size(), size_t{1}, size_t{5}, size_t{23}}) {
    SCOPED_TRACE(step);
    cVrpnPeer peer(false);
    std::vector<std::string> seen;
    for (size_t at = 0; at < stream.size(); at += step) {
      const auto take = [&](const cVrpnPeer::Message& m) {
        seen.push_back(m.sender + "/" + m.type + "/" + std::to_string(m.size));
      };
      ASSERT_TRUE(peer.Feed(stream.data() + at, std::min(step, stream.size() - at), take));
      // A call with no new bytes must succeed too. It shares the callback, so the test accepts
      // messages delivered by either call.
      ASSERT_TRUE(peer.Feed(nullptr, 0, take));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Tracker0/vrpn_Base ping_message/0", "Tracker0/vrpn_Base ping_message/3"}));
    EXPECT_EQ(peer.UdpPort(), 7);
    // The stream ends on a message boundary, so nothing may be left waiting.
    EXPECT_FALSE(peer.HasPartial());
  }

  // A TCP-only link takes no UDP port.
  cVrpnPeer tcpOnly(true);
  ASSERT_TRUE(tcpOnly.Feed(stream.data(), stream.size(), [](const cVrpnPeer::Message&) {}));
  ASSERT_TRUE(tcpOnly.Feed(nullptr, 0, [](const cVrpnPeer::Message&) {}));
  EXPECT_EQ(tcpOnly.UdpPort(), 0);
}

TEST(VrpnPeer, ProtocolBreachesFailTheLink) {
  // Writes the header by hand so that the length can disagree with the payload, which
  // AppendMessage would not allow. The words after the length are the two time words, sender 1,
  // the type and the sequence number.
  const auto withMessage = [](uint32_t length, int32_t type, std::vector<uint8_t> payload) {
    std::vector<uint8_t> stream = Cookie();
    PutU32(stream, length);
    for (uint32_t word : {0u, 0u, 1u, static_cast<uint32_t>(type), 0u}) PutU32(stream, word);
    stream.insert(stream.end(), payload.begin(), payload.end());
    return stream;
  };
  std::vector<uint8_t> longName(4, 0);
  PutU32(longName, 0);
  // Claims a 60-byte name although only 12 bytes follow the length word.
  std::vector<uint8_t> overPayload;
  PutU32(overPayload, 60);
  overPayload.resize(16, 'x');
  // Index 11 is the first digit of the major version, so "07.38" becomes "97.38".
  std::vector<uint8_t> badCookie = Cookie();
  badCookie[11] = '9';
  struct Case { const char* name; std::vector<uint8_t> bytes; };
  // The two length rows send a header with no payload, so the refusal has to come from the length
  // word itself and not from waiting for the rest.
  const Case cases[] = {
      {"bad cookie", badCookie},
      {"length below the header", withMessage(20, 0, {})},
      {"message too long", withMessage(24 + 64001, 0, {})},
      {"description over the payload", withMessage(24 + 16, kTypeDescription, overPayload)},
      {"description length zero", withMessage(24 + 8, kSenderDescription, std::vector<uint8_t>(8, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cVrpnPeer peer(false);
    const auto none = [](const cVrpnPeer::Message&) {};
    // The breach may be reported by either call; the second is skipped when the first has already
    // failed.
    EXPECT_FALSE(peer.Feed(c.bytes.data(), c.bytes.size(), none) && peer.Feed(nullptr, 0, none));
    EXPECT_FALSE(peer.Error().empty());
    // Failure is final: one more byte is refused as well, even though it would be a valid start of
    // a cookie.
    EXPECT_FALSE(peer.Feed(c.bytes.data(), 1, [](const cVrpnPeer::Message&) {}));
  }

  // Names are kept per id up to a bound, so a client cannot grow the server without end.
  cVrpnPeer peer(false);
  std::vector<uint8_t> stream = Cookie();
  // The <= makes one more distinct id than kMaxRemoteNames, and that last one must fail the link.
  for (size_t i = 0; i <= cVrpnPeer::kMaxRemoteNames; ++i) {
    const auto payload = DescriptionPayload("s" + std::to_string(i));
    AppendMessage(stream, 0, 0, static_cast<int32_t>(i), kSenderDescription, payload.data(), payload.size());
  }
  const auto none = [](const cVrpnPeer::Message&) {};
  EXPECT_FALSE(peer.Feed(stream.data(), stream.size(), none) && peer.Feed(nullptr, 0, none));
}
