/*
 * Shared ground for the stage's render sets: the base class that owns one optional single-coloured
 * texture, colour packing, and helpers that draw lines, quads and text images. The draw helpers
 * turn their input into coloured vertices and hand them to the engine's immediate draw call, so
 * they keep no buffers between calls. They find the engine through CDXEngine::Instance and draw
 * nothing without one. The caller must have chosen the technique and begun the pass first. Texture
 * work also needs the engine's context to be current; otherwise creation fails and a release
 * merely forgets the name.
 */
#include "app/views/stage/renderable.h"

#include "app/views/stage/dx_engine.h"

#include <QtGui/QImage>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLExtraFunctions>
#include <QtGui/QPainter>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// The engine's functions when its context is current, else null (nothing to draw into
// or release from).
QOpenGLExtraFunctions* CurrentDevice() {
  CDXEngine* engine = CDXEngine::Instance();
  if (!engine || !engine->HasDevice()) return nullptr;
  // Texture names mean something only in the context that made them, so a call under a different
  // context must not reach GL with them.
  if (QOpenGLContext::currentContext() != engine->DeviceContext()) return nullptr;
  return engine->GetDevice();
}

// The name is zeroed whether or not GL was called, so the usual sequence of OnDestroyDevice
// followed by the destructor deletes it once.
void ReleaseTexture(uint32_t& texture) {
  if (texture == 0) return;
  if (QOpenGLExtraFunctions* gl = CurrentDevice()) {
    const GLuint name = texture;
    gl->glDeleteTextures(1, &name);
  }
  texture = 0;
}

CDXColorVertex Vertex(float x, float y, float z, const float c[4]) { return {x, y, z, c[0], c[1], c[2], c[3]}; }

void Draw(uint32_t mode, const std::vector<CDXColorVertex>& vertices) {
  if (vertices.empty()) return;
  if (CDXEngine* engine = CDXEngine::Instance())
    engine->DrawPrimitiveUP(mode, vertices.data(), static_cast<int>(vertices.size()));
}

void DepthOff(bool off) {
  if (!off) return;
  if (CDXEngine* engine = CDXEngine::Instance()) engine->SetDepthTest(false);
}

// Turns the test on without knowing its earlier state, so a caller that had switched it off itself
// finds it on after a draw without depth test.
void DepthOn(bool wasOff) {
  if (!wasOff) return;
  if (CDXEngine* engine = CDXEngine::Instance()) engine->SetDepthTest(true);
}

// A null world means identity, which keeps the matrix of an earlier draw from leaking into this
// one.
void SetWorld(const Mat4* world) {
  CDXEngine* engine = CDXEngine::Instance();
  if (!engine) return;
  Mat4 identity;
  identity.Identity();
  engine->SetWorldMatrix(world ? *world : identity, true);
}

// Outline as a closed strip, fill as a fan of two triangles, over the same corners.
void DrawOutlineAndFill(const CDXColorVertex (&outline)[4], const CDXColorVertex (&fill)[4], bool drawOutline,
                        bool drawFill) {
  if (drawOutline)
    Draw(GL_LINE_STRIP, {outline[0], outline[1], outline[2], outline[3], outline[0]});
  if (drawFill)
    Draw(GL_TRIANGLE_FAN, {fill[0], fill[1], fill[2], fill[3]});
}

}  // namespace

CRenderable::CRenderable() { world.Identity(); }

CRenderable::~CRenderable() { ReleaseTexture(solidTexture); }

void CRenderable::OnDestroyDevice() { ReleaseTexture(solidTexture); }

void CRenderable::OnLostDevice() { ReleaseTexture(solidTexture); }

// The release comes first because CreateSolidTexture overwrites the name it is given; a live
// texture would otherwise be lost at every reset.
void CRenderable::OnResetDevice(CDXEngine& engine, int width, int height) {
  (void)width, (void)height;
  ReleaseTexture(solidTexture);
  if (solidColour != 0) CreateSolidTexture(engine, 16, 16, solidColour, solidTexture);
}

// The base answers no hit with index -1, so sets that cannot be picked need no override.
bool CRenderable::PickRay(const Vec3& origin, const Vec3& direction, int& index) {
  (void)origin, (void)direction;
  index = -1;
  return false;
}

