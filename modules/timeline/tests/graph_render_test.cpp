// The graph drawn by its renderer into an offscreen buffer: pixel probes of the
// background, the grid, the frame numbers, the cursor and the curves at known values,
// and the renderer's trace and text.
#include "modules/timeline/graph/gl_graph.h"
#include "modules/timeline/graph/gl_renderer.h"
#include "render/tests/render_test_support.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

class GraphRender : public RenderTest {
 protected:
  static constexpr int kW = 400;
  static constexpr int kH = 200;

  void SetUp() override {
    MakeContext(kW, kH);
#ifdef LUMETRA_RENDER_SNAPSHOTS
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(LUMETRA_RENDER_SNAPSHOTS) / "timeline", ignored);
#endif
    ASSERT_TRUE(mRenderer.InitGL());
    mRenderer.width = kW;
    mRenderer.height = kH;
    // Laid out as the view widget lays it out.
    mGraph.titleBar = false;
    mGraph.showXCaption = false;
    SetText(mGraph.title, "");
    mGraph.width = kW;
    mGraph.height = kH;
    mGraph.xMin = 0, mGraph.xMax = 100;  // 4 pixels a frame
    mGraph.yMin = -10, mGraph.yMax = 10;  // 10 pixels a unit
    mGraph.needsFit = false;
    mRenderer.objects.push_back(&mGraph);
  }

  void Draw(const std::string& snapshot) {
    while (glGetError() != GL_NO_ERROR) {
    }
    mRenderer.Render();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glFinish();
    ReadBack();
    Save(snapshot);
  }

  // Row (y downward) of value v.
  static int Row(double v) { return kH - 1 - static_cast<int>(std::lround((v + 10) * 10)); }

  // Counts pixels in the box that satisfy the test.
  template <typename Test>
  int Count(int x0, int y0, int x1, int y1, Test test) const {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (test(Probe(x, y))) ++n;
    return n;
  }

  static bool White(const cOffscreenContext::Rgba& p) { return p.r > 200 && p.g > 200 && p.b > 200; }

  glRenderer mRenderer;
  glGraph mGraph;
};

glCurve Flat(double value, int count, float r, float g, float b) {
  glCurve c;
  for (int i = 0; i < count; ++i) c.x.push_back(i), c.y.push_back(value);
  c.colour[0] = r, c.colour[1] = g, c.colour[2] = b, c.colour[3] = 1;
  return c;
}

}  // namespace

TEST_F(GraphRender, DrawsBackgroundGridNumbersCursorAndCurves) {
  glCurve red = Flat(5, 101, 1, 0, 0);
  glCurve ramp;  // y = x / 10 - 5, blue
  for (int i = 0; i <= 100; ++i) ramp.x.push_back(i), ramp.y.push_back(i / 10.0 - 5);
  ramp.colour[2] = 1, ramp.colour[0] = ramp.colour[1] = 0;
  ramp.y[70] = 0;  // a gap: no segment touches sample 70
  mGraph.curves = {&red, &ramp};
  mGraph.currentFrame = 25;
  Draw("timeline/graph_curves");

  EXPECT_PIXEL(380, 20, 55, 55, 55);  // the panel's fill
  // The cursor at frame 25 is a white column at x = 100 (the pixel either side of the edge).
  EXPECT_GT(Count(99, 20, 100, 180, White), 150);
  // The red curve at value 5 crosses x = 200 at row Row(5).
  const auto onRed = Probe(200, Row(5));
  EXPECT_GT(onRed.r, 150) << Describe(onRed);
  EXPECT_LT(onRed.g, 100) << Describe(onRed);
  EXPECT_PIXEL(200, Row(5) + 6, 55, 55, 55);
  // The ramp passes value -1 at frame 40 (x 160), and leaves frames 69..71 blank.
  EXPECT_GT(Count(158, Row(-1) - 2, 162, Row(-1) + 2, [](auto p) { return p.b > 150 && p.r < 100; }), 0);
  EXPECT_EQ(Count(278, 0, 282, kH - 1, [](auto p) { return p.b > 150 && p.r < 100; }), 0);
  // Dotted grid every 30 frames (x 120, 240, 360): grey and background alternate.
  const int grid = Count(119, 40, 120, 90, [](auto p) { return Near(p, 108, 108, 108, 12); });
  EXPECT_GT(grid, 10);
  EXPECT_LT(grid, 45);
  EXPECT_EQ(Count(130, 40, 130, 90, [](auto p) { return Near(p, 108, 108, 108, 12); }), 0);
  // Frame numbers every 15 frames, white, 4 pixels above the bottom: "15" left of x 60.
  EXPECT_GT(Count(52, kH - 18, 70, kH - 4, White), 5);
  EXPECT_GT(Count(112, kH - 18, 130, kH - 4, White), 5);  // "30"
  EXPECT_EQ(Count(75, kH - 18, 95, kH - 4, White), 0);    // nothing between the numbers
}

