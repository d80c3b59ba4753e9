/*
 * Draws curves over frame numbers with OpenGL and turns mouse input into view changes and sample
 * edits. Render is the way in for drawing: it takes the layout from glObject2D, refits the ranges
 * if needsFit is set, and lets DrawAxes install a projection in data units that the curves and
 * then the selection share. The ranges xMin to xMax and yMin to yMax tie the parts together:
 * PixelsToUnits and ScreenToData scale by them, while fitting, wheel zoom and the release of a
 * dragged selection rewrite them. Hit tests use the viewport size stored by the latest layout.
 */
#include "modules/timeline/graph/gl_graph.h"

#include "modules/timeline/graph/gl_renderer.h"
#include "modules/timeline/graph/tick_step.h"
#include "modules/timeline/graph/truncated_int.h"
#include "render/context/gl.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace {

// Limit in data units for one pixel conversion. ScreenToData adds the lower end of the range
// afterwards, so its result can lie beyond this.
constexpr float kUnitClamp = 100000.0f;
// Bounds the tick and number loops whatever the ranges hold; far more than fit a screen.
constexpr long kMaxTicks = 100000;

// A missing sample: exactly 0 (the panel's gap mark) or not a number at all.
bool Present(double v) { return v != 0.0 && std::isfinite(v); }

// Index of the first tick at or after v / step, as a count that cannot overflow.
long FirstIndex(double units) {
  // The negated test sends NaN to 0 as well as zero and negative positions.
  if (!(units > 0)) return 0;
  // The floor gives the last tick not past units, 6 for 6.7, so a loop starting there misses no
  // visible tick. The cap comes before the cast because converting an infinite double to an
  // integer is undefined.
  return static_cast<long>(std::min(std::floor(units), 1e15));
}

// An orthographic side of zero width (a one-value fit) is widened around its value so
// the projection stays defined.
void Widen(double& low, double& high) {
  if (low != high) return;
  // At least half a unit each side, or a millionth of the value once that is larger: 5 becomes 4.5
  // to 5.5, and 10000000 becomes 9999990 to 10000010.
  const double half = std::max(0.5, std::fabs(low) * 1e-6);
  low -= half;
  high += half;
}

}  // namespace

glGraph::glGraph() {
  SetText(name, "Graph Panel");
  renderPass = kPass2DOnly;
  // The hover label has to go in first, since HoverLabel returns the front of the list.
  auto* hover = new glLabel();
  SetText(hover->name, "Label Title");
  SetText(hover->text, "Label Text");
  hover->visible = false;
  labels.push_back(hover);
  captionLabel = new glLabel();
}

glGraph::~glGraph() {
  for (glLabel* label : labels) delete label;
  delete captionLabel;
}

// Callers divide by this, so it stays at one pixel or more even when the margins use up the whole
// width. A width of 800 with margins of 20 and 30 gives 750.
float glGraph::PlotWidth() const {
  const float w = (width > 0 ? static_cast<float>(rectWidth) : static_cast<float>(viewportWidth)) -
                  (leftMargin + rightMargin);
  return std::max(w, 1.0f);
}

float glGraph::PlotHeight() const {
  const float h = (height > 0 ? static_cast<float>(rectHeight) : static_cast<float>(viewportHeight)) -
                  (bottomMargin + topMargin);
  return std::max(h, 1.0f);
}

// Converts a distance, not a position: with 200 frames over 800 pixels, 10 pixels are 2.5 frames.
// An empty range gives 0 and an inverted one flips the sign of the result.
float glGraph::PixelsToUnits(float pixels, int axis) const {
  const float units = axis == kAxisX ? pixels * (xMax - xMin) / PlotWidth() : pixels * (yMax - yMin) / PlotHeight();
  // std::clamp would pass NaN through, because its comparisons with NaN are false.
  if (std::isnan(units)) return 0.0f;
  return std::clamp(units, -kUnitClamp, kUnitClamp);
}

