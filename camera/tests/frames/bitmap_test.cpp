/*
 * Checks the drawing surface, its three fonts and its BMP writer. Drawing is mostly judged by
 * counting or reading pixels back, but reading is lossy: for 24 and 32 bits it reports the blue
 * byte three times. Tests that care about the other components therefore look at the raw buffer or
 * at a saved file. The file tests work in a temporary folder, compare a small BMP byte by byte
 * and, where ImageMagick is installed, let it decode the saved colours.
 */
#include "camera/frames/bitmap.h"
#include "camera/frames/fonts.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// POSIX has programs declare this themselves; it hands the test's own environment to the spawned
// tools.
extern char** environ;

namespace {

using Visorium::Bitmap;

// Compares with what GetPixel reports, so the colour must be given in that form: on a 24-bit
// bitmap, pure blue is found as 0xFFFFFF.
int CountPixels(const Bitmap& bitmap, uint32_t colour) {
  int count = 0;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) count += bitmap.GetPixel(x, y) == colour;
  }
  return count;
}

TEST(Bitmap, GeometryAndOwnership) {
  Bitmap owned(5, 3, 0, 24);
  // Stride 0 asks for tightly packed rows, 5 * 3 = 15 bytes. The padded row size is that rounded
  // up to a multiple of 4.
  EXPECT_EQ(owned.Stride(), 15);
  EXPECT_EQ(owned.BufferSize(), 45);
  EXPECT_EQ(owned.BytesPerPixel(), 3);
  EXPECT_EQ(owned.BitsPerPixel(), 24);
  EXPECT_EQ(owned.PaddedRowBytes(), 16);

  std::vector<uint8_t> pixels(4 * 20, 0);
  // Each 20-byte row holds 16 bytes of pixels and 4 spare ones, so the offsets below come out
  // right only if the given stride is used and not width times 4.
  Bitmap wrapped(4, 4, 20, 32, pixels.data());
  EXPECT_EQ(wrapped.Pixels(), pixels.data());
  wrapped.SetPixel(1, 2, 0x112233);
  EXPECT_EQ(pixels[2 * 20 + 4 + 0], 0x33);   // blue first
  EXPECT_EQ(pixels[2 * 20 + 4 + 2], 0x11);
  EXPECT_EQ(pixels[2 * 20 + 4 + 3], 0xFF);   // alpha

  // With no buffer passed, the bitmap must leave the vector and use storage of its own. The last
  // argument rounds the row up: 15 becomes 16, and two rows make 32 bytes.
  wrapped.Reinit(5, 2, 0, 24, nullptr, true);
  EXPECT_EQ(wrapped.Stride(), 16);
  EXPECT_EQ(wrapped.BufferSize(), 32);
  EXPECT_NE(wrapped.Pixels(), pixels.data());
}

// SetPixel then GetPixel per depth.
TEST(Bitmap, PixelLayoutsByDepth) {
  struct Case {
    int bits;
    uint32_t colour, expected;
  };
  const Case cases[] = {
      {8, 0x123456, 0x56},          // grey: the low byte
      {16, 0xFFFFFF, 0xF8FCF8},     // top 5/6/5 bits set, the rest clear
      {16, 0xFF0000, 0xF80000},
      {16, 0x0000FF, 0x0000F8},
      {24, 0x123456, 0x565656},     // the blue byte repeated
      {32, 0x123456, 0x565656},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Bitmap b(4, 4, 0, c.bits);
    b.SetPixel(2, 1, c.colour);
    EXPECT_EQ(b.GetPixel(2, 1), c.expected);
    EXPECT_EQ(b.GetPixel(-1, 1), 0u);
    EXPECT_EQ(b.GetPixel(4, 1), 0u);
    b.SetPixel(4, 4, c.colour);   // ignored outside
  }
  // Looks at the stored bytes, because a red and blue swap made by both SetPixel and GetPixel
  // would cancel out in the table above.
  Bitmap b16(1, 1, 0, 16);
  b16.SetPixel(0, 0, 0xFF0000);
  EXPECT_EQ(b16.Pixels()[0], 0x1F);   // red in bits 0-4
  EXPECT_EQ(b16.Pixels()[1], 0x00);
  Bitmap b32(1, 1, 0, 32);
  // The top byte of the colour is the alpha here, where SetPixel stores 0xFF.
  b32.SetPixelRGBA(0, 0, 0x80FFFFFF);
  EXPECT_EQ(b32.Pixels()[3], 0x80);
}

