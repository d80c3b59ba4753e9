/*
 * Turns text into GL textures and draws them as pixel quads, and paints the glyph atlas for the
 * ruler labels. Both overlay classes take the same path: TextKey decides whether a texture can be
 * kept, TextImage paints the text on a miss, UploadTexture makes the texture and DrawTextQuad
 * places it. cOverlayText keeps many textures in a map, while cLiveOverlayText overwrites a single
 * one. Both remember the engine they last drew with, because their textures are deleted through
 * that engine's device.
 */
#include "app/views/stage/sets/stage_text.h"

#include "app/views/stage/dx_engine.h"
#include "app/views/stage/sets/stage_set_geometry.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QOpenGLExtraFunctions>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace StageSets {

namespace {

// Draws text white into the cell, the font shrunk until the text fits.
void DrawInCell(QPainter& painter, const QString& text, const cAtlasCell& cell) {
  const QRectF rect(cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top);
  QFont font = painter.font();
  int pixels = static_cast<int>(rect.height() * 0.8);
  // Tries sizes from 80% of the cell height downwards and stops at the first that fits; a cell 40
  // high starts at 32. At 6 the loop ends without measuring, so a very long text is drawn at 6
  // even if it is too wide.
  for (; pixels > 6; --pixels) {
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= rect.width() - 2 && metrics.height() <= rect.height()) break;
  }
  font.setPixelSize(pixels);
  painter.setFont(font);
  painter.drawText(rect, Qt::AlignCenter, text);
}

// The key an overlay text's texture is known by: colour, font and text.
std::string TextKey(const std::string& text, const QFont& font, uint32_t argb) {
  // Eight hex digits, the bar and the terminating zero take 10 of the 12 bytes.
  char colour[12];
  std::snprintf(colour, sizeof colour, "%08x|", argb);
  return colour + font.key().toStdString() + "|" + text;
}

// The text in one line on a transparent image just large enough for it.
QImage TextImage(const std::string& text, const QFont& font, uint32_t argb) {
  const QFontMetrics metrics(font);
  const QString qtext = QString::fromStdString(text);
  // The 2 extra pixels leave a margin beside the centred text, and the minimum of 1 keeps the
  // image from being null when the text has no width.
  const int w = std::max(1, metrics.horizontalAdvance(qtext) + 2), h = std::max(1, metrics.height());
  QImage image(w, h, QImage::Format_RGBA8888);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(QColor::fromRgba(argb));
  painter.drawText(QRect(0, 0, w, h), Qt::AlignCenter | Qt::TextSingleLine, qtext);
  painter.end();
  return image;
}

// Draws a w x h texture as a pixel quad placed in the rectangle by the alignment flags.
void DrawTextQuad(CDXEngine& engine, uint32_t texture, int width, int height, float left, float top, float right,
                  float bottom, int flags) {
  // With no flags set the quad starts at the left top corner. Nothing clips here, so a text larger
  // than the rectangle runs over its edges.
  float x = left, y = top;
  if (flags & Qt::AlignHCenter) x = (left + right - static_cast<float>(width)) * 0.5f;
  if (flags & Qt::AlignRight) x = right - static_cast<float>(width);
  if (flags & Qt::AlignVCenter) y = (top + bottom - static_cast<float>(height)) * 0.5f;
  if (flags & Qt::AlignBottom) y = bottom - static_cast<float>(height);
  // Whole pixels keep linear filtering from blurring the glyphs: a text 31 wide centred between
  // 100 and 200 gives 134.5 and is drawn at 134.
  x = std::floor(x), y = std::floor(y);
  const float x1 = x + static_cast<float>(width), y1 = y + static_cast<float>(height);
  // The corners run round the quad, as the triangle fan needs. The image's top row is uploaded
  // first and so lies at v = 0, matching the smaller y.
  const CDXQuadVertex quad[4] = {{x, y, 0, 1, 0, 0, 0, 0},
                                 {x1, y, 0, 1, 1, 0, 1, 0},
                                 {x1, y1, 0, 1, 1, 1, 1, 1},
                                 {x, y1, 0, 1, 0, 1, 0, 1}};
  const int technique = engine.CurrentTechnique();
  engine.SetTechnique(kTechRenderQuad);
  engine.SetQuadTexture(texture);
  engine.BeginPass();
  engine.DrawPrimitiveUP(GL_TRIANGLE_FAN, quad, 4);
  engine.EndPass();
  engine.SetQuadTexture(0);
  engine.SetTechnique(technique);
}

}  // namespace

