#pragma once

namespace Visorium {

// Glyph tables of the overlay bitmap: one string per character, one character per pixel,
// rows concatenated top to bottom. '0' leaves the pixel untouched, '1' paints black
// (the outline), '2' paints the text colour.
constexpr int kSmallFontWidth = 7;
constexpr int kSmallFontHeight = 8;
constexpr int kSmallFontAdvance = 6;
constexpr int kSmallFontFirst = 33;
constexpr int kSmallFontLast = 96;   // lower case is drawn as upper case

constexpr int kLargeFontWidth = 10;
constexpr int kLargeFontHeight = 15;
constexpr int kLargeFontAdvance = 10;
constexpr int kLargeFontFirst = 33;
constexpr int kLargeFontLast = 96;

constexpr int kTextFontWidth = 8;
constexpr int kTextFontHeight = 12;
constexpr int kTextFontAdvance = 8;
constexpr int kTextFontFirst = 33;
constexpr int kTextFontLast = 127;

extern const char* const kSmallFont[kSmallFontLast - kSmallFontFirst + 1];
extern const char* const kLargeFont[kLargeFontLast - kLargeFontFirst + 1];
extern const char* const kTextFont[kTextFontLast - kTextFontFirst + 1];

}  // namespace Visorium