TEST(Bitmap, HorizontalLinesClampToTheEdges) {
  struct Case {
    const char* name;
    int x0, y, x1;
    int painted;
  };
  // Ends are clamped into the row, not clipped away. From -9 to -3 both ends become column 0,
  // which still paints one pixel; a row outside the height paints nothing.
  const Case cases[] = {
      {"inside", 2, 1, 5, 4},
      {"reversed ends", 5, 1, 2, 4},
      {"wholly left sets the edge pixel", -9, 1, -3, 1},
      {"wholly right sets the edge pixel", 20, 1, 30, 1},
      {"row outside", 0, 8, 5, 0},
      {"wider than the bitmap", -5, 1, 50, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap b(10, 4, 0, 8);
    b.Clear(0);
    b.DrawHLine(c.x0, c.y, c.x1, 0xFF);
    EXPECT_EQ(CountPixels(b, 0xFF), c.painted);
  }
}

TEST(Bitmap, GreyRowsPerDepthAndClipping) {
  const uint8_t grey[6] = {10, 20, 30, 40, 50, 255};
  Bitmap b8(4, 2, 0, 8);
  b8.Clear(0);
  // The first grey value belongs to column -2 even though that column is not painted, so column 0
  // gets the third value, 30.
  b8.DrawGreyRow(-2, 0, 3, grey);   // clipped left: columns 0..3 take grey[2..5]
  EXPECT_EQ(b8.GetPixel(0, 0), 30u);
  EXPECT_EQ(b8.GetPixel(3, 0), 255u);
  b8.DrawGreyRow(4, 1, 9, grey);    // wholly right: nothing
  b8.DrawGreyRow(-9, 1, -1, grey);  // wholly left: nothing
  // Row 0 now holds 30, 40, 50 and 255, so the four zeros are row 1, untouched by the two calls
  // outside.
  EXPECT_EQ(CountPixels(b8, 0), 4);

  const uint8_t white[2] = {255, 255};
  Bitmap b16(2, 1, 0, 16);
  b16.DrawGreyRow(0, 0, 1, white);
  EXPECT_EQ(b16.GetPixel(0, 0), 0xF8FCF8u);
  Bitmap b32(2, 1, 0, 32);
  // The end column is included: a span from 0 to 0 paints one pixel, here with the value 20.
  b32.DrawGreyRow(0, 0, 0, grey + 1);
  EXPECT_EQ(b32.Pixels()[0], 20);
  EXPECT_EQ(b32.Pixels()[2], 20);
  EXPECT_EQ(b32.Pixels()[3], 255);
}

TEST(Bitmap, LinesAreLimitedTo2000Pixels) {
  // Wider than the limit, so it is the 2000-pixel cap that ends the line and not the right edge.
  Bitmap b(3000, 2, 0, 8);
  b.Clear(0);
  b.DrawLine(0, 0, 5000, 0, 0xFF);
  EXPECT_EQ(CountPixels(b, 0xFF), 2000);
  b.Clear(0);
  b.DrawLine(3, 1, 0, 1, 0xFF);
  EXPECT_EQ(CountPixels(b, 0xFF), 4);
  b.Clear(0);
  b.DrawLine(0, 0, 1, 1, 0xFF);   // diagonal: both ends
  EXPECT_EQ(b.GetPixel(0, 0), 0xFFu);
  EXPECT_EQ(b.GetPixel(1, 1), 0xFFu);
}

TEST(Bitmap, CirclesAndRectangles) {
  Bitmap b(21, 21, 0, 8);
  b.Clear(0);
  b.DrawCircle(10, 10, 5, 0xFF);
  EXPECT_EQ(b.GetPixel(15, 10), 0xFFu);
  EXPECT_EQ(b.GetPixel(10, 5), 0xFFu);
  EXPECT_EQ(b.GetPixel(10, 10), 0u);
  b.Clear(0);
  b.DrawFilledCircle(10, 10, 5, 0xFF);
  EXPECT_EQ(b.GetPixel(10, 10), 0xFFu);
  // Offsets 4 and 2 give 16 + 4 = 20, inside the squared radius 25; the corner at 5 and 5 gives 50
  // and stays clear.
  EXPECT_EQ(b.GetPixel(14, 12), 0xFFu);
  EXPECT_EQ(b.GetPixel(15, 15), 0u);
  b.Clear(0);
  b.DrawFilledCircle(10, 10, 0, 0xFF);
  EXPECT_EQ(CountPixels(b, 0xFF), 1);

  b.Clear(0);
  // The rows may come in either order. The larger row is left out and both columns are included,
  // so 4 rows of 3 pixels make 12.
  b.FillRect(2, 7, 4, 3, 0xFF);   // rows 3..6, columns 2..4
  EXPECT_EQ(CountPixels(b, 0xFF), 12);
  b.Clear(0);
  b.FillRect(0, -5, 0, 40, 0xFF);
  EXPECT_EQ(CountPixels(b, 0xFF), 21);
  b.Clear(0);
  // Here both edges are included: a 4 by 3 outline has two rows of 4 and two side pixels between
  // them, 10 in all.
  b.DrawRect(1, 1, 4, 3, 0xFF);
  EXPECT_EQ(CountPixels(b, 0xFF), 10);
}

TEST(Bitmap, ScaleFromSamplesEverySthPixel) {
  Bitmap source(8, 8, 0, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) source.SetPixel(x, y, static_cast<uint32_t>(y * 8 + x));
  }
  Bitmap half(4, 4, 0, 8);
  // Half the size means a step of 2: target (1, 1) takes source (2, 2), which is 2 * 8 + 2 = 18,
  // and (3, 2) takes (6, 4), which is 38.
  half.ScaleFrom(source);
  EXPECT_EQ(half.GetPixel(1, 1), 18u);
  EXPECT_EQ(half.GetPixel(3, 2), 38u);
}

