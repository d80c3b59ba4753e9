#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace UsbSim {

// Packet builders for the device side of the base USB wire protocol. Every builder
// returns the exact bytes a device puts on the wire. Multi-byte packet values are
// big-endian except the object and link counts of object payloads (little-endian).

constexpr int kFrameHeaderSize = 4;
constexpr int kFrameFooterSize = 8;
constexpr int kFrameOverhead = kFrameHeaderSize + kFrameFooterSize;  // 12

constexpr uint8_t kFrameTypeSegments = 0;
constexpr uint8_t kFrameTypeGrayscale = 1;
constexpr uint8_t kFrameTypeObjects = 2;
constexpr uint8_t kFrameTypePrecision = 4;
constexpr uint8_t kNoFooterCheckBit = 0x80;  // in byte 1: the footer is not checked

constexpr uint8_t kReplyClassFrameData = 0x10;
constexpr uint8_t kReplyClassStatus = 0x20;  // status and register replies
constexpr uint8_t kReplyClassConfig = 0x40;

// Byte 2 of every frame packet.
uint8_t HeaderCheck(uint8_t byte0, uint8_t byte1, uint8_t byte3);
// Byte length - 6 of a frame packet, from bytes length - 8, length - 7 and length - 5.
uint8_t FooterCheck(uint8_t footer0, uint8_t footer1, uint8_t footer3);
// True when a frame packet passes the header and footer rules (bit 7 of byte 1 waives
// the footer). Packets shorter than 8 bytes fail.
bool PacketChecksPass(const std::vector<uint8_t>& packet);
// The device's image check value: r = (r + b) XOR (b << 4) over the bytes; the wire
// carries its low 16 bits.
uint32_t ImageChecksum(const uint8_t* data, size_t length);

// Header (hardware id, type byte, check, frame id) + payload + 8-byte footer. The footer
// bytes other than the check are fixed filler (0x11, 0x22, check, 0x44, 0x55 .. 0x88).
std::vector<uint8_t> MakeFramePacket(uint8_t hardwareId, uint8_t typeByte, uint8_t frameId,
                                     const std::vector<uint8_t>& payload);

// One run of lit pixels; start and end in half pixels (the wire's unit), row < 1024,
// start and end < 2048.
struct SegmentRun {
  int mRow = 0;
  int mStart = 0;
  int mEnd = 0;
};
// A run covering whole pixels left..right inclusive.
SegmentRun PixelRun(int row, int left, int right);
std::vector<uint8_t> EncodeSegmentRuns(const std::vector<SegmentRun>& runs);
std::vector<uint8_t> MakeSegmentPacket(uint8_t hardwareId, uint8_t frameId,
                                       const std::vector<SegmentRun>& runs);

// One object record of an object payload. Sums are 24 bits, the pixel count 16 bits.
// A record with pixel count 0 and a non-zero merge target is a fragment merged into
// record number mMergeTarget (1-based); the target then replaces byte o4.
struct ObjectRecord {
  uint32_t mXSum = 0;
  uint32_t mYSum = 0;
  uint16_t mPixelCount = 0;
  uint8_t mMergeTarget = 0;
};
// Two 1-based record numbers that belong to one object.
struct ObjectLink {
  uint8_t mFirst = 0;
  uint8_t mSecond = 0;
};
std::vector<uint8_t> EncodeObjectPayload(const std::vector<ObjectRecord>& objects,
                                         const std::vector<ObjectLink>& links);
std::vector<uint8_t> MakeObjectPacket(uint8_t hardwareId, uint8_t frameId,
                                      const std::vector<ObjectRecord>& objects,
                                      const std::vector<ObjectLink>& links);

// pixels holds width * height bytes, row by row.
std::vector<uint8_t> MakeGrayscalePacket(uint8_t hardwareId, uint8_t frameId,
                                         const std::vector<uint8_t>& pixels);

// Reply channel: byte 0 hardware id, byte 1 the reply class, then the rest of the body.
std::vector<uint8_t> MakeReplyPacket(uint8_t hardwareId, uint8_t replyClass,
                                     const std::vector<uint8_t>& bodyAfterClass);

// What the device reports about itself.
struct DeviceIdentity {
  uint8_t mHardwareID = 1;
  uint8_t mModel = 3;
  uint8_t mVariant = 0;
  uint32_t mSerial = 0x012345;  // 24 bits on the wire
  uint8_t mRevision = 6;
  uint8_t mConfigByte7 = 0x07;
  uint8_t mConfigByte19 = 0x6A;
};
// Configuration reply: body bytes 1 model, 2 variant, 3..5 serial, 6 revision, 7 and
// 19 the further configuration bytes; the body is 20 bytes (packet 21).
std::vector<uint8_t> MakeConfigReply(const DeviceIdentity& identity);
// Status reply: body bytes 3..4 the held image's check value, 5 the FPGA state
// (above 1 = programmed); the body is 11 bytes (packet 12).
// Body byte 2 is 0 unless given (the hub reports 1 there when its image runs).
std::vector<uint8_t> MakeStatusReply(uint8_t hardwareId, uint16_t imageCheck, uint8_t fpgaState,
                                     uint8_t byte2 = 0);
// Register reply: body bytes 3..4 the 16-bit value (packet 8 bytes).
std::vector<uint8_t> MakeRegisterReply(uint8_t hardwareId, uint16_t value);

}  // namespace UsbSim
