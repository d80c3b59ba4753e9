// What a camera tile shows about the place under the cursor: per-object texts, the selection
// shape and the pixel inspector (cursor readout, drag measure and grey-value profiles).
#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "render/context/gl.h"
#include "render/fonts/gl_font.h"
#include "render/surfaces/surface.h"
#include "render/views/camera_views.h"
#include "render/views/camera_views_tile.h"
#include "render/views/view_primitives.h"

#include <algorithm>

using Visorium::Frame;
using Visorium::Object;

namespace {

constexpr int kLeft = TextYDown | TextShadow;
constexpr int kRight = TextYDown | TextShadow | TextAlignRight;
constexpr int kCentre = TextYDown | TextShadow | TextAlignCenter;

// The window a camera takes for a proposed one (inclusive corners): the base camera
// answers its full window; a camera with windowing orders the corners, clamps them to
// the sensor and aligns them to multiples of 8.
void AcceptedWindow(Visorium::Camera& camera, int& left, int& top, int& right, int& bottom) {
  // Without windowing the proposed corners play no further part, and the caller gets back whatever
  // full window the camera reports.
  if (!camera.HasWindowing()) {
    camera.GetFullWindow(left, top, right, bottom);
    return;
  }
  const int w = camera.PhysicalWidth(), h = camera.PhysicalHeight();
  // The corners must be ordered before rounding, because the two sides round in opposite
  // directions: left and top down, right and bottom up.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  left = std::clamp(left, 0, w - 1) / 8 * 8;
  top = std::clamp(top, 0, h - 1) / 8 * 8;
  // The corner is inclusive, so it becomes an exclusive edge, is rounded up to a multiple of 8 and
  // then steps back by one: 100 gives 104 and so 103, and 103 stays 103. The limit w keeps the
  // corner on the sensor when the width is no multiple of 8.
  right = std::min((std::clamp(right, 0, w - 1) + 8) / 8 * 8, w) - 1;
  bottom = std::min((std::clamp(bottom, 0, h - 1) + 8) / 8 * 8, h) - 1;
}

}  // namespace

// Walks the frame's objects up to twice, first for the indices and then for the chosen
// measurements. The frame is touched only inside the loops, so t.objects must be 0 when there is
// no frame.
void cCameraViews::DrawObjectTexts(const Tile& t) {
  const cCameraViewSettings& s = *t.settings;
  Frame* frame = t.frame;
  if (s.showObjectIndices) {
    glColor3f(1, 1, 1);
    for (int k = 0; k < t.objects; ++k) {
      Object* o = frame->Object(k);
      Text(*mTextFont, o->X() + 3, o->Y() + 1, kLeft, 12, "%d", k);
    }
  }
  if (!(s.objectCoordinates || s.objectAspectRatio || s.objectSize || s.objectLabel || s.objectRoundness)) return;
  for (int k = 0; k < t.objects; ++k) {
    Object* o = frame->Object(k);
    // The colour is set once per object and covers its whole text block: pale blue when it passes
    // the item's check, red when it does not.
    if (t.item->ObjectPasses(*o))
      glColor3f(0.8f, 0.9f, 1);
    else
      glColor3f(0.8f, 0, 0);
    const float x = o->X() + 3;
    // Lines stack downwards from 12 above the object, and y advances only for a line actually
    // written, so switched-off lines leave no gap. With coordinates and size on, they land at Y -
    // 12 and Y - 1.
    float y = o->Y() - 12;
    if (s.objectCoordinates) {
      Text(*mFixedFont, x, y, kLeft, 12, "Position: %.3f,%.3f", o->X(), o->Y());
      y += 11;
    }
    if (s.objectAspectRatio) {
      Text(*mFixedFont, x, y, kLeft, 12, "Aspect: %.2f", o->AspectRatio());
      y += 11;
    }
    if (s.objectSize) {
      Text(*mFixedFont, x, y, kLeft, 12, "Size: %.2f", o->Area());
      y += 11;
    }
    if (s.objectLabel) {
      Text(*mFixedFont, x, y, kLeft, 12, "Label: %d", o->Label());
      y += 11;
    }
    if (s.objectRoundness) Text(*mFixedFont, x, y, kLeft, 12, "Circle: %.2f", o->Roundness());
  }
}

