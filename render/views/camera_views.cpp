/*
 * Draws the cameras of a source as tiles of one zoomable 2D view, using fixed-function OpenGL.
 * DrawCameraViews clears the view, computes the layout and gathers what the tiles share: the drag
 * state, the picked 3D markers and the sync status. It then calls DrawTile for each camera, which
 * maps camera pixels to the screen and layers picture, object marks, label, texts and module
 * drawings in that order. Later layers cover earlier ones, and the helpers rely on the matrices
 * and GL state set up before them, so the order of calls matters.
 */
#include "render/views/camera_views.h"

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "render/context/gl.h"
#include "render/fonts/context_fonts.h"
#include "render/fonts/gl_font.h"
#include "render/layout/camera_tile_layout.h"
#include "render/surfaces/surface.h"
#include "render/views/camera_views_tile.h"
#include "render/views/label_icon_atlas.h"
#include "render/views/view_primitives.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <vector>

using Visorium::Frame;
using Visorium::Object;

namespace {

constexpr float kBlack[4] = {0, 0, 0, 1};
constexpr float kSmallestDiscPixels = 1.5f;  // radius on screen of an object's disc at least

// Red is in the lowest byte and the top byte is ignored, so callers supply their own alpha.
// 0xFF66FFCC gives red 0.8, green 1 and blue 0.4.
void UnpackColour(uint32_t packed, float& r, float& g, float& b) {
  r = static_cast<float>(packed & 0xFF) / 255.0f;
  g = static_cast<float>((packed >> 8) & 0xFF) / 255.0f;
  b = static_cast<float>((packed >> 16) & 0xFF) / 255.0f;
}

// The texture coordinates start at 0 and end at u1, v1, since a picture may fill only part of its
// texture. The caller binds and enables the texture first.
void TexturedQuad(float x0, float y0, float x1, float y1, float u1, float v1) {
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(x0, y0);
  glTexCoord2f(u1, 0);
  glVertex2f(x1, y0);
  glTexCoord2f(u1, v1);
  glVertex2f(x1, y1);
  glTexCoord2f(0, v1);
  glVertex2f(x0, y1);
  glEnd();
}

// A cross of half size 20 at p + 0.5 in the colour of its index.
void PointCross(const cViewPoint2& p, int index, bool yellowFromThree) {
  // The first three points are told apart by red, green and blue. Later ones share yellow for
  // model points and white for vector points. The alpha takes effect only if the caller has turned
  // blending on.
  if (index == 0)
    glColor4f(1, 0, 0, 0.8f);
  else if (index == 1)
    glColor4f(0, 1, 0, 0.8f);
  else if (index == 2)
    glColor4f(0, 0, 1, 0.8f);
  else if (yellowFromThree)
    glColor4f(1, 1, 0, 0.6f);
  else
    glColor4f(1, 1, 1, 0.6f);
  DrawCross(p.x + 0.5f, p.y + 0.5f, 20);
}

}  // namespace

namespace {

// Long and short names of a frame's mode; MJPEG by quality (above 75, 50, 25, else).
struct ModeNames {
  // The long name goes into the information texts, the short one into the tile's label strip.
  const char* name;
  const char* shortName;
};
// Indexed by the frame type, so the order must follow the type values 0 to 5.
constexpr ModeNames kModes[] = {{"Segment Mode", "SEGMENT"},          {"Grayscale Mode", "GRAYSCALE"},
                                {"Object Mode", "OBJECT"},            {"Interleaved Grayscale", "INTERLEAVED"},
                                {"Precision Mode", "PRECISION"},      {"Bit Packed Precision", "BIT PRECISION"}};
// Best quality first, matching the index that Mode works out.
constexpr ModeNames kMJPEG[] = {
    {"HQ MJPEG", "HQ MJPEG"}, {"Standard MJPEG", "STD MJPEG"}, {"MJPEG", "MJPEG"}, {"Minimum MJPEG", "MIN MJPEG"}};
constexpr ModeNames kUnknownMode = {"Unknown Mode", "Unknown"};

// Type 6 is MJPEG and is split by quality with exclusive limits: 76 gives entry 0, 75 entry 1, 50
// entry 2 and 25 entry 3. Types outside 0 to 6 get the unknown name. The reference is to a
// constant table, so the names stay valid.
const ModeNames& Mode(int frameType, int quality) {
  if (frameType >= 0 && frameType < 6) return kModes[frameType];
  if (frameType != 6) return kUnknownMode;
  return kMJPEG[quality > 75 ? 0 : quality > 50 ? 1 : quality > 25 ? 2 : 3];
}

}  // namespace

const char* FrameModeName(int frameType, int quality) { return Mode(frameType, quality).name; }
const char* FrameModeShortName(int frameType, int quality) { return Mode(frameType, quality).shortName; }

// The switch to MB happens at a decimal million while the units are binary: 1000000 reads
// "1.0MB/s", and 999999 reads "976.6KB/s".
std::string DataRateText(double rate) {
  char text[64];
  if (rate >= 1000000.0)
    std::snprintf(text, sizeof text, "%3.1fMB/s", rate / 1048576.0);
  else
    std::snprintf(text, sizeof text, "%3.1fKB/s", rate / 1024.0);
  return text;
}

