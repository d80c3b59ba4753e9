// The multi-camera view's tiles: what each shows by zoom and frame type, the blink veil,
// back-projected markers, object checks and the label band.
#include "render/tests/views/camera_views_test_support.h"

#include <cmath>
#include <string>

namespace {

using namespace ViewsTest;
using Visorium::Frame;

constexpr int kDisc = 220;   // 0.862 grey
constexpr int kImage = 100;  // the grey of the test pictures

TEST_F(CameraViewsTest, NoCameraOrATinyViewOnlyClears) {
  Draw(1);
  EXPECT_PIXEL(400, 300, 32, 48, 80);
  FakeItem& item = mSource.Add(640, 480);
  item.MakeFrame(Frame::kTypeGrayscale);
  item.FillImage(kImage);
  mViews.DrawCameraViews(mSource, mLayout, 9, 200, 0, 0, 1, 0, 0, false, nullptr, {});
  ReadBack();
  EXPECT_PIXEL(4, 100, 32, 48, 80);
  Save("views_tiny");
}

// A camera that has not reported its sensor yet has no tile content; the others draw.
TEST_F(CameraViewsTest, ACameraWithoutASensorSizeLeavesItsTileEmpty) {
  FakeItem& unknown = mSource.Add(0, 0);
  unknown.MakeFrame(Frame::kTypeObject);
  unknown.AddObject(10, 10, 40);
  FakeItem& known = mSource.Add(640, 480);
  known.MakeFrame(Frame::kTypeGrayscale);
  known.FillImage(kImage);
  mZoom = 0.5f;
  Draw(0.5f);
  EXPECT_PIXEL(ViewX(320, 1), ViewY(240, 1), kImage, kImage, kImage);
  EXPECT_PIXEL(ViewX(320, 0), ViewY(240, 0), 32, 48, 80);
}

// What a program module draws stays inside its own tile, however far it reaches.
TEST_F(CameraViewsTest, ModuleDrawingIsClippedToItsTile) {
  for (int i = 0; i < 2; ++i) {
    FakeItem& item = mSource.Add(640, 480);
    item.MakeFrame(Frame::kTypeGrayscale);
    item.FillImage(kImage);
  }
  // The second tile draws last, so anything it spilled would cover the first.
  mSource.items[1]->moduleDrawing = [](Visorium::Frame*) {
    glColor4ub(255, 255, 0, 255);
    glRectf(-3000, -3000, 3640, 3480);
  };
  Draw(0.5f);
  EXPECT_PIXEL(ViewX(320, 1), ViewY(240, 1), 255, 255, 0);
  EXPECT_PIXEL(ViewX(320, 0), ViewY(240, 0), kImage, kImage, kImage);
  EXPECT_PIXEL(ViewX(320, 1), ViewY(600, 1), 32, 48, 80) << "below the tile: the view's background";
  Save("views_module_clipped");
}

// One object of area 400 at (200, 200) over a picture of grey 100: what shows at the
// object and away from it, by frame type, zoom and display mode.
TEST_F(CameraViewsTest, DiscsOrImagesByZoomFrameTypeAndDisplayMode) {
  struct Case {
    const char* name;
    int type;
    float zoom;
    int mode;
    int atObject;  // grey expected at the object
    int away;      // and at (400, 300)
  };
  const Case cases[] = {
      {"segments at 0.3 show discs", Frame::kTypeSegment, 0.3f, 0, kDisc, 0},
      {"segments at 0.5 show the image", Frame::kTypeSegment, 0.5f, 0, kImage, kImage},
      {"display mode 1 shows the image at 0.3", Frame::kTypeSegment, 0.3f, 1, kImage, kImage},
      {"display mode 2 shows discs at 2", Frame::kTypeSegment, 2, 2, kDisc, 0},
      // Image frames show their image in every mode, with discs over it below the threshold.
      {"grayscale at 0.3 shows the image and discs", Frame::kTypeGrayscale, 0.3f, 0, kDisc, kImage},
      {"grayscale at 2 shows only the image", Frame::kTypeGrayscale, 2, 0, kImage, kImage},
      {"grayscale in mode 2 shows the image and discs", Frame::kTypeGrayscale, 1, 2, kDisc, kImage},
      {"objects show discs at 2", Frame::kTypeObject, 2, 0, kDisc, 0},
  };
  FakeItem& item = mSource.Add(640, 480);
  item.FillImage(kImage);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    item.MakeFrame(c.type);
    item.AddObject(200, 200, 400);
    mSource.settings.cameraViewDisplayMode = c.mode;
    Draw(c.zoom);
    const auto p = At(200.5f, 200.5f);
    EXPECT_TRUE(Near(p, c.atObject, c.atObject, c.atObject)) << Describe(p);
    const auto q = At(400, 300);
    EXPECT_TRUE(Near(q, c.away, c.away, c.away)) << Describe(q);
    Save(std::string("views_") + c.name);
  }
}