// Takes off the margin, and the rectangle's corner for a graph with its own size, before scaling.
// With x from 100 to 300 over 800 pixels and no margin or offset, pixel 400 gives 200. Pixels
// outside the plot are extrapolated rather than clipped, which DrawAxes relies on to cover the
// margins.
double glGraph::ScreenToData(int pixel, int axis) const {
  if (axis == kAxisX) {
    const float o = OwnSize() ? static_cast<float>(rectX) : 0.0f;
    return xMin + PixelsToUnits(static_cast<float>(pixel) - leftMargin - o, kAxisX);
  }
  const float o = OwnSize() ? static_cast<float>(rectY) : 0.0f;
  return yMin + PixelsToUnits(static_cast<float>(pixel) - bottomMargin - o, kAxisY);
}

float glGraph::PixelsPerFrame() const {
  if (!(xMax > xMin)) return 1.0f;
  return PlotWidth() / (xMax - xMin);
}

double glGraph::NumberStep() const {
  const bool empty = !(xMax > xMin);
  const double ppu = empty ? 1.0 : PlotWidth() / (static_cast<double>(xMax) - xMin);
  auto px = [&](double u) { return empty ? 1.0 : ppu * u; };
  double z = 15, y = 3;
  if (px(15) > 1) {
    while (px(z) > 1 && px(z) < 26) {
      y = z;
      z = 5 * z;
    }
  }
  if (px(y) > 20) {
    do {
      z = y;
      y = y / 5;
    } while (px(y) > 20 && y > 0);
  }
  return z;
}

int glGraph::GridStep() const {
  float e = PlotWidth(), s = 0;
  // An empty range makes both ends equal, so the pixel span comes out as -3 instead of the plot
  // width less 3.
  if (xMax <= xMin) e = s = 1;
  const float offset = static_cast<float>(rectX) + leftMargin;
  const int pixels = TruncatedInt(e + offset) - TruncatedInt(s + offset) - 3;
  int step = 0;
  ChooseTickStep(tickTable, TruncatedInt(static_cast<double>(xMax) - xMin), pixels, step);
  return step;
}