// Turns the fractions into whole camera pixels, lets mode bit 4 replace them with the window the
// camera would take, then draws the shapes the other bits ask for. Bits combine, so a rectangle or
// ellipse drawn with bit 4 follows the accepted window.
void cCameraViews::DrawSelectionShape(const Tile& t, const SelectionShape& shape) {
  if (shape.mode == 0 || shape.tile != t.index) return;
  const int camW = static_cast<int>(t.camW), camH = static_cast<int>(t.camH);
  int x0 = static_cast<int>(shape.uStart * t.camW), y0 = static_cast<int>(shape.vStart * t.camH);
  int x1 = static_cast<int>(shape.uEnd * t.camW), y1 = static_cast<int>(shape.vEnd * t.camH);
  BlendOn();
  glColor4f(0, 1, 1, 0.25f);
  glLineWidth(0.25f);
  if (shape.mode & 4) {
    // Only the end corner counts here: it is mirrored through the image centre to give a centred
    // window. In a 640-wide image an end x of 100 proposes 100 to 539. An end corner past the
    // centre gives reversed corners, which AcceptedWindow reorders if the camera has windowing.
    int left = x1, top = y1, right = camW - 1 - x1, bottom = camH - 1 - y1;
    AcceptedWindow(*t.camera, left, top, right, bottom);
    x0 = left;
    y0 = top;
    // From inclusive corner to outer edge, so that the last row and column lie inside the drawn
    // frame.
    x1 = right + 1;
    y1 = bottom + 1;
    glColor4f(0.4f, 0.6f, 0.8f, 0.45f);
    DrawFrameStrip(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1), 20);
    DrawFrameStrip(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1), 6);
    // Back to the cyan that the rectangle and ellipse below rely on.
    glColor4f(0, 1, 1, 0.25f);
  }
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  const float fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0);
  const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
  if (shape.mode & 1) {
    DrawLine(0, fy0, t.camW, fy0);
    DrawLine(0, fy1, t.camW, fy1);
    DrawLine(fx0, 0, fx0, t.camH);
    DrawLine(fx1, 0, fx1, t.camH);
    // With the ellipse bit also set, only the guide lines are drawn, so the ellipse's translucent
    // fill is not laid over a filled rectangle.
    if (!(shape.mode & 2)) DrawRectFill(fx0, fy0, fx1, fy1);
  }
  if (shape.mode & 2) {
    const float cx = (fx0 + fx1) / 2, cy = (fy0 + fy1) / 2;
    const float rx = (fx1 - fx0) / 2, ry = (fy1 - fy0) / 2;
    for (const GLenum kind : {GLenum(GL_TRIANGLE_FAN), GLenum(GL_LINE_LOOP)}) {
      glBegin(kind);
      if (kind == GL_TRIANGLE_FAN) glVertex2f(cx, cy);
      EmitEllipseRim(cx, cy, rx, ry);
      glEnd();
    }
  }
  glLineWidth(1);
  glDisable(GL_BLEND);
}

