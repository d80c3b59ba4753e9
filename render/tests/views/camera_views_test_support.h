/*
 * Gives the view tests a fixture that renders a fake source offscreen and keeps both results of a
 * draw: the pixels read back and the texts the view reported. Draw must come first, since it
 * records the zoom and the view lays out the tiles that ViewX and ViewY map through. A test that
 * calls DrawCameraViews itself has to call ReadBack and set mZoom on its own.
 */
#pragma once

#include "render/fonts/gl_font.h"
#include "render/layout/camera_tile_layout.h"
#include "render/testing/fake_camera_views.h"
#include "render/tests/render_test_support.h"
#include "render/views/camera_views.h"

#include <memory>
#include <string>
#include <vector>

namespace ViewsTest {

// Draws a fake source into an offscreen view and maps camera pixels to view pixels.
class CameraViewsTest : public RenderTest {
 public:
  static constexpr int kViewWidth = 800;
  static constexpr int kViewHeight = 600;

 protected:
  void SetUp() override {
    MakeContext(kViewWidth, kViewHeight);
    // The lowest byte is red: 0x20 = 32, then 0x30 = 48 and 0x50 = 80.
    mSource.settings.cameraViewBackgroundColor = 0x00503020;  // (32, 48, 80)
    mViews.SetTextObserver([this](const cDrawnText& t) { mTexts.push_back(t); });
  }

  void Draw(float zoom, int mouseX = -1, int mouseY = -1, bool down = false, const SelectionShape& shape = {}) {
    // Without this, texts of an earlier draw would still satisfy Drew.
    mTexts.clear();
    mZoom = zoom;
    mViews.DrawCameraViews(mSource, mLayout, kViewWidth, kViewHeight, 0, 0, zoom, mouseX, mouseY, down, nullptr,
                           shape);
    glFinish();
    ReadBack();
  }

  // View pixel of a camera pixel of tile `tile` (cameras of the largest size: scale 1).
  int ViewX(float x, int tile = 0) const {
    // The cast drops the fraction, so tests often pass a pixel's centre: 500.5 at zoom 0.3 is
    // 150.15, pixel 150 from the tile's left.
    return static_cast<int>(mLayout.ScreenRect(tile).left + x * mZoom);
  }
  int ViewY(float y, int tile = 0) const { return static_cast<int>(mLayout.ScreenRect(tile).top + y * mZoom); }
  cOffscreenContext::Rgba At(float x, float y, int tile = 0) const { return Probe(ViewX(x, tile), ViewY(y, tile)); }

  // A colour within one pixel of (x, y) in view pixels.
  ::testing::AssertionResult Near1(int x, int y, int r, int g, int b) const {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (Near(Probe(x + dx, y + dy), r, g, b)) return ::testing::AssertionSuccess();
    // Only the centre pixel's colour is reported, though all nine were tried.
    return ::testing::AssertionFailure() << "around (" << x << ", " << y << ") " << Describe(Probe(x, y))
                                         << " expected (" << r << ", " << g << ", " << b << ")";
  }

  bool Drew(const std::string& text) const {
    for (const auto& t : mTexts)
      if (t.text == text) return true;
    return false;
  }
  // Returns the first match; the pointer leads into mTexts and dies with the next Draw.
  const cDrawnText* Find(const std::string& text) const {
    for (const auto& t : mTexts)
      if (t.text == text) return &t;
    return nullptr;
  }

  FakeSource mSource;
  CameraTileLayout mLayout;
  cCameraViews mViews;
  std::vector<cDrawnText> mTexts;
  float mZoom = 1;
};

}  // namespace ViewsTest
