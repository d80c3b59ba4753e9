#include "render/fonts/builtin_fonts.h"
#include "render/fonts/gl_font.h"
#include "render/layout/camera_tile_layout.h"
#include "render/scene/scene_view.h"
#include "render/surfaces/surface.h"
#include "render/tests/render_test_support.h"

#include <string>

namespace {

class TileLayoutRenderTest : public RenderTest {
 protected:
  void SetUp() override { MakeContext(800, 600); }
};

// Each tile's image in a colour of its index, with its label above, drawn through the
// pixel view: the probes find every tile's colour at its centre and the background in
// the gaps between tiles.
TEST_F(TileLayoutRenderTest, TilesLandWhereTheLayoutSaysAt1_4_9And64Cameras) {
  const GLFont font = GLFont::LoadFromMemory(TextFontAsset().descriptor, TextFontAsset().descriptorLength,
                                             TextFontAsset().imageWidth, TextFontAsset().imageHeight,
                                             TextFontAsset().coverage);
  for (int cameras : {1, 4, 9, 64}) {
    SCOPED_TRACE(cameras);
    CameraTileLayout layout;
    layout.SetTileCount(cameras);
    layout.SetPaneGap(16);
    layout.SetImageSize(640, 480);
    layout.SetViewSize(800, 600);
    // The fit is searched with the label bands of the zoom current at the search: fit,
    // then search again at the fitted zoom until the bands settle.
    layout.Compute();
    for (int round = 0; round < 4; ++round) {
      layout.SetZoom(layout.FitScale());
      layout.SetViewSize(0, 0);
      layout.SetViewSize(800, 600);
      layout.Compute();
    }
    layout.SetZoom(layout.FitScale());
    layout.Compute();

    cSceneViewState state;
    state.sceneBackgroundColor = 0x00302020;
    SetupView(state, ViewPixels, 800, 600, 0, 0, 0, 0, 0, 1, nullptr, nullptr);
    auto colour = [](int i) { return std::array<int, 3>{(i * 53) % 200 + 55, (i * 97) % 200 + 55, (i * 31) % 200 + 55}; };
    for (int i = 0; i < cameras; ++i) {
      const auto r = layout.ScreenRect(i);
      const auto c = colour(i);
      glColor3ub(c[0], c[1], c[2]);
      FillRect(r.left, r.top, r.right, r.bottom);
      glColor3f(1, 1, 1);
      const float labelHeight = layout.LabelTop() * layout.Zoom();
      font.Printf(r.left, r.top - labelHeight, TextYDown, labelHeight * 0.8f, "Camera %d", i + 1);
    }
    ReadBack();
    Save("tiles_" + std::to_string(cameras));
    for (int i = 0; i < cameras; ++i) {
      const auto r = layout.ScreenRect(i);
      const auto c = colour(i);
      EXPECT_PIXEL(static_cast<int>((r.left + r.right) / 2), static_cast<int>((r.top + r.bottom) / 2), c[0], c[1],
                   c[2])
          << "tile " << i;
      EXPECT_GE(r.left, 0);
      EXPECT_LE(r.right, 800);
      EXPECT_GE(r.top, 0);
      EXPECT_LE(r.bottom, 600);
      const auto hit = layout.TileAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      EXPECT_TRUE(hit.found && hit.index == i);
    }
    if (cameras > 1) {
      const auto a = layout.ScreenRect(0);
      EXPECT_PIXEL(static_cast<int>(a.right + 16 * layout.Zoom() / 2), static_cast<int>((a.top + a.bottom) / 2), 0x20,
                   0x20, 0x30)
          << "the gap right of the first tile";
    }
  }
}

}  // namespace
