/*
 * Bakes three font assets into OpenGL objects and draws a frame of scene objects and text with
 * them. InitGL sets the fixed state, then builds both fonts' glyph tables and textures and one
 * display list per bitmap character. Those tables and lists are what DrawText and DrawBitmapText
 * read, so both draw nothing until InitGL has run. Render clears the buffers and walks the object
 * list twice, handing itself to each object so that the object can call back for text. Log calls
 * mark the steps and cost one test while logging is off.
 */
#include "modules/timeline/graph/gl_renderer.h"

#include "modules/timeline/graph/gl_object.h"
#include "modules/timeline/graph/graph_fonts.h"
#include "render/context/gl.h"
#include "render/fonts/font_descriptor.h"

#include <cmath>
#include <cstdarg>
#include <vector>

namespace {

// Coverage at or above this becomes a set bit of the bitmap font.
constexpr uint8_t kBitmapThreshold = 100;

// Output longer than the buffer is cut to size - 1 characters and terminated. A negative result
// means a formatting error with unspecified contents, so the text becomes empty.
void FormatInto(char* out, size_t size, const char* format, va_list args) {
  const int n = std::vsnprintf(out, size, format, args);
  if (n < 0) out[0] = '\0';
}

// Turns a parser exception into false and also rejects an asset without pixels, so after true the
// callers can use coverage and the image size.
bool Parse(const cFontAsset& asset, cFontDescriptor& descriptor) {
  try {
    ParseFontDescriptor(asset.descriptor, asset.descriptorLength, descriptor);
  } catch (...) {
    return false;
  }
  return asset.coverage && asset.imageWidth > 0 && asset.imageHeight > 0;
}

}  // namespace

glRenderer::glRenderer() = default;

glRenderer::~glRenderer() {
  if (mLogFile) std::fclose(mLogFile);
  // The base is nonzero only after BuildBitmapFont succeeded, so a renderer that was never
  // initialised makes no GL call here.
  if (mBitmapFontBase != 0) glDeleteLists(mBitmapFontBase, kCharCount);
  // The font textures go with the context.
  objects.clear();
}

const glRenderer::BakedChar* glRenderer::BakedTable(int font) const {
  if (font < 0 || font >= mFontCount) return nullptr;
  return mBaked[font].get();
}

void glRenderer::EnableLogging(bool enabled, const std::string& path) {
  mLoggingEnabled = enabled;
  // The path is fixed once the file is open; later calls only switch logging on or off.
  if (!mLogFile) mLogPath = path;
}

bool glRenderer::InitGL() {
  Log("[GL Init] Begin GL Context Initialization.");
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glCullFace(GL_BACK);
  // Culling drops clockwise faces, so anything drawn here, text quads included, must list its
  // corners counter-clockwise.
  glEnable(GL_CULL_FACE);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glEnable(GL_NORMALIZE);
  BakeFonts();
  Log("[GL Init] Creating fonts 1");
  BuildBitmapFont();
  Log("[GL Init] End GL Context Initialization.");
  return true;
}

