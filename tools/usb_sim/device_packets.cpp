/*
 * Builds the byte sequences the simulated device sends, in two families. Frame packets start from
 * an encoded payload (segment runs, object records or raw pixels), which MakeFramePacket wraps in
 * a header and footer with their check bytes. Replies go through MakeReplyPacket, which adds just
 * the hardware id and class and no checks. The functions share no state and can be called in any
 * order. Values wider than their wire field are cut to its low bits, so callers must keep to the
 * ranges in the header.
 */
#include "tools/usb_sim/device_packets.h"

namespace UsbSim {

namespace {

// The third byte is a placeholder that MakeFramePacket overwrites. With this filler the check
// comes out as 0x44 ^ 0x22 ^ 0x11 ^ 0x0F = 0x78, whatever the payload is.
constexpr uint8_t kFooterFiller[kFrameFooterSize] = {0x11, 0x22, 0x00, 0x44,
                                                     0x55, 0x66, 0x77, 0x88};

uint8_t Bit(int value, int bit) { return static_cast<uint8_t>((value >> bit) & 1); }

}  // namespace

// For id 1, type 0 and frame 5 this gives 0x01 ^ 0x00 ^ 0x05 ^ 0xAA = 0xAE.
uint8_t HeaderCheck(uint8_t byte0, uint8_t byte1, uint8_t byte3) {
  return static_cast<uint8_t>(byte0 ^ byte1 ^ byte3 ^ 0xAA);
}

uint8_t FooterCheck(uint8_t footer0, uint8_t footer1, uint8_t footer3) {
  return static_cast<uint8_t>(footer3 ^ footer1 ^ footer0 ^ 0x0F);
}

bool PacketChecksPass(const std::vector<uint8_t>& packet) {
  const size_t n = packet.size();
  // Must come first: n is unsigned, so n - 8 below would wrap on a shorter packet and index out of
  // range.
  if (n < 8) return false;
  if (packet[2] != HeaderCheck(packet[0], packet[1], packet[3])) return false;
  // Only the footer is waived. The header check above already covers byte 1, so a change to this
  // bit alone has failed before reaching here.
  if (packet[1] & kNoFooterCheckBit) return true;
  return packet[n - 6] == FooterCheck(packet[n - 8], packet[n - 7], packet[n - 5]);
}

// Carries move only upwards through the sum, so the low 16 bits do not depend on the higher ones.
// Bytes 1, 2 give 0x11, then (0x11 + 2) ^ 0x20 = 0x33; no bytes give 0.
uint32_t ImageChecksum(const uint8_t* data, size_t length) {
  uint32_t r = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint32_t b = data[i];
    r = (r + b) ^ (b << 4);
  }
  return r;
}

std::vector<uint8_t> MakeFramePacket(uint8_t hardwareId, uint8_t typeByte, uint8_t frameId,
                                     const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> packet;
  packet.reserve(payload.size() + kFrameOverhead);
  packet.push_back(hardwareId);
  packet.push_back(typeByte);
  packet.push_back(HeaderCheck(hardwareId, typeByte, frameId));
  packet.push_back(frameId);
  packet.insert(packet.end(), payload.begin(), payload.end());
  const size_t footer = packet.size();
  packet.insert(packet.end(), std::begin(kFooterFiller), std::end(kFooterFiller));
  // Filled in after the footer is in place, because the check is computed from its neighbours.
  // Offsets count from the footer's start, so an empty payload works too and gives a 12-byte
  // packet.
  packet[footer + 2] = FooterCheck(packet[footer], packet[footer + 1], packet[footer + 3]);
  return packet;
}

// Pixel p covers half pixels 2p and 2p + 1, hence the + 1 on the inclusive right end. Pixels
// 10..12 become 20..25, and the single pixel 5 becomes 10..11.
SegmentRun PixelRun(int row, int left, int right) {
  return SegmentRun{row, 2 * left, 2 * right + 1};
}

std::vector<uint8_t> EncodeSegmentRuns(const std::vector<SegmentRun>& runs) {
  std::vector<uint8_t> payload;
  payload.reserve(runs.size() * 4);
  for (const SegmentRun& run : runs) {
    const int row = run.mRow, c = run.mStart, d = run.mEnd;
    // The fourth byte collects the bits above the low eight: 8 and 9 of the row, 8 to 10 of start
    // and end. Row 300, start 520, end 1025 sets row bit 8, start bit 9 and end bit 10, so b3 =
    // 0x04 | 0x10 | 0x40 = 0x54 and the entry is 2C 08 01 54.
    const uint8_t b3 = static_cast<uint8_t>(
        Bit(d, 8) | (Bit(c, 8) << 1) | (Bit(row, 8) << 2) | (Bit(d, 9) << 3) |
        (Bit(c, 9) << 4) | (Bit(row, 9) << 5) | (Bit(d, 10) << 6) | (Bit(c, 10) << 7));
    payload.push_back(static_cast<uint8_t>(row & 0xFF));
    payload.push_back(static_cast<uint8_t>(c & 0xFF));
    payload.push_back(static_cast<uint8_t>(d & 0xFF));
    payload.push_back(b3);
  }
  return payload;
}

std::vector<uint8_t> MakeSegmentPacket(uint8_t hardwareId, uint8_t frameId,
                                       const std::vector<SegmentRun>& runs) {
  return MakeFramePacket(hardwareId, kFrameTypeSegments, frameId, EncodeSegmentRuns(runs));
}

