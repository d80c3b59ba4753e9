#pragma once

#include <cstdint>

namespace Visorium {

// Layouts of the discovery datagrams on UDP port 13013. Every datagram the host sends
// is 48 bytes; numbers are little-endian except IPv4 addresses and masks, which travel
// in network order (first octet first). Unnamed bytes are zero. Everything is written
// and read field by field.

constexpr int kDiscoveryDatagramSize = 48;
constexpr int kDeviceIdSize = 16;
constexpr int kHardwareAddressSize = 6;
constexpr uint16_t kDeviceMagic = 4;       // first word of every device datagram
constexpr uint16_t kHostRequestWord = 23;  // first word of request and notice reply

// Kinds at byte 4.
enum DiscoveryKind : uint32_t {
  kKindAnnouncement = 1,  // device -> host; also the host's discovery request
  kKindAssignment = 2,    // host -> device
  kKindConfirmation = 3,  // device -> host
  kKindNoticeReply = 4,   // host -> device
  kKindNotice = 6,        // device -> host
};

// A device's announcement as the host keeps it: the first 48 bytes, whole.
struct DeviceAnnouncement {
  uint8_t bytes[kDiscoveryDatagramSize] = {};

  const uint8_t* Identifier() const { return bytes + 12; }  // 16 bytes, not terminated
  uint8_t Model() const { return bytes[28]; }
  uint8_t Variant() const { return bytes[29]; }
  uint8_t Extra() const { return bytes[30]; }
  const uint8_t* HardwareAddress() const { return bytes + 36; }  // 6 bytes
};

// What the host reads of a datagram from a device.
struct DeviceDatagram {
  uint32_t kind = 0;
  uint8_t identifier[kDeviceIdSize] = {};
  DeviceAnnouncement announcement;  // filled for kind 1 only
};

// The smallest length that carries every field the host reads for a kind: the kind
// needs 8 bytes, confirmations and notices the identifier (28), announcements the
// hardware address (42). 0 for kinds the host does not handle.
int RequiredLength(uint32_t kind);

// False (datagram to be ignored) when the first word is not 4, the kind is not 1, 3
// or 6, or the datagram is shorter than that kind's fields.
bool ParseDeviceDatagram(const uint8_t* data, int length, DeviceDatagram& out);

// Host datagrams, each 48 bytes into out.
void BuildDiscoveryRequest(uint8_t* out);
void BuildAddressAssignment(uint8_t* out, uint32_t assignedAddress, const uint8_t* identifier,
                            uint32_t localPort, uint32_t mask);  // address, mask in host order
void BuildNoticeReply(uint8_t* out, const uint8_t* identifier);

// Device datagrams (the simulated devices send these), each 48 bytes into out.
void BuildAnnouncement(uint8_t* out, const uint8_t* identifier, uint8_t model, uint8_t variant,
                       uint8_t extra, const uint8_t* hardwareAddress);
void BuildConfirmation(uint8_t* out, const uint8_t* identifier);
void BuildNotice(uint8_t* out, const uint8_t* identifier);

// Little-endian and network-order field access.
void WriteU16(uint8_t* at, uint16_t value);
void WriteU32(uint8_t* at, uint32_t value);
void WriteAddress(uint8_t* at, uint32_t hostOrderAddress);  // first octet first
uint16_t ReadU16(const uint8_t* at);
uint32_t ReadU32(const uint8_t* at);
uint32_t ReadAddress(const uint8_t* at);  // to host order

}  // namespace Visorium