QImage MakeRulerAtlas() {
  QImage image(kRulerAtlasSide, kRulerAtlasSide, QImage::Format_RGBA8888);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(Qt::white);
  QFont font;   // the system's default family
  font.setBold(true);
  painter.setFont(font);
  const char* letters[3] = {"X", "Y", "Z"};
  for (int i = 0; i < 3; ++i) DrawInCell(painter, letters[i], RulerLetterCell(i));
  for (int column = 1; column <= 4; ++column) {
    for (int row = 0; row < 10; ++row) {
      // Columns 2 and 4 continue 1 and 3 from 11 to 20: column 4, row 2 gives 2 + 1 + 10 = 13 and
      // the text "=-13.0".
      const int metres = row + 1 + (column == 2 || column == 4 ? 10 : 0);
      char text[16];
      std::snprintf(text, sizeof text, "=%s%d.0", column >= 3 ? "-" : "", metres);
      DrawInCell(painter, text, RulerNumberCell(column, row));
    }
  }
  return image;
}

uint32_t UploadTexture(CDXEngine& engine, const QImage& source, uint32_t reuse) {
  QOpenGLExtraFunctions* gl = engine.GetDevice();
  if (!gl || source.isNull()) return 0;
  const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
  GLuint texture = reuse;
  if (!texture) gl->glGenTextures(1, &texture);
  if (!texture) return 0;
  gl->glBindTexture(GL_TEXTURE_2D, texture);
  // Unpack alignment is context state that other code may have changed; QImage rows are 4-byte
  // aligned.
  gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Allocates the storage anew, so a reused texture may change its size.
  gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   image.constBits());
  // Must follow the upload, since the smaller levels are computed from level 0 and the minifying
  // filter reads them.
  gl->glGenerateMipmap(GL_TEXTURE_2D);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl->glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

void ReleaseTexture(CDXEngine* engine, uint32_t& texture) {
  if (texture && engine && engine->GetDevice()) {
    const GLuint name = texture;
    engine->GetDevice()->glDeleteTextures(1, &name);
  }
  // Cleared even when nothing could be deleted, so a second release does nothing.
  texture = 0;
}

cOverlayText::~cOverlayText() { Release(); }

// While entries are held, mEngine must still be alive, in the destructor too.
void cOverlayText::Release() {
  for (auto& [key, entry] : mEntries) ReleaseTexture(mEngine, entry.texture);
  mEntries.clear();
}

void cOverlayText::Draw(CDXEngine& engine, const std::string& text, const QFont& font, uint32_t argb, float left,
                        float top, float right, float bottom, int flags) {
  if (text.empty()) return;
  // The old textures have to go before mEngine changes, or they would be deleted through the wrong
  // engine.
  if (mEngine != &engine) {
    Release();
    mEngine = &engine;
  }
  const std::string key = TextKey(text, font, argb);
  auto found = mEntries.find(key);
  if (found == mEntries.end()) {
    // The whole cache is dropped at once: with 512 entries held, the next new text empties it and
    // becomes its only entry.
    if (mEntries.size() >= kMaxEntries) Release(), mEngine = &engine;
    const QImage image = TextImage(text, font, argb);
    Entry entry;
    entry.texture = UploadTexture(engine, image);
    entry.width = image.width(), entry.height = image.height();
    found = mEntries.emplace(key, entry).first;
  }
  const Entry& e = found->second;
  // A failed upload stays cached as 0, so that text is skipped until the cache is emptied.
  if (!e.texture) return;
  DrawTextQuad(engine, e.texture, e.width, e.height, left, top, right, bottom, flags);
}

cLiveOverlayText::~cLiveOverlayText() { Release(); }

void cLiveOverlayText::Release() {
  ReleaseTexture(mEngine, mTexture);
  mKey.clear();
  mWidth = mHeight = 0;
}

// Suits values such as a changing distance, which would add a new entry to cOverlayText's map for
// each value shown.
void cLiveOverlayText::Draw(CDXEngine& engine, const std::string& text, const QFont& font, uint32_t argb,
                            float left, float top, float right, float bottom, int flags) {
  if (text.empty()) return;
  if (mEngine != &engine) {
    Release();
    mEngine = &engine;
  }
  std::string key = TextKey(text, font, argb);
  if (!mTexture || key != mKey) {
    const QImage image = TextImage(text, font, argb);
    mTexture = UploadTexture(engine, image, mTexture);
    mWidth = image.width(), mHeight = image.height();
    // The key is kept only with a texture to match it; without one, the next Draw tries again.
    mKey = mTexture ? std::move(key) : std::string();
    ++mRefreshes;
  }
  if (!mTexture) return;
  DrawTextQuad(engine, mTexture, mWidth, mHeight, left, top, right, bottom, flags);
}

}  // namespace StageSets
