/*
 * Draws the 2D views' basic shapes in OpenGL immediate mode from two sine and cosine tables. The
 * Draw functions open and close their own glBegin block, while the Emit functions and Arc only add
 * vertices to one the caller has opened. A current GL context is needed throughout.
 */
#include "render/views/view_primitives.h"

#include "render/context/gl.h"

#include <cmath>

namespace {

// Sines and cosines of 0, step, 2 step, .. degrees, computed once.
template <int Count, int StepDegrees>
struct AngleTable {
  float sine[Count];
  float cosine[Count];
  AngleTable() {
    for (int i = 0; i < Count; ++i) {
      const double a = i * StepDegrees * M_PI / 180.0;
      sine[i] = static_cast<float>(std::sin(a));
      cosine[i] = static_cast<float>(std::cos(a));
    }
  }
};

// The 60 rim points of discs and circles.
constexpr int kRimSegments = 60;
using RimTable = AngleTable<kRimSegments, 6>;

// The table is built on the first call and shared by all later ones.
const RimTable& Rim() {
  static const RimTable table;
  return table;
}

// 0, 5, .. 360 degrees for the rounded corners and ellipses.
constexpr int kStepDegrees = 5;
// The extra entry holds 360 degrees itself: 73 entries, so an arc starting at 270 can end at index
// 72.
constexpr int kSteps = 360 / kStepDegrees + 1;
using StepTable = AngleTable<kSteps, kStepDegrees>;

const StepTable& Steps() {
  static const StepTable table;
  return table;
}

// Emits a quarter circle of 19 vertices, both ends included. fromDegrees must be a multiple of 5
// between 0 and 270 to stay on the table.
void Arc(float cx, float cy, float r, int fromDegrees, const float* colour) {
  // A square corner needs just one vertex, the corner itself.
  if (r <= 0) {
    glColor4fv(colour);
    glVertex2f(cx, cy);
    return;
  }
  const StepTable& steps = Steps();
  for (int a = fromDegrees; a <= fromDegrees + 90; a += kStepDegrees) {
    const int k = a / kStepDegrees;
    glColor4fv(colour);
    glVertex2f(cx + r * steps.cosine[k], cy + r * steps.sine[k]);
  }
}

}  // namespace

void DrawDisc(float x, float y, float r) {
  const RimTable& rim = Rim();
  glBegin(GL_TRIANGLE_FAN);
  glVertex2f(0, 0);
  for (int i = 0; i <= kRimSegments; ++i) {
    // Step 60 wraps to point 0, which closes the fan; the line loop in DrawCircle closes by
    // itself.
    const int k = i % kRimSegments;
    glVertex2f(x + r * rim.cosine[k], y + r * rim.sine[k]);
  }
  glEnd();
}

void DrawCircle(float x, float y, float r) {
  const RimTable& rim = Rim();
  glBegin(GL_LINE_LOOP);
  for (int i = 0; i < kRimSegments; ++i) glVertex2f(x + r * rim.cosine[i], y + r * rim.sine[i]);
  glEnd();
}

// Outer and inner corners alternate around the rectangle, and the first pair comes again to close
// the strip.
void DrawFrameStrip(float x0, float y0, float x1, float y1, float t) {
  glBegin(GL_TRIANGLE_STRIP);
  glVertex2f(x0, y0);
  glVertex2f(x0 + t, y0 + t);
  glVertex2f(x1, y0);
  glVertex2f(x1 - t, y0 + t);
  glVertex2f(x1, y1);
  glVertex2f(x1 - t, y1 - t);
  glVertex2f(x0, y1);
  glVertex2f(x0 + t, y1 - t);
  glVertex2f(x0, y0);
  glVertex2f(x0 + t, y0 + t);
  glEnd();
}

void EmitTileOutline(float width, float height, float band, float topRadius, float bottomRadius, float margin,
                     const float innerColour[4], const float outerColour[4]) {
  // With a 640 x 480 image, band 40 and margin 2, the outline runs from (-2, -42) to (642, 482).
  const float left = -margin, right = width + margin;
  const float top = -band - margin, bottom = height + margin;
  // Without a band the top corners belong to the image and take its colour.
  const float* topColour = band > 0 ? outerColour : innerColour;
  // y downward: 180 degrees points left, 270 up.
  Arc(left + topRadius, top + topRadius, topRadius, 180, topColour);
  Arc(right - topRadius, top + topRadius, topRadius, 270, topColour);
  Arc(right - bottomRadius, bottom - bottomRadius, bottomRadius, 0, innerColour);
  Arc(left + bottomRadius, bottom - bottomRadius, bottomRadius, 90, innerColour);
  // Closing vertex: the first one again.
  glColor4fv(topColour);
  // The first arc starts at 180 degrees, its leftmost point, so the closing vertex lies topRadius
  // below the top.
  glVertex2f(left, topRadius <= 0 ? top : top + topRadius);
}

void EmitEllipseRim(float cx, float cy, float rx, float ry) {
  const StepTable& steps = Steps();
  for (int k = 0; k < kSteps; ++k) glVertex2f(cx + rx * steps.cosine[k], cy + ry * steps.sine[k]);
}

// Blending stays enabled afterwards; the caller turns it off when later drawing must be opaque.
void BlendOn() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void DrawCross(float x, float y, float h) {
  glBegin(GL_LINES);
  glVertex2f(x - h, y);
  glVertex2f(x + h, y);
  glVertex2f(x, y - h);
  glVertex2f(x, y + h);
  glEnd();
}

void DrawLine(float x0, float y0, float x1, float y1) {
  glBegin(GL_LINES);
  glVertex2f(x0, y0);
  glVertex2f(x1, y1);
  glEnd();
}

void DrawRectOutline(float x0, float y0, float x1, float y1) {
  glBegin(GL_LINE_LOOP);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
}

void DrawRectFill(float x0, float y0, float x1, float y1) {
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
}
