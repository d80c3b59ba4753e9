// The graph's numbers without drawing: tick steps, the pixel <-> data mapping, fitting,
// selection clipping and sample hits.
#include "modules/timeline/graph/gl_graph.h"
#include "modules/timeline/graph/tick_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A graph laid out as the view widget lays it out: own size = the viewport, no margins.
void Size(glGraph& g, int w, int h) {
  g.titleBar = false;
  g.width = static_cast<float>(w);
  g.height = static_cast<float>(h);
  g.rectWidth = w;
  g.rectHeight = h;
  g.viewportWidth = w;
  g.viewportHeight = h;
}

glCurve Ramp(int count, double scale, int id = 0) {
  glCurve c;
  c.id = id;
  for (int i = 0; i < count; ++i) {
    c.x.push_back(i);
    c.y.push_back(i * scale);
  }
  return c;
}

}  // namespace

TEST(ChooseTickStep, PicksTheSmallestStepUnderTheAllowedTicks) {
  struct Case { int row, range, pixels, step; };
  const Case cases[] = {
      {1, 1200, 797, 120},  // 1200 / 60 = 20 is not below 20
      {0, 100, 50, 25},     // at most 5 ticks below 100 pixels
      {1, 100, 397, 30},    // 10 ticks below 400 pixels
      {1, 100, 400, 10},    // 20 ticks from 400 pixels
      {1, 2000, 1599, 60},  // row 1 allows 40 ticks below 1600 pixels
      {0, 2000, 1599, 25},  // other rows allow 100 from 1500
      {2, 100000, 300, 200},  // none qualifies: the largest
      {3, 40, 120, 5},
      {1, 0, 800, 10},
      {1, -50, 800, 10},    // inverted ranges take the smallest
      {7, 100, 50, 30},     // rows outside the table: the nearest row
      {-1, 100, 50, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.row << " " << c.range << " " << c.pixels);
    int step = 0;
    ChooseTickStep(c.row, c.range, c.pixels, step);
    EXPECT_EQ(step, c.step);
  }
  int step = 0;
  EXPECT_EQ(ChooseTickStep(1, 1200, 797, step), 10);  // range / the row's largest step
}

TEST(GraphTicks, GridAndNumberStepsFollowTheFramesPerPixel) {
  struct Case { float frames; int plotPixels; int grid; double number; };
  const Case cases[] = {
      {1200, 800, 120, 75},
      {100, 800, 10, 3},
      {10, 800, 10, 0.6},
      {20000, 800, 120, 15},  // 15 frames cover a pixel or less: stays 15
      {0, 800, 10, 15},       // empty range: one pixel per unit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    glGraph g;
    Size(g, c.plotPixels, 300);
    g.xMin = 0;
    g.xMax = c.frames;
    EXPECT_EQ(g.GridStep(), c.grid);
    EXPECT_NEAR(g.NumberStep(), c.number, 1e-9);
  }
}

TEST(GraphMapping, ConvertsPixelsAndNeverDividesByZero) {
  glGraph g;
  Size(g, 400, 200);
  g.xMin = 100;
  g.xMax = 300;
  g.yMin = -10;
  g.yMax = 10;
  EXPECT_FLOAT_EQ(g.PixelsToUnits(40, glGraph::kAxisX), 20);
  EXPECT_FLOAT_EQ(g.PixelsToUnits(20, glGraph::kAxisY), 2);
  EXPECT_DOUBLE_EQ(g.ScreenToData(200, glGraph::kAxisX), 200);
  EXPECT_DOUBLE_EQ(g.ScreenToData(0, glGraph::kAxisY), -10);
  g.leftMargin = 20;
  g.rightMargin = 180;  // plot 200 pixels
  EXPECT_DOUBLE_EQ(g.ScreenToData(20, glGraph::kAxisX), 100);
  EXPECT_DOUBLE_EQ(g.ScreenToData(220, glGraph::kAxisX), 300);

  // Margins wider than the graph: one pixel; huge ranges: clamped distance.
  g.leftMargin = 500;
  EXPECT_FLOAT_EQ(g.PixelsToUnits(1, glGraph::kAxisX), 200);
  g.leftMargin = g.rightMargin = 0;
  g.xMax = 1e30f;
  EXPECT_FLOAT_EQ(g.PixelsToUnits(10, glGraph::kAxisX), 100000);
  EXPECT_FLOAT_EQ(g.PixelsToUnits(-10, glGraph::kAxisX), -100000);
  g.xMin = g.xMax = 5;  // zero width
  EXPECT_FLOAT_EQ(g.PixelsToUnits(10, glGraph::kAxisX), 0);
  EXPECT_DOUBLE_EQ(g.ScreenToData(123, glGraph::kAxisX), 5);
  g.xMin = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FLOAT_EQ(g.PixelsToUnits(10, glGraph::kAxisX), 0);
}

