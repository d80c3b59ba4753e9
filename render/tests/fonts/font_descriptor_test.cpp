/*
 * Feeds small descriptor texts to ParseFontDescriptor and checks the cFontDescriptor it fills, or
 * the reason it throws. Descriptor puts a shared valid header before a test's own char and kerning
 * lines, and Parse runs the parser on the result. Refusal goes through Parse too, but turns a
 * thrown C string into a value to compare. Tests that need a broken or oversized header write
 * their own.
 */
#include "render/fonts/font_descriptor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The 16 x 16 image size bounds the glyph rectangles used below. These lines end in CR LF while
// the lines the tests append end in a bare LF, so the parser has to take both in one text.
const char kHeader[] =
    "info face=\"Probe\" size=10\r\n"
    "common lineHeight=10 base=8 scaleW=16 scaleH=16 pages=1 packed=0 alphaChnl=0 redChnl=0 greenChnl=0 "
    "blueChnl=0\r\n"
    "page id=0 file=\"probe.png\"\r\n";

std::string Descriptor(const std::string& chars, const std::string& tail = "") { return kHeader + chars + tail; }

// Parses from a buffer of exactly the text's length, with no terminator behind it.
std::unique_ptr<cFontDescriptor> Parse(const std::string& text) {
  // A std::string keeps a terminator after its text, which would hide a read one past the end. An
  // empty text gives length 0 and a pointer that may be null.
  std::vector<char> exact(text.begin(), text.end());
  auto d = std::make_unique<cFontDescriptor>();
  ParseFontDescriptor(exact.data(), exact.size(), *d);
  return d;
}

// Gives an empty string when the text is accepted, so a case that should fail but parses shows up
// as a mismatch. An exception of another type passes through and fails the test.
std::string Refusal(const std::string& text) {
  try {
    Parse(text);
  } catch (const char* reason) {
    return reason;
  }
  return "";
}

TEST(FontDescriptor, ReadsNumbersGlyphsAndKerning) {
  // Only the first char line has chnl and the padding varies, so neither fixed columns nor that
  // last field may be required.
  const auto d = Parse(Descriptor(
      "chars count=3\n"
      "char id=65   x=0     y=0     width=8     height=8     xoffset=1     yoffset=1     xadvance=10    page=0  chnl=15\n"
      "char id=300  x=8     y=0     width=2     height=2     xoffset=0     yoffset=0     xadvance=3     page=0\n"
      "char id=233 x=8 y=8 width=4 height=5 xoffset=-1 yoffset=2 xadvance=5 page=0\n",
      "kernings count=2\n"
      "kerning first=65  second=86  amount=-2\n"
      "kerning first=32  second=127  amount=300\n"));
  EXPECT_EQ(d->lineHeight, 10);
  EXPECT_EQ(d->base, 8);
  EXPECT_EQ(d->scaleW, 16);
  EXPECT_EQ(d->scaleH, 16);
  EXPECT_EQ(d->pages, 1);
  const GLFontGlyph& a = d->glyphs['A'];
  EXPECT_EQ(std::vector<int>({a.x, a.y, a.width, a.height, a.xoffset, a.yoffset, a.xadvance, a.page}),
            std::vector<int>({0, 0, 8, 8, 1, 1, 10, 0}));
  EXPECT_EQ(d->glyphs[233].xoffset, -1) << "codes above 127 are unsigned bytes";
  // 300 & 0xFF is 44: had the id wrapped, slot 44 would hold that glyph's width of 2.
  EXPECT_EQ(d->glyphs[300 & 0xFF].width, 0) << "an id past 255 is skipped, not wrapped";
  // The table starts at code 32, so this pair sits at [54][33]; the swapped pair stays 0.
  EXPECT_EQ(d->kerning[86 - 32][65 - 32], -2) << "indexed [second][first]";
  EXPECT_EQ(d->kerning[127 - 32][0], static_cast<int8_t>(300 & 0xFF)) << "the low 8 bits";
  EXPECT_EQ(d->kerning[65 - 32][86 - 32], 0);
}

TEST(FontDescriptor, MissingCountLinesCountZero) {
  // Ends after its "char" lines: no kerning line at all.
  auto d = Parse(Descriptor("chars count=1\nchar id=66 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=2 page=0"));
  EXPECT_EQ(d->glyphs['B'].xadvance, 2);
  for (const auto& row : d->kerning)
    for (int8_t amount : row) EXPECT_EQ(amount, 0);
  // No "chars count" line: no glyphs.
  d = Parse(Descriptor("something else\n"));
  for (const GLFontGlyph& g : d->glyphs) EXPECT_EQ(g.width, 0);
}