// Every glyph fits its cell, uses only '0', '1' and '2', and draws something.
TEST(BitmapFonts, GlyphTablesAreWellFormed) {
  struct Table {
    const char* name;
    const char* const* glyphs;
    int count, width, height;
    bool outlined;
  };
  // Glyph 0 is character 33, '!'. The 64 glyphs of the first two fonts end at character 96, before
  // the lower-case letters; the text font goes on to 127.
  const Table tables[] = {
      {"small", Visorium::kSmallFont, 64, 7, 8, true},
      {"large", Visorium::kLargeFont, 64, 10, 15, true},
      {"text", Visorium::kTextFont, 95, 8, 12, false},
  };
  for (const Table& t : tables) {
    for (int i = 0; i < t.count; ++i) {
      SCOPED_TRACE(std::string(t.name) + " " + std::to_string(33 + i));
      const std::string glyph = t.glyphs[i];
      // Fatal, because a string of another length cannot be indexed as rows of the cell width.
      ASSERT_EQ(glyph.size(), static_cast<size_t>(t.width * t.height));
      EXPECT_EQ(glyph.find_first_not_of("012"), std::string::npos);
      EXPECT_NE(glyph.find('2'), std::string::npos);
      EXPECT_EQ(glyph.find('1') != std::string::npos, t.outlined);
    }
  }
}

TEST(BitmapFonts, TextDrawsAtTheAdvanceAndCountsCharacters) {
  Bitmap b(64, 20, 0, 32);
  b.Clear(0x40);
  // The blank counts as a character although it paints nothing, hence 3.
  EXPECT_EQ(b.DrawText(0, 0, "A b", 0x00FF00), 3);
  // The glyph of 'A' in the text font, painted in green from (0, 0); the blank draws
  // nothing; 'b' starts two advances on.
  const char* a = Visorium::kTextFont['A' - 33];
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 8; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      // Four bytes per pixel and 64 pixels per row; byte 1 of a pixel is green.
      const uint8_t green = b.Pixels()[(y * 64 + x) * 4 + 1];
      EXPECT_EQ(green, a[y * 8 + x] == '2' ? 0xFF : 0x40);
    }
  }
  int paintedInBlank = 0;
  for (int y = 0; y < 12; ++y) {
    for (int x = 8; x < 16; ++x) paintedInBlank += b.Pixels()[(y * 64 + x) * 4 + 1] == 0xFF;
  }
  EXPECT_EQ(paintedInBlank, 0);
  EXPECT_EQ(b.DrawText(0, 0, nullptr, 0), 0);
}