TEST_F(GraphRender, GapViewDrawsOneRowPerMarkerWithSpikeTicks) {
  mGraph.gapView = true;
  glCurve x1 = Flat(1, 101, 0, 1, 0), y1 = Flat(1, 101, 0, 1, 0), z1 = Flat(1, 101, 0, 1, 0);
  glCurve x2 = Flat(1, 101, 1, 0, 1), y2 = Flat(1, 101, 1, 0, 1), z2 = Flat(1, 101, 1, 0, 1);
  for (int i = 30; i < 40; ++i) x1.y[i] = 0;  // a gap in the first marker
  x2.y[60] = 500;                              // a spike in the second
  mGraph.curves = {&x1, &y1, &z1, &x2, &y2, &z2};
  mGraph.needsFit = true;  // gap view: x 0..100, y 0..2 rows
  mGraph.currentFrame = 0;
  Draw("timeline/graph_gap_view");
  EXPECT_EQ(mGraph.yMax, 2);
  const int row0 = kH - 1 - 50, row1 = kH - 1 - 150;  // centres of rows 0 and 1
  auto green = [](auto p) { return p.g > 150 && p.r < 100; };
  auto magenta = [](auto p) { return p.r > 150 && p.b > 150 && p.g < 100; };
  EXPECT_GT(Count(80, row0 - 2, 84, row0 + 2, green), 0);
  EXPECT_EQ(Count(140, row0 - 4, 150, row0 + 4, green), 0);  // the gap, frames 30..39
  EXPECT_GT(Count(300, row1 - 2, 304, row1 + 2, magenta), 0);
  EXPECT_GT(Count(239, row1 - 3, 241, row1 + 3, White), 0);  // the spike's tick at frame 60
  // The cursor at frame 0 sits one pixel right of the left edge.
  EXPECT_GT(Count(0, 90, 1, 110, White), 10);
}

TEST_F(GraphRender, DegenerateRangesAndSamplesDrawWithoutFailure) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  glCurve one;
  one.x = {1};
  one.y = {3};
  glCurve holes = Flat(2, 50, 1, 1, 0);
  holes.y[10] = nan, holes.x[20] = nan, holes.y[30] = std::numeric_limits<double>::infinity();
  holes.highlighted = 10;  // the disc of a missing sample is skipped
  glCurve empty;
  mGraph.curves = {&one, &holes, &empty, nullptr};
  struct Case { const char* name; float x0, x1, y0, y1; };
  const Case cases[] = {
      {"zero width", 50, 50, -10, 10},
      {"zero height", 0, 100, 3, 3},
      {"inverted", 100, 0, 10, -10},
      {"huge", -1e30f, 1e30f, -1e30f, 1e30f},
      {"detailed", 0, 5, 0, 4},  // sample markers on
      {"not a number", std::numeric_limits<float>::quiet_NaN(), 100, -10, 10},
  };
  mGraph.handlesShown = true;
  mGraph.currentFrame = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mGraph.xMin = c.x0, mGraph.xMax = c.x1, mGraph.yMin = c.y0, mGraph.yMax = c.y1;
    mGraph.selection[0] = 1, mGraph.selection[2] = 3, mGraph.selection[1] = 0, mGraph.selection[3] = 2;
    Draw(std::string("timeline/graph_degenerate_") + (c.name[0] == 'z' ? (c.name[5] == 'w' ? "width" : "height") : c.name));
  }
  // A range of zero height is drawn one unit high around its value:
  // the yellow curve at 2 runs through the middle.
  mGraph.xMin = 0, mGraph.xMax = 100, mGraph.yMin = 2, mGraph.yMax = 2;
  Draw("timeline/graph_zero_height");
  const auto middle = Probe(100, kH / 2);
  EXPECT_GT(middle.r, 150) << Describe(middle);
  EXPECT_GT(middle.g, 150) << Describe(middle);
}

