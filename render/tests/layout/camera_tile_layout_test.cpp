/*
 * Checks how CameraTileLayout arranges camera images and their label bands in a view, from the
 * grid search to screen rectangles and hit tests. The Layout helper sets the inputs and runs
 * Compute, which settles the grid, the content size and the bands. Some tests then change zoom or
 * offset: ScreenRect and TileAt are read straight after that, while Compute is run again before
 * the bands or the grid are read.
 */
#include "render/layout/camera_tile_layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

CameraTileLayout Layout(int tiles, int viewWidth, int viewHeight, int imageWidth = 640, int imageHeight = 480,
                        int gap = 0) {
  CameraTileLayout layout;
  layout.SetTileCount(tiles);
  layout.SetPaneGap(gap);
  layout.SetImageSize(imageWidth, imageHeight);
  layout.SetViewSize(viewWidth, viewHeight);
  layout.Compute();
  return layout;
}

TEST(CameraTileLayout, ChoosesTheColumnCountThatCoversMost) {
  struct Case {
    const char* name;
    int tiles, viewWidth, viewHeight, columns, rows;
  };
  // With 640 x 508 tiles the five-camera case is close: 2 columns by 3 rows fill 1280 x 1524 and
  // scale by min(1000/1280, 800/1524) = 0.525, while 3 by 2 fill 1920 x 1016 and reach only 0.521.
  const Case cases[] = {
      {"one camera", 1, 1000, 800, 1, 1},
      {"four in a wide strip", 4, 2000, 400, 4, 1},
      {"four in a square view", 4, 1000, 800, 2, 2},
      {"four in a tall strip", 4, 300, 2000, 1, 4},
      {"nine in a square view", 9, 1000, 800, 3, 3},
      {"five leave one empty place", 5, 1000, 800, 2, 3},
      // 640 x 508 tiles (labels at zoom 1): one column of two covers exactly what one
      // row of two does; the fewer columns win.
      {"a tie", 2, 640, 508, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CameraTileLayout layout = Layout(c.tiles, c.viewWidth, c.viewHeight);
    EXPECT_EQ(layout.Columns(), c.columns);
    EXPECT_EQ(layout.Rows(), c.rows);
  }
}

TEST(CameraTileLayout, EveryCountFrom1To64FillsItsGridWithoutOverlap) {
  for (int n = 1; n <= 64; ++n) {
    SCOPED_TRACE(n);
    const CameraTileLayout layout = Layout(n, 1600, 900, 640, 480, 10);
    ASSERT_GE(layout.Columns() * layout.Rows(), n);
    EXPECT_LT((layout.Rows() - 1) * layout.Columns(), n) << "no empty row";
    EXPECT_GT(layout.FitScale(), 0);
    EXPECT_LE(layout.FitScale() * layout.ContentWidth(), 1600);
    EXPECT_LE(layout.FitScale() * layout.ContentHeight(), 900);
    const auto last = layout.TileRect(n - 1);
    EXPECT_LE(last.right, layout.ContentWidth());
    EXPECT_LE(last.bottom, layout.ContentHeight());
    if (n > 1) {
      const auto a = layout.TileRect(0), b = layout.TileRect(1);
      // Neighbours sit side by side, or one above the other when there is a single column.
      EXPECT_TRUE(b.left >= a.right || b.top >= a.bottom);
    }
  }
}

TEST(CameraTileLayout, LabelBandsFollowImageWidthAndZoom) {
  // At zoom 1 the bands 34, 7, 0 (40, 8, 0 past 832 pixels) are divided by LabelScale(1).
  CameraTileLayout layout = Layout(1, 1000, 800, 832, 480);
  // Zoom 1 lies above 0.6a = 0.4615 for a = 640 / 832, so the scale is 0.679 + 0.538 = 1.218. Then
  // 34 / 1.218 = 27.9 is cut to 27 and 7 / 1.218 = 5.7 to 5.
  const double s832 = layout.LabelScale(1.0);
  EXPECT_NEAR(s832, std::sqrt(0.6 * 640 / 832) + (1 - 0.6 * 640 / 832), 1e-12);
  EXPECT_EQ(layout.LabelTop(), static_cast<int>(34 / static_cast<float>(s832)));
  EXPECT_EQ(layout.LabelMid(), static_cast<int>(7 / static_cast<float>(s832)));
  EXPECT_EQ(layout.LabelTop(), 27);
  EXPECT_EQ(layout.LabelMid(), 5);
  EXPECT_EQ(layout.LabelBottom(), 0);
  // One pixel wider selects the larger bands: 40 / 1.218 = 32.8 is cut to 32 and 8 / 1.218 = 6.6
  // to 6.
  layout = Layout(1, 1000, 800, 833, 480);
  EXPECT_EQ(layout.LabelTop(), 32);
  EXPECT_EQ(layout.LabelMid(), 6);

  // LabelScale: raised to 0.2a, square root below 0.6a, then linear up to 5a more.
  const double a = 1.0;  // 640-pixel images
  layout = Layout(1, 1000, 800, 640, 480);
  EXPECT_DOUBLE_EQ(layout.LabelScale(0.01), std::sqrt(0.2 * a));
  EXPECT_DOUBLE_EQ(layout.LabelScale(0.36), 0.6);
  // The linear part would be 100 - 0.6 = 99.4 and is capped at 5.
  EXPECT_DOUBLE_EQ(layout.LabelScale(100), std::sqrt(0.6) + 5);
}

TEST(CameraTileLayout, ZoomAndOffsetKeepTheGridShape) {
  CameraTileLayout layout = Layout(6, 1200, 500);
  const int rows = layout.Rows(), columns = layout.Columns(), width = layout.ContentWidth();
  const int top = layout.LabelTop();
  // A search rerun for each zoom could move tiles to other columns, so the grid found for this
  // view size has to stay.
  layout.SetZoom(3.0);
  layout.SetOffset(40, -25);
  layout.Compute();
  EXPECT_EQ(layout.Rows(), rows);
  EXPECT_EQ(layout.Columns(), columns);
  EXPECT_EQ(layout.ContentWidth(), width);
  EXPECT_LT(layout.LabelTop(), top) << "bands still follow the zoom";
  layout.SetViewSize(500, 1200);
  layout.Compute();
  EXPECT_NE(layout.Columns(), columns) << "a new view size searches again";
}

TEST(CameraTileLayout, NothingIsComputedWithoutTilesOrView) {
  for (const auto& [tiles, w, h] : {std::tuple{0, 800, 600}, std::tuple{2, 0, 600}, std::tuple{2, 800, 0}}) {
    const CameraTileLayout layout = Layout(tiles, w, h);
    EXPECT_EQ(layout.Rows(), 0);
    EXPECT_EQ(layout.Columns(), 0);
    // 120 is the value the band holds before it is first computed, so reading it shows that
    // Compute left the band alone.
    EXPECT_EQ(layout.LabelTop(), 120) << "not even the bands";
  }
  // An image width of 0 would make the label scale divide by zero.
  const CameraTileLayout layout = Layout(2, 800, 600, 0, 0);
  EXPECT_EQ(layout.Columns(), 0);
}

TEST(CameraTileLayout, ScreenRectsSnapOnlyAtZoomOne) {
  CameraTileLayout layout = Layout(4, 1001, 801, 640, 480, 5);
  // The offset is fractional, so whole coordinates below can come only from snapping.
  layout.SetOffset(0.5, 0.25);
  layout.SetZoom(1.0);
  const auto whole = layout.ScreenRect(3);
  for (double v : {whole.left, whole.top, whole.right, whole.bottom}) EXPECT_EQ(v, std::trunc(v));
  // Near 1 the origin is snapped (the first tile's left is whole); past 0.000001 not.
  layout.SetZoom(1.0000005);
  EXPECT_EQ(layout.ScreenRect(0).left, std::trunc(layout.ScreenRect(0).left));
  layout.SetZoom(1.000002);
  EXPECT_NE(layout.ScreenRect(0).left, std::trunc(layout.ScreenRect(0).left));
  // The grid is centred on the view shifted by the offset.
  layout.SetZoom(0.5);
  layout.SetOffset(0, 0);
  const auto first = layout.ScreenRect(0);
  // 1001 / 2 and 801 / 2 are integer divisions, giving 500 and 400. The image lies below its label
  // band, so the band's height at zoom 0.5 is added to the top.
  EXPECT_DOUBLE_EQ(first.left, 1001 / 2 - (layout.ContentWidth() / 2) * 0.5);
  EXPECT_DOUBLE_EQ(first.top, 801 / 2 - (layout.ContentHeight() / 2) * 0.5 + layout.LabelTop() * 0.5);
}

TEST(CameraTileLayout, HitTestsAreStrictAndGiveTheImagePosition) {
  CameraTileLayout layout = Layout(4, 1000, 800, 640, 480, 10);
  layout.SetZoom(0.5);
  layout.SetOffset(12, -7);
  const auto r = layout.ScreenRect(2);
  // A quarter across and three quarters down, so swapped axes or a single flipped one would be
  // noticed.
  auto hit = layout.TileAt(r.left + 0.25 * (r.right - r.left), r.top + 0.75 * (r.bottom - r.top));
  ASSERT_TRUE(hit.found);
  EXPECT_EQ(hit.index, 2);
  EXPECT_NEAR(hit.u, 0.25f, 1e-5f);
  EXPECT_NEAR(hit.v, 0.75f, 1e-5f);
  const double midY = (r.top + r.bottom) / 2, midX = (r.left + r.right) / 2;
  // A point exactly on an edge belongs to no tile.
  EXPECT_FALSE(layout.TileAt(r.left, midY).found);
  EXPECT_FALSE(layout.TileAt(r.right, midY).found);
  EXPECT_FALSE(layout.TileAt(midX, r.top).found);
  EXPECT_FALSE(layout.TileAt(midX, r.bottom).found);
  EXPECT_FALSE(layout.TileAt(-1000, -1000).found);
}

TEST(CameraTileLayout, TileScaleKeepsTheAspect) {
  const CameraTileLayout layout = Layout(1, 1000, 800, 640, 480);
  // The scale is the smaller of 640 / width and 480 / height: 1280 x 1280 gives min(0.5, 0.375),
  // and 320 x 120 gives min(2, 4), so small images are enlarged.
  EXPECT_DOUBLE_EQ(layout.TileScale(1280, 960), 0.5);
  EXPECT_DOUBLE_EQ(layout.TileScale(1280, 1280), 480.0 / 1280) << "height limits";
  EXPECT_DOUBLE_EQ(layout.TileScale(320, 120), 2.0);
}

}  // namespace
