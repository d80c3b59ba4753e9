// The engine core's helpers for the camera views: tile geometry of the multi-camera 2D
// view, the single-camera view and the rounded panel outline; and the C3D records.
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/groups/tracker_camera.h"
#include "render/context/gl.h"
#include "render/layout/camera_tile_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The layout as every tile operation prepares it: gap, count, largest image (at least
// 355 x 288), offset, view size and zoom.
void Prepare(CameraTileLayout& layout, cAppCore& core, int viewWidth, int viewHeight, double offsetX,
             double offsetY, double zoom) {
  // Only sets the inputs; callers run Compute() afterwards, before they read a rectangle, a size
  // or a hit.
  layout.SetPaneGap(static_cast<int>(core.DisplaySettings().paneGap));
  layout.SetTileCount(core.CameraCount());
  layout.SetImageSize(core.MaxImageWidth(), core.MaxImageHeight());
  layout.SetOffset(offsetX, offsetY);
  layout.SetViewSize(viewWidth, viewHeight);
  layout.SetZoom(zoom);
}

// Low byte first whatever the host's byte order, and only the low 16 bits are kept: 300 (0x012C)
// goes out as 2C 01.
void Put16(int value, FILE* file) {
  std::fputc(value & 0xFF, file);
  std::fputc((value >> 8) & 0xFF, file);
}

// Record texts are at most 255 bytes (their length is one byte).
size_t Length(const char* text) { return text ? std::min<size_t>(std::strlen(text), 255) : 0; }

}  // namespace

// Gives the tile's rectangle relative to the centre of the whole content: with content 800 wide, a
// tile starting at 0 gets left = -400. Without cameras, or in a view under 10 pixels either way,
// out stays all zero and the layout is not touched.
void cAppCore::CameraTileRect(CameraTileLayout& layout, int viewWidth, int viewHeight, int camera, float zoom,
                              float out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  if (mCameraCount < 1 || viewWidth < 10 || viewHeight < 10) return;
  Prepare(layout, *this, viewWidth, viewHeight, 0, 0, zoom);
  layout.Compute();
  const CameraTileLayout::Rect r = layout.TileRect(camera);
  const double gw2 = layout.ContentWidth() / 2, gh2 = layout.ContentHeight() / 2;
  out[0] = static_cast<float>(r.left - gw2);
  out[1] = static_cast<float>(r.top - gh2);
  out[2] = static_cast<float>(r.right - gw2);
  out[3] = static_cast<float>(r.bottom - gh2);
}

float cAppCore::FitCameraTileScale(CameraTileLayout& layout, int viewWidth, int viewHeight) {
  if (mCameraCount < 1 || viewWidth < 10 || viewHeight < 10) return 1.0f;
  Prepare(layout, *this, viewWidth, viewHeight, 0, 0, 1.0);
  double zoom = 1.0;
  // The fit found at one zoom becomes the zoom of the next pass, starting from 1. The layout is
  // left computed at the second pass's result, so a caller that wants it at the returned scale
  // must set that zoom and compute again.
  for (int pass = 0; pass < 3; ++pass) {
    layout.SetZoom(zoom);
    layout.Compute();
    zoom = layout.FitScale();
  }
  return static_cast<float>(layout.FitScale());
}

// Converts a view pixel to a position within the given tile's image, 0 to 1 across it. Pixels
// outside the image give values below 0 or above 1, as nothing is clamped. The three outputs are
// optional and may be null.
void cAppCore::CameraTileAt(CameraTileLayout& layout, int viewWidth, int viewHeight, int offsetX, int offsetY,
                            float zoom, int x, int y, int tile, float* u, float* v, float* labelHeight) {
  Prepare(layout, *this, viewWidth, viewHeight, offsetX, offsetY, zoom);
  layout.Compute();
  const CameraTileLayout::Rect r = layout.TileRect(tile);
  const double s = zoom;
  const double gw2 = layout.ContentWidth() / 2, gh2 = layout.ContentHeight() / 2;
  // Layout units are scaled by the zoom around the view's centre. View width 1000, offset 0, zoom
  // 0.5, content 800 and tile left 400 give 500 - 200 + 200 = 500; with an image 400 wide (200 on
  // screen), x = 600 gives u = 0.5.
  const double left = offsetX + viewWidth / 2.0 - gw2 * s + r.left * s;
  const double top = offsetY + viewHeight / 2.0 - gh2 * s + r.top * s;
  const double w = layout.ImageWidth() * s, h = layout.ImageHeight() * s;
  if (u) *u = w > 0 ? static_cast<float>((x - left) / w) : 0.0f;
  if (v) *v = h > 0 ? static_cast<float>((y - top) / h) : 0.0f;
  if (labelHeight) *labelHeight = static_cast<float>(layout.LabelTop());
}