TEST_F(GraphRender, SelectionBandHandlesAndWatermark) {
  mGraph.SetSelection(25, 10, 75, -10);
  mGraph.handlesShown = true;
  mGraph.rightHandleGrabbed = true;
  SetText(mGraph.watermark, "X");
  mGraph.currentFrame = 90;
  Draw("timeline/graph_selection");
  // The band tints the background blue between frames 25 and 75 (x 100..300).
  const auto inside = Probe(200, 60), outside = Probe(380, 60);
  EXPECT_GT(inside.b, outside.b + 8) << Describe(inside) << " " << Describe(outside);
  // The band's edges are brighter lines at frames 25 and 75.
  const int bandB = Probe(200, 60).b;
  EXPECT_GT(std::max(Probe(99, 60).b, Probe(100, 60).b), bandB + 30);
  EXPECT_GT(std::max(Probe(299, 60).b, Probe(300, 60).b), bandB + 30);
  // The grabbed right handle is yellow just above the bottom at x 300.
  EXPECT_GT(Count(296, kH - 10, 304, kH - 2, [](auto p) { return p.r > 200 && p.g > 200 && p.b < 100; }), 5);
  EXPECT_GT(Count(96, kH - 10, 104, kH - 2, [](auto p) { return p.b > 180 && p.r < 180; }), 5);
  // The watermark: its body is a faint red-tinted grey, its outline a lighter grey.
  EXPECT_GT(Count(50, 30, 140, 170, [](auto p) { return p.r > 62 && p.r < 120; }), 200);
}

TEST_F(GraphRender, HoverLabelAndCaptionUseTheTexturedFonts) {
  glLabel* hover = mGraph.HoverLabel();
  hover->visible = true;
  SetText(hover->name, "RFHD");
  SetText(hover->text, "[ 40, 3.00 ]");
  hover->position[0] = 100, hover->position[1] = 100;
  SetText(mGraph.captionLabel->name, "Marker X");
  Draw("timeline/graph_labels");
  EXPECT_GT(Count(108, 70, 160, 100, White), 10);  // the name, half of 48 pixels, above y 100
  EXPECT_GT(Count(114, 102, 200, 118, White), 10); // the value line 16 pixels lower
  EXPECT_GT(Count(150, 0, 250, 12, White), 5);     // the caption at the top
  hover->visible = false;
  mGraph.captionLabel->name[0] = '\0';
  Draw("timeline/graph_labels_hidden");
  EXPECT_EQ(Count(108, 70, 200, 118, White), 0);
}

TEST_F(GraphRender, ControlCharactersDrawNothingAndAdvanceNothing) {
  mRenderer.objects.clear();
  auto draw = [&](const char* text) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kW, 0, kH, 1, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
    mRenderer.DrawText(10, 100, 0, 1, 1, "%s", text);
    mRenderer.DrawBitmapText(10, 50, "%s", text);
    glFinish();
    return mContext->ReadPixels();
  };
  const auto plain = draw("Frame 120");
  EXPECT_EQ(draw("Fr\x01\x1f" "ame\t 120\n"), plain);
  EXPECT_NE(draw("Frame 121"), plain);
  mRenderer.DrawText(0, 0, 0, 1, 1, nullptr);  // null formats draw nothing
  mRenderer.DrawBitmapText(0, 0, nullptr);
  mRenderer.DrawText(0, 0, 0, 1, 7, "%s", "bad font index");
}

TEST_F(GraphRender, TraceIsWrittenOnlyWhenLoggingIsOn) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lumetra_graph_trace";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto path = (folder / "glRenderer.log").string();
  {
    glRenderer quiet;
    quiet.EnableLogging(false, path);
    quiet.width = kW, quiet.height = kH;
    for (int i = 0; i < 3; ++i) quiet.Render();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  {
    glRenderer traced;
    traced.EnableLogging(true, path);
    traced.width = kW, traced.height = kH;
    glObject2D panel;
    glObject2D hidden;
    hidden.visible = false;
    traced.objects = {&panel, &hidden};
    traced.Render();
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "[Render] Begin Render[Render] Begin objects render.[Render] Render 3D Object : 0"
            "[Render] Objects render complete.[Render] End Render");
  std::filesystem::remove_all(folder);
}