// Works in camera pixels from mSelection: first the crosshair, then the box of a drag lying in
// this tile, then grey profiles once the button is up and the cursor is inside the box.
void cCameraViews::DrawPixelInspector(const Tile& t, bool mouseDown) {
  const float z = t.zoom;
  const float zp = std::max(z, 0.85f);
  // Text size and profile depth shrink as zoom grows, at zoom 4 to 5 and 32 camera pixels. Below
  // zoom 0.85 they stop growing, at about 23.5 and 150.6.
  const float T = 20 / zp, Q = 128 / zp;
  const int camW = static_cast<int>(t.camW), camH = static_cast<int>(t.camH);
  const SelectionState& sel = mSelection;
  const bool underMouse = sel.hit.tile == t.index;
  const float cx = InspectorX(sel.hit.u, camW, z), cy = InspectorY(sel.hit.v, camH, z);

  // Both ends must lie in this tile; a drag that ends in another tile shows no measure in either.
  const bool dragHere = sel.dragStart.tile == t.index && sel.dragCurrent.tile == t.index;
  int left = 0, top = 0, right = 0, bottom = 0;
  if (dragHere) {
    left = static_cast<int>(InspectorX(sel.dragStart.u, camW, z));
    top = static_cast<int>(InspectorY(sel.dragStart.v, camH, z));
    right = static_cast<int>(InspectorX(sel.dragCurrent.u, camW, z));
    bottom = static_cast<int>(InspectorY(sel.dragCurrent.v, camH, z));
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // The box becomes half-open, so that both end pixels count. Dragging from pixel 10 to 14 gives
    // left 10, right 15 and a width of 5, and a drag within one pixel still measures 1.
    right += 1;
    bottom += 1;
  }
  const bool cursorInside = dragHere && underMouse && cx > left && cx < right && cy > top && cy < bottom;

  BlendOn();
  if (underMouse && !cursorInside) {
    glColor4f(0, 1, 1, mouseDown ? 0.5f : 0.25f);
    glLineWidth(0.25f);
    DrawLine(0, cy, t.camW, cy);
    DrawLine(cx, 0, cx, t.camH);
    glLineWidth(1);
    glColor4f(1, 1, 1, 0.8f);
    if (z > 4)
      Text(*mTextFont, cx + 2 / zp, cy - 1 / zp - T, kLeft, T, "%.2f, %.2f", cx, cy);
    else
      Text(*mTextFont, cx + 2 / zp, cy - 1 / zp - T, kLeft, T, "%.0f, %.0f", cx, cy);
    // The translucent drawing below needs blending on, whatever state the text call left.
    BlendOn();
  }
  if (!dragHere) {
    glDisable(GL_BLEND);
    return;
  }

  const float l = static_cast<float>(left), tp = static_cast<float>(top);
  const float r = static_cast<float>(right), b = static_cast<float>(bottom);
  const float mx = (l + r) / 2, my = (tp + b) / 2;
  glColor4f(0, 1, 1, 0.5f);
  DrawRectOutline(l, tp, r, b);
  glColor4f(1, 1, 1, 1);
  DrawCross(mx, my, 0.5f);
  glBegin(GL_LINES);
  const float corners[4][2] = {{l, tp}, {r, tp}, {r, b}, {l, b}};
  for (const auto& c : corners) {
    // Ticks point half a pixel into the box from each corner. The exact float comparison works
    // because the corners are copies of l, r, tp and b, and r is at least l + 1.
    const float inX = c[0] == l ? 0.5f : -0.5f, inY = c[1] == tp ? 0.5f : -0.5f;
    glVertex2f(c[0], c[1]);
    glVertex2f(c[0] + inX, c[1]);
    glVertex2f(c[0], c[1]);
    glVertex2f(c[0], c[1] + inY);
  }
  glEnd();

  glColor4f(0, 1, 1, 0.25f);
  DrawLine(mx, tp, mx, b);
  DrawLine(l, my, r, my);
  glColor4f(0, 1, 1, 0.1875f);
  DrawLine(0, tp, t.camW, tp);
  DrawLine(0, b, t.camW, b);
  DrawLine(l, 0, l, t.camH);
  DrawLine(r, 0, r, t.camH);
  glColor4f(0, 1, 1, 0.1f);
  glBegin(GL_LINES);
  for (int x = left + 1; x < right; ++x) {
    glVertex2f(static_cast<float>(x), tp);
    glVertex2f(static_cast<float>(x), b);
  }
  for (int y = top + 1; y < bottom; ++y) {
    glVertex2f(l, static_cast<float>(y));
    glVertex2f(r, static_cast<float>(y));
  }
  glEnd();

  glColor4f(1, 1, 0, 0.1f);
  // Empty beds for the profiles, Q deep: the one above the box takes the cursor's row, the one to
  // its left the cursor's column.
  DrawRectFill(l, tp - Q, r, tp);
  DrawRectFill(l - Q, tp, l, b);
  glColor4f(0, 1, 1, 0.1875f);
  DrawRectOutline(l, tp - Q, r, tp);
  DrawRectOutline(l - Q, tp, l, b);

  // The drag must still be held in mSelection after the button is released, or the profiles would
  // not appear.
  if (underMouse && !mouseDown && cursorInside) {
    Surface* image = t.item->ImageSurface();
    auto grey = [&](int x, int y) -> int {
      // A missing image or a place outside it reads as 0, which gives a bar of no length and no
      // number. Rows are RowPixels apart, which need not equal the width.
      if (!image || x < 0 || y < 0 || x >= image->Width() || y >= image->Height()) return 0;
      return image->Data()[static_cast<size_t>(y) * image->RowPixels() + x];
    };
    const int px = static_cast<int>(cx), py = static_cast<int>(cy);
    glColor4f(1, 1, 0, 0.25f);
    DrawRectFill(l, static_cast<float>(py), r, static_cast<float>(py + 1));
    DrawRectFill(static_cast<float>(px), tp, static_cast<float>(px + 1), b);
    for (int c = left; c < right; ++c) {
      const int g = grey(c, py);
      const float fc = static_cast<float>(c);
      glColor4f(1, 1, 0, 0.35f);
      // Bar length is the grey value's share of Q: at zoom 4, where Q is 32, a grey of 51 rises
      // 6.4 camera pixels.
      DrawRectFill(fc, tp - g / 255.0f * Q, fc + 1, tp);
      if (g > 0) {
        glColor4f(1, 1, 0, 1);
        // The number is turned to run along its one-pixel-wide column; the matrix is restored so
        // that the next bar starts from the tile's own coordinates.
        glPushMatrix();
        glTranslatef(fc + 0.9f, tp - 0.25f, 0);
        glRotatef(90, 0, 0, 1);
        Text(*mTextFont, 0, 0, kRight, 0.8f, "%d", g);
        glPopMatrix();
        BlendOn();
      }
    }
    for (int row = top; row < bottom; ++row) {
      const int g = grey(px, row);
      const float fr = static_cast<float>(row);
      glColor4f(1, 1, 0, 0.35f);
      DrawRectFill(l - g / 255.0f * Q, fr, l, fr + 1);
      if (g > 0) {
        glColor4f(1, 1, 0, 1);
        Text(*mTextFont, l - 0.25f, fr + 0.1f, kRight, 0.8f, "%d", g);
        BlendOn();
      }
    }
    glColor4f(0, 0, 0, 1);
    // Grey value and coordinates of the cursor's pixel and its eight neighbours, which may lie
    // outside the dragged box; those outside the image are skipped.
    for (int row = py - 1; row <= py + 1; ++row) {
      for (int c = px - 1; c <= px + 1; ++c) {
        if (c < 0 || row < 0 || c >= camW || row >= camH) continue;
        const float fc = static_cast<float>(c), fr = static_cast<float>(row);
        Text(*mTextFont, fc + 0.5f, fr + 0.1f, TextYDown | TextAlignCenter, 0.5f, "%d", grey(c, row));
        Text(*mTextFont, fc + 0.5f, fr + 0.65f, TextYDown | TextAlignCenter, 0.25f, "%d,%d", c, row);
      }
    }
  }

  glColor4f(1, 1, 1, 1);
  const int width = right - left, height = bottom - top;
  // Size labels go on the side with more room: width below a box in the upper half, height to the
  // right of one in the left half. On the other sides they move out by a further Q to clear the
  // profile beds.
  if (my < t.camH / 2)
    Text(*mTextFont, mx, b + 2 / zp, kCentre, T, "%d pixels", width);
  else
    Text(*mTextFont, mx, tp - 2 / zp - T - Q, kCentre, T, "%d pixels", width);
  if (mx < t.camW / 2)
    Text(*mTextFont, r + 4 / zp, my - T / 2, kLeft, T, "%d pixels", height);
  else
    Text(*mTextFont, l - 4 / zp - Q, my - T / 2, kRight, T, "%d pixels", height);
  Text(*mTextFont, l - 4 / zp, tp - 2 / zp - T, kRight, T, "%d,%d", left, top);
  // Right and bottom are exclusive, so the corner labels subtract one to name the last pixel
  // inside the box.
  Text(*mTextFont, r + 4 / zp, tp - 2 / zp - T, kLeft, T, "%d,%d", right - 1, top);
  Text(*mTextFont, r + 4 / zp, b + 2 / zp, kLeft, T, "%d,%d", right - 1, bottom - 1);
  Text(*mTextFont, l - 4 / zp, b + 2 / zp, kRight, T, "%d,%d", left, bottom - 1);
  glDisable(GL_BLEND);
}