// Every object the camera sent shows where it sent it, however small: a marker of a few
// pixels (most markers far from a camera in object mode) still covers view pixels when the
// tile is drawn at a third of the camera's size.
TEST_F(CameraViewsTest, EveryObjectGetsADiscInPrecisionWhite) {
  FakeItem& item = mSource.Add(640, 480);
  item.MakeFrame(Frame::kTypeObject);
  item.AddObject(100, 100, 10);
  item.AddObject(300, 100, 10.5f);
  item.AddObject(500, 300, 2);
  Draw(1);
  EXPECT_PIXEL(ViewX(100), ViewY(100), kDisc, kDisc, kDisc);
  EXPECT_PIXEL(ViewX(300), ViewY(100), kDisc, kDisc, kDisc);
  EXPECT_PIXEL(ViewX(500), ViewY(300), kDisc, kDisc, kDisc);
  EXPECT_PIXEL(ViewX(400), ViewY(200), 0, 0, 0) << "between the objects";
  Draw(0.3f);
  EXPECT_TRUE(Near1(ViewX(500.5f), ViewY(300.5f), kDisc, kDisc, kDisc));
  EXPECT_TRUE(Near1(ViewX(100.5f), ViewY(100.5f), kDisc, kDisc, kDisc));
  item.camera.SetVideoTypeValue(Visorium::kVideoTypePrecision);
  Draw(1);
  EXPECT_PIXEL(ViewX(300), ViewY(100), 255, 255, 255);
  Save("views_small_objects");
}

TEST_F(CameraViewsTest, ACameraOutsideItsGroupShowsABlackImageArea) {
  FakeItem& item = mSource.Add(640, 480);
  item.MakeFrame(Frame::kTypeGrayscale);
  item.FillImage(kImage);
  item.synchronized = false;
  Draw(1);
  EXPECT_PIXEL(ViewX(320), ViewY(240), 0, 0, 0);
}

TEST_F(CameraViewsTest, Revision21ShowsItsWindowInsideTheDarkSensor) {
  FakeItem& item = mSource.Add(640, 480, 21);
  item.camera.Set(160, 120, 479, 359);
  item.MakeFrame(Frame::kTypeGrayscale);
  item.FillImage(kImage);
  Draw(1);
  Save("views_window");
  EXPECT_PIXEL(ViewX(320), ViewY(240), kImage, kImage, kImage);
  EXPECT_PIXEL(ViewX(50), ViewY(50), 0, 0, 0);
  EXPECT_PIXEL(ViewX(600), ViewY(400), 0, 0, 0);
}

TEST(CameraViewsBlink, TwoFlashesInTwoThirdsOfASecond) {
  struct Case {
    double ago;
    int phase;
  };
  for (const Case& c : {Case{0.1, 0}, Case{0.2, 1}, Case{0.4, 2}, Case{0.55, 3}, Case{0.7, -1}}) {
    EXPECT_EQ(BlinkPhase(100.0, 100.0 - c.ago), c.phase) << c.ago;
  }
}

TEST_F(CameraViewsTest, TheBlinkVeilShowsOnEvenPhasesAndStopsAfterwards) {
  FakeItem& item = mSource.Add(640, 480);
  item.MakeFrame(Frame::kTypeGrayscale);
  item.FillImage(kImage);
  item.blinkStart = mSource.now - 0.1;
  Draw(1);
  // Yellow at 0.7 over grey 100.
  EXPECT_PIXEL(ViewX(320), ViewY(240), 208, 208, 30);
  item.blinkStart = mSource.now - 0.2;
  Draw(1);
  EXPECT_PIXEL(ViewX(320), ViewY(240), kImage, kImage, kImage);
  item.blinkStart = mSource.now - 0.7;
  Draw(1);
  EXPECT_EQ(item.blinkStart, 0);
}

