/*
 * Turns the text of a bitmap-font descriptor into glyph and kerning tables, refusing numbers that
 * later drawing could not handle. ParseFontDescriptor pulls lines from LineReader strictly in file
 * order and matches each against a fixed pattern, so a missing or extra line shifts all that
 * follow. Refusals are thrown as plain C strings, which handlers must catch as const char*.
 */
#include "render/fonts/font_descriptor.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kLineCapacity = 512;  // 511 characters and the terminator
constexpr const char* kUnableToLoad = "unable to load font";
constexpr const char* kKerningOutOfRange = "kerning glyph out of range, adjust KerningMinGlyph/KerningMaxGlyph";

// Splits the descriptor into lines without reading past its end.
class LineReader {
 public:
  // A null text counts as length 0, so Next then returns empty lines without touching it.
  LineReader(const char* text, size_t length) : mText(text), mLength(text ? length : 0) {}

  // The next line, empty past the end; characters past 511 are dropped.
  const char* Next() {
    int stored = 0;
    while (mPosition < mLength) {
      const char c = mText[mPosition++];
      if (c == '\n') break;
      if (c == '\r') continue;
      if (stored < kLineCapacity - 1) mLine[stored++] = c;
    }
    mLine[stored] = 0;
    return mLine;
  }

 private:
  const char* mText;
  size_t mLength;
  size_t mPosition = 0;
  char mLine[kLineCapacity];
};

// Placements past this are no font's: refusing them keeps every sum of the drawing and
// measuring within range.
constexpr int kMaxPlacement = 1 << 16;

bool PlacementInRange(int v) { return v >= -kMaxPlacement && v <= kMaxPlacement; }

bool GlyphInsideImage(const GLFontGlyph& g, int imageWidth, int imageHeight) {
  if (!PlacementInRange(g.xoffset) || !PlacementInRange(g.yoffset) || !PlacementInRange(g.xadvance)) return false;
  if (g.width == 0) return true;  // absent: drawn as a pen advance only
  // Subtracting the size avoids overflow for a huge x: in an image 256 wide, a glyph 10 wide may
  // start at 246 at most.
  return g.x >= 0 && g.y >= 0 && g.width > 0 && g.height >= 0 && g.x <= imageWidth - g.width &&
         g.y <= imageHeight - g.height;
}

}  // namespace

void ParseFontDescriptor(const char* text, size_t length, cFontDescriptor& d) {
  // Glyphs not listed stay at width 0, meaning absent. After a throw, d holds whatever was read so
  // far.
  d = cFontDescriptor();
  LineReader lines(text, length);

  lines.Next();  // "info"
  if (std::sscanf(lines.Next(),
                  "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=%d packed=0 alphaChnl=0 redChnl=0 "
                  "greenChnl=0 blueChnl=0",
                  &d.lineHeight, &d.base, &d.scaleW, &d.scaleH, &d.pages) != 5)
    throw kUnableToLoad;
  // The drawing code divides by the line height and the image size, so none may be zero.
  if (d.lineHeight <= 0 || d.scaleW <= 0 || d.scaleH <= 0 || !PlacementInRange(d.base) ||
      d.lineHeight > kMaxPlacement)
    throw kUnableToLoad;

  lines.Next();  // "page"
  int count = 0;
  if (std::sscanf(lines.Next(), "chars count=%d", &count) != 1) count = 0;
  // A count larger than the lines present ends in a refusal, since the empty line past the end
  // does not match.
  for (int i = 0; i < count; ++i) {
    int id = 0;
    GLFontGlyph g{};
    if (std::sscanf(lines.Next(),
                    "char id=%d%*[ ]x=%d%*[ ]y=%d%*[ ]width=%d%*[ ]height=%d%*[ ]xoffset=%d%*[ ]yoffset=%d%*[ ]"
                    "xadvance=%d%*[ ]page=%d",
                    &id, &g.x, &g.y, &g.width, &g.height, &g.xoffset, &g.yoffset, &g.xadvance, &g.page) != 9)
      throw kUnableToLoad;
    // Checked before the id, so a bad glyph refuses the font even if its id would be skipped.
    if (!GlyphInsideImage(g, d.scaleW, d.scaleH)) throw kUnableToLoad;
    if (id < 0 || id > 255) continue;  // the table holds byte codes only
    d.glyphs[id] = g;
  }

  int pairs = 0;
  if (std::sscanf(lines.Next(), "kernings count=%d", &pairs) != 1) pairs = 0;
  for (int i = 0; i < pairs; ++i) {
    int first = 0, second = 0, amount = 0;
    if (std::sscanf(lines.Next(), "kerning first=%d  second=%d  amount=%d", &first, &second, &amount) != 3)
      throw kUnableToLoad;
    if (first < kKerningMinGlyph || first > kKerningMaxGlyph || second < kKerningMinGlyph ||
        second > kKerningMaxGlyph)
      throw kKerningOutOfRange;
    // The low byte is kept as signed: -2 becomes 254 and is stored as -2. First 65 with second 86
    // goes to [54][33].
    d.kerning[second - kKerningMinGlyph][first - kKerningMinGlyph] = static_cast<int8_t>(amount & 0xFF);
  }
}
