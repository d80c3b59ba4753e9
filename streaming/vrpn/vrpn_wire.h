#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Byte layouts of the VRPN wire protocol (cookie version 07.38) as a compatible tracker
// server writes and reads them. Every multi-byte field is big-endian; doubles are IEEE-754
// binary64 sent big-endian. A message is a 24-byte header of six 32-bit words (total
// length = 24 + unpadded payload, seconds, microseconds, sender, type, sequence) followed
// by the payload zero-padded to a multiple of 8.
namespace VrpnWire {

constexpr size_t kCookieSize = 24;
constexpr size_t kHeaderSize = 24;
constexpr size_t kAlignment = 8;
constexpr size_t kMaxTcpPayload = 64000;     // padded; more means "message too long"
constexpr size_t kMaxUdpDatagram = 1472;     // whole messages back to back, never split
constexpr size_t kMaxNameLength = 95;        // sender and type names
constexpr uint32_t kMaxDescriptionLength = 100;   // strlen + 1 must stay below this
constexpr size_t kMaxRequestBytes = 199;     // of a UDP connection request
constexpr int kMinRequestPort = 1024;

// System message types (negative type ids).
constexpr int32_t kSenderDescription = -1;
constexpr int32_t kTypeDescription = -2;
constexpr int32_t kUdpDescription = -3;
constexpr int32_t kLogDescription = -4;
constexpr int32_t kDisconnect = -5;

// "vrpn: ver. 07.38", two spaces, log digit '0', five NULs.
std::vector<uint8_t> Cookie();
// Empty when the peer's cookie is acceptable, else why not: the text up to the version's
// last '.' must match ours and the log digit must be '0'..'3'.
std::string CheckCookie(const uint8_t* cookie);

inline size_t PaddedSize(size_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

void PutU32(std::vector<uint8_t>& out, uint32_t v);
void PutF64(std::vector<uint8_t>& out, double v);
uint32_t GetU32(const uint8_t* p);
double GetF64(const uint8_t* p);

// Appends one message: header, payload, zero padding.
void AppendMessage(std::vector<uint8_t>& out, uint32_t seconds, uint32_t microseconds, int32_t sender, int32_t type,
                   const uint8_t* payload, size_t size, uint32_t sequence = 0);
// The payload of a SENDER_DESC or TYPE_DESC: uint32 strlen+1, the name, a NUL.
std::vector<uint8_t> DescriptionPayload(const std::string& name);
// A description's name, or false when its length word is out of bounds (under 1, over
// the payload or not under 100).
bool ParseDescription(const uint8_t* payload, size_t size, std::string& name);

// A UDP connection request "<dotted IPv4> <port>\0". False when the text is not of that
// form, the host has a character other than a letter, a digit or '.', or the port is
// below 1024 or above 65535.
bool ParseConnectionRequest(const uint8_t* data, size_t size, std::string& host, int& port);
std::vector<uint8_t> ConnectionRequest(const std::string& host, int port);

// Tracker payloads.
std::vector<uint8_t> PosQuatPayload(int32_t sensor, const double position[3], const double quaternion[4]);

}  // namespace VrpnWire
