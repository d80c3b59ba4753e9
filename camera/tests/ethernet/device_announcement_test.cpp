/*
 * Pins the layout of the 48-byte discovery datagrams. Each builder's output is compared whole with
 * expected bytes, and some datagrams go back through the parser to show that both sides agree on
 * the offsets. The last test cuts or alters built datagrams to find the shortest announcement and
 * confirmation accepted, and what is refused.
 */
#include "camera/ethernet/device_announcement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Visorium;

namespace {

// The text is padded with zeros and ends in 0x7F, so a copy that stopped at the first zero, as
// string functions do, would fail the comparisons.
const uint8_t kId[16] = {'C', 'A', 'M', '-', '0', '0', '4', '2', 0, 0, 0, 0, 0, 0, 0, 0x7F};

std::vector<uint8_t> Bytes(const uint8_t* data, int length) { return {data, data + length}; }

// Starts from 48 zero bytes and lays each field at its offset, so bytes not listed are checked to
// be zero. A field's offset plus its size must stay within 48.
std::vector<uint8_t> Golden(std::initializer_list<std::pair<int, std::vector<uint8_t>>> fields) {
  std::vector<uint8_t> bytes(48, 0);
  for (const auto& [offset, content] : fields)
    std::memcpy(bytes.data() + offset, content.data(), content.size());
  return bytes;
}

TEST(DiscoveryDatagrams, HostDatagramsMatchTheirGoldenBytes) {
  // Left uninitialised and then reused, so a builder that does not write all 48 bytes can show
  // leftovers from the call before.
  uint8_t out[48];
  BuildDiscoveryRequest(out);
  EXPECT_EQ(Bytes(out, 48), Golden({{0, {23, 0, 0, 0, 1, 0, 0, 0}}}));

  // 10.77.0.4, port 13100 (0x332C), mask 255.255.255.0.
  BuildAddressAssignment(out, 0x0A4D0004, kId, 13100, 0xFFFFFF00);
  // Address and mask have their high byte first, but the port has its low byte first: 0x332C is
  // written as 2C 33 0 0.
  EXPECT_EQ(Bytes(out, 48), Golden({{0, {4, 0, 16, 0, 2, 0, 0, 0}},
                                    {8, {10, 77, 0, 4}},
                                    {12, std::vector<uint8_t>(kId, kId + 16)},
                                    {32, {0x2C, 0x33, 0, 0}},
                                    {42, {255, 255, 255, 0}}}));

  // The identifier sits at offset 8 here, not at 12 as in the assignment.
  BuildNoticeReply(out, kId);
  EXPECT_EQ(Bytes(out, 48),
            Golden({{0, {23, 0, 0, 0, 4, 0, 0, 0}}, {8, std::vector<uint8_t>(kId, kId + 16)}}));
}

TEST(DiscoveryDatagrams, DeviceDatagramsMatchTheirGoldenBytesAndParseBack) {
  const uint8_t hardware[6] = {0x02, 0x4C, 0x4D, 0x00, 0x00, 0x09};
  uint8_t out[48];
  BuildAnnouncement(out, kId, 26, 1, 3, hardware);
  EXPECT_EQ(Bytes(out, 48), Golden({{0, {4, 0, 0, 0, 1, 0, 0, 0}},
                                    {12, std::vector<uint8_t>(kId, kId + 16)},
                                    {28, {26, 1, 3}},
                                    {36, {0x02, 0x4C, 0x4D, 0x00, 0x00, 0x09}}}));
  DeviceDatagram parsed;
  ASSERT_TRUE(ParseDeviceDatagram(out, 48, parsed));
  EXPECT_EQ(parsed.kind, kKindAnnouncement);
  EXPECT_EQ(parsed.announcement.Model(), 26);
  EXPECT_EQ(parsed.announcement.Variant(), 1);
  EXPECT_EQ(parsed.announcement.Extra(), 3);
  EXPECT_EQ(0, std::memcmp(parsed.announcement.HardwareAddress(), hardware, 6));
  EXPECT_EQ(Bytes(parsed.announcement.bytes, 48), Bytes(out, 48)) << "kept whole";

  BuildConfirmation(out, kId);
  EXPECT_EQ(Bytes(out, 48),
            Golden({{0, {4, 0, 0, 0, 3, 0, 0, 0}}, {12, std::vector<uint8_t>(kId, kId + 16)}}));
  BuildNotice(out, kId);
  EXPECT_EQ(Bytes(out, 48),
            Golden({{0, {4, 0, 0, 0, 6, 0, 0, 0}}, {12, std::vector<uint8_t>(kId, kId + 16)}}));
  // The struct still holds the parsed announcement, so kind and identifier must be written anew.
  ASSERT_TRUE(ParseDeviceDatagram(out, 48, parsed));
  EXPECT_EQ(parsed.kind, kKindNotice);
  EXPECT_EQ(0, std::memcmp(parsed.identifier, kId, 16));
}

// Bad input: a table of datagrams the host must ignore, and the shortest it accepts.
TEST(DiscoveryDatagrams, ShortWrongOrUnknownDatagramsAreIgnored) {
  const uint8_t hardware[6] = {1, 2, 3, 4, 5, 6};
  uint8_t announcement[48], confirmation[48], notice[48], request[48], assignment[48];
  BuildAnnouncement(announcement, kId, 11, 0, 0, hardware);
  BuildConfirmation(confirmation, kId);
  BuildNotice(notice, kId);
  BuildDiscoveryRequest(request);
  BuildAddressAssignment(assignment, 0x0A4D0004, kId, 13100, 0xFFFFFF00);
  uint8_t unknownKind[48];
  std::memcpy(unknownKind, confirmation, 48);
  unknownKind[4] = 5;

  struct Case {
    const char* name;
    const uint8_t* data;
    int length;
    bool accepted;
  };
  // The limits follow from the offsets: the kind fills bytes 4 to 7 and needs 8, the identifier 12
  // to 27 and needs 28, the hardware address 36 to 41 and needs 42. The discovery request has the
  // announcement's kind 1 but starts with 23 instead of 4.
  const Case cases[] = {
      {"empty", announcement, 0, false},
      {"no room for the kind", announcement, 7, false},
      {"announcement cut inside the hardware address", announcement, 41, false},
      {"announcement up to the hardware address", announcement, 42, true},
      {"confirmation cut inside the identifier", confirmation, 27, false},
      {"confirmation with its identifier", confirmation, 28, true},
      {"notice cut inside the identifier", notice, 20, false},
      {"the host's own discovery request", request, 48, false},
      {"the host's own assignment (kind 2)", assignment, 48, false},
      {"unknown kind 5", unknownKind, 48, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceDatagram parsed;
    EXPECT_EQ(ParseDeviceDatagram(c.data, c.length, parsed), c.accepted);
  }
  DeviceDatagram parsed;
  ASSERT_TRUE(ParseDeviceDatagram(announcement, 42, parsed));
  EXPECT_EQ(parsed.announcement.bytes[42], 0) << "the kept copy is zero past the datagram";
}

}  // namespace
