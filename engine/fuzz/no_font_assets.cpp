// The fuzzed engine never draws, and the built-in fonts are rasterised by the CMake build
// (not by the fuzz build): empty fonts stand in, which a font load refuses.
#include "render/fonts/builtin_fonts.h"

const cFontAsset& TextFontAsset() {
  static const cFontAsset none{"", 0, 0, 0, nullptr};
  return none;
}

const cFontAsset& FixedFontAsset() { return TextFontAsset(); }