// Shrinks texts for sensors below 480 rows and never enlarges them: 240 gives 0.5, 1024 gives 1.
float InformationScale(int cameraHeight) {
  return cameraHeight < 480 ? static_cast<float>(cameraHeight) / 480.0f : 1.0f;
}

// Counts sixths of a second since the start. Phases 0 to 3 make up the blink, about 0.67 s in all,
// and after that the result is -1. With start 10.0 and now 10.4 the difference is 2.4, so the
// phase is 2.
int BlinkPhase(double now, double start) {
  const int phase = static_cast<int>(now * 6.0 - start * 6.0);
  return phase > 3 ? -1 : phase;
}

// Turns a fraction of the image into camera pixels, shifted by half a screen pixel: u = 0.5 on 640
// columns at zoom 2 gives 320.25.
float InspectorX(float u, int cameraWidth, float zoom) { return u * static_cast<float>(cameraWidth) + 0.5f / zoom; }

float InspectorY(float v, int cameraHeight, float zoom) {
  return v * static_cast<float>(cameraHeight) + (zoom == 1.0f ? 0.0f : 0.5f / zoom);
}

cCameraViews::cCameraViews() = default;
cCameraViews::~cCameraViews() = default;

// Needs a current GL context. Each resource is made once, so calling this at every draw costs
// little. The two font pointers refer into mFonts, which therefore has to come first and outlive
// them.
void cCameraViews::MakeResources() {
  if (!mFonts) mFonts = cContextFonts::OfCurrentContext();
  if (!mTextFont) mTextFont = &mFonts->Text();
  if (!mFixedFont) mFixedFont = &mFonts->Fixed();
  if (!mLabelIcons) mLabelIcons = MakeLabelIconAtlas();
}

void cCameraViews::Text(const GLFont& font, float x, float y, int flags, float size, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut off. An empty result or a formatting error ends the call
  // below, before the observer hears of it.
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n <= 0) return;
  if (mTextObserver) {
    cDrawnText drawn{buffer, x, y, size, flags, mTextTile, &font == mFixedFont, {}, &font};
    // The colour is no parameter of Text, so the observer's copy is read back from the GL state
    // the caller has set.
    glGetFloatv(GL_CURRENT_COLOR, drawn.colour);
    mTextObserver(drawn);
  }
  font.DrawText(x, y, buffer, flags, size);
}

// Follows the mouse button by comparing it with its state at the last call: press starts a drag,
// holding extends it, release settles it. The layout must be computed already, since the hit test
// depends on it.
void cCameraViews::UpdateDrag(const CameraTileLayout& layout, int mouseX, int mouseY, bool down) {
  const CameraTileLayout::Hit found = layout.TileAt(mouseX, mouseY);
  cTilePoint hit;
  // Away from the tiles the hit keeps its default value, which also stands for "no drag" below.
  if (found.found) hit = {found.index, found.u, found.v};
  mSelection.hit = hit;
  SelectionState& s = mSelection;
  if (down && !s.previousDown) {
    s.dragStart = s.dragCurrent = hit;
  } else if (down) {
    // A pointer that wanders into another tile leaves the end point where it last was in the first
    // one. Letting go there drops the drag, because the release takes the hit as it is.
    if (hit.tile == s.dragCurrent.tile) s.dragCurrent = hit;
  } else if (s.previousDown) {
    s.dragCurrent = hit;
    // Start and end are compared in whole pixels of the layout's image: on 640 columns, u = 0.5
    // and 0.501 both give 320 and count as the same place.
    const int w = layout.ImageWidth(), h = layout.ImageHeight();
    if (s.dragStart.tile != s.dragCurrent.tile || s.dragStart.tile < 0 || s.dragCurrent.tile < 0) {
      s.dragStart = s.dragCurrent = cTilePoint{};
    } else if (static_cast<int>(s.dragStart.u * w) == static_cast<int>(s.dragCurrent.u * w) &&
               static_cast<int>(s.dragStart.v * h) == static_cast<int>(s.dragCurrent.v * h)) {
      // A click leaves no rectangle.
      s.dragStart = s.dragCurrent = cTilePoint{};
    }
  }
  // Must come last, as the branches above compare against the value of the previous call.
  s.previousDown = down;
}

