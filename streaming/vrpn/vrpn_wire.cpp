/*
 * Builds and parses the protocol's byte sequences: cookie, framed messages, name descriptions, UDP
 * connection requests and pose payloads. The writers append to a caller's vector or return a new
 * one, and multi-byte fields go through PutU32 and GetU32, whose shifts make the result
 * independent of the host's byte order. No state is kept between calls. The Get functions and
 * CheckCookie take no length, so the caller must have enough bytes at hand.
 */
#include "streaming/vrpn/vrpn_wire.h"

#include <cstring>

namespace VrpnWire {

namespace {
constexpr char kVersionText[] = "vrpn: ver. 07.38";
// 16 characters without the NUL; after two spaces the log digit falls at index 18.
constexpr size_t kVersionLength = sizeof(kVersionText) - 1;
constexpr size_t kLogDigit = kVersionLength + 2;
}  // namespace

std::vector<uint8_t> Cookie() {
  std::vector<uint8_t> cookie(kCookieSize, 0);
  std::memcpy(cookie.data(), kVersionText, kVersionLength);
  cookie[kVersionLength] = ' ';
  cookie[kVersionLength + 1] = ' ';
  cookie[kLogDigit] = '0';
  return cookie;
}

std::string CheckCookie(const uint8_t* cookie) {
  // The last dot is at index 13, so 14 characters are compared: 07.99 would pass, 08.38 would not.
  const char* lastDot = std::strrchr(kVersionText, '.');
  const size_t compared = static_cast<size_t>(lastDot - kVersionText) + 1;
  if (std::memcmp(cookie, kVersionText, compared) != 0) return "incompatible version";
  const uint8_t log = cookie[kLogDigit];
  if (log < '0' || log > '3') return "bad log mode";
  return {};
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  // High byte first: 0x01020304 is appended as 01 02 03 04.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutF64(std::vector<uint8_t>& out, double v) {
  uint64_t bits;
  // Copying the bits avoids the undefined behaviour of reading a double through an integer
  // pointer.
  std::memcpy(&bits, &v, sizeof bits);
  PutU32(out, static_cast<uint32_t>(bits >> 32));
  PutU32(out, static_cast<uint32_t>(bits));
}

uint32_t GetU32(const uint8_t* p) {
  // Widened before shifting, since a byte promoted to int could be shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

double GetF64(const uint8_t* p) {
  const uint64_t bits = static_cast<uint64_t>(GetU32(p)) << 32 | GetU32(p + 4);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void AppendMessage(std::vector<uint8_t>& out, uint32_t seconds, uint32_t microseconds, int32_t sender, int32_t type,
                   const uint8_t* payload, size_t size, uint32_t sequence) {
  // The length word leaves out the padding: a 10-byte payload gives 34, while 40 bytes are
  // appended.
  PutU32(out, static_cast<uint32_t>(kHeaderSize + size));
  PutU32(out, seconds);
  PutU32(out, microseconds);
  PutU32(out, static_cast<uint32_t>(sender));
  PutU32(out, static_cast<uint32_t>(type));
  PutU32(out, sequence);
  if (size > 0) out.insert(out.end(), payload, payload + size);
  // The padding depends on this payload alone, so messages can be appended back to back.
  out.resize(out.size() + PaddedSize(size) - size, 0);
}

std::vector<uint8_t> DescriptionPayload(const std::string& name) {
  std::vector<uint8_t> payload;
  PutU32(payload, static_cast<uint32_t>(name.size() + 1));
  payload.insert(payload.end(), name.begin(), name.end());
  payload.push_back(0);
  return payload;
}

bool ParseDescription(const uint8_t* payload, size_t size, std::string& name) {
  if (size < 4) return false;
  const uint32_t length = GetU32(payload);
  // The size check above keeps size - 4 from wrapping around.
  if (length < 1 || length > size - 4 || length >= kMaxDescriptionLength) return false;
  const char* text = reinterpret_cast<const char*>(payload + 4);
  // Leaves out the final byte and stops at an earlier NUL; a length of 1 gives an empty name.
  name.assign(text, strnlen(text, length - 1));
  return true;
}

// The text need not end in a NUL, and bytes past the limit are ignored. The host may already be
// written when the port is rejected, so use the outputs only after true.
bool ParseConnectionRequest(const uint8_t* data, size_t size, std::string& host, int& port) {
  if (data == nullptr || size == 0) return false;
  if (size > kMaxRequestBytes) size = kMaxRequestBytes;
  const char* text = reinterpret_cast<const char*>(data);
  const size_t end = strnlen(text, size);
  size_t i = 0;
  while (i < end && ((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'z') ||
                     (text[i] >= 'A' && text[i] <= 'Z') || text[i] == '.'))
    ++i;
  if (i == 0 || i >= end || text[i] != ' ') return false;
  host.assign(text, i);
  size_t j = i + 1;
  long value = 0;
  // The loop stops once the value passes 65535, so a long run of digits cannot overflow it.
  const size_t digitsFrom = j;
  while (j < end && text[j] >= '0' && text[j] <= '9' && value <= 65535) value = value * 10 + (text[j++] - '0');
  if (j == digitsFrom || value < kMinRequestPort || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

std::vector<uint8_t> ConnectionRequest(const std::string& host, int port) {
  const std::string text = host + " " + std::to_string(port);
  std::vector<uint8_t> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

std::vector<uint8_t> PosQuatPayload(int32_t sensor, const double position[3], const double quaternion[4]) {
  std::vector<uint8_t> payload;
  // 8 bytes of sensor words, 24 of position and 32 of quaternion.
  payload.reserve(64);
  // The pad word repeats the sensor, as stock servers write it.
  PutU32(payload, static_cast<uint32_t>(sensor));
  PutU32(payload, static_cast<uint32_t>(sensor));
  for (int i = 0; i < 3; ++i) PutF64(payload, position[i]);
  for (int i = 0; i < 4; ++i) PutF64(payload, quaternion[i]);
  return payload;
}

}  // namespace VrpnWire