TEST(BitmapFonts, UpperCaseFontsFoldLowerCaseAndOutlineInBlack) {
  Bitmap lower(40, 10, 0, 8);
  Bitmap upper(40, 10, 0, 8);
  lower.Clear(0x80);
  upper.Clear(0x80);
  // 'a' and 'b' fold to capitals. '{' lies beyond the last glyph, so it is counted and advances
  // but paints nothing, just like the blank in the other text.
  EXPECT_EQ(lower.DrawSmallText(1, 1, "ab{", 0x123456), 3);
  upper.DrawSmallText(1, 1, "AB ", 0x123456);
  EXPECT_EQ(std::memcmp(lower.Pixels(), upper.Pixels(), static_cast<size_t>(lower.BufferSize())), 0);
  // On grey bitmaps the text is full white whatever the colour, the outline black.
  EXPECT_GT(CountPixels(upper, 0xFF), 0);
  EXPECT_GT(CountPixels(upper, 0x00), 0);

  Bitmap large(30, 20, 0, 24);
  large.Clear(0);
  large.DrawLargeText(0, 0, "I", 0x0000FF);
  EXPECT_GT(CountPixels(large, 0xFFFFFF), 0);   // GetPixel reports the blue byte
}

class BitmapFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/frames_bmp_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // A file that cannot be opened gives an empty vector, so a missing file shows up as a wrong
  // size.
  std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir;
};

// Little-endian; the caller must make sure four bytes exist from that offset. The top byte is
// widened before the shift because shifting it as an int could reach the sign bit.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST_F(BitmapFileTest, SaveBMPOfA3x2BitmapIs78Bytes) {
  Bitmap b(3, 2, 0, 16);
  b.Clear(0);
  b.SetPixel(0, 0, 0xFF0000);   // top-left red
  b.SetPixel(2, 1, 0x0000FF);   // bottom-right blue
  const std::string path = dir + "/small.bmp";
  b.SaveBMP(path.c_str());
  const std::vector<uint8_t> bytes = ReadFile(path);
  // 54 bytes of headers and two rows. A row is 3 * 3 = 9 bytes padded to 12, so 54 + 24 = 78.
  ASSERT_EQ(bytes.size(), 78u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(U32At(bytes, 2), 78u);
  EXPECT_EQ(U32At(bytes, 10), 54u);
  EXPECT_EQ(U32At(bytes, 14), 40u);
  EXPECT_EQ(U32At(bytes, 18), 3u);
  // A positive height marks a BMP stored bottom row first, which the row bytes further down rely
  // on.
  EXPECT_EQ(U32At(bytes, 22), 2u);
  EXPECT_EQ(bytes[26] | (bytes[27] << 8), 1);
  // The file has 24 bits per pixel although the bitmap has 16.
  EXPECT_EQ(bytes[28] | (bytes[29] << 8), 24);
  EXPECT_EQ(U32At(bytes, 34), 24u);
  // Horizontal and vertical resolution in pixels per metre; 2834 is close to 72 per inch.
  EXPECT_EQ(U32At(bytes, 38), 2834u);
  EXPECT_EQ(U32At(bytes, 42), 2834u);
  // Bottom row first, each pixel blue, green, red, then 3 zero bytes.
  const std::vector<uint8_t> rows = {
      0, 0, 0, 0, 0, 0, 0xF8, 0, 0,   0, 0, 0,
      0, 0, 0xF8, 0, 0, 0, 0, 0, 0,   0, 0, 0,
  };
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 54, bytes.end()), rows);
}

