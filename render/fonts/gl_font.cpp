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

int GlyphAdvance(const GLFontData& d, unsigned char code) {
  const GLFontGlyph& g = d.glyphs[code];
  return g.width != 0 ? g.xadvance - g.xoffset : d.base;
}

}  // namespace

GLFontData::GLFontData() = default;

GLFontData::~GLFontData() {
  if (listBase != 0) glDeleteLists(listBase, 256);
}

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
  const size_t rowBytes = static_cast<size_t>(data->texture->RowPixels()) * 4;
  for (int y = 0; y < imageHeight; ++y) {
    uint8_t* row = pixels + y * rowBytes;
    const uint8_t* source = coverage + static_cast<size_t>(y) * imageWidth;
    for (int x = 0; x < imageWidth; ++x) {
      row[x * 4 + 0] = 0xFF;
      row[x * 4 + 1] = 0xFF;
      row[x * 4 + 2] = 0xFF;
      row[x * 4 + 3] = source[x];
    }
  }
  data->texture->SetChanged();
  data->scale = 1.0f;

  GLFont font(std::move(data));
  font.BuildDisplayLists();
  return font;
}

void GLFont::BuildDisplayLists() {
  GLFontData& d = *mData;
  d.listBase = glGenLists(256);
  if (d.listBase == 0) throw "unable to load font";
  glBindTexture(GL_TEXTURE_2D, d.texture->Texture());
  const float w = static_cast<float>(d.scaleW), h = static_cast<float>(d.scaleH);
  for (int code = 0; code < 256; ++code) {
    const GLFontGlyph& g = d.glyphs[code];
    glNewList(d.listBase + code, GL_COMPILE);
    if (g.width != 0) {
      const float x0 = static_cast<float>(g.xoffset), y0 = static_cast<float>(g.yoffset);
      const float x1 = x0 + static_cast<float>(g.width), y1 = y0 + static_cast<float>(g.height);
      const float u0 = static_cast<float>(g.x) / w, u1 = static_cast<float>(g.x + g.width) / w;
      const float v0 = static_cast<float>(g.y) / h, v1 = static_cast<float>(g.y + g.height) / h;
      glBegin(GL_QUADS);
      glTexCoord2f(u0, v1);
      glVertex2f(x0, y1);
      glTexCoord2f(u1, v1);
      glVertex2f(x1, y1);
      glTexCoord2f(u1, v0);
      glVertex2f(x1, y0);
      glTexCoord2f(u0, v0);
      glVertex2f(x0, y0);
      glEnd();
      glTranslatef(static_cast<float>(g.xadvance - g.xoffset), 0, 0);
    } else {
      glTranslatef(static_cast<float>(d.base), 0, 0);
    }
    glEndList();
  }
}

int GLFont::TextWidth(const char* text) const {
  if (!text) return 0;
  int64_t width = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    width += GlyphAdvance(*mData, *p);
  return static_cast<int>(std::clamp<int64_t>(width, INT_MIN, INT_MAX));
}

void GLFont::BeginText() const {
  GLFontData& d = *mData;
  glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_TRANSFORM_BIT | GL_LIST_BIT);
  glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glDepthMask(GL_FALSE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glListBase(d.listBase);
  glGetFloatv(GL_MODELVIEW_MATRIX, d.savedMatrix);
  glMatrixMode(GL_MODELVIEW);
  glScalef(d.scale, d.scale, 1);
  glBindTexture(GL_TEXTURE_2D, d.texture->Texture());
}

void GLFont::EndText() const {
  glDepthMask(GL_TRUE);
  glPopAttrib();
}

void GLFont::DrawGlyphs(float x, float y, const char* text, int length) const {
  glTranslatef(x, y, 0);
  if (text && length > 0) glCallLists(length, GL_UNSIGNED_BYTE, text);
  glLoadMatrixf(mData->savedMatrix);
}

void GLFont::DrawString(float x, float y, const char* text) const {
  BeginText();
  DrawGlyphs(x, y, text, text ? static_cast<int>(std::min<size_t>(std::strlen(text), INT_MAX)) : 0);
  EndText();
}

void GLFont::DrawText(float x, float y, const char* text, int flags, float size) const {
  if (!text) return;
  const GLFontData& d = *mData;
  int offset = 0;
  if (flags & TextAlignRight)
    offset = TextWidth(text);
  else if (flags & TextAlignCenter)
    offset = TextWidth(text) / 2;

  glPushMatrix();
  glTranslatef(x, y, 0);
  // The caller's colour, kept by value: Mesa's attribute stack loses it across the
  // shadow's nested text state.
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  const float s = size / static_cast<float>(d.lineHeight);
  glScalef(s, s, s);
  if (offset != 0) glTranslatef(static_cast<float>(-offset), 0, 0);
  if (!(flags & TextYDown)) {
    glTranslatef(0, static_cast<float>(d.lineHeight), 0);
    glScalef(1, -1, 1);
  }
  if (flags & TextShadow) {
    glColor3f(0, 0, 0);
    glTranslatef(1, 1, 0);
    DrawString(0, 0, text);
    glTranslatef(-1, -1, 0);
    glColor4fv(colour);
  }
  DrawString(0, 0, text);
  glPopMatrix();
}

void GLFont::Printf(float x, float y, int flags, float size, const char* format, ...) const {
  if (!format || !*format) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n <= 0) return;
  DrawText(x, y, buffer, flags, size);
}