// The clear comes before the early return, so a view without cameras, or one too small to draw,
// still shows its background. Everything shared by the tiles is prepared before the loop.
void cCameraViews::DrawCameraViews(cCameraViewSource& source, CameraTileLayout& layout, int width, int height,
                                   int panX, int panY, float zoom, int mouseX, int mouseY, bool mouseDown,
                                   const uint16_t* cameraOrder, const SelectionShape& shape) {
  const cCameraViewSettings& settings = source.Settings();
  float r, g, b;
  UnpackColour(settings.cameraViewBackgroundColor, r, g, b);
  glClearColor(r, g, b, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  const int count = source.CameraCount();
  if (count <= 0 || width < 10 || height < 10) return;
  MakeResources();

  glViewport(0, 0, width, height);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Per-tile transforms go on the projection stack; the model-view matrix stays identity.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit per screen pixel with the origin at the top left; bottom and top are swapped so that
  // y grows downwards, like the rows of an image.
  glOrtho(0, width, height, 0, 100, -100);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glLineWidth(1);

  // The layout takes all its inputs before Compute. The drag update and the tiles then read the
  // result, so they must follow it.
  layout.SetPaneGap(static_cast<int>(settings.paneGap));
  layout.SetTileCount(count);
  layout.SetImageSize(source.MaxCameraImageWidth(), source.MaxCameraImageHeight());
  layout.SetOffset(panX, panY);
  layout.SetViewSize(width, height);
  layout.SetZoom(zoom);
  layout.Compute();
  UpdateDrag(layout, mouseX, mouseY, mouseDown);
  // The marker pick and the sync status do not depend on the camera, so they are done once here
  // instead of in each tile.
  PickBackprojectedMarkers(source);
  mHasSync = source.SyncStatus(mSync);

  for (int i = 0; i < count; ++i) {
    // cameraOrder maps a tile's place to a camera index and needs an entry for each camera; null
    // keeps the source's order.
    const int index = cameraOrder ? cameraOrder[i] : i;
    cCameraViewItem* item = source.CameraByIndex(index);
    // A skipped camera leaves its place empty; the tiles after it do not move up.
    if (!item || !item->Device()) continue;
    DrawTile(source, layout, i, *item, width, height, zoom, mouseX, mouseY, mouseDown, shape);
  }
  // Texts drawn after this belong to no tile.
  mTextTile = -1;
  glEnable(GL_DEPTH_TEST);
}

void cCameraViews::DrawTile(cCameraViewSource& source, CameraTileLayout& layout, int index, cCameraViewItem& item,
                            int width, int height, float zoom, int mouseX, int mouseY, bool mouseDown,
                            const SelectionShape& shape) {
  Tile t;
  t.index = index;
  t.item = &item;
  t.camera = item.Device();
  t.frame = item.CurrentFrame();
  // The object loops below run to this count, so limiting it keeps them within what a frame can
  // hold, and a missing frame means no objects.
  t.objects = t.frame ? std::clamp(t.frame->ObjectCount(), 0, Frame::kMaxObjects) : 0;
  t.settings = &source.Settings();
  t.zoom = zoom;
  const int camW = t.camera->PhysicalWidth();
  const int camH = t.camera->PhysicalHeight();
  // A camera that has not reported its sensor yet has nothing to scale into a tile.
  if (camW <= 0 || camH <= 0) return;
  t.camW = static_cast<float>(camW);
  t.camH = static_cast<float>(camH);
  t.labelTop = static_cast<float>(layout.LabelTop());
  t.labelMid = static_cast<float>(layout.LabelMid());
  t.labelBottom = static_cast<float>(layout.LabelBottom());
  t.labelScale = static_cast<float>(layout.LabelScale(zoom));
  mTextTile = index;

  // Paired with the glPopMatrix at the end. The early return for a missing sensor size lies before
  // it, so a return added after this point would have to pop the matrix itself.
  glPushMatrix();
  const CameraTileLayout::Rect rect = layout.ScreenRect(index);
  glTranslated(rect.left, rect.top, 0);
  glScalef(zoom, zoom, 1);
  // GL applies the last transform first: a camera pixel is scaled by s, centred in the layout's
  // image area, scaled by the zoom and moved to the tile. With s = 2, a 640 x 480 camera in a 1280
  // x 1024 area is shifted by 0 and 32.
  const double s = layout.TileScale(camW, camH);
  // Screen pixels per camera pixel, which DrawObjects needs to keep small discs visible.
  t.screenScale = static_cast<float>(zoom * s);
  glTranslated((layout.ImageWidth() - camW * s) / 2, (layout.ImageHeight() - camH * s) / 2, 0);
  glScaled(s, s, 1);
  const float horizon = item.HorizonAngle();
  if (horizon != 0) {
    // Turns the tile about the image centre: read from the last call up, the centre goes to the
    // origin, is rotated there and goes back.
    glTranslatef(t.camW / 2, t.camH / 2, 0);
    glRotatef(horizon, 0, 0, 1);
    glTranslatef(-t.camW / 2, -t.camH / 2, 0);
  }

  glBegin(GL_TRIANGLE_FAN);
  EmitTileOutline(t.camW, t.camH, t.labelTop, t.labelMid, t.labelBottom, 2, kBlack, kBlack);
  glEnd();

  const cCameraViewSettings& settings = *t.settings;
  // Only picture and object drawing are skipped for a tile wholly outside the view; the steps
  // after this block still run.
  if (rect.right > 0 && rect.bottom > 0 && rect.left < width && rect.top < height) {
    // The setting is in percent of zoom, so 40 becomes 0.4. Mode 1 sets a limit that each positive
    // zoom exceeds, and mode 2 one far above usual zooms. DrawImage and DrawObjects get the same
    // limit, so pictures and discs change over at the same zoom.
    float threshold = settings.lodThreshold / 100.0f;
    if (settings.cameraViewDisplayMode == 1) threshold = 0;
    if (settings.cameraViewDisplayMode == 2) threshold = 1000;
    const bool imageDrawn = DrawImage(t, threshold);

    const double start = item.BlinkStart();
    if (start > 0) {
      const int phase = BlinkPhase(source.Now(), start);
      // A finished blink is stopped here, by the drawing itself; phases 0 and 2 are yellow, and 1
      // and 3 leave the picture bare.
      if (phase < 0) {
        item.StopBlink();
      } else if (phase % 2 == 0) {
        BlendOn();
        glColor4f(1, 1, 0, 0.7f);
        DrawRectFill(0, 0, t.camW, t.camH);
        glDisable(GL_BLEND);
      }
    }

    if (t.frame) {
      DrawObjects(t, threshold, imageDrawn);
      DrawObjectMarkings(t);
      DrawBackprojection(t);
      DrawObjectChecks(t);
    }
    DrawBlockingMask(t);
  }

  DrawLabel(t, layout, mouseX, mouseY);
  // Has to follow the label directly, because the outer reticle marks use the colour DrawLabel
  // left behind.
  if (settings.cameraReticle) DrawReticle(t);
  if (t.frame) DrawObjectTexts(t);
  DrawSelectionShape(t, shape);
  if (settings.pixelInspection) DrawPixelInspector(t, mouseDown);
  DrawInformation(t);
  // Modules draw in the tile's camera pixels; what reaches past the tile (a lens grid far
  // outside the image, say) would cross the neighbouring tiles. The planes follow the
  // horizon's rotation, which a scissor box would not.
  glPushAttrib(GL_ENABLE_BIT);
  // A plane keeps points where ax + by + cz + d is at least 0, here x from 0 to camW and y from
  // -labelTop to camH, label strip included. Clip planes work in eye coordinates. Those equal
  // camera pixels only because the tile's transform is on the projection stack and the model-view
  // matrix is the identity.
  const GLdouble tileEdges[4][4] = {
      {1, 0, 0, 0}, {-1, 0, 0, t.camW}, {0, 1, 0, t.labelTop}, {0, -1, 0, t.camH}};
  for (int i = 0; i < 4; ++i) {
    glClipPlane(GL_CLIP_PLANE0 + i, tileEdges[i]);
    glEnable(GL_CLIP_PLANE0 + i);
  }
  item.DrawModuleViews(t.frame);
  glPopAttrib();
  glPopMatrix();
}

// Returns whether a picture was drawn; otherwise the tile is filled with black as a ground for the
// discs.
bool cCameraViews::DrawImage(const Tile& t, float threshold) {
  const Frame* frame = t.frame;
  // Image frames ignore the zoom limit, while object frames and cameras outside their group's
  // synchronisation get no picture at any zoom.
  const bool wanted = frame && t.item->IsSynchronized() && (t.zoom > threshold || frame->IsImageType()) &&
                      frame->FrameType() != Frame::kTypeObject;
  Surface* surface = wanted ? t.item->ImageSurface() : nullptr;
  if (!surface) {
    glColor4fv(kBlack);
    DrawRectFill(0, 0, t.camW, t.camH);
    return false;
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, surface->Texture());
  // Hard pixel edges at zoom 1, 2 and above 3; zooms between, such as 2.5, are smoothed to hide
  // uneven pixel sizes.
  const bool nearest = t.zoom == 1.0f || t.zoom == 2.0f || t.zoom > 3.0f;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
  glColor4f(1, 1, 1, 1);
  // For this revision the picture covers just the camera's current window, so it is placed at the
  // window's position on the sensor instead of being stretched over the tile.
  if (t.camera->Revision() == 21) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    const Visorium::Window& window = *t.camera;
    const float left = static_cast<float>(window.Left()), top = static_cast<float>(window.Top());
    const float w = static_cast<float>(window.Width()), h = static_cast<float>(window.Height());
    if (left > 0 || top > 0 || w < t.camW || h < t.camH) {
      // The full sensor shows dark around the window.
      glDisable(GL_TEXTURE_2D);
      BlendOn();
      glColor4f(0, 0, 0, 0.75f);
      DrawRectFill(0, 0, t.camW, t.camH);
      glDisable(GL_BLEND);
      glEnable(GL_TEXTURE_2D);
      // Back to white, or the texture would be tinted by the dark fill colour.
      glColor4f(1, 1, 1, 1);
    }
    TexturedQuad(left, top, left + w, top + h, surface->TexCoordU(w), surface->TexCoordV(h));
  } else {
    TexturedQuad(0, 0, t.camW, t.camH, surface->TexCoordU(t.camW), surface->TexCoordV(t.camH));
  }
  glDisable(GL_TEXTURE_2D);
  return true;
}

