/*
 * Loads a bitmap font into a texture and draws single lines of text with it through fixed-function
 * OpenGL. LoadFromMemory parses the descriptor, fills the texture and has BuildQuads work out one
 * quad per character code, so that drawing is only table lookups. Printf formats and hands over to
 * DrawText, which sets up the matrix, wraps the drawing in BeginText and EndText, and lets
 * DrawGlyphs emit the triangles. Widths, offsets and pen positions are in glyph units; one scale
 * in DrawText turns them into the caller's units.
 */
#include "render/fonts/gl_font.h"

#include "render/context/gl.h"
#include "render/surfaces/surface.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Glyph images larger than this on either side are refused.
constexpr int kMaxImageSide = 8192;

// Must agree with the advance BuildQuads stores, or aligned text drifts from its anchor. With
// xadvance 12 and xoffset 2 the pen moves 10; an absent glyph moves it by base.
int GlyphAdvance(const GLFontData& d, unsigned char code) {
  const GLFontGlyph& g = d.glyphs[code];
  return g.width != 0 ? g.xadvance - g.xoffset : d.base;
}

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares Surface,
// and destroying its unique_ptr needs the complete type.
GLFontData::GLFontData() = default;

GLFontData::~GLFontData() = default;

GLFont GLFont::LoadFromMemory(const char* descriptor, size_t length, int imageWidth, int imageHeight,
                              const uint8_t* coverage) {
  if (!coverage || imageWidth < 1 || imageHeight < 1 || imageWidth > kMaxImageSide || imageHeight > kMaxImageSide)
    throw "unable to load font";
  auto parsed = std::make_unique<cFontDescriptor>();
  ParseFontDescriptor(descriptor, length, *parsed);

  auto data = std::make_unique<GLFontData>();
  data->lineHeight = parsed->lineHeight;
  data->base = parsed->base;
  data->scaleW = parsed->scaleW;
  data->scaleH = parsed->scaleH;
  data->pages = parsed->pages;
  data->glyphs = parsed->glyphs;
  std::memcpy(data->kerning, parsed->kerning, sizeof data->kerning);

  data->texture = std::make_unique<Surface>(imageWidth, imageHeight, true);
  uint8_t* pixels = data->texture->Data();
  // The row stride comes from the surface, not from imageWidth, so the two need not be equal.
  const size_t rowBytes = static_cast<size_t>(data->texture->RowPixels()) * 4;
  for (int y = 0; y < imageHeight; ++y) {
    uint8_t* row = pixels + y * rowBytes;
    const uint8_t* source = coverage + static_cast<size_t>(y) * imageWidth;
    for (int x = 0; x < imageWidth; ++x) {
      // White with the coverage as alpha: under GL's default modulate mode the glyph takes the
      // current colour and blends by coverage.
      row[x * 4 + 0] = 0xFF;
      row[x * 4 + 1] = 0xFF;
      row[x * 4 + 2] = 0xFF;
      row[x * 4 + 3] = source[x];
    }
  }
  data->texture->SetChanged();
  data->scale = 1.0f;

  GLFont font(std::move(data));
  font.BuildQuads();
  return font;
}

// Texture coordinates are fractions of the descriptor's image size, not of the size passed to
// LoadFromMemory: x 64 in a scaleW of 256 gives u0 0.25.
void GLFont::BuildQuads() {
  GLFontData& d = *mData;
  const float w = static_cast<float>(d.scaleW), h = static_cast<float>(d.scaleH);
  for (int code = 0; code < 256; ++code) {
    const GLFontGlyph& g = d.glyphs[code];
    GLFontQuad& q = d.quads[code];
    if (g.width != 0) {
      q.drawn = true;
      q.x0 = static_cast<float>(g.xoffset), q.y0 = static_cast<float>(g.yoffset);
      q.x1 = q.x0 + static_cast<float>(g.width), q.y1 = q.y0 + static_cast<float>(g.height);
      q.u0 = static_cast<float>(g.x) / w, q.u1 = static_cast<float>(g.x + g.width) / w;
      q.v0 = static_cast<float>(g.y) / h, q.v1 = static_cast<float>(g.y + g.height) / h;
      q.advance = static_cast<float>(g.xadvance - g.xoffset);
    } else {
      q.advance = static_cast<float>(d.base);
    }
  }
}

int GLFont::TextWidth(const char* text) const {
  if (!text) return 0;
  int64_t width = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    width += GlyphAdvance(*mData, *p);
  // Summed in 64 bits and clamped, so a very long text cannot overflow int.
  return static_cast<int>(std::clamp<int64_t>(width, INT_MIN, INT_MAX));
}

