/*
 * Moves one view's orbit, zoom and pan, works out the order and fit of the multi-camera tiles,
 * walks the points the mask tools touch, and packs the view state into bytes and back. Mode
 * changes and the perspective reset respect the view lock; the wheel, the preview scale and a
 * loaded record do not test it. Saving goes from RecordOf to EncodeViewState, loading from
 * DecodeViewState to ApplyRecord. A decoded tile order is not checked on that path, so it must
 * pass through RepairDisplayOrder with the current display numbers before its entries serve as
 * indices.
 */
#include "app/views/cube_view_state.h"

#include "camera/math/angle.h"
#include "camera/math/matrixd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// m v for the 3 x 3 matrix of Euler angles (degrees) and a vector.
void Rotate(double a1, double a2, double a3, const double v[3], double out[3]) {
  Matrixd m;
  m.FromEulerDegrees(a1, a2, a3);
  for (int r = 0; r < 3; ++r) out[r] = m.mData[r * 3] * v[0] + m.mData[r * 3 + 1] * v[1] + m.mData[r * 3 + 2] * v[2];
}

float Wrapped(float degrees, double add) { return static_cast<float>(Visorium::Angle(degrees).AddWrapped(add)); }

// Shifts out the low byte first, so the record is the same on a host of either byte order: 572
// (0x23C) is stored as 3C 02 00 00. The caller must leave four bytes from at; nothing is checked
// here.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutFloat(std::vector<uint8_t>& b, size_t at, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Put32(b, at, v);
}
uint32_t Get32(const uint8_t* b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}
float GetFloat(const uint8_t* b, size_t at) {
  const uint32_t v = Get32(b, at);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

}  // namespace

const char* ViewCaption(int mode) {
  switch (mode) {
    case ViewPerspective: return "Perspective View";
    case ViewTop: return "Top View";
    case ViewLeft: return "Left View";
    case ViewRight: return "Right View";
    case ViewBottom: return "Bottom View";
    case ViewFront: return "Front View";
    case ViewBack: return "Back View";
    case ViewPixels: return "Camera Preview";
    case ViewCamera: return "Camera View";
    case ViewVector: return "Vector View";
    case ViewTrackable: return "Trackable View";
    default: return "Unknown View";
  }
}

const char* ViewMenuLabel(int mode) {
  // The range test relies on the axis modes being numbered without a gap from ViewTop to ViewBack.
  if (mode == ViewPerspective || (mode >= ViewTop && mode <= ViewBack)) return ViewCaption(mode);
  return "Viewport";
}

cCubeViewState::cCubeViewState() {
  for (int i = 0; i < kMaxDisplayOrder; ++i) displayOrder[i] = static_cast<int16_t>(i);
}

// Entering the preview starts at actual pixels and turns fitting on when the tiles need a scale of
// 1 or less; a fit scale of 1.4 leaves them unenlarged. The other modes reset just the orbit
// angles, so zoom, pan and the orbit target carry over.
void cCubeViewState::SetViewMode(int newMode, float fitScale) {
  if (viewLock) return;
  if (newMode == ViewPixels) {
    zoom = 1.0f;
    fitToWindow = fitScale <= 1.0f;
    panX = panY = panAnchorX = panAnchorY = 0;
    panning = false;
  } else {
    rotate.pitch = kBasePitch;
    rotate.yaw = kBaseAngle;
  }
  mode = newMode;
}

void cCubeViewState::ResetPerspective() {
  if (viewLock) return;
  rotate.yaw = kBaseAngle;
  rotate.pitch = kBasePitch;
  mode = ViewPerspective;
}

void cCubeViewState::SetPreviewScale(float value) {
  zoom = value;
  fitToWindow = false;
  panX = panY = 0;
}

void cCubeViewState::ResetPreviewZoom() { SetPreviewScale(1.0f); }