// Draws discs below the zoom limit and, at any zoom, for object frames, which have no picture to
// show.
void cCameraViews::DrawObjects(const Tile& t, float threshold, bool imageDrawn) {
  Frame* frame = t.frame;
  if (!(t.zoom < threshold || frame->FrameType() == Frame::kTypeObject)) return;
  // An image frame below the limit shows both picture and discs; that case is not counted here.
  if (!imageDrawn) t.item->CountVisualFrame();
  const float grey = t.camera->VideoType() == Visorium::kVideoTypePrecision ? 1.0f : 0.862f;
  glColor4f(grey, grey, grey, 1);
  // Every object the camera sent shows where it sent it: a marker a few pixels across
  // (most of them in object mode, far from the camera) gets a disc still visible at the
  // tile's size on screen.
  const float smallest = kSmallestDiscPixels / std::max(t.screenScale, 1e-6f);
  for (int i = 0; i < t.objects; ++i) {
    Object* o = frame->Object(i);
    const float x = o->X() + 0.5f, y = o->Y() + 0.5f;
    // A position that is NaN or infinite must not reach the matrix, since the opposite translation
    // below could not undo it.
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    const float radius = o->Radius();
    glTranslatef(x, y, 0);
    // A NaN radius fails the comparison and so also gets the smallest disc.
    DrawDisc(0, 0, radius >= smallest ? radius : smallest);
    glTranslatef(-x, -y, 0);
  }
}