std::vector<uint8_t> EncodeObjectPayload(const std::vector<ObjectRecord>& objects,
                                         const std::vector<ObjectLink>& links) {
  std::vector<uint8_t> payload;
  payload.reserve(4 + 8 * objects.size() + 4 * links.size());
  // Counts are 16 bits wide, so each list must stay at 65535 entries or fewer for them to match
  // the records that follow.
  const uint16_t n = static_cast<uint16_t>(objects.size());
  const uint16_t m = static_cast<uint16_t>(links.size());
  payload.push_back(static_cast<uint8_t>(n & 0xFF));  // counts little-endian
  payload.push_back(static_cast<uint8_t>(n >> 8));
  payload.push_back(static_cast<uint8_t>(m & 0xFF));
  payload.push_back(static_cast<uint8_t>(m >> 8));
  for (const ObjectRecord& o : objects) {
    // The sums are scattered over the record: an x sum of 0x012345 puts 23 in r[0], 01 in r[1] and
    // 45 in r[3].
    uint8_t r[8];
    r[1] = static_cast<uint8_t>(o.mXSum >> 16);  // x sum = o1 o0 o3
    r[0] = static_cast<uint8_t>(o.mXSum >> 8);
    r[3] = static_cast<uint8_t>(o.mXSum);
    r[2] = static_cast<uint8_t>(o.mYSum >> 16);  // y sum = o2 o5 o4
    r[5] = static_cast<uint8_t>(o.mYSum >> 8);
    r[4] = static_cast<uint8_t>(o.mYSum);
    r[7] = static_cast<uint8_t>(o.mPixelCount >> 8);  // count = o7 o6
    r[6] = static_cast<uint8_t>(o.mPixelCount);
    // Has to follow the y sum, whose low byte it replaces. Target 0 means no merge, as record
    // numbers start at 1.
    if (o.mPixelCount == 0 && o.mMergeTarget != 0) r[4] = o.mMergeTarget;
    payload.insert(payload.end(), r, r + 8);
  }
  for (const ObjectLink& link : links) {
    // A link fills four bytes, with the record numbers in the last two.
    payload.push_back(0);
    payload.push_back(0);
    payload.push_back(link.mFirst);
    payload.push_back(link.mSecond);
  }
  return payload;
}

std::vector<uint8_t> MakeObjectPacket(uint8_t hardwareId, uint8_t frameId,
                                      const std::vector<ObjectRecord>& objects,
                                      const std::vector<ObjectLink>& links) {
  return MakeFramePacket(hardwareId, kFrameTypeObjects, frameId,
                         EncodeObjectPayload(objects, links));
}

std::vector<uint8_t> MakeGrayscalePacket(uint8_t hardwareId, uint8_t frameId,
                                         const std::vector<uint8_t>& pixels) {
  return MakeFramePacket(hardwareId, kFrameTypeGrayscale, frameId, pixels);
}

std::vector<uint8_t> MakeReplyPacket(uint8_t hardwareId, uint8_t replyClass,
                                     const std::vector<uint8_t>& bodyAfterClass) {
  std::vector<uint8_t> packet{hardwareId, replyClass};
  packet.insert(packet.end(), bodyAfterClass.begin(), bodyAfterClass.end());
  return packet;
}

std::vector<uint8_t> MakeConfigReply(const DeviceIdentity& identity) {
  // Body bytes 1..19 (body byte 0 is the class).
  std::vector<uint8_t> body(19, 0);
  // The vector starts at body byte 1, since MakeReplyPacket supplies byte 0, so body[i] is body
  // byte i + 1. Index 18 is therefore byte 19, and indices 7 to 17 stay zero.
  body[0] = identity.mModel;
  body[1] = identity.mVariant;
  body[2] = static_cast<uint8_t>(identity.mSerial >> 16);
  body[3] = static_cast<uint8_t>(identity.mSerial >> 8);
  body[4] = static_cast<uint8_t>(identity.mSerial);
  body[5] = identity.mRevision;
  body[6] = identity.mConfigByte7;
  body[18] = identity.mConfigByte19;
  return MakeReplyPacket(identity.mHardwareID, kReplyClassConfig, body);
}

std::vector<uint8_t> MakeStatusReply(uint8_t hardwareId, uint16_t imageCheck, uint8_t fpgaState,
                                     uint8_t byte2) {
  // Indices are again one below the body byte numbers: body[4] is byte 5, the FPGA state.
  std::vector<uint8_t> body(10, 0);  // body bytes 1..10
  body[1] = byte2;
  body[2] = static_cast<uint8_t>(imageCheck >> 8);
  body[3] = static_cast<uint8_t>(imageCheck);
  body[4] = fpgaState;
  return MakeReplyPacket(hardwareId, kReplyClassStatus, body);
}

// Shares its class with the status reply and puts the value where that one has the image check;
// the length, 8 bytes against 12, tells them apart.
std::vector<uint8_t> MakeRegisterReply(uint8_t hardwareId, uint16_t value) {
  std::vector<uint8_t> body(6, 0);  // body bytes 1..6
  body[2] = static_cast<uint8_t>(value >> 8);
  body[3] = static_cast<uint8_t>(value);
  return MakeReplyPacket(hardwareId, kReplyClassStatus, body);
}

}  // namespace UsbSim