bool CRenderable::PickFrustum(const float planes[4][4], int startIndex, int& index) {
  (void)planes, (void)startIndex;
  index = -1;
  return false;
}

// The result is ARGB. For example {1, 0.5, 0, 1} gives 255, 128, 0 and 255, packed as 0xFFFF8000.
uint32_t PackColor(const float rgba[4]) {
  auto channel = [](float value) -> uint32_t {
    if (!(value > 0.0f)) return 0;   // NaN packs as 0 too
    if (value >= 1.0f) return 255;
    return static_cast<uint32_t>(value * 255.0f + 0.5f);
  };
  return channel(rgba[3]) << 24 | channel(rgba[0]) << 16 | channel(rgba[1]) << 8 | channel(rgba[2]);
}

// Red is in the low byte here, unlike in PackColor, so the two are not inverses: 0x000000FF
// unpacks to pure red, which PackColor turns into 0xFFFF0000. The top byte is ignored.
void UnpackColor(uint32_t bgr, float rgba[4]) {
  rgba[0] = static_cast<float>(bgr & 0xFF) / 255.0f;
  rgba[1] = static_cast<float>((bgr >> 8) & 0xFF) / 255.0f;
  rgba[2] = static_cast<float>((bgr >> 16) & 0xFF) / 255.0f;
  rgba[3] = 1.0f;
}

// Writes the strip as separate segments, repeating the inner points: 4 points become 3 segments
// and 6 vertices. The world matrix is set even when there are too few points to draw.
void DrawLineStrip(const Vec3* points, int count, const Mat4* world, const float colour[4], bool noDepthTest) {
  SetWorld(world);
  if (count < 2) return;
  std::vector<CDXColorVertex> vertices;
  vertices.reserve(static_cast<size_t>(count - 1) * 2);
  for (int i = 0; i + 1 < count; ++i) {
    vertices.push_back(Vertex(points[i].x, points[i].y, points[i].z, colour));
    vertices.push_back(Vertex(points[i + 1].x, points[i + 1].y, points[i + 1].z, colour));
  }
  DepthOff(noDepthTest);
  Draw(GL_LINES, vertices);
  DepthOn(noDepthTest);
}

// Points are taken in pairs and an odd last one is dropped: 5 points give 2 lines.
void DrawLines(const Vec3* points, int count, const Mat4* world, const float colour[4], bool noDepthTest) {
  SetWorld(world);
  if (count < 2) return;
  std::vector<CDXColorVertex> vertices;
  vertices.reserve(static_cast<size_t>(count / 2) * 2);
  for (int i = 0; i + 1 < count; i += 2) {
    vertices.push_back(Vertex(points[i].x, points[i].y, points[i].z, colour));
    vertices.push_back(Vertex(points[i + 1].x, points[i + 1].y, points[i + 1].z, colour));
  }
  DepthOff(noDepthTest);
  Draw(GL_LINES, vertices);
  DepthOn(noDepthTest);
}

// Corners must run around the edge, since both the closed strip and the fan follow their order.
// Culling is off during the draw, so either winding shows, and is switched on afterwards whatever
// it was before.
void DrawQuad(const Vec3 corners[4], bool outline, const float outlineColour[4], bool fill,
              const float fillColour[4], bool noDepthTest) {
  CDXEngine* engine = CDXEngine::Instance();
  if (!engine) return;
  CDXColorVertex lines[4], faces[4];
  for (int i = 0; i < 4; ++i) {
    lines[i] = Vertex(corners[i].x, corners[i].y, corners[i].z, outlineColour);
    faces[i] = Vertex(corners[i].x, corners[i].y, corners[i].z, fillColour);
  }
  engine->SetCullNone(true);
  DepthOff(noDepthTest);
  DrawOutlineAndFill(lines, faces, outline, fill);
  DepthOn(noDepthTest);
  engine->SetCullNone(false);
}

void DrawRect(float left, float top, float right, float bottom, bool outline, const float outlineColour[4],
              bool fill, const float fillColour[4]) {
  const float xs[4] = {left, right, right, left};
  const float ys[4] = {top, top, bottom, bottom};
  CDXColorVertex lines[4], faces[4];
  for (int i = 0; i < 4; ++i) {
    lines[i] = Vertex(xs[i], ys[i], 0.0f, outlineColour);
    faces[i] = Vertex(xs[i], ys[i], 0.0f, fillColour);
  }
  DepthOff(true);
  DrawOutlineAndFill(lines, faces, outline, fill);
  DepthOn(true);
}

