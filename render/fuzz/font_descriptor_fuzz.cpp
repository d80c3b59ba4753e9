// Fuzz target for bitmap-font descriptors: arbitrary bytes are parsed as a descriptor
// (with no terminator behind them). The parser either refuses with one of its texts or
// yields glyphs that lie inside the glyph image, with placements a drawing can sum.
#include "render/fonts/font_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that a read past the end is seen.
  std::unique_ptr<char[]> text(new char[size ? size : 1]);
  if (size) std::memcpy(text.get(), data, size);
  auto descriptor = std::make_unique<cFontDescriptor>();
  try {
    ParseFontDescriptor(text.get(), size, *descriptor);
  } catch (const char* reason) {
    if (std::strcmp(reason, "unable to load font") != 0 &&
        std::strcmp(reason, "kerning glyph out of range, adjust KerningMinGlyph/KerningMaxGlyph") != 0)
      std::abort();
    return 0;
  }
  if (descriptor->lineHeight <= 0 || descriptor->scaleW <= 0 || descriptor->scaleH <= 0) std::abort();
  for (const GLFontGlyph& g : descriptor->glyphs) {
    if (g.width == 0) continue;
    if (g.x < 0 || g.y < 0 || g.x + g.width > descriptor->scaleW || g.y + g.height > descriptor->scaleH) std::abort();
    volatile int advance = g.xadvance - g.xoffset;  // must not overflow
    (void)advance;
  }
  return 0;
}