namespace {

// What text drawing changes and gives back. Saved and set one by one: pushing and
// popping the attribute groups cost the software rasteriser more than the text itself.
struct TextState {
  GLboolean lighting, texture, depthTest, blend;
  GLint matrixMode;
  GLfloat texCoord[4];
};

// The state is read before anything is changed. The current texture coordinate is saved too,
// because DrawGlyphs overwrites it.
TextState BeginText(const GLFontData& d) {
  TextState s;
  s.lighting = glIsEnabled(GL_LIGHTING);
  s.texture = glIsEnabled(GL_TEXTURE_2D);
  s.depthTest = glIsEnabled(GL_DEPTH_TEST);
  s.blend = glIsEnabled(GL_BLEND);
  glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
  glGetFloatv(GL_CURRENT_TEXTURE_COORDS, s.texCoord);
  if (s.lighting) glDisable(GL_LIGHTING);
  if (!s.texture) glEnable(GL_TEXTURE_2D);
  if (!s.depthTest) glEnable(GL_DEPTH_TEST);
  if (!s.blend) glEnable(GL_BLEND);
  // Text is still depth-tested but writes no depth, so the see-through parts of its quads do not
  // hide what is drawn later.
  glDepthMask(GL_FALSE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (s.matrixMode != GL_MODELVIEW) glMatrixMode(GL_MODELVIEW);
  glBindTexture(GL_TEXTURE_2D, d.texture->Texture());
  return s;
}

// Undoes only what TextState holds. The depth mask ends up on whatever it was before, and the
// blend function and texture binding stay as BeginText set them.
void EndText(const TextState& s) {
  glDepthMask(GL_TRUE);
  if (s.lighting) glEnable(GL_LIGHTING);
  if (!s.texture) glDisable(GL_TEXTURE_2D);
  if (!s.depthTest) glDisable(GL_DEPTH_TEST);
  if (!s.blend) glDisable(GL_BLEND);
  if (s.matrixMode != GL_MODELVIEW) glMatrixMode(static_cast<GLenum>(s.matrixMode));
  glTexCoord4fv(s.texCoord);
}

}  // namespace

void GLFont::DrawGlyphs(const char* text, int length) const {
  // One draw for the line: a draw per glyph (as display lists per character code were)
  // costs the software rasteriser more than the glyphs. Advances are whole glyph units,
  // so the pen adds up exactly.
  const GLFontData& d = *mData;
  float pen = 0;
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < length; ++i) {
    // Where char is signed, byte 0xE9 would be -23 without the cast and index before the table.
    const GLFontQuad& q = d.quads[static_cast<unsigned char>(text[i])];
    if (q.drawn) {
      const float x0 = pen + q.x0, x1 = pen + q.x1;
      // Two triangles per quad, sharing the corners (x0, y1) and (x1, y0); v1 goes with y1, as
      // both grow downward in the glyph image.
      glTexCoord2f(q.u0, q.v1);
      glVertex2f(x0, q.y1);
      glTexCoord2f(q.u1, q.v1);
      glVertex2f(x1, q.y1);
      glTexCoord2f(q.u1, q.v0);
      glVertex2f(x1, q.y0);
      glTexCoord2f(q.u0, q.v1);
      glVertex2f(x0, q.y1);
      glTexCoord2f(q.u1, q.v0);
      glVertex2f(x1, q.y0);
      glTexCoord2f(q.u0, q.v0);
      glVertex2f(x0, q.y0);
    }
    pen += q.advance;
  }
  glEnd();
}

void GLFont::DrawText(float x, float y, const char* text, int flags, float size) const {
  if (!text) return;
  const GLFontData& d = *mData;
  const int length = static_cast<int>(std::min<size_t>(std::strlen(text), INT_MAX));
  int offset = 0;
  if (flags & TextAlignRight)
    offset = TextWidth(text);
  else if (flags & TextAlignCenter)
    offset = TextWidth(text) / 2;

  // Later calls act first on the vertices: the glyphs are flipped if needed, shifted for
  // alignment, scaled to size and last moved to (x, y). So the offset is given in unscaled glyph
  // units.
  glPushMatrix();
  glTranslatef(x, y, 0);
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  // One line comes out size units high: with lineHeight 20 and size 10, s is 0.5.
  const float s = size / static_cast<float>(d.lineHeight);
  glScalef(s, s, s);
  if (offset != 0) glTranslatef(static_cast<float>(-offset), 0, 0);
  // In a y-up view the line box is turned over and (x, y) is its bottom-left: with lineHeight 20,
  // glyph y 0 goes to 20 and y 20 to 0.
  if (!(flags & TextYDown)) {
    glTranslatef(0, static_cast<float>(d.lineHeight), 0);
    glScalef(1, -1, 1);
  }
  if (d.scale != 1.0f) glScalef(d.scale, d.scale, 1);
  const TextState state = BeginText(d);
  if (length > 0) {
    if (flags & TextShadow) {
      glColor3f(0, 0, 0);
      // Applied inside the flip, so the shadow falls downward on screen in both view directions.
      glTranslatef(1, 1, 0);
      DrawGlyphs(text, length);
      glTranslatef(-1, -1, 0);
      // The saved colour brings back the alpha too, which glColor3f had set to 1.
      glColor4fv(colour);
    }
    DrawGlyphs(text, length);
  }
  // Puts the matrix mode back before the pop, so that the pop meets the same stack as the push
  // above.
  EndText(state);
  glPopMatrix();
}

void GLFont::Printf(float x, float y, int flags, float size, const char* format, ...) const {
  if (!format || !*format) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // Negative means formatting failed, 0 an empty result. A result past the buffer is cut by
  // vsnprintf, still terminated, and drawn.
  if (n <= 0) return;
  DrawText(x, y, buffer, flags, size);
}
