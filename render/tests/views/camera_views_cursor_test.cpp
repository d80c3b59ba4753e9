// Under the cursor: object texts, the selection shape, the cursor readout and the drag
// measure with its grey-value profiles.
#include "render/tests/views/camera_views_test_support.h"

#include <string>

namespace {

using namespace ViewsTest;
using Visorium::Frame;

class InspectionTest : public CameraViewsTest {
 protected:
  FakeItem& Camera() {
    FakeItem& item = mSource.Add(640, 480);
    item.MakeFrame(Frame::kTypeObject);
    mSource.settings.pixelInspection = true;
    return item;
  }
  // View pixel of camera pixel (x, y) at the current zoom, a quarter pixel in.
  int MouseX(float x) const { return static_cast<int>(mLayout.ScreenRect(0).left + (x + 0.25f) * mZoom); }
  int MouseY(float y) const { return static_cast<int>(mLayout.ScreenRect(0).top + (y + 0.25f) * mZoom); }
  int Count(const std::string& text, float size) const {
    int n = 0;
    for (const auto& t : mTexts) n += t.text == text && t.size == size ? 1 : 0;
    return n;
  }
};

TEST(InspectorPosition, HalfPixelOffsetByZoom) {
  struct Case {
    float zoom, x, y;
  };
  // u = v = 0.5 on a 640 x 480 image.
  for (const Case& c : {Case{1, 320.5f, 240}, Case{2, 320.25f, 240.25f}, Case{4, 320.125f, 240.125f}}) {
    EXPECT_FLOAT_EQ(InspectorX(0.5f, 640, c.zoom), c.x) << c.zoom;
    EXPECT_FLOAT_EQ(InspectorY(0.5f, 480, c.zoom), c.y) << c.zoom;
  }
}

TEST_F(InspectionTest, ObjectTextsListTheChosenMeasures) {
  FakeItem& item = Camera();
  item.AddObject(100, 200, 40);
  item.frame->Object(0)->SetLabel(7);
  mSource.settings.showObjectIndices = true;
  mSource.settings.objectCoordinates = true;
  mSource.settings.objectLabel = true;
  Draw(1);
  const cDrawnText* index = Find("0");
  ASSERT_TRUE(index);
  EXPECT_FLOAT_EQ(index->x, 103);
  EXPECT_FLOAT_EQ(index->y, 201);
  const cDrawnText* position = Find("Position: 100.000,200.000");
  const cDrawnText* label = Find("Label: 7");
  ASSERT_TRUE(position && label);
  EXPECT_TRUE(position->fixedFont);
  EXPECT_FLOAT_EQ(position->y, 188);
  EXPECT_FLOAT_EQ(label->y, 199);  // the lines of the switches that are off take no room
  EXPECT_FALSE(Drew("Size: 40.00"));
}

TEST_F(InspectionTest, CursorReadoutShowsDecimalsAboveZoom4) {
  Camera();
  for (float zoom : {4.0f, 5.0f}) {
    mZoom = zoom;
    mLayout.SetZoom(zoom);
    Draw(zoom, 400, 300);
    ASSERT_EQ(mViews.Selection().hit.tile, 0);
    bool decimals = false, whole = false;
    for (const auto& t : mTexts) {
      if (t.text.find(", ") == std::string::npos) continue;
      decimals = decimals || t.text.find('.') != std::string::npos;
      whole = whole || t.text.find('.') == std::string::npos;
    }
    EXPECT_EQ(decimals, zoom > 4) << zoom;
    EXPECT_EQ(whole, zoom <= 4) << zoom;
  }
}

// Press, move and release on one tile: the rectangle stays and is measured; a click
// without moving leaves none, and neither does a drag that ends off the tile.
TEST_F(InspectionTest, DragMeasuresPixelsAndAClickLeavesNothing) {
  FakeItem& item = Camera();
  item.FillImage(0);
  mZoom = 2;
  Draw(2);  // lays the tiles out
  Draw(2, MouseX(100), MouseY(100), true);
  Draw(2, MouseX(110), MouseY(105), true);
  Draw(2, MouseX(110), MouseY(105), false);
  Save("inspect_drag");
  EXPECT_EQ(mViews.Selection().dragStart.tile, 0);
  EXPECT_TRUE(Drew("11 pixels"));
  EXPECT_TRUE(Drew("6 pixels"));
  EXPECT_TRUE(Drew("100,100"));
  EXPECT_TRUE(Drew("110,105"));
  EXPECT_TRUE(Drew("110,100"));
  EXPECT_TRUE(Drew("100,105"));

  Draw(2, MouseX(50), MouseY(50), true);
  Draw(2, MouseX(50), MouseY(50), false);
  EXPECT_EQ(mViews.Selection().dragStart.tile, -1);
  EXPECT_FALSE(Drew("1 pixels"));

  Draw(2, MouseX(50), MouseY(50), true);
  Draw(2, -2000, -2000, false);  // released off every tile
  EXPECT_EQ(mViews.Selection().dragStart.tile, -1);
  EXPECT_EQ(mViews.Selection().dragCurrent.tile, -1);
}

// With the cursor inside the rectangle and the button up, the row and column under it
// are profiled: grey 0 draws no bar and no number, 255 a bar of the full band depth.
TEST_F(InspectionTest, ProfilesShowGreyValuesUnderTheCursor) {
  FakeItem& item = Camera();
  item.FillImage(0);
  item.SetGrey(320, 238, 255);
  mZoom = 4;
  Draw(4);
  Draw(4, MouseX(316), MouseY(236), true);
  Draw(4, MouseX(326), MouseY(242), true);
  Draw(4, MouseX(326), MouseY(242), false);
  Draw(4, MouseX(320), MouseY(238), false);
  Save("inspect_profile");
  // Row and column profile numbers (size 0.8): one 255 in each, no zeros.
  EXPECT_EQ(Count("255", 0.8f), 2);
  EXPECT_EQ(Count("0", 0.8f), 0);
  // The 3 x 3 neighbourhood: its grey values and positions.
  EXPECT_EQ(Count("255", 0.5f), 1);
  EXPECT_EQ(Count("0", 0.5f), 8);
  EXPECT_EQ(Count("319,237", 0.25f), 1);
  // The full bar reaches 128 / 4 camera pixels above the rectangle's top (row 236): at
  // row 210 it lies over the yellow band, where the column beside it shows the band alone.
  const auto bar = At(320.5f, 210);
  const auto band = At(319.5f, 210);
  EXPECT_GT(bar.r, band.r + 40) << Describe(bar) << " " << Describe(band);
}

// Shapes draw only on their own tile; rectangle and ellipse together draw no filled quad.
TEST_F(InspectionTest, SelectionShapesByModeAndTile) {
  Camera();
  mSource.settings.pixelInspection = false;
  struct Case {
    const char* name;
    int mode, tile;
    bool cornerTinted, centreTinted;
  };
  const Case cases[] = {
      {"rectangle", 1, 0, true, true},
      {"ellipse", 2, 0, false, true},
      {"rectangle and ellipse", 3, 0, false, true},
      {"another tile", 1, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionShape shape{c.mode, c.tile, 0.25f, 0.25f, 0.75f, 0.75f};
    Draw(1, -1, -1, false, shape);
    // Cyan at 0.25 over the black image area.
    EXPECT_EQ(Near(At(170, 130), 0, 64, 64), c.cornerTinted) << Describe(At(170, 130));
    EXPECT_EQ(Near(At(320, 240), 0, 64, 64), c.centreTinted) << Describe(At(320, 240));
  }
}

}  // namespace
