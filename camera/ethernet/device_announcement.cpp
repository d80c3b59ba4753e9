/*
 * Builds and reads the discovery datagrams byte by byte, so neither the machine's byte order nor
 * alignment matters. The Build functions clear all 48 bytes before writing fields, so out must
 * have room for 48. ParseDeviceDatagram goes the other way: it checks the first word, then the
 * kind, then the length RequiredLength asks for, and only then fills its result.
 */
#include "camera/ethernet/device_announcement.h"

#include <cstring>

namespace Visorium {

void WriteU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void WriteU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void WriteAddress(uint8_t* at, uint32_t hostOrderAddress) {
  // The top octet goes first: 0xC0A80105 is written as 192, 168, 1, 5.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(hostOrderAddress >> (24 - 8 * i));
}

uint16_t ReadU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t ReadU32(const uint8_t* at) {
  // Each byte is widened before the shift; a byte of 128 or more shifted by 24 as an int would not
  // fit its positive range.
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

uint32_t ReadAddress(const uint8_t* at) {
  return (static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
         (static_cast<uint32_t>(at[2]) << 8) | static_cast<uint32_t>(at[3]);
}

int RequiredLength(uint32_t kind) {
  switch (kind) {
    case kKindAnnouncement:
      return 36 + kHardwareAddressSize;
    case kKindConfirmation:
    case kKindNotice:
      return 12 + kDeviceIdSize;
    default:
      return 0;
  }
}

bool ParseDeviceDatagram(const uint8_t* data, int length, DeviceDatagram& out) {
  // Eight bytes cover the first word and the kind at bytes 4 to 7, the fields read before the
  // required length is known.
  if (!data || length < 8) return false;
  if (ReadU16(data) != kDeviceMagic) return false;
  const uint32_t kind = ReadU32(data + 4);
  const int required = RequiredLength(kind);
  if (required == 0 || length < required) return false;
  // Clearing happens after the checks, so a refused datagram leaves out as it was.
  out = DeviceDatagram{};
  out.kind = kind;
  std::memcpy(out.identifier, data + 12, kDeviceIdSize);
  if (kind == kKindAnnouncement) {
    // An announcement of 42 to 47 bytes keeps zeros at its end, and one over 48 is cut.
    const int kept = length < kDiscoveryDatagramSize ? length : kDiscoveryDatagramSize;
    std::memcpy(out.announcement.bytes, data, static_cast<size_t>(kept));
  }
  return true;
}

void BuildDiscoveryRequest(uint8_t* out) {
  std::memset(out, 0, kDiscoveryDatagramSize);
  WriteU16(out, kHostRequestWord);
  WriteU16(out + 2, 0);
  WriteU32(out + 4, kKindAnnouncement);
}

void BuildAddressAssignment(uint8_t* out, uint32_t assignedAddress, const uint8_t* identifier,
                            uint32_t localPort, uint32_t mask) {
  std::memset(out, 0, kDiscoveryDatagramSize);
  WriteU16(out, kDeviceMagic);
  WriteU16(out + 2, 16);
  // ParseDeviceDatagram ignores this kind even though the first word is the device one, since
  // RequiredLength gives 0 for it.
  WriteU32(out + 4, kKindAssignment);
  WriteAddress(out + 8, assignedAddress);
  std::memcpy(out + 12, identifier, kDeviceIdSize);
  WriteU32(out + 32, localPort);
  WriteAddress(out + 42, mask);
}

void BuildNoticeReply(uint8_t* out, const uint8_t* identifier) {
  std::memset(out, 0, kDiscoveryDatagramSize);
  WriteU16(out, kHostRequestWord);
  WriteU16(out + 2, 0);
  WriteU32(out + 4, kKindNoticeReply);
  // The identifier sits at byte 8 here, not at 12 as in the other datagrams that carry one.
  std::memcpy(out + 8, identifier, kDeviceIdSize);
}

void BuildAnnouncement(uint8_t* out, const uint8_t* identifier, uint8_t model, uint8_t variant,
                       uint8_t extra, const uint8_t* hardwareAddress) {
  std::memset(out, 0, kDiscoveryDatagramSize);
  WriteU16(out, kDeviceMagic);
  WriteU32(out + 4, kKindAnnouncement);
  std::memcpy(out + 12, identifier, kDeviceIdSize);
  out[28] = model;
  out[29] = variant;
  out[30] = extra;
  std::memcpy(out + 36, hardwareAddress, kHardwareAddressSize);
}

void BuildConfirmation(uint8_t* out, const uint8_t* identifier) {
  std::memset(out, 0, kDiscoveryDatagramSize);
  WriteU16(out, kDeviceMagic);
  WriteU32(out + 4, kKindConfirmation);
  std::memcpy(out + 12, identifier, kDeviceIdSize);
}

void BuildNotice(uint8_t* out, const uint8_t* identifier) {
  std::memset(out, 0, kDiscoveryDatagramSize);
  WriteU16(out, kDeviceMagic);
  WriteU32(out + 4, kKindNotice);
  std::memcpy(out + 12, identifier, kDeviceIdSize);
}

}  // namespace Visorium