void cCameraViews::DrawObjectMarkings(const Tile& t) {
  const cCameraViewSettings& settings = *t.settings;
  Frame* frame = t.frame;
  const int objects = t.objects;

  if (settings.objectExtents) {
    BlendOn();
    glColor4f(1, 1, 0, 0.6f);
    for (int i = 0; i < objects; ++i) {
      Object* o = frame->Object(i);
      if (frame->FrameType() == Frame::kTypeObject) {
        // For object frames the box is built from the area, as the square around a circle of that
        // size: an area of 78.5 gives a half side of about 5. A negative area counts as 0, which
        // keeps the root valid.
        const float half = std::sqrt(std::max(o->Area(), 0.0f) / static_cast<float>(M_PI));
        const float x = o->X() + 0.5f, y = o->Y() + 0.5f;
        DrawRectOutline(x - half, y - half, x + half, y + half);
      } else {
        // Right and bottom name the last pixel inside, hence the + 1: columns 10 to 12 are
        // outlined from 10 to 13.
        DrawRectOutline(static_cast<float>(o->Left()), static_cast<float>(o->Top()),
                        static_cast<float>(o->Right() + 1), static_cast<float>(o->Bottom() + 1));
      }
    }
  }

  std::vector<cViewPoint2> points;
  t.item->VectorPoints(points);
  if (!points.empty()) BlendOn();
  for (size_t i = 0; i < points.size(); ++i) PointCross(points[i], static_cast<int>(i), false);

  glDisable(GL_BLEND);
}

// Refills the list at each draw with pointers into the source's marker array, so they must not be
// used after that array changes. It is cleared before the early return, which keeps old pointers
// from surviving when the setting is off or there are no markers.
void cCameraViews::PickBackprojectedMarkers(cCameraViewSource& source) {
  mBackprojected.clear();
  const cCameraViewSettings& settings = source.Settings();
  const Marker* markers = source.Markers();
  const int markerCount = markers ? source.MarkerCount() : 0;
  if (!settings.backprojectMarkers || markerCount <= 0) return;
  const Marker* selected = source.SelectedMarkers();
  const int selectedCount = selected ? source.SelectedMarkerCount() : 0;
  for (int m = 0; m < markerCount; ++m) {
    const Marker& marker = markers[m];
    if (settings.trackSelectedMarkers) {
      bool isSelected = false;
      for (int k = 0; k < selectedCount && !isSelected; ++k) {
        // Selected markers are matched by position, within 0.01 m on each axis. With
        // trackSelectedMarkers on and nothing selected, no marker is kept.
        isSelected = std::fabs(selected[k].x - marker.x) < 0.01f && std::fabs(selected[k].y - marker.y) < 0.01f &&
                     std::fabs(selected[k].z - marker.z) < 0.01f;
      }
      if (!isSelected) continue;
    }
    mBackprojected.push_back(&marker);
  }
}

// Projects the picked markers into this camera and checks whether an object was seen near each. A
// camera without a model skips that part but still draws its model points.
void cCameraViews::DrawBackprojection(const Tile& t) {
  const cCameraViewSettings& settings = *t.settings;
  Frame* frame = t.frame;
  cCameraIntrinsicsView intrinsics;
  if (!mBackprojected.empty() && t.item->Intrinsics(intrinsics)) {
    BlendOn();
    for (const Marker* marker : mBackprojected) {
      // Copies, because WorldToCamera changes its arguments and the marker is shared by all tiles.
      float x = marker->x, y = marker->y, z = marker->z;
      t.item->WorldToCamera(x, y, z);
      // Behind the camera (or on its centre plane) a marker has no image.
      if (!(z > 0)) continue;
      // Pinhole projection: x = 0.5 at z = 2 with focal length 800 and principal point 320 gives
      // 0.25 * 800 + 320 = 520. The absolute value makes the sign of the focal length irrelevant.
      float px = static_cast<float>(x / z * std::fabs(intrinsics.focalX) + intrinsics.principalX);
      float py = static_cast<float>(y / z * std::fabs(intrinsics.focalY) + intrinsics.principalY);
      t.item->UndistortPoint(px, py);
      // Written as a negated test so that NaN coordinates are dropped too.
      if (!(px >= 0 && px < t.camW && py >= 0 && py < t.camH)) continue;
      bool confirmed = false;
      for (int i = 0; i < t.objects && !confirmed; ++i) {
        Object* o = frame->Object(i);
        // The tolerance is a square, not a circle: with a threshold of 10, an object 8 pixels off
        // on both axes still confirms the marker.
        confirmed = std::fabs(o->X() - px) <= settings.missingRayThreshold &&
                    std::fabs(o->Y() - py) <= settings.missingRayThreshold;
      }
      const float cx = px + 0.5f, cy = py + 0.5f;
      glColor4f(1, 1, 0, 0.6f);
      if (confirmed) {
        DrawCross(cx, cy, 20);
      } else {
        // A marker without an object gets a cross with an open middle, its arms running from 10 to
        // 20 pixels, inside a darker diamond.
        glBegin(GL_LINES);
        glVertex2f(cx - 20, cy);
        glVertex2f(cx - 10, cy);
        glVertex2f(cx + 10, cy);
        glVertex2f(cx + 20, cy);
        glVertex2f(cx, cy - 20);
        glVertex2f(cx, cy - 10);
        glVertex2f(cx, cy + 10);
        glVertex2f(cx, cy + 20);
        glEnd();
        glColor4f(0.5f, 0.5f, 0, 0.6f);
        glBegin(GL_LINE_LOOP);
        glVertex2f(cx - 20, cy);
        glVertex2f(cx, cy - 20);
        glVertex2f(cx + 20, cy);
        glVertex2f(cx, cy + 20);
        glEnd();
      }
    }
    glDisable(GL_BLEND);
  }

  std::vector<cViewPoint2> points;
  t.item->ModelPoints(points);
  if (!points.empty()) BlendOn();
  for (size_t i = 0; i < points.size(); ++i) PointCross(points[i], static_cast<int>(i), true);
  glDisable(GL_BLEND);
}