bool cAppCore::CameraTileHitTest(CameraTileLayout& layout, int viewWidth, int viewHeight, int offsetX, int offsetY,
                                 float zoom, int x, int y, int& tile, float& fx, float& fy) {
  Prepare(layout, *this, viewWidth, viewHeight, offsetX, offsetY, zoom);
  layout.Compute();
  const CameraTileLayout::Hit hit = layout.TileAt(x, y);
  // The outputs are overwritten even on a miss, so test the return value before using them.
  tile = hit.index;
  fx = hit.u;
  fy = hit.v;
  return hit.found;
}

void cAppCore::DrawSingleCameraView(int width, int height) {
  TrackerCamera* camera = mCameraCount > 0 ? CameraByIndex(0) : nullptr;
  if (!camera || !camera->Surface() || width <= 0 || height <= 0) return;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double aspect = static_cast<double>(width) / height;
  // Keeps the picture at 4:3 by widening the range of the longer side. A 16:9 view has k = 0.75
  // and a horizontal range of ±1.33, so the quad fills 75% of the width; a square view has k =
  // 1.33 and bars above and below. Both projections put y = -1 at the top, where the first texture
  // row goes.
  const double k = (4.0 / 3.0) / aspect;
  if (aspect > 4.0 / 3.0) glOrtho(-1 / k, 1 / k, 1, -1, 100, -100);
  else glOrtho(-1, 1, k, -k, 100, -100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const uint32_t texture = camera->ImageTexture();
  glColor3f(1, 1, 1);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex3f(-1, -1, 0);
  glTexCoord2f(0.625f, 0), glVertex3f(1, -1, 0);
  glTexCoord2f(0.625f, 0.9375f), glVertex3f(1, 1, 0);
  glTexCoord2f(0, 0.9375f), glVertex3f(-1, 1, 0);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

// Emits only colours and vertices, so the caller must have opened glBegin. The sides lie f outside
// 0 and w; d and e are the lower and upper corner radii, and zero gives square corners.
void cAppCore::EmitRoundedPanel(float w, float b, float c, float d, float e, float f, const float L[4],
                                const float U[4]) {
  constexpr float kDegrees = 57.3f;
  glColor4fv(U);
  if (e != 0) glVertex3f(-f, b, 0);
  else glVertex3f(-f, b + f, 0);
  if (d != 0) {
    auto lower = [&](float x, float y) {
      // Blends from U at y = 0 to L at y = -c. The outline reaches f further down, so t can pass
      // 1: c = 20 and f = 2 end at t = 1.1.
      const float t = c != 0 ? -y / c : 0.0f;
      glColor4f(L[0] * t + U[0] * (1 - t), L[1] * t + U[1] * (1 - t), L[2] * t + U[2] * (1 - t),
                L[3] * t + U[3] * (1 - t));
      glVertex3f(x, y, 0);
    };
    // The left corner runs from (-f, d - c) down to (d, -c - f); the right one counts back from 90
    // degrees so that the outline continues upwards without a jump.
    for (int deg = 0; deg <= 90; deg += 5) {
      const float a = static_cast<float>(deg) / kDegrees;
      lower(d - std::cos(a) * (d + f), (d - c) - std::sin(a) * (d + f));
    }
    for (int deg = 90; deg >= 0; deg -= 5) {
      const float a = static_cast<float>(deg) / kDegrees;
      lower(w - d + std::cos(a) * (d + f), (d - c) - std::sin(a) * (d + f));
    }
  } else {
    glColor4fv(L);
    glVertex3f(-f, -c - f, 0);
    glVertex3f(w + f, -c - f, 0);
  }
  glColor4fv(U);
  if (e == 0) {
    glVertex3f(w + f, b + f, 0);
    glVertex3f(-f, b + f, 0);
    glVertex3f(-f, f, 0);
  } else {
    for (int deg = 0; deg <= 90; deg += 5) {
      const float a = static_cast<float>(deg) / kDegrees;
      glVertex3f(w - e + std::cos(a) * (e + f), b + std::sin(a) * (e + f), 0);
    }
    // Ends at (-f, b), the vertex the rounded outline began with, which closes it.
    for (int deg = 90; deg >= 0; deg -= 5) {
      const float a = static_cast<float>(deg) / kDegrees;
      glVertex3f(e - std::cos(a) * (e + f), b + std::sin(a) * (e + f), 0);
    }
  }
}

// --- C3D records ---

void cAppCore::WriteC3DHeader(int points, int analogPerFrame, int firstFrame, int lastFrame, float scale,
                              int dataStart, int analogSamples, float frameRate, FILE* file) {
  // Words not set below are written as zero.
  unsigned char block[512] = {};
  auto word = [&](int index, int value) {  // 1-based word
    block[(index - 1) * 2] = static_cast<unsigned char>(value & 0xFF);
    block[(index - 1) * 2 + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
  };
  word(1, 0x5002);
  word(2, points);
  word(3, analogPerFrame);
  word(4, firstFrame);
  word(5, lastFrame);
  word(6, 10);
  // A float fills two words: byte 12 is the start of word 7, and the frame rate at byte 20 starts
  // word 11. Both are copied in the host's byte order, unlike the words.
  std::memcpy(block + 12, &scale, 4);
  word(9, dataStart);
  word(10, analogSamples);
  std::memcpy(block + 20, &frameRate, 4);
  std::fwrite(block, 1, sizeof block, file);
}

void cAppCore::WriteC3DGroup(int id, const char* name, const char* description, FILE* file) {
  const size_t n = Length(name), d = Length(description);
  std::fputc(static_cast<int>(n), file);
  // Groups store their id negated and parameters store it as it is, which tells the two records
  // apart: group 1 is written as 0xFF.
  std::fputc(static_cast<unsigned char>(static_cast<signed char>(-id)), file);
  if (n) std::fwrite(name, 1, n, file);
  // The count includes its own two bytes and the description's length byte, hence 3: a 10-byte
  // description gives 13.
  Put16(static_cast<int>(d) + 3, file);
  std::fputc(static_cast<int>(d), file);
  if (d) std::fwrite(description, 1, d, file);
}

void cAppCore::WriteC3DParameter(int groupId, const char* name, const char* description, int type,
                                 int dimensionCount, const int* dimensions, int byteCount, const void* data,
                                 FILE* file) {
  const size_t n = Length(name), d = Length(description);
  dimensionCount = std::clamp(dimensionCount, 0, 255);
  long length = byteCount;
  // Without a byte count the size is the type's magnitude times the dimensions: type 4 with
  // dimensions 3 and 5 gives 60 bytes, type -1 with 4 and 10 gives 40. With no dimensions it is a
  // single element.
  if (byteCount < 1) {
    length = std::abs(type);
    for (int i = 0; i < dimensionCount; ++i) length *= dimensions ? dimensions[i] : 0;
  }
  std::fputc(static_cast<int>(n), file);
  std::fputc(groupId & 0xFF, file);
  if (n) std::fwrite(name, 1, n, file);
  // The 5 covers this count's two bytes, the type, the dimension count and the description length.
  // Two dimensions, 60 data bytes and no description give 67.
  Put16(dimensionCount + static_cast<int>(d) + static_cast<int>(length) + 5, file);
  std::fputc(static_cast<unsigned char>(static_cast<signed char>(type)), file);
  std::fputc(dimensionCount, file);
  for (int i = 0; i < dimensionCount; ++i) std::fputc(dimensions ? dimensions[i] & 0xFF : 0, file);
  if (length > 0) {
    if (data) {
      std::fwrite(data, 1, static_cast<size_t>(length), file);
    } else {
      // Null data is written as zeros, so the record still has the length announced above.
      for (long i = 0; i < length; ++i) std::fputc(0, file);
    }
  }
  std::fputc(static_cast<int>(d), file);
  if (d) std::fwrite(description, 1, d, file);
}
