/*
 * Writes small images with BMP_24_WRITE and checks the resulting bytes: header fields, row
 * padding, and the order of rows and colours. The writer takes separate red, green and blue planes
 * with the top row first and returns true on failure, so good writes are asserted false. Other
 * tests provoke failures and let ImageMagick read a grey image back.
 */
#include "files/export/bmp_writer.h"

#include "files/tests/export/export_test_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Reads lowest byte first. The uint8_t casts matter where char is signed: 0x90 would otherwise
// extend its sign over the higher bytes.
uint32_t U32At(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8) |
         (static_cast<uint8_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}

class BmpWriter : public ExportFolderTest {};

// Rows pad by width mod 4; the file size in the header says so.
TEST_F(BmpWriter, SizesAndRowPadding) {
  struct Case {
    int width, height;
    size_t size;
  };
  // A 54-byte header plus padded rows: width 5 needs 15 bytes and 1 of padding, so two rows give
  // 54 + 32 = 86.
  const Case cases[] = {{1, 1, 58}, {4, 2, 54 + 2 * 12}, {5, 2, 54 + 2 * 16}, {6, 1, 54 + 20}, {7, 1, 54 + 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const std::vector<uint8_t> plane(static_cast<size_t>(c.width) * c.height, 9);
    const std::string path = dir + "/size.bmp";
    ASSERT_FALSE(BMP_24_WRITE(path.c_str(), c.width, c.height, plane.data(), plane.data(), plane.data()));
    const std::string bytes = ReadText(path);
    ASSERT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(U32At(bytes, 2), c.size);
    EXPECT_EQ(U32At(bytes, 10), 54u);
    EXPECT_EQ(U32At(bytes, 14), 40u);
    EXPECT_EQ(U32At(bytes, 18), static_cast<uint32_t>(c.width));
    EXPECT_EQ(U32At(bytes, 22), static_cast<uint32_t>(c.height));
    // Two 16-bit fields read as one word: 1 plane in the low half, 24 bits per pixel in the high
    // half.
    EXPECT_EQ(U32At(bytes, 26), 1u | (24u << 16));
    for (size_t at = 30; at < 54; at += 4) EXPECT_EQ(U32At(bytes, at), 0u) << at;
    // Three bytes per pixel plus width mod 4 makes a multiple of 4: width 7 gives 21 + 3 = 24.
    const size_t padding = static_cast<size_t>(c.width % 4);
    for (size_t k = 0; k < padding; ++k) EXPECT_EQ(bytes[54 + 3 * c.width + k], 0) << k;
  }
}

TEST_F(BmpWriter, RowsGoBottomUpAsBlueGreenRed) {
  // 2 x 2: top row (1,2,3) (4,5,6), bottom row (7,8,9) (10,11,12) as red, green, blue.
  const uint8_t red[] = {1, 4, 7, 10}, green[] = {2, 5, 8, 11}, blue[] = {3, 6, 9, 12};
  const std::string path = dir + "/order.bmp";
  ASSERT_FALSE(BMP_24_WRITE(path.c_str(), 2, 2, red, green, blue));
  const std::string bytes = ReadText(path);
  const std::string pixels = bytes.substr(54);
  // The length is given because the padding zeros would otherwise end the string early. The bottom
  // row leads, its first pixel 7, 8, 9 stored as 9, 8, 7.
  EXPECT_EQ(pixels, std::string("\x09\x08\x07\x0c\x0b\x0a\0\0\x03\x02\x01\x06\x05\x04\0\0", 16));
}

TEST_F(BmpWriter, FailuresReturnTrue) {
  const uint8_t plane[4] = {};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(BMP_24_WRITE((dir + "/missing/x.bmp").c_str(), 2, 2, plane, plane, plane));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nBMP_24_WRITE - Fatal error!\n  Could not open the output file.\n");
  EXPECT_TRUE(BMP_24_WRITE((dir + "/x.bmp").c_str(), -1, 2, plane, plane, plane));
  EXPECT_TRUE(BMP_24_WRITE((dir + "/x.bmp").c_str(), 2, 2, plane, nullptr, plane));
  // This Linux device can be opened but reports no space on writing, so the failure comes after
  // the open has succeeded.
  if (std::filesystem::exists("/dev/full")) {
    const std::vector<uint8_t> big(256 * 256, 1);
    EXPECT_TRUE(BMP_24_WRITE("/dev/full", 256, 256, big.data(), big.data(), big.data()));
  }
}

// A snapshot of a grey frame (one plane as all three) opens in ImageMagick as grey.
TEST_F(BmpWriter, GreySnapshotOpensInImageMagick) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  const int width = 5, height = 3;
  std::vector<uint8_t> grey(width * height, 0);
  grey[0] = 200;                          // top left
  grey[width * height - 1] = 40;          // bottom right
  const std::string path = dir + "/grey.bmp";
  ASSERT_FALSE(BMP_24_WRITE(path.c_str(), width, height, grey.data(), grey.data(), grey.data()));
  // Depth 8 makes the listed values run from 0 to 255. Positions are column, row from the top
  // left, so 4,2 is the last of 5 by 3 pixels.
  const std::string command = "convert '" + path + "' -depth 8 txt:- > '" + dir + "/grey.txt'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string text = ReadText(dir + "/grey.txt");
  EXPECT_NE(text.find("0,0: (200,200,200)"), std::string::npos) << text;
  EXPECT_NE(text.find("4,2: (40,40,40)"), std::string::npos) << text;
  EXPECT_NE(text.find("# ImageMagick pixel enumeration: 5,3,"), std::string::npos) << text;
}

}  // namespace