void cCameraViews::DrawObjectChecks(const Tile& t) {
  const cCameraViewSettings& settings = *t.settings;
  Frame* frame = t.frame;
  if (settings.showDistortion) DrawDistortionGrid(t);

  // Marks each object: pale blue if it passes the group's filter, red if not.
  if (settings.objectCentroids) {
    for (int i = 0; i < t.objects; ++i) {
      Object* o = frame->Object(i);
      if (t.item->ObjectPasses(*o))
        glColor3f(0.8f, 0.9f, 1);
      else
        glColor3f(0.8f, 0, 0);
      DrawCross(o->X() + 0.5f, o->Y() + 0.5f, 15);
    }
  }

  t.item->DrawLabelTrajectories();

  if (settings.objectFilter) {
    float minimum, maximum;
    // Both limits are uninitialised before this call, so an implementation has to set both.
    t.item->FilterSizeRange(minimum, maximum);
    for (int i = 0; i < t.objects; ++i) {
      Object* o = frame->Object(i);
      if (t.item->ObjectPasses(*o)) continue;
      glColor3f(0.8f, 0, 0);
      const float x = o->X() + 0.5f, y = o->Y() + 0.5f;
      glBegin(GL_LINES);
      glVertex2f(x - 4, y - 4);
      glVertex2f(x + 4, y + 4);
      glVertex2f(x - 4, y + 4);
      glVertex2f(x + 4, y - 4);
      glEnd();
      // The object has already failed the filter, so an area within the range means its size was
      // not the reason. With a range of 20 to 500, an area of 12 reads "Size Filter" and one of
      // 100 "Circle Filter".
      const float area = o->Area();
      Text(*mTextFont, x, y + 10, TextYDown | TextShadow | TextAlignCenter, 8, "%s",
           area >= minimum && area <= maximum ? "Circle Filter" : "Size Filter");
    }
  }

  if (settings.objectRoundness) {
    const bool precision = frame->FrameType() == Frame::kTypePrecision;
    for (int i = 0; i < t.objects; ++i) {
      Object* o = frame->Object(i);
      glColor3f(1, 0.5f, 0.2f);
      // Precision frames get a ring 2 pixels wider, and the second circle below then marks the
      // plain radius.
      const float r = o->Radius() + (precision ? 2.0f : 0.0f);
      const float cx = o->X() + 0.5f, cy = o->Y() + 0.5f;
      // 0.707 is about 1 / sqrt(2), so the diagonal spokes end on the circle: 7.07 along each axis
      // for r = 10.
      const float d = 0.707f * r;
      glBegin(GL_LINES);
      glVertex2f(cx - r, cy);
      glVertex2f(cx + r, cy);
      glVertex2f(cx, cy - r);
      glVertex2f(cx, cy + r);
      glVertex2f(cx - d, cy - d);
      glVertex2f(cx + d, cy + d);
      glVertex2f(cx - d, cy + d);
      glVertex2f(cx + d, cy - d);
      glEnd();
      DrawCircle(cx, cy, r);
      if (precision && r > 2) DrawCircle(cx, cy, r - 2);
      float m[8];
      // Fills all eight values. The texts below put 0 to 3 above the object and 4 to 7 below it,
      // with 0, 1, 4 and 5 on the left.
      o->QuadrantMasses(m);
      const float x = o->X(), y = o->Y();
      const int left = TextYDown | TextShadow, right = TextYDown | TextShadow | TextAlignRight;
      glColor3f(0.5f, 0.25f, 0.1f);
      Text(*mTextFont, x - 3, y - 30, right, 6, "%.2f", m[0]);
      Text(*mTextFont, x - 23, y - 14, right, 6, "%.2f", m[1]);
      Text(*mTextFont, x + 3, y - 30, left, 6, "%.2f", m[2]);
      Text(*mTextFont, x + 23, y - 14, left, 6, "%.2f", m[3]);
      Text(*mTextFont, x - 3, y + 20, right, 6, "%.2f", m[4]);
      Text(*mTextFont, x - 23, y + 4, right, 6, "%.2f", m[5]);
      Text(*mTextFont, x + 3, y + 20, left, 6, "%.2f", m[6]);
      Text(*mTextFont, x + 23, y + 4, left, 6, "%.2f", m[7]);
      // The ratio is 1 when all eight parts are equal and falls as they differ: 0.4 against 0.8
      // reads 0.50. If no part is above 0, it shows 0 and avoids the division.
      const float smallest = *std::min_element(m, m + 8), largest = *std::max_element(m, m + 8);
      glColor3f(1, 0.5f, 0.2f);
      Text(*mTextFont, x, y + 30, TextYDown | TextShadow | TextAlignCenter, 12, "%.2f",
           largest > 0 ? smallest / largest : 0.0f);
    }
  }

  if (t.settings->showCameraOverlay) {
    BlendOn();
    t.item->DrawOverlay();
    glDisable(GL_BLEND);
  }
}