void cCubeViewState::WheelZoom(int delta, int x, int y, int width, int height, const cViewMouseOptions& options) {
  // The division truncates toward zero, so a delta of 119 does nothing and -250 gives two notches
  // out. The remainder is dropped, not kept for the next event.
  const int notches = static_cast<int>(delta / 120.0);
  float cx = 0, cy = 0;
  // A cursor outside the client area leaves cx and cy at 0, which zooms about the view centre.
  if (x >= 0 && x <= width && y >= 0 && y <= height) {
    cx = static_cast<float>(x - width / 2);
    cy = static_cast<float>(y - height / 2);
  }
  const int halfW = width / 2, halfH = height / 2;
  float* t = pan.target;
  for (int n = 0; n > notches; --n) {
    fitToWindow = false;
    zoom /= kWheelStep;
    // A tile point p is shown at p * zoom + pan, so scaling the pan about the cursor holds the
    // point under it. Zooming in from zoom 1 and pan 0 with cx 120 gives pan (0 - 120) * 1.2 + 120
    // = -24, and point 120 lands on 144 - 24 = 120 again.
    panX = (panX - cx) / kWheelStep + cx;
    panY = (panY - cy) / kWheelStep + cy;
    if (mode == ViewPerspective) {
      const double v[3] = {0, 0, -zoom / 100.0};
      double r[3];
      Rotate(-rotate.yaw, 0, -rotate.pitch, v, r);
      for (int i = 0; i < 3; ++i) t[i] = static_cast<float>(t[i] + r[i]);
    }
  }
  for (int n = 0; n < notches; ++n) {
    // The limit is tested before the step, so a 3D zoom of 49 still becomes 58.8 and then stays
    // there. The orbit target below keeps moving at the limit, and the preview has no limit.
    if (zoom < kMaxZoom3D || mode == ViewPixels) zoom *= kWheelStep;
    if (mode == ViewPerspective) {
      const double v[3] = {0, 0, zoom / 100.0};
      double r[3];
      Rotate(-rotate.yaw, 0, -rotate.pitch, v, r);
      for (int i = 0; i < 3; ++i) t[i] = static_cast<float>(t[i] + r[i]);
      // The half sizes are divisors, so a view under two pixels wide or high skips this. In a view
      // 640 wide, a cursor at x 480 gives fx 0.5 and turns the yaw by 1.5 degrees; the target
      // shift shrinks as the zoom grows.
      if (options.zoomToMouse && halfW > 0 && halfH > 0) {
        const double fx = cx / halfW, fy = cy / halfH;
        rotate.yaw = Wrapped(rotate.yaw, 3.0 * fx);
        rotate.pitch = Wrapped(rotate.pitch, 3.0 * fy);
        const double s = 1.0 / zoom;
        const double u[3] = {-fx * s, 0, 0}, w[3] = {0, fy * s, 0};
        double ru[3], rv[3];
        Rotate(-rotate.yaw, -rotate.pitch, 0, u, ru);
        Rotate(-rotate.yaw, -rotate.pitch, 0, w, rv);
        for (int i = 0; i < 3; ++i) t[i] = static_cast<float>(t[i] + ru[i]);
        t[0] = static_cast<float>(t[0] + rv[2]);
        t[1] = static_cast<float>(t[1] + rv[1]);
        t[2] = static_cast<float>(t[2] - rv[0]);
      }
    }
    fitToWindow = false;
    panX = (panX - cx) * kWheelStep + cx;
    panY = (panY - cy) * kWheelStep + cy;
  }
}

void cCubeViewState::UpdateDragAngles(int x, int y) {
  // A quarter degree per pixel from the start of the drag: 40 pixels right gives 20 + 10 = 30. The
  // angle is neither wrapped nor added to the previous one.
  dragAngles[0] = kBaseAngle + 0.25f * static_cast<float>(x - leftDragStartX);
  dragAngles[1] = kBaseAngle + 0.25f * static_cast<float>(y - leftDragStartY);
}

