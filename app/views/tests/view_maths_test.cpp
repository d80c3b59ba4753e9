// The 3D view's maths without a window: orbit and pan drags, wheel zoom, mode changes,
// tile order and fit, the mask tools' walks and the view-state record's bytes.
#include "app/views/cube_view_state.h"
#include "app/views/view_actions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>

namespace {

// Each row's expected angles are the defaults, yaw 20 and pitch 25, plus the drag times 0.5 times
// the squared sensitivity factor. At 50 percent the factor is 0.25, so 40 pixels give 40 * 0.5 *
// 0.25 = 5 degrees of yaw and -8 give -1 of pitch. At 200 percent it is 4, so one pixel gives 2
// degrees.
TEST(ViewActions, RotateFollowsTheDragWithSquaredSensitivity) {
  struct Case {
    const char* name;
    double sensitivity;
    bool invert;
    int dx, dy;
    float yaw, pitch;
  };
  const Case cases[] = {
      {"default", 100, false, 10, 4, 20 + 5.0f, 25 + 2.0f},
      {"half sensitivity", 50, false, 40, -8, 20 + 5.0f, 25 - 1.0f},
      {"inverted", 100, true, 10, 4, 20 - 5.0f, 25 - 2.0f},
      {"double", 200, false, 1, 1, 22.0f, 27.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new action for each row, because the angles outlive a drag and the next row would start
    // from the last result.
    RotateAction rotate;
    cViewMouseOptions options;
    options.rotateSensitivity = c.sensitivity;
    options.invertRotate = c.invert;
    rotate.Move(300, 300, options);  // inactive: nothing
    EXPECT_FLOAT_EQ(rotate.yaw, 20.0f);
    rotate.Begin(100, 100);
    rotate.Move(100 + c.dx, 100 + c.dy, options);
    EXPECT_NEAR(rotate.yaw, c.yaw, 1e-4);
    EXPECT_NEAR(rotate.pitch, c.pitch, 1e-4);
    // End ignores its coordinates, so passing (0, 0) here does not drag the view back; only the
    // active flag changes.
    rotate.End(0, 0);
    EXPECT_FALSE(rotate.active);
  }
}

// The target starts at the origin, so the expected values are the whole displacement. With yaw
// 57.3, d is -1 and a drag of 20 gives m = -1: x becomes cos(-1), about 0.54, and z becomes
// -sin(-1), about 0.84. The length stays 1; the yaw only shares it between the two axes.
TEST(ViewActions, PanMovesTheTargetInTheViewPlane) {
  struct Case {
    const char* name;
    float pitch, yaw;
    bool invert;
    int dx, dy;
    float x, y, z;
  };
  // m = -dx * 0.05, o = -dy * 0.05 (not inverted); d = yaw / -57.3, p = pitch / -57.3.
  const Case cases[] = {
      {"level, no yaw: x follows the drag", 0, 0, false, 20, 0, 1.0f, 0, 0},
      {"level, no yaw: y against the drag", 0, 0, false, 0, 20, 0, -1.0f, 0},
      {"inverted", 0, 0, true, 20, 20, -1.0f, 1.0f, 0},
      {"yaw 57.3: x turns into z", 0, 57.3f, false, 20, 0, static_cast<float>(std::cos(-1.0)),
       0, static_cast<float>(-std::sin(-1.0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanAction pan;
    cViewMouseOptions options;
    options.invertPan = c.invert;
    pan.Begin(50, 50);
    pan.Move(50 + c.dx, 50 + c.dy, c.pitch, c.yaw, options);
    EXPECT_NEAR(pan.target[0], c.x, 1e-5);
    EXPECT_NEAR(pan.target[1], c.y, 1e-5);
    EXPECT_NEAR(pan.target[2], c.z, 1e-5);
  }
}

// Begin puts both corners on the press point, so a click without a drag is a band of no size
// rather than one stretching from an old corner.
TEST(ViewActions, SelectionBandEndsDone) {
  SelectionAction band;
  band.Begin(10, 20);
  EXPECT_TRUE(band.active);
  EXPECT_EQ(band.x1, 10);
  band.End(40, 60);
  EXPECT_FALSE(band.active);
  EXPECT_TRUE(band.done);
  EXPECT_EQ(std::make_pair(band.x0, band.y0), std::make_pair(10, 20));
  EXPECT_EQ(std::make_pair(band.x1, band.y1), std::make_pair(40, 60));
}

// The delta is divided by 120 as an integer and each whole notch multiplies or divides the zoom by
// 1.2, so 240 gives 1.2 * 1.2 = 1.44. The limit of 50 is tested before the step and is not a
// clamp: 49 still grows to 58.8, while 50 stays put.
TEST(CubeViewState, WheelCountsWholeNotchesAndStopsAt50OutsideThePreview) {
  struct Case {
    const char* name;
    int mode;
    float zoom;
    int delta;
    float expected;
  };
  const Case cases[] = {
      {"half notch does nothing", 0, 1.0f, 60, 1.0f},
      {"two notches in", 0, 1.0f, 240, 1.44f},
      {"one notch out", 3, 1.2f, -120, 1.0f},
      {"at 50 the 3D view stops", 0, 50.0f, 120, 50.0f},
      {"just below 50 still grows", 7, 49.0f, 120, 49.0f * 1.2f},
      {"the preview has no bound", 11, 60.0f, 120, 72.0f},
      {"-179 rounds toward zero", 11, 1.0f, -179, 1.0f / 1.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cCubeViewState s;
    s.mode = c.mode;
    s.zoom = c.zoom;
    s.fitToWindow = true;
    // The cursor lies outside the view on purpose, and only the zoom and the fit flag are checked,
    // so where it points plays no part in these rows.
    s.WheelZoom(c.delta, -5, -5, 400, 300, cViewMouseOptions());
    EXPECT_NEAR(s.zoom, c.expected, 1e-4);
    // A whole notch switches fit off even where the zoom is refused, as in the row at 50. For the
    // half notch the flag is left unchecked.
    if (std::abs(c.delta) >= 120) {
      EXPECT_FALSE(s.fitToWindow);
    }
  }
}

// With c as the cursor's offset from the view's centre, the new pan is (pan - c) * factor + c,
// which keeps the image point under the cursor in place.
TEST(CubeViewState, WheelScalesThePreviewPanAboutTheCursor) {
  cCubeViewState s;
  s.mode = 11;
  s.panX = 100;
  s.panY = -20;
  // Cursor at (300, 150) in a 400 x 300 view: (100, 0) from the centre.
  s.WheelZoom(120, 300, 150, 400, 300, cViewMouseOptions());
  // The pan equals the cursor offset here, so x must stay at 100, while y, with an offset of 0,
  // simply scales from -20 to -24.
  EXPECT_NEAR(s.panX, (100 - 100) * 1.2f + 100, 1e-4);
  EXPECT_NEAR(s.panY, (-20 - 0) * 1.2f + 0, 1e-4);
  // Outside the view the centre is the view's centre.
  s.WheelZoom(-120, 500, 150, 400, 300, cViewMouseOptions());
  EXPECT_NEAR(s.panX, 100 / 1.2f, 1e-3);
}

// In perspective a notch also shifts the target along the view by the new zoom over 100, and with
// zoom to mouse on it turns the orbit towards the cursor.
TEST(CubeViewState, WheelInPerspectiveMovesTheTargetAlongTheViewAndTurnsToTheCursor) {
  cCubeViewState s;
  s.rotate.yaw = 0;
  s.rotate.pitch = 0;
  cViewMouseOptions noMouse;
  // Turning the option off keeps the angles at zero, so the whole shift must land on z.
  noMouse.zoomToMouse = false;
  s.WheelZoom(120, 200, 150, 400, 300, noMouse);
  // (0, 0, zoom / 100) with no rotation.
  EXPECT_NEAR(s.pan.target[2], 1.2f / 100, 1e-6);
  EXPECT_NEAR(s.pan.target[0], 0, 1e-6);
  // The step back uses the zoom after it has returned to 1.0, so it is 0.01 against the 0.012
  // forward. One notch in and one out therefore leave the target at 0.002, not at zero.
  s.WheelZoom(-120, 200, 150, 400, 300, noMouse);
  EXPECT_NEAR(s.pan.target[2], 1.2f / 100 - 1.0f / 100, 1e-6);

  // Zoom to mouse: cursor at the right edge turns the yaw by 3 degrees.
  cCubeViewState t;
  // Starting at 179 makes the turn of 3 degrees cross the seam: 182 becomes -178. The cursor is at
  // mid height, so the pitch must not move.
  t.rotate.yaw = 179;
  t.rotate.pitch = 0;
  t.WheelZoom(120, 400, 150, 400, 300, cViewMouseOptions());
  EXPECT_NEAR(t.rotate.yaw, -178.0f, 1e-4);  // wrapped into (-180, 180]
  EXPECT_NEAR(t.rotate.pitch, 0.0f, 1e-6);
}

// The second argument of SetViewMode is the scale at which the preview's tiles would fit; the
// steps below run on one state, so their order matters.
TEST(CubeViewState, ModeChangesResetTheOrbitOrThePreview) {
  cCubeViewState s;
  s.rotate.yaw = 80;
  s.rotate.pitch = -10;
  s.SetViewMode(3, 1.0f);
  EXPECT_EQ(s.mode, 3);
  EXPECT_FLOAT_EQ(s.rotate.yaw, 20.0f);
  EXPECT_FLOAT_EQ(s.rotate.pitch, 25.0f);

  // Leftovers of an earlier preview, including a pan still in progress, which entering mode 11 has
  // to clear.
  s.panX = 40;
  s.panning = true;
  s.zoom = 3;
  s.SetViewMode(11, 0.5f);  // tiles do not fit: fit stays on
  EXPECT_TRUE(s.fitToWindow);
  EXPECT_FLOAT_EQ(s.zoom, 1.0f);
  EXPECT_FLOAT_EQ(s.panX, 0.0f);
  EXPECT_FALSE(s.panning);
  s.SetViewMode(11, 1.7f);  // they fit above 100%: shown at 100%, fit off
  EXPECT_FALSE(s.fitToWindow);

  // The lock has to hold against both ways of changing the view, so the mode is read once after
  // the two calls.
  s.viewLock = true;
  s.SetViewMode(0, 1.0f);
  s.ResetPerspective();
  EXPECT_EQ(s.mode, 11);
}

// An order is kept when it names each tile index once and the tiles' numbers, read in that order,
// never fall. With numbers {5, 3, 7} the order {1, 0, 2} reads 3, 5, 7 and stays; {0, 1, 2} reads
// 5, 3, 7 and is rebuilt. The negative number row shows that the result can be true although the
// rebuilt order equals the old one.
TEST(CubeViewState, DisplayOrderIsRebuiltOnlyWhenDamaged) {
  struct Case {
    const char* name;
    std::vector<int16_t> order;
    std::vector<int> numbers;
    bool rebuilt;
    std::vector<int16_t> expected;
  };
  const Case cases[] = {
      {"valid", {1, 0, 2}, {5, 3, 7}, false, {1, 0, 2}},
      {"out of order", {0, 1, 2}, {5, 3, 7}, true, {1, 0, 2}},
      {"duplicate", {0, 0, 1}, {1, 1, 1}, true, {0, 1, 2}},
      {"out of range", {0, 1, 9}, {1, 2, 3}, true, {0, 1, 2}},
      {"negative number", {0, 1}, {-1, 2}, true, {0, 1}},
      {"equal numbers may stand in any order", {2, 1, 0}, {4, 4, 1}, false, {2, 1, 0}},
      {"the bubble keeps equal numbers in list order", {0, 1, 2}, {4, 4, 1}, true, {2, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The array has its full fixed size with zeros after the row's entries; only the tiles in use
    // are compared.
    int16_t order[kMaxDisplayOrder] = {};
    std::copy(c.order.begin(), c.order.end(), order);
    EXPECT_EQ(RepairDisplayOrder(order, c.numbers), c.rebuilt);
    EXPECT_EQ(std::vector<int16_t>(order, order + c.expected.size()), c.expected);
  }
}

// The scale is the smaller of the two ratios of view to box, with 9 added to the box each way: 300
// / 139 is about 2.16, below 800 / 209, about 3.83.
TEST(CubeViewState, FitCentresTheTilesWithTheirLabels) {
  float scale = 0;
  int panX = 0, panY = 0;
  // One 200 x 100 tile at (0, 0)..(200, 100) with labels 20 above and 10 below: the box is
  // 200 x 130 centred at (100, 45). View 800 x 300: height limits (300 / 139).
  ASSERT_TRUE(FitTiles({{0, 0, 200, 100}}, 20, 10, 800, 300, scale, panX, panY));
  EXPECT_NEAR(scale, 300.0f / 139, 1e-5);
  // The pan is the negated box centre times the scale, cut toward zero: -215.8 becomes -215.
  EXPECT_EQ(panX, static_cast<int>(-(100 * scale)));
  EXPECT_EQ(panY, static_cast<int>(-(45 * scale)));
  // A wide box: the width limits.
  ASSERT_TRUE(FitTiles({{-500, 0, 500, 10}}, 0, 0, 400, 300, scale, panX, panY));
  EXPECT_NEAR(scale, 400.0f / 1009, 1e-6);
  // Empty rectangles do not count.
  EXPECT_FALSE(FitTiles({{0, 0, 0, 0}, {5, 5, 6, 6}}, 0, 0, 400, 300, scale, panX, panY));
}

// Both ends are visited, with one point for each step along the longer axis: a run of 3 gives 4
// points.
TEST(MaskTools, LineWalkVisitsEveryStepAndStopsAtTheLimit) {
  std::vector<std::pair<int, int>> points;
  WalkLine(0, 0, 3, 1, 2000, [&](int x, int y) { points.emplace_back(x, y); });
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points.front(), std::make_pair(0, 0));
  EXPECT_EQ(points.back(), std::make_pair(3, 1));
  points.clear();
  // The limit counts points, not distance, so the walk gives up after 2000 of the 5001.
  WalkLine(0, 0, 5000, 0, 2000, [&](int x, int y) { points.emplace_back(x, y); });
  EXPECT_EQ(points.size(), 2000u);
}

TEST(MaskTools, RectangleAndCircleFills) {
  std::set<std::pair<int, int>> pixels;
  int visits = 0;
  // The callback gets fractional positions and meets the same pixel several times, seven steps
  // each way here, so the pixels go into a set and the calls are counted apart.
  WalkMaskShape(false, 4, 4, 2, 2, [&](float x, float y) {
    ++visits;
    pixels.insert({static_cast<int>(x), static_cast<int>(y)});
  });
  // From 2 in float steps of 0.33 up to 4: the last step is 3.98, so the pixels 2 and 3
  // both ways (corners in any order).
  EXPECT_EQ(pixels, (std::set<std::pair<int, int>>{{2, 2}, {2, 3}, {3, 2}, {3, 3}}));
  EXPECT_GT(visits, 9);
  // One box has no width and the other no height, so each radius is zero once.
  for (auto box : {std::make_pair(0, 10), std::make_pair(10, 0)}) {
    int circleVisits = 0;
    WalkMaskShape(true, 5, 5, 5 + box.first, 5 + box.second, [&](float, float) { ++circleVisits; });
    EXPECT_EQ(circleVisits, 0) << "a line has no inside";
  }
  bool corner = false, centre = false;
  WalkMaskShape(true, 0, 0, 10, 10, [&](float x, float y) {
    // The circle has centre (5, 5) and radius 5. Even (1, 1), the nearest point of this corner
    // square, is about 5.66 away, so no visit may land there.
    if (x < 1 && y < 1) corner = true;
    // The tolerance must exceed half a step of 0.33, or the walk could pass the centre without a
    // hit.
    if (std::abs(x - 5) < 0.2f && std::abs(y - 5) < 0.2f) centre = true;
  });
  EXPECT_FALSE(corner);
  EXPECT_TRUE(centre);
}

// The fractions are margins and the far edges are inclusive: columns 160 to 479 leave 160 free on
// either side.
TEST(MaskTools, DefineWindowIsSymmetricAboutTheSensorCentre) {
  int window[4];
  SymmetricWindow(640, 480, 0.25f, 0.1f, window);
  EXPECT_EQ(window[0], 160);
  EXPECT_EQ(window[1], 48);
  EXPECT_EQ(window[2], 640 - 160 - 1);
  EXPECT_EQ(window[3], 480 - 48 - 1);
}

TEST(ViewStateRecord, BytesAtTheirOffsets) {
  cViewStateRecord r;
  r.mode = 12;
  r.dragAngles[0] = 1.5f;
  r.dragAngles[1] = -2.0f;
  r.panX = -37;
  r.panY = 1000;
  r.zoom = 0.5f;
  r.fitToWindow = 1;
  r.viewLock = 0;
  r.yaw = 33.0f;
  r.pitch = -4.0f;
  r.target[0] = 1, r.target[1] = 2, r.target[2] = 3;
  r.cameraSerial = 4242;
  r.trackableIndex = -1;
  for (int k = 0; k < kMaxDisplayOrder; ++k) r.displayOrder[k] = static_cast<int16_t>(255 - k);
  const std::vector<uint8_t> b = EncodeViewState(r);
  ASSERT_EQ(b.size(), 572u);
  // Assembles the bytes in little-endian order by hand, so the check does not depend on the
  // machine. The top byte is widened to unsigned first, since shifting it into the sign bit of an
  // int would be a trap.
  auto i32 = [&](size_t at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
  };
  auto f32 = [&](size_t at) {
    const int32_t v = i32(at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  };
  EXPECT_EQ(i32(0), 12);
  EXPECT_EQ(f32(4), 1.5f);
  EXPECT_EQ(f32(8), -2.0f);
  EXPECT_EQ(i32(12), -37);
  EXPECT_EQ(i32(16), 1000);
  EXPECT_EQ(i32(20), 0);
  EXPECT_EQ(f32(24), 0.5f);
  EXPECT_EQ(b[28], 1);
  EXPECT_EQ(b[29], 0);
  // Two zero bytes follow the two one-byte flags, which puts the next float at 32, a multiple of
  // 4.
  EXPECT_EQ(b[30] | b[31], 0);
  EXPECT_EQ(f32(32), 33.0f);
  EXPECT_EQ(f32(36), -4.0f);
  EXPECT_EQ(f32(40), 1.0f);
  EXPECT_EQ(f32(48), 3.0f);
  EXPECT_EQ(i32(52), 4242);
  EXPECT_EQ(i32(56), -1);
  // The order entries take two bytes each from offset 60, so entry 255 starts at 60 + 2 * 255 =
  // 570 and the record ends at 572.
  EXPECT_EQ(b[60], 255);
  EXPECT_EQ(b[61], 0);
  EXPECT_EQ(b[570], 0);  // entry 255 holds 0
  cViewStateRecord back;
  ASSERT_TRUE(DecodeViewState(b.data(), b.size(), back));
  // Encoding the decoded record again compares every byte, including fields not checked one by one
  // above.
  EXPECT_EQ(EncodeViewState(back), b);
}

TEST(ViewStateRecord, RefusesShortAndNonFiniteRecords) {
  cViewStateRecord r;
  std::vector<uint8_t> b = EncodeViewState(r);
  cViewStateRecord out;
  // A marker value: a refused record must leave the output untouched, which the last line checks
  // after all four failures.
  out.mode = 77;
  EXPECT_FALSE(DecodeViewState(b.data(), 571, out));
  EXPECT_FALSE(DecodeViewState(nullptr, 572, out));
  b[24] = 0, b[25] = 0, b[26] = 0, b[27] = 0;  // zoom 0
  EXPECT_FALSE(DecodeViewState(b.data(), b.size(), out));
  // Starts again from good bytes, so that the NaN is the only reason left to refuse.
  b = EncodeViewState(r);
  // These two high bytes set all exponent bits and the top fraction bit, which is a NaN whatever
  // the two low bytes hold.
  b[35] = 0x7F, b[34] = 0xC0;  // yaw NaN
  EXPECT_FALSE(DecodeViewState(b.data(), b.size(), out));
  EXPECT_EQ(out.mode, 77);
}

TEST(ViewCaptions, EveryModeHasItsCaption) {
  const std::pair<int, const char*> cases[] = {
      {0, "Perspective View"}, {3, "Top View"},       {4, "Left View"},   {5, "Right View"},
      {6, "Bottom View"},      {7, "Front View"},     {8, "Back View"},   {11, "Camera Preview"},
      {12, "Camera View"},     {13, "Vector View"},   {14, "Trackable View"}, {9, "Unknown View"},
  };
  for (const auto& [mode, caption] : cases) EXPECT_STREQ(ViewCaption(mode), caption) << mode;
  // Mode 12 is the case where menu label and caption differ; mode 8 shows them agreeing.
  EXPECT_STREQ(ViewMenuLabel(12), "Viewport");
  EXPECT_STREQ(ViewMenuLabel(8), "Back View");
}

}  // namespace