void cCameraViews::DrawDistortionGrid(const Tile& t) {
  const cCameraViewSettings& settings = *t.settings;
  const float d = settings.overlayResolution;
  // The row count follows the image's shape so that cells come out nearly square: 40 columns on
  // 640 x 480 give 30 rows. Fewer than one cell either way draws nothing, and the negated tests
  // also stop NaN.
  const float e = std::trunc(d * t.camH / t.camW);
  if (!(d >= 1) || !(e >= 1)) return;
  float r, g, b;
  UnpackColour(settings.overlayColor, r, g, b);
  BlendOn();
  glColor4f(r, g, b, settings.overlayTransparency / 100.0f);
  const float stepX = t.camW / d, stepY = t.camH / e;
  // Starts a whole number of steps from the centre, so one line always passes through it. With 40
  // columns of 16 pixels the start is 320 - 16 * 20 = 0.
  const float x0 = t.camW / 2 - stepX * std::trunc(d / 2);
  const float y0 = t.camH / 2 - stepY * std::trunc(e / 2);
  auto strip = [&](float ax, float ay, float dx, float dy) {
    // Outside points are skipped until the first inside one; the strip ends at the
    // first outside point after that.
    bool begun = false;
    for (float x = ax, y = ay; x <= t.camW && y <= t.camH; x += dx, y += dy) {
      // The lens functions change their arguments, so they get copies and the walk itself stays on
      // the regular grid.
      float px = x, py = y;
      if (settings.showAsPredistortion)
        t.item->DistortPoint(px, py);
      else
        t.item->UndistortPoint(px, py);
      const bool inside = px >= 0 && px < t.camW && py >= 0 && py < t.camH;
      if (!inside) {
        if (begun) break;
        continue;
      }
      if (!begun) {
        // Opened only at the first inside point, so a line wholly outside issues no glBegin, and
        // the glEnd below depends on the same flag.
        glBegin(GL_LINE_STRIP);
        begun = true;
      }
      glVertex2f(px, py);
    }
    if (begun) glEnd();
  };
  // Horizontal lines first, then vertical ones. Each is sampled only where it crosses the others,
  // so a finer grid also bends more smoothly.
  for (float y = y0; y <= t.camH; y += stepY) strip(x0, y, stepX, 0);
  for (float x = x0; x <= t.camW; x += stepX) strip(x, y0, 0, stepY);
  glDisable(GL_BLEND);
}

void cCameraViews::DrawBlockingMask(const Tile& t) {
  Surface* mask = t.item->BlockingMaskSurface();
  if (!mask) return;
  // Camera pixels per side of a block. Each mask texel covers one block, so 40 texels at a grid of
  // 16 span 640 pixels.
  const float grid = static_cast<float>(t.camera->BlockingGrid());
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, mask->Texture());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glEnable(GL_BLEND);
  // Adds to the picture instead of covering it, so the image stays visible under the red.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glColor3f(0.6f, 0, 0);
  const float w = static_cast<float>(mask->Width()), h = static_cast<float>(mask->Height());
  TexturedQuad(0, 0, w * grid, h * grid, mask->TexCoordU(w), mask->TexCoordV(h));
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
}