TEST_F(BitmapFileTest, SaveBMPFailuresAreThrownAsTexts) {
  Bitmap b(2, 2, 0, 8);
  try {
    // The folder does not exist, so creating the file fails before anything is written.
    b.SaveBMP((dir + "/missing/x.bmp").c_str());
    FAIL() << "no throw";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Unable to create BMP file");
  }
  // On Linux this device opens for writing but answers writes with a full-disk error, which gets
  // past the create step and into the write error. Systems without it leave this half out.
  if (std::filesystem::exists("/dev/full")) {
    try {
      Bitmap big(200, 200, 0, 8);
      big.SaveBMP("/dev/full");
      FAIL() << "no throw";
    } catch (const char* text) {
      EXPECT_STREQ(text, "Unable to write BMP");
    }
  }
}

// Runs a tool with a fixed argument list and returns its standard output.
bool RunTool(const std::string& tool, const std::vector<std::string>& args, std::string* output) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end. The tool is started directly, with
  // no shell to interpret the paths.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(tool.c_str()));
  // The vector holds pointers into the caller's strings, which outlive the spawn call; the list
  // must end with a null pointer.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end before reading: while it is open, read never reports the
  // end and the loop would hang.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return false;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) output->append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  // Waits only after the pipe is drained. A tool with more output than the pipe holds would block
  // on writing and never exit if the wait came first.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first executable match wins; an empty result means the tool is in neither folder.
std::string FindTool(const char* name) {
  for (const char* folder : {"/usr/bin/", "/usr/local/bin/"}) {
    const std::string path = std::string(folder) + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// A standard reader sees the size and the colours that were drawn.
TEST_F(BitmapFileTest, SavedBMPOpensInImageMagickWithTheDrawnColours) {
  const std::string identify = FindTool("identify");
  const std::string convert = FindTool("convert");
  if (identify.empty() || convert.empty()) GTEST_SKIP() << "ImageMagick (identify, convert) is not installed";

  struct Pixel {
    const char* at;
    const char* colour;
  };
  struct Case {
    int bits;
    std::vector<Pixel> pixels;
  };
  // 16-bit pixels keep the top 5/6/5 bits of each component; deeper ones all of them.
  // Grey pixels take the colour's low byte and must come out grey, not blue.
  const Case cases[] = {
      {8, {{"0,0: ", "#000000"}, {"2,2: ", "#FFFFFF"}, {"1,1: ", "#FFFFFF"}, {"3,1: ", "#000000"}}},
      {16, {{"0,0: ", "#F80000"}, {"4,0: ", "#00FC00"}, {"2,2: ", "#0000F8"}, {"1,1: ", "#F8FCF8"}, {"3,1: ", "#000000"}}},
      {24, {{"0,0: ", "#FF0000"}, {"4,0: ", "#00FF00"}, {"2,2: ", "#0000FF"}, {"1,1: ", "#FFFFFF"}, {"3,1: ", "#000000"}}},
      {32, {{"0,0: ", "#FF0000"}, {"4,0: ", "#00FF00"}, {"2,2: ", "#0000FF"}, {"1,1: ", "#FFFFFF"}, {"3,1: ", "#000000"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Bitmap b(5, 3, 0, c.bits);
    b.Clear(0);
    b.SetPixel(0, 0, 0xFF0000);
    b.SetPixel(4, 0, 0x00FF00);
    b.SetPixel(2, 2, 0x0000FF);
    b.SetPixel(1, 1, 0xFFFFFF);
    const std::string path = dir + "/colours" + std::to_string(c.bits) + ".bmp";
    b.SaveBMP(path.c_str());

    std::string size;
    ASSERT_TRUE(RunTool(identify, {"-format", "%w %h", path}, &size));
    EXPECT_EQ(size, "5 3");

    std::string text;
    ASSERT_TRUE(RunTool(convert, {path, "-depth", "8", "txt:-"}, &text));
    for (const Pixel& p : c.pixels) {
      SCOPED_TRACE(p.at);
      // The text lists one pixel per line, starting with its position. The search for the colour
      // stops at the end of that line, or another pixel of the same colour could satisfy it.
      const size_t at = text.find(p.at);
      ASSERT_NE(at, std::string::npos) << text;
      const size_t line = text.find('\n', at);
      EXPECT_NE(text.substr(at, line - at).find(p.colour), std::string::npos) << text.substr(at, line - at);
    }
  }
}

}  // namespace