TEST(GraphSelection, IsSortedAndClippedOrCleared) {
  struct Case { float a, b, c, d; float x0, y0, x1, y1; };
  const Case cases[] = {
      {10, 5, 40, -5, 10, -5, 40, 5},
      {40, -5, 10, 5, 10, -5, 40, 5},        // dragged leftwards
      {-50, -100, 500, 100, 0, -20, 200, 20},  // clipped to the ranges
      {0, 0, 0, 0, 0, 0, 0, 0},              // cleared
  };
  for (const Case& c : cases) {
    glGraph g;
    g.xMin = 0, g.xMax = 200, g.yMin = -20, g.yMax = 20;
    g.SetSelection(1, 1, 2, 2);
    g.SetSelection(c.a, c.b, c.c, c.d);
    EXPECT_EQ(g.selection[0], c.x0);
    EXPECT_EQ(g.selection[1], c.y0);
    EXPECT_EQ(g.selection[2], c.x1);
    EXPECT_EQ(g.selection[3], c.y1);
  }
}

TEST(GraphFit, FitsTheRangesTheWayTheViewAsks) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  glGraph g;
  Size(g, 400, 200);
  g.FitRange();  // no curves: the defaults
  EXPECT_EQ(g.xMin, 0);
  EXPECT_EQ(g.xMax, 200);
  EXPECT_EQ(g.yMin, 0);
  EXPECT_EQ(g.yMax, 1);
  EXPECT_FALSE(g.needsFit);

  glCurve a = Ramp(50, 2.0), b = Ramp(30, -1.0);
  a.y[10] = nan;  // not a number: ignored
  g.curves = {&a, &b};
  g.xMin = 5, g.xMax = 20;  // values only, within the visible frames 5..19
  g.FitRange();
  EXPECT_EQ(g.yMin, -19);
  EXPECT_EQ(g.yMax, 38);
  EXPECT_EQ(g.xMin, 5);

  g.fitBothAxes = true;  // every sample, zeros included
  g.FitRange();
  EXPECT_EQ(g.xMin, 0);
  EXPECT_EQ(g.xMax, 49);
  EXPECT_EQ(g.yMin, -29);
  EXPECT_EQ(g.yMax, 98);

  g.fitBothAxes = false;
  g.FitAllPadded();  // fits both, restores the flag, pads five pixels each side
  EXPECT_FALSE(g.fitBothAxes);
  EXPECT_EQ(g.xMax, 49);
  EXPECT_NEAR(g.yMin, -29 - 5 * 127.0 / 200, 1e-3);

  glCurve c = Ramp(40, 1.0), d = Ramp(40, 1.0), e = Ramp(40, 1.0), f = Ramp(60, 1.0);
  g.curves = {&c, &d, &e, &f};
  g.gapView = true;  // one row per three curves
  g.FitRange();
  EXPECT_EQ(g.xMax, 59);
  EXPECT_EQ(g.yMin, 0);
  EXPECT_EQ(g.yMax, 1);

  glCurve one;  // one point: a range of zero height, still a number of units per pixel
  one.x = {0};
  one.y = {3};
  g.gapView = false;
  g.curves = {&one};
  g.xMin = 0, g.xMax = 100;
  g.FitRange();
  EXPECT_EQ(g.yMin, 3);
  EXPECT_EQ(g.yMax, 3);
  EXPECT_EQ(g.PixelsToUnits(5, glGraph::kAxisY), 0);

  g.xMin = 200, g.xMax = 300;  // no sample in the visible frames: left inverted, not NaN
  g.FitRange();
  EXPECT_GT(g.yMin, g.yMax);
  EXPECT_FALSE(std::isnan(g.PixelsToUnits(5, glGraph::kAxisY)));
}

TEST(GraphHits, FindsTheFirstSampleWithinTheRadius) {
  glGraph g;
  Size(g, 400, 200);
  g.xMin = 0, g.xMax = 100;  // 4 pixels a frame: radius 5 pixels = 1.25 frames
  g.yMin = -10, g.yMax = 10; // 10 pixels a unit: radius 0.5
  glCurve flat;
  flat.id = 7;
  for (int i = 0; i < 100; ++i) flat.x.push_back(i), flat.y.push_back(5.0);
  glCurve ramp = Ramp(100, 0.1, 9);
  g.curves = {&flat, &ramp};
  struct Case { const char* name; int px, py; const glCurve* curve; int index; };
  const Case cases[] = {
      {"on a sample: the first one within reach", 200, 150, &flat, 49},
      {"between samples", 202, 150, &flat, 50},
      {"just outside in y", 200, 158, nullptr, -1},
      {"the second curve", 320, 180, &ramp, 79},
      {"past the samples", 399, 150, &flat, 99},
      {"outside", 10, 10, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flat.highlighted = ramp.highlighted = -1;
    glCurve* found = g.FindSampleAt(c.px, c.py);
    EXPECT_EQ(found, c.curve);
    if (found) {
      EXPECT_EQ(found->highlighted, c.index);
    }
  }
  // Above the detail threshold (20 pixels a frame) the radius is 10 pixels.
  g.xMax = 20;
  EXPECT_EQ(g.FindSampleAt(200 + 9, 150), &flat);
  int id = 0, index = 0;
  EXPECT_TRUE(g.SelectSampleAt(200, 150, id, index));
  EXPECT_EQ(id, 7);
  EXPECT_EQ(index, 10);
  EXPECT_TRUE(flat.selected);
  g.ClearSampleSelection();
  EXPECT_FALSE(flat.selected);
}
