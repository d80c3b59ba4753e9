#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One glyph of a bitmap font: its rectangle in the glyph image and its placement, in
// glyph-image pixels with y downward from the top of the line. Width 0: no glyph.
struct GLFontGlyph {
  int32_t x, y, width, height, xoffset, yoffset, xadvance, page;
};

// Kerning pairs are kept for first and second characters in this range only.
constexpr int kKerningMinGlyph = 32;
constexpr int kKerningMaxGlyph = 127;
constexpr int kKerningSpan = kKerningMaxGlyph - kKerningMinGlyph + 1;

// The numbers of a bitmap-font descriptor (text format: "info", "common lineHeight=",
// "page", "chars count=" and "char id=" lines, then optionally "kernings count=" and
// "kerning first=" lines).
struct cFontDescriptor {
  int32_t lineHeight = 0;
  int32_t base = 0;
  int32_t scaleW = 0;
  int32_t scaleH = 0;
  int32_t pages = 0;
  std::array<GLFontGlyph, 256> glyphs{};            // by character code as an unsigned byte
  int8_t kerning[kKerningSpan][kKerningSpan] = {};  // [second - 32][first - 32]
};

// Parses length bytes (no terminator needed) into descriptor. Lines end at a line feed
// or the end; carriage returns are dropped; lines are cut at 511 characters. Missing
// "chars count" or "kernings count" lines count 0; "char" lines with an id outside
// 0..255 are skipped. Throws "kerning glyph out of range, adjust
// KerningMinGlyph/KerningMaxGlyph" for a pair outside 32..127, and "unable to load font"
// for a "common" or "char" or "kerning" line that does not match its pattern, a line
// height, base or image size that is not positive, or a glyph outside the image.
void ParseFontDescriptor(const char* text, size_t length, cFontDescriptor& descriptor);
