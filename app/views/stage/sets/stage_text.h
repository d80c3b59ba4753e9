#pragma once

// Text of the stage view's render sets: the ruler glyph atlas the grid draws its labels
// from (made at start-up from the system's own font, white on transparent, its cells where
// the grid's texture coordinates expect them), label textures drawn into GL textures, and
// a small cache of overlay texts drawn as textured pixel quads. The engine's context must
// be current for every call that touches a texture. User-interface thread only.
#include <QtGui/QFont>
#include <QtGui/QImage>

#include <cstdint>
#include <string>
#include <unordered_map>

class CDXEngine;

namespace StageSets {

// 512 x 512 RGBA: "X", "Y", "Z" on top, then 10 rows of 4 columns "=1.0".."=20.0" and
// "=-1.0".."=-20.0".
QImage MakeRulerAtlas();

// A GL texture of the image (RGBA8, linear, mip chain); 0 on failure. Given a texture
// already made, its contents are replaced and the same texture returned.
uint32_t UploadTexture(CDXEngine& engine, const QImage& image, uint32_t reuse = 0);
void ReleaseTexture(CDXEngine* engine, uint32_t& texture);

// Texts drawn in the 2D pass: each (text, font, colour) becomes a texture once and is
// drawn as a pixel quad; the cache empties itself past a bound.
class cOverlayText {
 public:
  static constexpr size_t kMaxEntries = 512;
  ~cOverlayText();
  // Draws text in the rectangle with Qt alignment flags; colour packed ARGB.
  void Draw(CDXEngine& engine, const std::string& text, const QFont& font, uint32_t argb, float left, float top,
            float right, float bottom, int flags);
  void Release();

 private:
  struct Entry {
    uint32_t texture = 0;
    int width = 0, height = 0;
  };
  std::unordered_map<std::string, Entry> mEntries;
  CDXEngine* mEngine = nullptr;
};

// One overlay text that changes from frame to frame (a live measurement): its single
// texture is redrawn only when the shown text, font or colour changes, and kept otherwise.
class cLiveOverlayText {
 public:
  ~cLiveOverlayText();
  void Draw(CDXEngine& engine, const std::string& text, const QFont& font, uint32_t argb, float left, float top,
            float right, float bottom, int flags);
  void Release();
  uint32_t Texture() const { return mTexture; }
  int Refreshes() const { return mRefreshes; }   // times the texture's contents were drawn

 private:
  std::string mKey;
  uint32_t mTexture = 0;
  int mWidth = 0, mHeight = 0, mRefreshes = 0;
  CDXEngine* mEngine = nullptr;
};

}  // namespace StageSets
