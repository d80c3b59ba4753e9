#pragma once

#include "render/fonts/font_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class Surface;

// Text flags of GLFont::DrawText and GLFont::Printf. 1 is accepted and means nothing.
enum : int {
  TextAlignCenter = 2,
  TextAlignRight = 4,  // wins over TextAlignCenter
  TextShadow = 8,      // a black copy one glyph unit right and down, under the text
  TextYDown = 16,      // (x, y) is the top-left of the line box in a y-down view
};

// One character code's quad in glyph units and texture coordinates, and its pen advance.
struct GLFontQuad {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  float advance = 0;
  bool drawn = false;
};

// The font data behind a GLFont: the descriptor's numbers, one quad per character code
// and the glyph texture.
struct GLFontData {
  GLFontData();
  ~GLFontData();  // deletes the texture: needs the font's context current

  float scale = 1.0f;
  int32_t base = 0;
  int32_t lineHeight = 0;
  int32_t scaleW = 0;
  int32_t scaleH = 0;
  int32_t pages = 0;
  std::array<GLFontGlyph, 256> glyphs{};
  std::array<GLFontQuad, 256> quads{};
  int8_t kerning[kKerningSpan][kKerningSpan] = {};  // read, range-checked, not applied
  std::unique_ptr<Surface> texture;
};

// Bitmap-font text in OpenGL views. Loading and drawing need a current OpenGL context on
// the calling thread; a font belongs to the context (or share group) it was loaded in.
// Text is taken byte by byte as unsigned character codes.
class GLFont {
 public:
  // coverage: imageWidth x imageHeight bytes, first row first, 0 transparent .. 255
  // opaque. Throws the descriptor's refusal texts (ParseFontDescriptor), "unable to load
  // font" for an image of zero or huge size or without data, and "Unable to gen OpenGL
  // texture".
  static GLFont LoadFromMemory(const char* descriptor, size_t length, int imageWidth, int imageHeight,
                               const uint8_t* coverage);

  // printf-formatted (at most 1023 characters; longer texts are cut), then DrawText.
  void Printf(float x, float y, int flags, float size, const char* format, ...) const
      __attribute__((format(printf, 6, 7)));
  // One line at (x, y) in model-view units, size the height of one line in those units.
  void DrawText(float x, float y, const char* text, int flags, float size) const;
  // In glyph-image pixels: the sum of the pen advances.
  int TextWidth(const char* text) const;
  float LineHeight() const { return static_cast<float>(mData->lineHeight); }

  const GLFontData& Data() const { return *mData; }

 private:
  explicit GLFont(std::unique_ptr<GLFontData> data) : mData(std::move(data)) {}
  void BuildQuads();
  // The glyphs of a line as one draw, in the current model-view, in glyph units.
  void DrawGlyphs(const char* text, int length) const;

  std::unique_ptr<GLFontData> mData;
};