// The angle starts at +y, the bottom of the screen, and runs to the top in 30 steps; the sign of
// side picks the bulge. With radius 10, k = 15 lies 10 pixels to the side of the centre. The
// outline is the open arc, without the straight edge.
void DrawHalfDisc(bool leftSide, float x, float y, float radius, bool outline, const float outlineColour[4],
                  bool fill, const float fillColour[4]) {
  constexpr int kSegments = 30;
  constexpr float kStep = std::numbers::pi_v<float> / kSegments;   // 6 degrees
  const float side = leftSide ? -1.0f : 1.0f;
  std::vector<CDXColorVertex> arc, fan;
  fan.push_back(Vertex(x, y, 0.0f, fillColour));
  for (int k = 0; k <= kSegments; ++k) {
    const float a = static_cast<float>(k) * kStep;
    const float px = x + side * radius * std::sin(a), py = y + radius * std::cos(a);
    arc.push_back(Vertex(px, py, 0.0f, outlineColour));
    fan.push_back(Vertex(px, py, 0.0f, fillColour));
  }
  DepthOff(true);
  if (outline) Draw(GL_LINE_STRIP, arc);
  if (fill) Draw(GL_TRIANGLE_FAN, fan);
  DepthOn(true);
}

bool RenderTextToTexture(const std::string& text, const QFont& font, int level, int format, uint32_t textColour,
                         uint32_t backgroundColour, uint32_t texture) {
  QOpenGLExtraFunctions* gl = CurrentDevice();
  if (texture == 0 || !gl || level < 0) return false;
  // The caller's texture binding is saved here and put back on the way out, whether or not
  // anything was drawn.
  GLint previous = 0;
  gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  gl->glBindTexture(GL_TEXTURE_2D, texture);
  GLint width = 0, height = 0;
  gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
  gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
  bool drawn = false;
  if (width > 0 && height > 0) {
    auto colour = [](uint32_t argb) {
      return QColor(static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
                    static_cast<int>(argb & 0xFF), static_cast<int>(argb >> 24));
    };
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour(backgroundColour));
    {
      QPainter painter(&image);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      painter.setFont(font);
      painter.setPen(colour(textColour));
      painter.drawText(QRect(0, 0, width, height), format, QString::fromStdString(text));
    }
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.constBits());
    drawn = true;
  }
  gl->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return drawn;
}

// Clears the output before any check, so a failed call leaves 0 and not a stale name.
bool CreateSolidTexture(CDXEngine& engine, int width, int height, uint32_t colour, uint32_t& outTexture) {
  outTexture = 0;
  QOpenGLExtraFunctions* gl = engine.GetDevice();
  if (!gl || width <= 0 || height <= 0 || QOpenGLContext::currentContext() != engine.DeviceContext()) return false;
  std::vector<uint8_t> texels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (size_t i = 0; i < texels.size(); i += 4) {
    texels[i + 0] = static_cast<uint8_t>(colour & 0xFF);
    texels[i + 1] = static_cast<uint8_t>((colour >> 8) & 0xFF);
    texels[i + 2] = static_cast<uint8_t>((colour >> 16) & 0xFF);
    texels[i + 3] = 255;
  }
  // Drops errors left by earlier calls, so the check below judges this texture alone. The limit of
  // 8 stops the loop if GL keeps reporting an error.
  for (int i = 0; i < 8 && gl->glGetError() != GL_NO_ERROR; ++i) {
  }
  GLint previous = 0;
  gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  GLuint name = 0;
  gl->glGenTextures(1, &name);
  if (name == 0) return false;
  gl->glBindTexture(GL_TEXTURE_2D, name);
  gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  // The minifying filter reads the mip levels; without them the texture would be incomplete and
  // sample as black.
  gl->glGenerateMipmap(GL_TEXTURE_2D);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const bool ok = gl->glGetError() == GL_NO_ERROR;
  gl->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  if (!ok) {
    gl->glDeleteTextures(1, &name);
    return false;
  }
  outTexture = name;
  return true;
}