bool RepairDisplayOrder(int16_t order[kMaxDisplayOrder], const std::vector<int>& numbers) {
  const int n = std::min(static_cast<int>(numbers.size()), kMaxDisplayOrder);
  bool seen[kMaxDisplayOrder] = {};
  bool valid = true;
  for (int k = 0; k < n && valid; ++k) {
    const int i = order[k];
    // The range test must come first, because i indexes seen and numbers. The loop stops at the
    // first bad entry, so order[k - 1] in the next test has already been checked.
    if (i < 0 || i >= n || seen[i] || numbers[i] < 0) valid = false;
    else if (k > 0 && numbers[i] < numbers[order[k - 1]]) valid = false;
    else seen[i] = true;
  }
  if (valid) return false;
  for (int k = 0; k < n; ++k) order[k] = static_cast<int16_t>(k);
  // Just neighbours strictly out of order are swapped, so equal display numbers stay in index
  // order. Numbers 3, 1, 2, 0, 7 give the order 3, 1, 2, 0, 4. Entries from n on are left as they
  // were.
  for (int pass = 0; pass < n; ++pass) {
    bool swapped = false;
    for (int k = 0; k + 1 < n; ++k) {
      if (numbers[order[k + 1]] < numbers[order[k]]) {
        std::swap(order[k], order[k + 1]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
  return true;
}

bool FitTiles(const std::vector<cTileRect>& rects, float labelTop, float labelBottom, int width, int height,
              float& scale, int& panX, int& panY) {
  float minX = 1e10f, minY = 1e10f, maxX = -1e10f, maxY = -1e10f;
  bool any = false;
  for (const cTileRect& r : rects) {
    // Written as a negated test so that a rectangle with NaN corners is skipped too.
    if (!(r.x1 - r.x0 > 1 && r.y1 - r.y0 > 1)) continue;
    any = true;
    minX = std::min(minX, r.x0);
    maxX = std::max(maxX, r.x1);
    minY = std::min(minY, r.y0 - labelTop);
    maxY = std::max(maxY, r.y1 + labelBottom);
  }
  if (!any) return false;
  const float bw = maxX - minX, bh = maxY - minY;
  // The height sets the scale and the width can just reduce it. A 640 x 480 box without labels in
  // a 649 x 978 view first gets 978 / 489 = 2, then 649 / 649 = 1. The 9 is added before scaling,
  // so the margin scales with the tiles.
  scale = static_cast<float>(height) / (bh + 9);
  if ((bw + 9) * scale > static_cast<float>(width)) scale = static_cast<float>(width) / (bw + 9);
  panX = static_cast<int>(-((minX + maxX) / 2 * scale));
  panY = static_cast<int>(-((minY + maxY) / 2 * scale));
  return true;
}

void WalkLine(int x0, int y0, int x1, int y1, int limit, const std::function<void(int, int)>& visit) {
  // Bresenham's line with dy held negative, so err weighs both axes and one step may move along
  // both. From (0, 0) to (3, 1) it visits (0, 0), (1, 0), (2, 1) and (3, 1). The end point is
  // included unless limit stops the walk first.
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (int count = 0; count < limit; ++count) {
    visit(x0, y0);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

void WalkMaskShape(bool circle, int x0, int y0, int x1, int y1, const std::function<void(float, float)>& visit) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  if (circle && !(x0 < x1 && y0 < y1)) return;
  // Steps shorter than a pixel reach the same pixel several times, so visit must tolerate repeats:
  // a side from 0 to 1 is sampled at 0, 0.33, 0.66 and 0.99. A rectangle without width still
  // yields one column.
  for (float x = static_cast<float>(x0); x <= static_cast<float>(x1); x += 0.33f) {
    for (float y = static_cast<float>(y0); y <= static_cast<float>(y1); y += 0.33f) {
      if (circle) {
        // Maps the box to -1..1 on each axis, which turns the ellipse into a unit circle.
        const float u = ((10 * x - 10 * x0) / (10.0f * (x1 - x0)) - 0.5f) * 2;
        const float v = ((10 * y - 10 * y0) / (10.0f * (y1 - y0)) - 0.5f) * 2;
        if (u * u + v * v > 1) continue;
      }
      visit(x, y);
    }
  }
}

void SymmetricWindow(int width, int height, float u, float v, int window[4]) {
  // For a 640-pixel width, u 0.25 gives 160 and 479. The corners are not put in order: u 0.75
  // gives 480 and 159.
  const int x = static_cast<int>(width * u), y = static_cast<int>(height * v);
  window[0] = x;
  window[1] = y;
  window[2] = width - x - 1;
  window[3] = height - y - 1;
}

std::vector<uint8_t> EncodeViewState(const cViewStateRecord& r) {
  // Starting from zeros is what fills the unused bytes. The tile order ends the record exactly: 60
  // + 2 * 256 = 572.
  std::vector<uint8_t> b(kViewStateRecordSize, 0);
  Put32(b, 0, static_cast<uint32_t>(r.mode));
  PutFloat(b, 4, r.dragAngles[0]);
  PutFloat(b, 8, r.dragAngles[1]);
  Put32(b, 12, static_cast<uint32_t>(r.panX));
  Put32(b, 16, static_cast<uint32_t>(r.panY));
  PutFloat(b, 24, r.zoom);
  b[28] = r.fitToWindow;
  b[29] = r.viewLock;
  PutFloat(b, 32, r.yaw);
  PutFloat(b, 36, r.pitch);
  for (int i = 0; i < 3; ++i) PutFloat(b, 40 + 4 * i, r.target[i]);
  Put32(b, 52, static_cast<uint32_t>(r.cameraSerial));
  Put32(b, 56, static_cast<uint32_t>(r.trackableIndex));
  for (int k = 0; k < kMaxDisplayOrder; ++k) {
    const auto v = static_cast<uint16_t>(r.displayOrder[k]);
    b[60 + 2 * k] = static_cast<uint8_t>(v);
    b[61 + 2 * k] = static_cast<uint8_t>(v >> 8);
  }
  return b;
}

bool DecodeViewState(const uint8_t* b, size_t size, cViewStateRecord& out) {
  if (!b || size != kViewStateRecordSize) return false;
  // Decodes into a local record, so a refusal further down leaves the caller's record untouched.
  cViewStateRecord r;
  r.mode = static_cast<int32_t>(Get32(b, 0));
  r.dragAngles[0] = GetFloat(b, 4);
  r.dragAngles[1] = GetFloat(b, 8);
  r.panX = static_cast<int32_t>(Get32(b, 12));
  r.panY = static_cast<int32_t>(Get32(b, 16));
  r.zoom = GetFloat(b, 24);
  // Any nonzero flag byte becomes 1, so encoding again may differ from the bytes read, but is
  // stable from then on.
  r.fitToWindow = b[28] ? 1 : 0;
  r.viewLock = b[29] ? 1 : 0;
  r.yaw = GetFloat(b, 32);
  r.pitch = GetFloat(b, 36);
  for (int i = 0; i < 3; ++i) r.target[i] = GetFloat(b, 40 + 4 * i);
  r.cameraSerial = static_cast<int32_t>(Get32(b, 52));
  r.trackableIndex = static_cast<int32_t>(Get32(b, 56));
  for (int k = 0; k < kMaxDisplayOrder; ++k)
    r.displayOrder[k] = static_cast<int16_t>(static_cast<uint16_t>(b[60 + 2 * k] | (b[61 + 2 * k] << 8)));
  const float floats[] = {r.dragAngles[0], r.dragAngles[1], r.zoom, r.yaw, r.pitch, r.target[0], r.target[1],
                          r.target[2]};
  for (float f : floats)
    if (!std::isfinite(f)) return false;
  if (!(r.zoom > 0)) return false;
  out = r;
  return true;
}

// Pan loses its fraction here, as the record holds whole pixels. The camera serial and trackable
// index stay at -1 until the caller fills them in.
cViewStateRecord RecordOf(const cCubeViewState& s) {
  cViewStateRecord r;
  r.mode = s.mode;
  r.dragAngles[0] = s.dragAngles[0];
  r.dragAngles[1] = s.dragAngles[1];
  r.panX = static_cast<int32_t>(s.panX);
  r.panY = static_cast<int32_t>(s.panY);
  r.zoom = s.zoom;
  r.fitToWindow = s.fitToWindow ? 1 : 0;
  r.viewLock = s.viewLock ? 1 : 0;
  r.yaw = s.rotate.yaw;
  r.pitch = s.rotate.pitch;
  for (int i = 0; i < 3; ++i) r.target[i] = s.pan.target[i];
  std::copy(std::begin(s.displayOrder), std::end(s.displayOrder), r.displayOrder);
  return r;
}

void ApplyRecord(const cViewStateRecord& r, cCubeViewState& s) {
  s.mode = r.mode;
  s.dragAngles[0] = r.dragAngles[0];
  s.dragAngles[1] = r.dragAngles[1];
  s.panX = static_cast<float>(r.panX);
  s.panY = static_cast<float>(r.panY);
  s.zoom = r.zoom;
  s.fitToWindow = r.fitToWindow != 0;
  s.viewLock = r.viewLock != 0;
  s.rotate.yaw = r.yaw;
  s.rotate.pitch = r.pitch;
  for (int i = 0; i < 3; ++i) s.pan.target[i] = r.target[i];
  std::copy(std::begin(r.displayOrder), std::end(r.displayOrder), s.displayOrder);
  // The record holds no pan anchor, so a pan in progress cannot continue across a load.
  s.panning = false;
}
