#include "camera/util/library_info.h"
#include "camera/util/timecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace Visorium;

TEST(LibraryInfo, CameraStateNames) {
  struct Case { int state; const char* name; };
  const Case cases[] = {
      {0, "Uninitialized"}, {1, "Unknown"},      {2, "Initializing FPGA"},
      {3, "Initializing Settings"},              {4, "Unknown"},
      {5, "Unknown"},       {6, "Initialized"},  {7, "Disconnected"},
      {8, "Shutdown"},      {9, "Unknown"},      {-1, "Unknown"},
  };
  for (const Case& c : cases) EXPECT_STREQ(CameraStateName(c.state), c.name) << c.state;
}

TEST(LibraryInfo, VersionTexts) {
  EXPECT_EQ(LibraryVersion(), 1.16f);
  EXPECT_STREQ(LibraryVersionText(), "1.1.6");
  // "Fri Mar  8 17:30:20 2013": weekday, month, day padded to two, time, year.
  const std::string built = LibraryBuildTime();
  ASSERT_EQ(built.size(), 24u) << built;
  auto oneOf = [](const std::string& part, const std::string& names) {
    for (size_t i = 0; i < names.size(); i += 3)
      if (names.compare(i, 3, part) == 0) return true;
    return false;
  };
  EXPECT_TRUE(oneOf(built.substr(0, 3), "SunMonTueWedThuFriSat")) << built;
  EXPECT_TRUE(oneOf(built.substr(4, 3), "JanFebMarAprMayJunJulAugSepOctNovDec")) << built;
  // Fixed positions: blanks, colons and digits; the day is padded with a blank.
  const std::string shape = "www mmm Dd dd:dd:dd dddd";
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = built[i];
    if (shape[i] == ' ' || shape[i] == ':') {
      EXPECT_EQ(c, shape[i]) << built;
    } else if (shape[i] == 'd') {
      EXPECT_TRUE(c >= '0' && c <= '9') << built;
    } else if (shape[i] == 'D') {
      EXPECT_TRUE(c == ' ' || (c >= '1' && c <= '3')) << built;
    }
  }
}

// Bit-by-bit reference of the same register: polynomial 0x85 over the message followed
// by 8 zero bits.
int ReferenceCrc8(const std::string& data) {
  int crc = 0;
  std::string augmented = data + std::string(1, '\0');
  for (unsigned char byte : augmented) {
    for (int bit = 7; bit >= 0; --bit) {
      const int out = crc >> 7;
      crc = ((crc << 1) & 0xFF) | ((byte >> bit) & 1);
      if (out) crc ^= 0x85;
    }
  }
  return crc;
}

TEST(LibraryInfo, Crc8) {
  EXPECT_EQ(Crc8("abc", 3), 0xE8);
  EXPECT_EQ(Crc8("", 0), 0);
  EXPECT_EQ(Crc8(nullptr, 5), 0);
  EXPECT_EQ(Crc8("abc", -1), 0);
  for (const std::string s : {"a", "123456789", "\xFF\x00\x80", "The quick brown fox"}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(Crc8(s.data(), static_cast<int>(s.size())), ReferenceCrc8(s));
  }
  // A message followed by its CRC checks to zero.
  std::string message = "123456789";
  message += static_cast<char>(Crc8(message.data(), 9));
  EXPECT_EQ(Crc8(message.data(), 10), 0);
  // The register alone: a top bit shifted out folds in the polynomial.
  EXPECT_EQ(Crc8Update(0, 1), 1);
  EXPECT_EQ(Crc8Update(0x01, 0), 0x85);  // the low bit reaches the top and folds in
}

TEST(Timecode, Accessors) {
  Timecode code;
  EXPECT_EQ(code.Hours(), 0);
  code.mFrames = 29;
  code.mSeconds = 59;
  code.mMinutes = 45;
  code.mHours = 255;
  code.mSubframe = -2;
  EXPECT_EQ(code.Frames(), 29);
  EXPECT_EQ(code.Seconds(), 59);
  EXPECT_EQ(code.Minutes(), 45);
  EXPECT_EQ(code.Hours(), 255);
  EXPECT_EQ(code.Subframe(), -2);
}

}  // namespace