TEST(CameraViewsNames, FrameModesByTypeAndMJPEGQuality) {
  struct Case {
    int type, quality;
    const char* name;
    const char* shortName;
  };
  const Case cases[] = {
      {0, 0, "Segment Mode", "SEGMENT"},          {1, 0, "Grayscale Mode", "GRAYSCALE"},
      {2, 0, "Object Mode", "OBJECT"},            {3, 0, "Interleaved Grayscale", "INTERLEAVED"},
      {4, 0, "Precision Mode", "PRECISION"},      {5, 0, "Bit Packed Precision", "BIT PRECISION"},
      {6, 76, "HQ MJPEG", "HQ MJPEG"},            {6, 75, "Standard MJPEG", "STD MJPEG"},
      {6, 26, "MJPEG", "MJPEG"},                  {6, 25, "Minimum MJPEG", "MIN MJPEG"},
      {101, 0, "Unknown Mode", "Unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(FrameModeName(c.type, c.quality), c.name);
    EXPECT_STREQ(FrameModeShortName(c.type, c.quality), c.shortName);
  }
}

// A marker 2 m straight ahead of a camera with focal length 500 and principal point
// (320, 240) lands on (320, 240): a full cross when an object lies within 10 pixels on
// both axes, else only the outer arms and a diamond.
TEST_F(CameraViewsTest, BackProjectedMarkersCrossWhereObjectsConfirmThem) {
  FakeItem& item = mSource.Add(640, 480);
  item.hasIntrinsics = true;
  item.intrinsics = {500, -500, 320, 240};  // the sign of a focal length does not matter
  mSource.settings.trackSelectedMarkers = false;
  struct Case {
    const char* name;
    Marker marker;
    float objectX;   // an object at (objectX, 245) of area 4
    bool inner;      // the inner arm shows
    bool outer;      // the outer arm shows
  };
  const Case cases[] = {
      {"confirmed", {0, 0, 2, 0, 0, 0}, 328, true, true},
      {"missing", {0, 0, 2, 0, 0, 0}, 340, false, true},
      {"outside the image", {4, 0, 2, 0, 0, 0}, 328, false, false},
      {"behind the camera", {0, 0, -2, 0, 0, 0}, 328, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    item.MakeFrame(Frame::kTypeObject);
    item.AddObject(c.objectX, 245, 4);
    mSource.markers = {c.marker};
    Draw(1);
    const int x = ViewX(320.5f), y = ViewY(240.5f);
    EXPECT_EQ(Near1(x + 6, y, 153, 153, 0), c.inner);
    EXPECT_EQ(Near1(x + 15, y, 153, 153, 0), c.outer);
    if (c.outer && !c.inner) {
      EXPECT_TRUE(Near1(x + 10, y - 10, 77, 77, 0)) << "the diamond";
    }
  }
  // Tracking selected markers: an unselected marker draws nothing.
  mSource.settings.trackSelectedMarkers = true;
  item.MakeFrame(Frame::kTypeObject);
  mSource.markers = {{0, 0, 2, 0, 0, 0}};
  mSource.selected = {{0.5f, 0, 2, 0, 0, 0}};
  Draw(1);
  EXPECT_FALSE(Near1(ViewX(335.5f), ViewY(240.5f), 153, 153, 0));
  mSource.selected = {{0.005f, 0, 2, 0, 0, 0}};
  Draw(1);
  EXPECT_TRUE(Near1(ViewX(335.5f), ViewY(240.5f), 153, 153, 0));
}

// The markers chosen for back-projection serve every tile of a draw, and the next draw
// chooses again from the selection it then finds.
TEST_F(CameraViewsTest, EveryTileBackProjectsTheSelectedMarkersOfItsDraw) {
  for (int c = 0; c < 2; ++c) {
    FakeItem& item = mSource.Add(640, 480);
    item.hasIntrinsics = true;
    item.intrinsics = {500, 500, 320, 240};
    item.MakeFrame(Frame::kTypeObject);
  }
  mSource.settings.trackSelectedMarkers = true;
  mSource.markers = {{0, 0, 2, 0, 0, 0}, {0.4f, 0, 2, 0, 0, 0}};
  mSource.selected = {{0.005f, 0, 2, 0, 0, 0}};
  Draw(0.5f);
  for (int tile = 0; tile < 2; ++tile) {
    SCOPED_TRACE(tile);
    EXPECT_TRUE(Near1(ViewX(335.5f, tile), ViewY(240.5f, tile), 153, 153, 0)) << "the selected marker";
    EXPECT_FALSE(Near1(ViewX(435.5f, tile), ViewY(240.5f, tile), 153, 153, 0)) << "the unselected one";
  }
  mSource.selected = {{0.4f, 0, 2, 0, 0, 0}};
  Draw(0.5f);
  for (int tile = 0; tile < 2; ++tile) {
    SCOPED_TRACE(tile);
    EXPECT_FALSE(Near1(ViewX(335.5f, tile), ViewY(240.5f, tile), 153, 153, 0)) << "no longer selected";
    EXPECT_TRUE(Near1(ViewX(435.5f, tile), ViewY(240.5f, tile), 153, 153, 0)) << "now selected";
  }
}

TEST_F(CameraViewsTest, RejectedObjectsNameTheFilterThatRejectedThem) {
  FakeItem& item = mSource.Add(640, 480);
  item.MakeFrame(Frame::kTypeObject);
  item.AddObject(100, 100, 20);
  item.passAtLeast = 50;
  Draw(1);
  EXPECT_TRUE(Drew("Size Filter"));
  item.passAtLeast = 0;
  item.rejectAll = true;
  Draw(1);
  EXPECT_TRUE(Drew("Circle Filter"));
  const cDrawnText* t = Find("Circle Filter");
  ASSERT_TRUE(t);
  EXPECT_FLOAT_EQ(t->y, 110.5f);
  EXPECT_EQ(t->size, 8);
  mSource.settings.objectFilter = false;
  Draw(1);
  EXPECT_FALSE(Drew("Circle Filter"));
}

TEST_F(CameraViewsTest, TheLabelBandShowsTheNumberAndTheFrameMode) {
  FakeItem& item = mSource.Add(640, 480);
  item.number = 7;
  item.MakeFrame(Frame::kTypeMJPEG).SetMJPEGQuality(75);
  Draw(1);
  Save("views_label");
  const cDrawnText* number = Find("7");
  ASSERT_TRUE(number);
  const float L = static_cast<float>(mLayout.LabelTop());
  EXPECT_FLOAT_EQ(number->size, 0.75f * L);
  EXPECT_EQ(number->flags, TextYDown);
  EXPECT_TRUE(Drew("STD MJPEG"));
  item.number = -1;
  Draw(1);
  EXPECT_FALSE(Drew("7"));
}

// The reticle's centre lines are drawn once, white at 0.15 over a frame with objects.
TEST_F(CameraViewsTest, TheReticleCrossesTheImageCentre) {
  FakeItem& item = mSource.Add(640, 480);
  item.MakeFrame(Frame::kTypeObject);
  item.AddObject(100, 100, 40);
  mSource.settings.cameraReticle = true;
  Draw(1);
  EXPECT_TRUE(Near1(ViewX(320), ViewY(160), 38, 38, 38));
  EXPECT_TRUE(Near1(ViewX(480), ViewY(240), 38, 38, 38));
  EXPECT_PIXEL(ViewX(480), ViewY(160), 0, 0, 0);
}

// Tiles outside the view skip their image; tiles inside still draw. Order maps tiles
// to cameras, and an unknown camera index leaves its tile empty.
TEST_F(CameraViewsTest, CameraOrderPicksTheCameraOfEachTile) {
  FakeItem& a = mSource.Add(640, 480);
  a.MakeFrame(Frame::kTypeGrayscale);
  a.FillImage(50);
  FakeItem& b = mSource.Add(640, 480);
  b.MakeFrame(Frame::kTypeGrayscale);
  b.FillImage(150);
  const uint16_t order[] = {1, 0};
  mViews.DrawCameraViews(mSource, mLayout, kViewWidth, kViewHeight, 0, 0, 0.5f, 0, 0, false, order, {});
  ReadBack();
  mZoom = 0.5f;
  EXPECT_PIXEL(ViewX(320, 0), ViewY(240, 0), 150, 150, 150);
  EXPECT_PIXEL(ViewX(320, 1), ViewY(240, 1), 50, 50, 50);
  const uint16_t unknown[] = {9, 0};
  mViews.DrawCameraViews(mSource, mLayout, kViewWidth, kViewHeight, 0, 0, 0.5f, 0, 0, false, unknown, {});
  ReadBack();
  EXPECT_PIXEL(ViewX(320, 0), ViewY(240, 0), 32, 48, 80);
  EXPECT_PIXEL(ViewX(320, 1), ViewY(240, 1), 50, 50, 50);
}

}  // namespace