TEST(FontDescriptor, LongLinesAreCutNotSplit) {
  // An info line far past 511 characters is still one line: the "common" line follows.
  const std::string longInfo = "info face=\"" + std::string(2000, 'x') + "\"\n";
  // The substr keeps the shared header from its common line on. The 600 spaces push chnl past the
  // 511-character limit, so the char line must parse from the fields before the cut.
  const std::string text = longInfo + std::string(kHeader).substr(std::string(kHeader).find("common")) +
                           "chars count=1\nchar id=65 x=0 y=0 width=8 height=8 xoffset=1 yoffset=1 xadvance=10 "
                           "page=0" + std::string(600, ' ') + "chnl=15\n";
  const auto d = Parse(text);
  EXPECT_EQ(d->lineHeight, 10);
  EXPECT_EQ(d->glyphs['A'].xadvance, 10);
}

TEST(FontDescriptor, RefusesBadInput) {
  const std::string kOutOfRange = "kerning glyph out of range, adjust KerningMinGlyph/KerningMaxGlyph";
  const std::string kUnable = "unable to load font";
  const std::string glyphA = "char id=65 x=0 y=0 width=8 height=8 xoffset=1 yoffset=1 xadvance=10 page=0\n";
  struct Case {
    const char* name;
    std::string text;
    std::string refusal;
  };
  // Kerning codes run from 32 to 127, so 31 and 128 are the nearest outside. On the 16-pixel
  // image, x=10 plus width 8 reaches 18 and y=9 plus height 8 reaches 17. With the huge width, 8 +
  // 2147483647 exceeds a 32-bit int, so a bounds check on a wrapped sum would let it pass.
  const Case cases[] = {
      {"kerning first below 32", Descriptor("chars count=0\n", "kernings count=1\nkerning first=31  second=65  amount=1\n"),
       kOutOfRange},
      {"kerning second above 127",
       Descriptor("chars count=0\n", "kernings count=1\nkerning first=65  second=128  amount=1\n"), kOutOfRange},
      {"kerning line malformed", Descriptor("chars count=0\n", "kernings count=1\nkerning first=65\n"), kUnable},
      {"fewer kerning lines than counted", Descriptor("chars count=0\n", "kernings count=5\n"), kUnable},
      {"empty descriptor", "", kUnable},
      {"common line malformed", "info\ncommon lineHeight=10 base=8\npage\nchars count=0\n", kUnable},
      {"zero image width", "info\ncommon lineHeight=10 base=8 scaleW=0 scaleH=16 pages=1\n", kUnable},
      {"zero line height", "info\ncommon lineHeight=0 base=8 scaleW=16 scaleH=16 pages=1\n", kUnable},
      {"char line malformed", Descriptor("chars count=1\nchar id=65 x=0 y=0 width=8\n"), kUnable},
      {"fewer char lines than counted", Descriptor("chars count=2000000000\n" + glyphA), kUnable},
      {"glyph right of the image", Descriptor("chars count=1\nchar id=65 x=10 y=0 width=8 height=8 xoffset=0 "
                                              "yoffset=0 xadvance=8 page=0\n"),
       kUnable},
      {"glyph below the image", Descriptor("chars count=1\nchar id=65 x=0 y=9 width=8 height=8 xoffset=0 "
                                           "yoffset=0 xadvance=8 page=0\n"),
       kUnable},
      {"glyph at a negative place", Descriptor("chars count=1\nchar id=65 x=-4 y=0 width=8 height=8 xoffset=0 "
                                               "yoffset=0 xadvance=8 page=0\n"),
       kUnable},
      {"glyph of huge width", Descriptor("chars count=1\nchar id=65 x=8 y=0 width=2147483647 height=8 xoffset=0 "
                                         "yoffset=0 xadvance=8 page=0\n"),
       kUnable},
      {"advance past any font", Descriptor("chars count=1\nchar id=65 x=0 y=0 width=8 height=8 xoffset=0 "
                                           "yoffset=0 xadvance=2000000000 page=0\n"),
       kUnable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Refusal(c.text), c.refusal);
  }
}

}  // namespace