void cCameraViews::DrawLabel(const Tile& t, const CameraTileLayout& layout, int mouseX, int mouseY) {
  float c[4];
  const bool selected = t.item->IsSelected();
  // c is the colour of the outline around the whole tile, and an alpha of 0 leaves that outline
  // out. A sync status takes priority over selection and frame state.
  if (mHasSync) {
    c[0] = 1;
    c[1] = mSync.valid && !mSync.recording ? 1.0f : 0.0f;
    c[2] = 0;
    c[3] = 1;
    if (selected) {
      // Selection moves the sync colour halfway towards yellow: red (1, 0, 0) becomes orange (1,
      // 0.5, 0), while yellow stays as it is.
      c[0] = (c[0] + 1) / 2;
      c[1] = (c[1] + 1) / 2;
      c[3] = (c[3] + 1) / 2;
      c[2] /= 2;
    }
  } else if (selected) {
    c[0] = c[1] = c[3] = 1;
    c[2] = 0;
  } else if (!t.frame || t.frame->HasNoObjects()) {
    c[0] = 0.3f, c[1] = 0.7f, c[2] = 0.9f, c[3] = 0;
  } else {
    c[0] = c[1] = c[2] = 0.5f;
    c[3] = 0;
  }

  const float L = t.labelTop;
  // A margin of 2 in label units, converted to camera pixels through the label scale; the minus
  // sign turns the outline inwards from the black fill's edge convention used for the tile ground.
  const float margin = -2.0f / t.labelScale;
  glBegin(GL_TRIANGLE_FAN);
  glColor4fv(kBlack);
  glVertex2f(t.camW / 2, t.labelMid - L);
  EmitTileOutline(t.camW, 0, L, t.labelMid, 0, margin, kBlack, kBlack);
  glEnd();
  BlendOn();
  const float edge[4] = {0.15f, 0.15f, 0.15f, 0.3f};
  glLineWidth(0.1f);
  glBegin(GL_LINE_LOOP);
  EmitTileOutline(t.camW, 0, L, t.labelMid, 0, margin, edge, edge);
  glEnd();
  glLineWidth(1);
  if (c[3] > 0) {
    glBegin(GL_LINE_LOOP);
    EmitTileOutline(t.camW, t.camH, L, t.labelMid, t.labelBottom, margin, c, c);
    glEnd();
  }
  glDisable(GL_BLEND);

  const int number = t.item->DisplayNumber();
  if (number >= 0) {
    // The icon box is 1.1 L wide and 0.55 L high, the 2:1 shape of its 64 x 32 atlas cell. With L
    // = 40 and 640 columns it spans x from 582 to 626 and y from -31 to -9, above the image.
    const float x0 = t.camW - 1.45f * L, x1 = t.camW - 0.35f * L;
    const float y0 = -0.775f * L, y1 = -0.225f * L;
    float u, v;
    // Gives the mouse as fractions of the image. The label lies above row 0, so a pointer over it
    // has a negative v.
    layout.ViewToTile(mouseX, mouseY, t.index, u, v);
    const float mx = u * t.camW, my = v * t.camH;
    // Widens the sensitive area by 4 label units on each side, which makes a small icon easier to
    // hit.
    const float grow = 4.0f / t.labelScale;
    const bool over = mx > x0 - grow && mx < x1 + grow && my > y0 - grow && my < y1 + grow;
    // The atlas holds the plain icon at column 0 and the one for a pointer over it at column 128.
    const float cell = over ? 128.0f : 0.0f;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, mLabelIcons->Texture());
    BlendOn();
    glColor4f(1, 1, 1, 1);
    const float u0 = mLabelIcons->TexCoordU(cell), u1 = mLabelIcons->TexCoordU(cell + 64);
    const float v1 = mLabelIcons->TexCoordV(32);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(u1, 0);
    glVertex2f(x1, y0);
    glTexCoord2f(u1, v1);
    glVertex2f(x1, y1);
    glTexCoord2f(u0, v1);
    glVertex2f(x0, y1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor3f(0.8f, 0.8f, 0.8f);
    Text(*mTextFont, 0.55f * L, -0.5f * L - 0.375f * L, TextYDown, 0.75f * L, "%d", number);
    // The mode name depends on the display number too: a camera without one shows neither.
    if (t.frame) {
      glColor4f(0.6f, 0.6f, 0.6f, 1);
      Text(*mTextFont, 1.4f * L, -L + 0.2f * L, TextYDown | TextShadow, 0.6f * L, "%s",
           FrameModeShortName(t.frame->FrameType(), t.frame->MJPEGQuality()));
    }
  }
}

void cCameraViews::DrawReticle(const Tile& t) {
  const float w = t.camW, h = t.camH;
  // Marks at fractions across the image, running from lo to hi of the other side.
  auto marks = [w, h](std::initializer_list<float> at, float lo, float hi) {
    // Each fraction yields one vertical and one horizontal mark, so the pattern is the same on
    // both axes. The lambda only emits vertices and must be called between glBegin(GL_LINES) and
    // glEnd.
    for (const float f : at) {
      glVertex2f(f * w, lo * h);
      glVertex2f(f * w, hi * h);
      glVertex2f(lo * w, f * h);
      glVertex2f(hi * w, f * h);
    }
  };
  BlendOn();
  // In the colour the label left current.
  glBegin(GL_LINES);
  // On 640 x 480 the vertical marks stand at x = 80 and 560 and run from y = 168 to 312.
  marks({1.0f / 8, 7.0f / 8}, 0.35f, 0.65f);
  glEnd();
  if (!t.frame || t.frame->HasNoObjects())
    glColor4f(0.3f, 0.7f, 0.9f, 0.15f);
  else
    glColor4f(1, 1, 1, 0.15f);
  glBegin(GL_LINES);
  // The inner marks are shorter, a tenth of the side against three tenths for the outer ones.
  marks({1.0f / 4, 3.0f / 4}, 0.45f, 0.55f);
  marks({0.5f}, 0, 1);  // the centre lines
  glEnd();
  glDisable(GL_BLEND);
}