void glRenderer::BakeFonts() {
  const cFontAsset* assets[kFontCount] = {&GraphLargeFontAsset(), &GraphSmallFontAsset()};
  for (int font = 0; font < kFontCount; ++font) {
    mBaked[font] = std::make_unique<BakedChar[]>(kCharCount);
    auto descriptor = std::make_unique<cFontDescriptor>();
    const cFontAsset& asset = *assets[font];
    if (Parse(asset, *descriptor)) {
      for (int i = 0; i < kCharCount; ++i) {
        const GLFontGlyph& g = descriptor->glyphs[kFirstChar + i];
        BakedChar& b = mBaked[font][i];
        // The table starts zeroed, so a skipped entry stays an empty quad. A space moves the pen
        // only if the asset gives its glyph a size.
        if (g.width <= 0 || g.height <= 0) continue;  // no glyph: draws nothing, no advance
        b.x0 = static_cast<uint16_t>(g.x);
        b.y0 = static_cast<uint16_t>(g.y);
        b.x1 = static_cast<uint16_t>(g.x + g.width);
        b.y1 = static_cast<uint16_t>(g.y + g.height);
        // The asset measures offsets from the top of the line; the pen from the baseline.
        b.xoff = static_cast<float>(g.xoffset);
        // With base 38 and yoffset 10 this gives -28: the glyph's top lies 28 pixels above the
        // baseline.
        b.yoff = static_cast<float>(g.yoffset - descriptor->base);
        b.xadvance = static_cast<float>(g.xadvance - g.xoffset);
      }
      mAtlasWidth[font] = static_cast<float>(asset.imageWidth);
      mAtlasHeight[font] = static_cast<float>(asset.imageHeight);
      GLuint texture = 0;
      glGenTextures(1, &texture);
      mFontTextures[font] = texture;
      glBindTexture(GL_TEXTURE_2D, texture);
      // Coverage rows are packed one byte per pixel; the default alignment of 4 would skew images
      // whose width is not a multiple of 4.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, asset.imageWidth, asset.imageHeight, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                   asset.coverage);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      // The default minifying filter expects mipmaps, and with level 0 alone the texture would be
      // incomplete and not sampled.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
  }
  // Set even when a font failed to parse; its zeroed table and atlas size of 1 then give empty
  // quads without dividing by zero.
  mFontCount = kFontCount;
}

// The bitmap font: one display list per code, each a glBitmap that draws the glyph at the
// raster position and advances it, so the text keeps its pixel size in any projection.
void glRenderer::BuildBitmapFont() {
  auto descriptor = std::make_unique<cFontDescriptor>();
  const cFontAsset& asset = GraphBitmapFontAsset();
  const GLuint base = glGenLists(kCharCount);
  // Failure hands back any reserved lists and leaves mBitmapFontBase at 0, which DrawBitmapText
  // tests.
  if (base == 0 || !Parse(asset, *descriptor)) {
    if (base != 0) glDeleteLists(base, kCharCount);
    Log("[GL Init] Error using wgl fonts.");
    return;
  }
  mBitmapFontBase = base;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  std::vector<uint8_t> bits;
  for (int i = 0; i < kCharCount; ++i) {
    const GLFontGlyph& g = descriptor->glyphs[kFirstChar + i];
    const bool drawn = g.width > 0 && g.height > 0 && g.x + g.width <= asset.imageWidth &&
                       g.y + g.height <= asset.imageHeight;
    const int w = drawn ? g.width : 0;
    const int h = drawn ? g.height : 0;
    const int rowBytes = (w + 7) / 8;
    // The extra byte keeps the buffer non-empty for a blank glyph, whose w and h are 0.
    bits.assign(static_cast<size_t>(rowBytes) * h + 1, 0);
    for (int row = 0; row < h; ++row) {
      // glBitmap takes the bottom row first.
      const uint8_t* src = asset.coverage + static_cast<size_t>(g.y + h - 1 - row) * asset.imageWidth + g.x;
      uint8_t* dst = bits.data() + static_cast<size_t>(row) * rowBytes;
      // The leftmost pixel is the highest bit: column 10 sets 0x20 in byte 1.
      for (int col = 0; col < w; ++col)
        if (src[col] >= kBitmapThreshold) dst[col / 8] |= static_cast<uint8_t>(0x80 >> (col % 8));
    }
    const float advance = drawn ? static_cast<float>(g.xadvance - g.xoffset) : 0.0f;
    const float xorig = drawn ? static_cast<float>(-g.xoffset) : 0.0f;
    // Rows below the baseline: height 9, yoffset 5 and base 12 give 2, so the bitmap starts 2
    // pixels under the raster position.
    const float yorig = drawn ? static_cast<float>(g.height + g.yoffset - descriptor->base) : 0.0f;
    glNewList(base + i, GL_COMPILE);
    glBitmap(w, h, xorig, yorig, advance, 0, bits.data());
    glEndList();
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void glRenderer::Render() {
  Log("[Render] Begin Render");
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glViewport(0, 0, width, height);
  Log("[Render] Begin objects render.");

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(50.0, height > 0 ? static_cast<double>(width) / height : 1.0, 20.0, 15000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // The call written last acts on vertices first: roll, yaw, pitch, then the move away from the
  // eye.
  glTranslated(0, 0, -camera.distance);
  glRotated(camera.pitch, 1, 0, 0);
  glRotated(-camera.yaw, 0, 1, 0);
  glRotated(-camera.roll, 0, 0, 1);

  int counter = 0;
  // An object whose renderPass matches neither constant is drawn in both passes. The counter runs
  // on across them.
  auto pass = [&](int skippedPass) {
    for (glObject* object : objects) {
      if (!object || object->renderPass == skippedPass || !object->visible) continue;
      Log("[Render] Render 3D Object : %d", counter);
      glPushMatrix();
      object->Render(this);
      glPopMatrix();
      ++counter;
    }
  };
  pass(glObject::kPass2DOnly);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit is one pixel, and z from -1 to 1 is visible, with smaller z nearer.
  glOrtho(0, width, 0, height, 1, -1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  pass(glObject::kPass3DOnly);

  Log("[Render] Objects render complete.");
  Log("[Render] End Render");
}

void glRenderer::DrawText(double x, double y, double angle, double scale, int font, const char* format, ...) {
  if (!format || font < 0 || font >= mFontCount || !mBaked[font]) return;
  char text[kMaxText + 1];
  va_list args;
  va_start(args, format);
  FormatInto(text, sizeof text, format, args);
  va_end(args);

  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glTranslated(x, y, 0);
  if (angle != 0) glRotated(angle, 0, 0, 1);
  if (scale != 1) glScaled(scale, scale, scale);
  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, mFontTextures[font]);
  glBegin(GL_QUADS);
  DrawTextChars(text, font);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  // The matrix must be popped first, while modelview is still current, because glPopAttrib also
  // restores the caller's matrix mode.
  glPopMatrix();
  glPopAttrib();
}

// Runs between glBegin and glEnd, so it may issue only vertex data; DrawText has already checked
// the font index.
void glRenderer::DrawTextChars(const char* text, int font) {
  const BakedChar* table = mBaked[font].get();
  const float sw = 1.0f / mAtlasWidth[font];
  const float sh = 1.0f / mAtlasHeight[font];
  float pen = 0;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
    // Skipping keeps the table index within 0..95; reading bytes as unsigned stops codes above 127
    // from turning negative.
    if (*c < kFirstChar || *c >= kFirstChar + kCharCount) continue;
    const BakedChar& r = table[*c - kFirstChar];
    const float left = std::floor(pen + r.xoff + 0.5f);
    const float top = std::floor(r.yoff + 0.5f);
    const float w = static_cast<float>(r.x1 - r.x0);
    const float h = static_cast<float>(r.y1 - r.y0);
    pen += r.xadvance;
    glTexCoord2f(r.x0 * sw, r.y1 * sh);
    // Table y grows downward and the projection's upward, hence the minus: top -28 and height 30
    // span y from 28 down to -2.
    glVertex2f(left, -(top + h));
    glTexCoord2f(r.x1 * sw, r.y1 * sh);
    glVertex2f(left + w, -(top + h));
    glTexCoord2f(r.x1 * sw, r.y0 * sh);
    glVertex2f(left + w, -top);
    glTexCoord2f(r.x0 * sw, r.y0 * sh);
    glVertex2f(left, -top);
  }
}

void glRenderer::DrawBitmapText(double x, double y, const char* format, ...) {
  if (!format) return;
  char text[kMaxText + 1];
  va_list args;
  va_start(args, format);
  FormatInto(text, sizeof text, format, args);
  va_end(args);
  if (mBitmapFontBase == 0) return;  // the font failed to build: blank, as its empty lists would draw
  GLubyte codes[kMaxText + 1];
  GLsizei count = 0;
  // Codes outside the font's lists would call lists that belong to someone else.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
    if (*c >= kFirstChar && *c < kFirstChar + kCharCount) codes[count++] = *c;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glTranslated(x, y, 0);
  // The position passes through the current matrices; if it falls outside the view volume, the
  // whole string is dropped.
  glRasterPos2d(0, 0);
  glPushAttrib(GL_LIST_BIT);
  // Code 65 thus calls list base + 33. The list base is global state, hence the attribute push
  // around it.
  glListBase(mBitmapFontBase - kFirstChar);
  glCallLists(count, GL_UNSIGNED_BYTE, codes);
  glPopAttrib();
  glPopMatrix();
}

void glRenderer::Log(const char* format, ...) {
  if (!mLoggingEnabled || !format) return;
  char message[1040];
  va_list args;
  va_start(args, format);
  FormatInto(message, sizeof message, format, args);
  va_end(args);
  // Opened on the first message, which empties an existing file.
  if (!mLogFile) mLogFile = std::fopen(mLogPath.c_str(), "we");
  if (!mLogFile) return;  // dropped; the next message tries again
  // No newline is added, so messages run together unless the format has one.
  std::fputs(message, mLogFile);
  // Flushing each message keeps the trace complete up to a crash.
  std::fflush(mLogFile);
}