void glGraph::PrintText(float x, float y, float, const char* format, ...) {
  if (!format) return;
  char text[glRenderer::kMaxText + 1];
  va_list args;
  va_start(args, format);
  // The text is formatted here and handed on through "%s", so a percent sign in a curve name or
  // caption is not read as a format a second time. Longer text is cut at kMaxText characters, and
  // a formatting error leaves an empty string.
  if (std::vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
  va_end(args);
  if (renderer) renderer->DrawBitmapText(x, y, "%s", text);
}

void glGraph::Render(glRenderer* r) {
  // Stored before the null test, so after a call with null PrintText draws nothing instead of
  // using an earlier renderer.
  renderer = r;
  if (!r) return;
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // The margin must be set before fitting and drawing, because PlotHeight subtracts it in each y
  // conversion.
  if (titleBar) topMargin = titleBarHeight;
  // Runs the layout, so the viewport size and rectangle are current before the steps below read
  // them.
  glObject2D::Render(r);
  glDisable(GL_DEPTH_TEST);
  DrawWatermark();
  if (needsFit) FitRange();
  DrawAxes();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  DrawSelection();
  glDisable(GL_DEPTH_TEST);

  auto pixelProjection = [&] {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, r->width, 0, r->height, 1, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  };
  // The labels come last because pixelProjection replaces the data projection that the selection
  // is drawn in. The text is drawn here from the label's fields; the label's own Render is not
  // called.
  glLabel* hover = HoverLabel();
  if (hover && hover->visible && hover->name[0] != '\0') {
    glColor4fv(hover->colour);
    pixelProjection();
    r->DrawText(hover->position[0] + 8, hover->position[1], 0, 0.5, 0, "%s", hover->name);
    r->DrawText(hover->position[0] + 14, hover->position[1] - 16, 0, 1, 1, "%s", hover->text);
  }
  if (captionLabel && captionLabel->visible && captionLabel->name[0] != '\0') {
    glColor4fv(captionLabel->colour);
    pixelProjection();
    // Centres the caption roughly by moving it left 2 pixels per character: 20 characters in a
    // width of 800 start at 360.
    const double x = r->width / 2.0 - 2.0 * static_cast<double>(std::strlen(captionLabel->name));
    r->DrawText(x, r->height - 10, 0, 1, 1, "%s", captionLabel->name);
  }
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

void glGraph::DrawWatermark() {
  struct Point {
    float x, y, pixels;  // y as a fraction of the viewport height, plus pixels
  };
  static const Point kX[] = {{50, 0.8f, 0},  {75, 0.5f, 0},    {50, 0.2f, 0},  {75, 0.2f, 0},
                             {87.5f, 0.35f, 0}, {100, 0.2f, 0}, {125, 0.2f, 0}, {100, 0.5f, 0},
                             {125, 0.8f, 0}, {100, 0.8f, 0},   {87.5f, 0.65f, 0}, {75, 0.8f, 0}};
  // Corner numbers count from 1, so the loop that draws them subtracts 1, and each four make one
  // quad. The counts assigned further down must follow any change to these tables.
  static const int kXQuads[] = {1, 2, 11, 12, 11, 3, 4, 8, 5, 6, 7, 8, 8, 9, 10, 11};
  static const Point kY[] = {{50, 0.8f, 0},   {75, 0.5f, 0},  {75, 0.2f, 0},    {100, 0.2f, 0}, {100, 0.5f, 0},
                             {125, 0.8f, 0}, {100, 0.8f, 0}, {87.5f, 0.65f, 0}, {75, 0.8f, 0}};
  static const int kYQuads[] = {1, 2, 8, 9, 2, 3, 4, 5, 2, 5, 6, 7};
  static const Point kZ[] = {{50, 0.8f, 0},  {50, 0.8f, -20}, {85, 0.8f, -20}, {50, 0.2f, 0},
                             {125, 0.2f, 0}, {125, 0.2f, 20}, {90, 0.2f, 20},  {125, 0.8f, 0}};
  static const int kZQuads[] = {1, 2, 3, 8, 3, 4, 7, 8, 4, 5, 6, 7};

  const Point* points = nullptr;
  const int* quads = nullptr;
  int pointCount = 0, quadIndices = 0, raised = 0;
  if (std::strcmp(watermark, "X") == 0) {
    points = kX, pointCount = 12, quads = kXQuads, quadIndices = 16, raised = 0;
  } else if (std::strcmp(watermark, "Y") == 0) {
    points = kY, pointCount = 9, quads = kYQuads, quadIndices = 12, raised = 2;
  } else if (std::strcmp(watermark, "Z") == 0) {
    points = kZ, pointCount = 8, quads = kZQuads, quadIndices = 12, raised = 1;
  } else {
    return;
  }
  const float h = static_cast<float>(viewportHeight);
  // The fraction scales with the viewport while the pixel part keeps a stroke's thickness fixed:
  // at a height of 500, 0.8 with -20 lands at 380.
  auto vertex = [&](const Point& p) { glVertex2f(p.x, p.y * h + p.pixels); };
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glTranslatef(5, 0, 0);
  glEnable(GL_BLEND);
  const float grey = 155 / 255.0f;
  glColor4f(grey, grey, grey, 0.25f);
  glBegin(GL_LINE_LOOP);
  for (int i = 0; i < pointCount; ++i) vertex(points[i]);
  glEnd();
  float body[4] = {grey, grey, grey, 0.05f};
  // Brightens one channel of the grey to tint the letter: red for X, blue for Y, green for Z.
  body[raised] += 0.2f;
  glColor4fv(body);
  glBegin(GL_QUADS);
  for (int i = 0; i < quadIndices; ++i) vertex(points[quads[i] - 1]);
  glEnd();
  glPopMatrix();
}

void glGraph::DrawAxes() {
  const float dx5 = PixelsToUnits(-5, kAxisX);
  const float dy10 = PixelsToUnits(-10, kAxisY);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glDisable(GL_LINE_SMOOTH);

  // The projection spans the whole viewport, not just the plot, so the margins show data beyond
  // the range. With no own size, a viewport of 800, a left margin of 40 and x from 0 to 190, a
  // pixel is 0.25 frames and the view runs from -10 to 190.
  double left = ScreenToData(0, kAxisX), right = ScreenToData(viewportWidth, kAxisX);
  double bottom = ScreenToData(0, kAxisY), top = ScreenToData(viewportHeight, kAxisY);
  Widen(left, right);
  Widen(bottom, top);
  const bool drawable = std::isfinite(left) && std::isfinite(right) && std::isfinite(bottom) && std::isfinite(top);
  // The projection stays set after this step: the selection is drawn in data units too.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (drawable) glOrtho(left, right, bottom, top, 0, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // A range that is not finite cannot be projected, so nothing is drawn, but both stacks still
  // have to be popped to match the pushes above.
  if (!drawable) {
    glPopMatrix();
    glPopAttrib();
    return;
  }

  const float grey = 145 / 255.0f;
  glColor4f(grey, grey, grey, 1);
  const float captionX = xMin + PixelsToUnits(viewportWidth * 0.5f - 50, kAxisX);
  // Both offsets are negative, which puts the caption 22 pixels below yMin.
  if (showXCaption) PrintText(captionX, yMin + dy10 + PixelsToUnits(-12, kAxisY), 0, "%s", xCaption);
  if (showTitle && !gapView) PrintText(captionX, yMax - PixelsToUnits(20, kAxisY), 0, "%s", title);

  const int g = GridStep();
  const double z = NumberStep();
  if (showFrameNumbers && z > 0) {
    glColor4f(1, 1, 1, 1);
    const char* format = z >= 1 ? "%2.0f" : z >= 0.1f ? "%2.1f" : "%2.2f";
    // Numbers left of the viewport would land on an invalid raster position and draw
    // nothing, so the count starts at the first one that can show.
    if (xMax > 0) {
      // Steps back one more tick than the floor already does: a left edge of 100 with a step of 15
      // gives 6, so counting starts at 5, which is 75.
      const long first = std::max(0L, FirstIndex(left / z) - 1);
      for (long k = first, n = 0; k * z < xMax && n < kMaxTicks; ++k, ++n)
        PrintText(static_cast<float>(k * z) + dx5, yMin + PixelsToUnits(4, kAxisY), 0, format, k * z);
    }
    if (xMin < 0) {
      // Negative numbers count outwards from 0, so the first one comes from the right edge: at -40
      // with a step of 15 the count starts at 1, which is -15.
      const long first = std::max(0L, FirstIndex(-right / z) - 1);
      for (long k = first, n = 0; -k * z > xMin && n < kMaxTicks; ++k, ++n)
        PrintText(static_cast<float>(-k * z) + dx5, yMin - PixelsToUnits(10, kAxisY), 0, format, -k * z);
    }
  }

  glEnable(GL_LINE_STIPPLE);
  // The pattern alternates single bits and the factor 3 stretches each to three pixels, giving
  // short dots with equal gaps.
  glLineStipple(3, 0xAAAA);
  const float gridGrey = 108 / 255.0f;
  glColor4f(gridGrey, gridGrey, gridGrey, 1);
  glBegin(GL_LINES);
  const long firstLine = std::max(1L, FirstIndex(left / g));
  // Lines start at the first step above 0, so none is drawn at 0 or below. The count n ends the
  // loop even for a step of 0, where k * g would never reach xMax.
  for (long k = firstLine, n = 0; static_cast<double>(k) * g < xMax && n < kMaxTicks; ++k, ++n) {
    glVertex2d(static_cast<double>(k) * g, yMin);
    glVertex2d(static_cast<double>(k) * g, yMax);
  }
  glEnd();
  glDisable(GL_LINE_STIPPLE);

  const float ppu = PixelsPerFrame();
  if (gapView || ppu > detailThreshold) {
    glDisable(GL_LINE_SMOOTH);
  } else {
    glEnable(GL_LINE_SMOOTH);
  }
  // Segments and markers wholly outside the view (with room for the widest line and the
  // markers) are clipped away anyway; skipping them keeps zoomed views of long takes fast.
  const double reach = std::fabs(PixelsToUnits(std::max(8.0f, ppu / 10 + 4), kAxisX));
  DrawCurves(ppu, std::min(left, right) - reach, std::max(left, right) + reach);

  glDisable(GL_LINE_SMOOTH);
  glLineWidth(1);
  glColor4f(1, 1, 1, 1);
  // Frame 0 is moved one pixel right, because at exactly 0 the line would lie on the plot's edge
  // when xMin is 0.
  const float cursor = currentFrame == 0 ? PixelsToUnits(1, kAxisX) : static_cast<float>(currentFrame);
  glBegin(GL_LINES);
  glVertex2f(cursor, yMin);
  glVertex2f(cursor, yMax);
  glEnd();
  glPopMatrix();
  glPopAttrib();
}

void glGraph::DrawCurves(float ppu, double visibleLow, double visibleHigh) {
  int row = 0;
  // The gap view reads the first curve of each group of three, so curves 0, 3 and 6 fill rows 0, 1
  // and 2. The row advances in the loop header, so a null curve leaves its row empty instead of
  // shifting those after it.
  const size_t step = gapView ? 3 : 1;
  for (size_t index = 0; index < curves.size(); index += step, ++row) {
    const glCurve* curve = curves[index];
    if (!curve) continue;
    const int count = curve->Count();
    const double* x = curve->x.data();
    const double* y = curve->y.data();
    // A segment needs both of its ends, so one missing sample removes the segments on either side:
    // values 5, 0, 7 draw nothing. It is culled only when both ends lie beyond the same edge,
    // which keeps a long segment that crosses the view.
    auto segmentPresent = [&](int i) {
      if (!(Present(x[i - 1]) && Present(y[i - 1]) && Present(x[i]) && Present(y[i]))) return false;
      return !(std::max(x[i - 1], x[i]) < visibleLow || std::min(x[i - 1], x[i]) > visibleHigh);
    };
    auto drawSegments = [&] {
      glBegin(GL_LINES);
      for (int i = 1; i < count; ++i) {
        if (!segmentPresent(i)) continue;
        glVertex2d(x[i - 1], y[i - 1]);
        glVertex2d(x[i], y[i]);
      }
      glEnd();
    };

    // The wide translucent pass goes first so that the normal line lands on top of it as a halo.
    if (curve->hovered) {
      glColor4f(curve->colour[0], curve->colour[1], curve->colour[2], 0.3f);
      glLineWidth(7);
      drawSegments();
    }

    float colour[4] = {curve->colour[0], curve->colour[1], curve->colour[2], curve->colour[3]};
    float lineWidth = gapView ? 3.0f : 1.3f;
    if (gapView) colour[3] = 0.8f;
    if (curve->hovered) colour[0] = colour[1] = colour[2] = 1, colour[3] = 0.6f;
    // Tested after hovering so that selection wins: a curve that is both gets the yellow line over
    // its halo.
    if (curve->selected) colour[0] = colour[1] = 1, colour[2] = 0, colour[3] = 1, lineWidth = 2;
    glLineWidth(lineWidth);
    glColor4fv(colour);

    if (!gapView) {
      drawSegments();
    } else {
      const double centre = row + 0.5;
      const double tick = PixelsToUnits(3, kAxisY);
      glBegin(GL_LINES);
      for (int i = 1; i < count; ++i) {
        if (!segmentPresent(i)) continue;
        // Only a rise counts: 20 to 130 makes a tick, 130 to 20 a bar. The row colour is put back
        // after the tick, since later vertices in the same batch would stay white.
        if (y[i] - y[i - 1] > 100) {  // a spike: a white tick in place of the bar
          glColor4f(1, 1, 1, 1);
          glVertex2d(x[i], centre - tick);
          glVertex2d(x[i], centre + tick);
          glColor4fv(colour);
        } else {
          glVertex2d(x[i - 1], centre);
          glVertex2d(x[i], centre);
        }
      }
      glEnd();
    }

    if (!gapView && ppu > detailThreshold) {
      // A marker reaches a tenth of a frame's width each way on screen, so at 20 pixels per frame
      // it is a square 4 pixels wide, whatever the scales of the two axes.
      const double hx = PixelsToUnits(ppu / 10, kAxisX);
      const double hy = PixelsToUnits(ppu / 10, kAxisY);
      glPointSize(2);
      for (int i = 0; i < count; ++i) {
        if (!Present(x[i]) || !Present(y[i]) || x[i] < visibleLow || x[i] > visibleHigh) continue;
        if (i == curve->highlighted) {
          glColor4f(250 / 255.0f, 250 / 255.0f, 0, 155 / 255.0f);
        } else {
          glColor4fv(curve->colour);
        }
        glBegin(GL_QUADS);
        glVertex2d(x[i] - hx, y[i] - hy);
        glVertex2d(x[i] + hx, y[i] - hy);
        glVertex2d(x[i] + hx, y[i] + hy);
        glVertex2d(x[i] - hx, y[i] + hy);
        glEnd();
        glColor4f(1, 1, 1, 1);
        glBegin(GL_POINTS);
        glVertex2d(x[i], y[i]);
        glEnd();
      }
    }

    const int k = curve->highlighted;
    // The index is checked because it is kept apart from the arrays and may lie past their end. A
    // value of 0 passes this test, unlike the marker test above.
    if (k >= 0 && k < count && std::isfinite(x[k]) && std::isfinite(y[k])) {
      glColor4f(1, 1, 1, 0.7f);
      DrawMarkerDisc(static_cast<float>(x[k]), static_cast<float>(y[k]), PixelsToUnits(3, kAxisX));
    }
    if (gapView) {
      glColor4fv(colour);
      PrintText(xMin + PixelsToUnits(4, kAxisX), static_cast<float>(row + 0.6), 0, "%s", curve->name);
    }
  }
}

// Sixteen corners at steps of 22.5 degrees. The caller gives rx in x units, while ry is 2 pixels
// in y units, so the shape does not stretch with the zoom.
void glGraph::DrawMarkerDisc(float cx, float cy, float rx) {
  const float ry = PixelsToUnits(2, kAxisY);
  glBegin(GL_POLYGON);
  for (int i = 0; i < 16; ++i) {
    const double a = i * M_PI / 8;
    glVertex2d(cx + rx * std::cos(a), cy + ry * std::sin(a));
  }
  glEnd();
}

void glGraph::DrawSelection() {
  const float x0 = selection[0], y0 = selection[1], x1 = selection[2], y1 = selection[3];
  // A band without width counts as no selection; the negated test also leaves on NaN. The
  // coordinates are data units, so this must run while the projection from DrawAxes is in place.
  if (!(std::fabs(x1 - x0) > 0)) return;
  const float r = 98 / 255.0f, g = 158 / 255.0f, b = 205 / 255.0f;
  glColor4f(r, g, b, 0.1f);
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
  glColor4f(r, g, b, 0.8f);
  glBegin(GL_LINES);
  // Each two vertices make one line, so these four draw the left and right sides only.
  glVertex2f(x0, y0);
  glVertex2f(x0, y1);
  glVertex2f(x1, y1);
  glVertex2f(x1, y0);
  glEnd();
  if (!handlesShown) return;

  glDisable(GL_LINE_SMOOTH);
  const float hw = PixelsToUnits(6, kAxisX), hh = PixelsToUnits(12, kAxisY);
  auto handle = [&](float e, bool grabbed) {
    float fill[4] = {r, g + 0.1f, b + 0.1f, 0.8f};
    if (grabbed) fill[0] = 1, fill[1] = 1, fill[2] = 0;
    // A pentagon pointing down, with its tip on the band's lower edge at e, shoulders 6 pixels up
    // and its top 12 pixels up.
    const float corners[5][2] = {
        {e - hw, y0 + hh}, {e - hw, y0 + hh / 2}, {e, y0}, {e + hw, y0 + hh / 2}, {e + hw, y0 + hh}};
    glColor4fv(fill);
    glBegin(GL_POLYGON);
    for (const auto& c : corners) glVertex2f(c[0], c[1]);
    glEnd();
    // Sums above 1, as for a grabbed handle, are clamped to 1 by OpenGL.
    glColor4f(fill[0] + 0.2f, fill[1] + 0.2f, fill[2] + 0.2f, 0.9f);
    glBegin(GL_LINE_LOOP);
    for (const auto& c : corners) glVertex2f(c[0], c[1]);
    glEnd();
  };
  handle(x0, leftHandleGrabbed);
  handle(x1, rightHandleGrabbed);
  PrintText(x0 + PixelsToUnits(8, kAxisX), y0 + PixelsToUnits(4, kAxisY), 0, "%3.0f", x0);
  PrintText(x1 + PixelsToUnits(8, kAxisX), y0 + PixelsToUnits(4, kAxisY), 0, "%3.0f", x1);
}

void glGraph::SetSelection(float a, float b, float c, float d) {
  // The clearing call must skip the clipping: with x from 50 to 100, four zeros would become 50
  // and 0, which DrawSelection would show as a band.
  if (a == 0 && b == 0 && c == 0 && d == 0) {
    selection[0] = selection[1] = selection[2] = selection[3] = 0;
    return;
  }
  selection[0] = std::max(std::min(a, c), xMin);
  selection[2] = std::min(std::max(a, c), xMax);
  selection[1] = std::max(std::min(b, d), yMin);
  selection[3] = std::min(std::max(b, d), yMax);
}

void glGraph::FitRange() {
  if (curves.empty()) {
    xMin = 0;
    yMin = 0;
    yMax = 1.0f;
    xMax = defaultXMax;
    needsFit = false;
    return;
  }
  // The start values are inverted so that the first sample replaces both ends. If no finite sample
  // is found they stay, and the range comes out inverted.
  double loX = 99999.0, hiX = -99999.0, loY = 99999.0, hiY = -99999.0;
  auto take = [](double v, double& lo, double& hi) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  if (gapView || fitBothAxes) {
    for (const glCurve* curve : curves) {
      if (!curve) continue;
      for (int i = 0; i < curve->Count(); ++i) {
        take(curve->x[i], loX, hiX);
        take(curve->y[i], loY, hiY);
      }
    }
    xMin = static_cast<float>(loX);
    xMax = static_cast<float>(hiX);
    if (gapView) {
      yMin = 0;
      // One unit per row, matching DrawCurves, where six curves give two rows centred at 0.5 and
      // 1.5.
      yMax = static_cast<float>(curves.size() / 3);
    } else {
      yMin = static_cast<float>(loY);
      yMax = static_cast<float>(hiY);
    }
  } else {
    // Fits the values to the frames in view and leaves the x range alone. The frame number serves
    // as the array index, so x from 10 to 50 reads samples 10 to 49.
    const int first = std::max(TruncatedInt(xMin), 0);
    const int end = TruncatedInt(xMax);
    for (const glCurve* curve : curves) {
      if (!curve) continue;
      const int stop = std::min(end, curve->Count());
      for (int i = first; i < stop; ++i) take(curve->y[i], loY, hiY);
    }
    yMin = static_cast<float>(loY);
    yMax = static_cast<float>(hiY);
  }
  needsFit = false;
}

// FitRange takes its mode from the member, so the flag is swapped for the call and then put back.
void glGraph::FitWith(bool bothAxes) {
  const bool saved = fitBothAxes;
  fitBothAxes = bothAxes;
  FitRange();
  fitBothAxes = saved;
}

void glGraph::FitPadded(bool bothAxes) {
  FitWith(bothAxes);
  // The top's pad is taken over the range the bottom's pad has already widened.
  yMin -= PixelsToUnits(5, kAxisY);
  // With values from 0 to 100 on 100 pixels, the bottom moves to -5; five pixels of the new range
  // of 105 are 5.25, so the top ends at 105.25.
  yMax += PixelsToUnits(5, kAxisY);
}

void glGraph::FitAllPadded() { FitPadded(true); }

void glGraph::FitValuesPadded() { FitPadded(false); }

// The hit area is a box around the pointer, 10 pixels each way while samples have markers and 5
// otherwise. At 4 pixels per frame that is 1.25 frames. The search stops at the first hit, which
// need not be the nearest, and a miss leaves earlier highlights as they are.
glCurve* glGraph::FindSampleAt(int px, int py) {
  const float r = PixelsPerFrame() > detailThreshold ? 10.0f : 5.0f;
  const double tx = PixelsToUnits(r, kAxisX), ty = PixelsToUnits(r, kAxisY);
  const double X = ScreenToData(px, kAxisX), Y = ScreenToData(py, kAxisY);
  for (glCurve* curve : curves) {
    if (!curve) continue;
    for (int i = 0; i < curve->Count(); ++i) {
      if (std::fabs(curve->x[i] - X) < tx && std::fabs(curve->y[i] - Y) < ty) {
        curve->highlighted = i;
        return curve;
      }
    }
  }
  return nullptr;
}

// Adds to the selection: other curves stay selected until ClearSampleSelection. On a miss id and
// index are not written.
bool glGraph::SelectSampleAt(int x, int y, int& id, int& index) {
  glCurve* curve = FindSampleAt(x, y);
  if (!curve) return false;
  curve->selected = true;
  id = curve->id;
  index = curve->highlighted;
  return true;
}

void glGraph::ClearSampleSelection() {
  for (glCurve* curve : curves)
    if (curve) curve->selected = false;
}

bool glGraph::OnMouseWheel(int, int delta, int x, int y) {
  float t = PixelsToUnits(15, kAxisX), u = PixelsToUnits(15, kAxisY);
  // Bit 15 is the sign of a 16-bit wheel delta, so a negative turn makes both steps negative and
  // the ranges grow.
  if (delta & 0x8000) t = -t, u = -u;
  const float oldXMax = xMax;
  const float midX = (xMin + xMax) / 2;
  // The centre moves an eighth of the way to the pointer: with x from 0 to 200 and the pointer at
  // 200, it goes from 100 to 112.5. It is worked out before xMin and xMax change, since
  // ScreenToData reads them.
  const float centreX = midX + (static_cast<float>(ScreenToData(x, kAxisX)) - midX) / 8;
  const float w = (xMax - xMin) - t;
  xMin = centreX - w / 2;
  xMax = centreX + w / 2;
  // The view does not go below frame 0; the whole change goes to the right end instead. Zooming
  // out from 0 to 200 on 800 pixels gives a step of -3.75 and a new xMax of 203.75.
  if (xMin < 0) {
    xMin = 0;
    xMax = oldXMax - t;
  }
  const float midY = (yMin + yMax) / 2;
  const float centreY = midY + (static_cast<float>(ScreenToData(y, kAxisY)) - midY) / 8;
  const float h = (yMax - yMin) - u;
  yMin = centreY - h / 2;
  yMax = centreY + h / 2;
  return true;
}

bool glGraph::OnMouseDown(int buttons, int x, int y) {
  selectionDragged = false;
  mouseDown = true;
  if (buttons & kMiddleButton) {
    FitWith(true);
    return true;
  }
  if (buttons & kLeftButton) {
    int id = 0, index = 0;
    SelectSampleAt(x, y, id, index);
  }
  mouseDown = false;
  lastPressX = static_cast<float>(x);
  lastPressY = static_cast<float>(y);
  return false;
}

bool glGraph::OnMouseMove(int buttons, int, int y) {
  if (!(buttons & kLeftButton) || !mouseDown) return false;
  const double v = ScreenToData(y, kAxisY);
  for (glCurve* curve : curves) {
    // Writes into the panel's own data: each curve with a valid highlighted sample takes the value
    // under the pointer, and x stays unchanged.
    if (curve && curve->highlighted >= 0 && curve->highlighted < curve->Count()) curve->y[curve->highlighted] = v;
  }
  return true;
}

bool glGraph::OnMouseUp() {
  // Zooms only after a drag wider than one frame, so a click or a tiny slip leaves the view alone.
  if (selectionDragged && selection[2] - selection[0] > 1) {
    xMin = selection[0];
    xMax = selection[2];
    yMin = selection[1];
    // A band without height would give an empty range, so the top is put one unit up: 3 to 3
    // becomes 3 to 4.
    yMax = selection[1] >= selection[3] ? selection[3] + 1 : selection[3];
  }
  // Clears the band only after its corners have been copied into the ranges.
  SetSelection(0, 0, 0, 0);
  mouseDown = false;
  selectionDragged = false;
  return false;
}
