#pragma once

#include "render/views/camera_view_source.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CameraTileLayout;
class cContextFonts;
class GLFont;
class Surface;

// The application's selection shape over one tile: mode bits 1 rectangle, 2 ellipse,
// 4 proposed camera window (0 none); corners as fractions of the image width and height.
struct SelectionShape {
  int32_t mode = 0;
  int32_t tile = -1;
  float uStart = 0, vStart = 0, uEnd = 0, vEnd = 0;
};

// A place across a tile's image (tile -1: none).
struct cTilePoint {
  int32_t tile = -1;
  float u = 0, v = 0;
};

// Hover and drag of the camera views, kept between draws.
struct SelectionState {
  cTilePoint hit;          // under the mouse this draw
  cTilePoint dragStart;
  cTilePoint dragCurrent;
  bool previousDown = false;
};

// One text as drawn, for whoever watches (tests): tile-local camera pixels.
struct cDrawnText {
  std::string text;
  float x, y, size;
  int flags;
  int tile;
  bool fixedFont;
  float colour[4];  // RGBA current when it was drawn
  const GLFont* font;  // the context's font it went through
};

// The multi-camera 2D view: one tile per camera, laid out by CameraTileLayout, each with
// the camera's image or its 2D objects, the chosen markings, a label band, the camera
// information texts and what lies under the cursor. Draws on the thread whose OpenGL
// context is current; takes that context's fonts (cContextFonts) and makes the label-icon
// atlas on the first draw, and must be destroyed with the context current. Keeps only the
// drag state between draws.
class cCameraViews {
 public:
  cCameraViews();
  ~cCameraViews();
  cCameraViews(const cCameraViews&) = delete;
  cCameraViews& operator=(const cCameraViews&) = delete;

  // cameraOrder[i] is the source index tile i shows (null: tile i shows camera i);
  // indices the source does not know leave their tile empty.
  void DrawCameraViews(cCameraViewSource& source, CameraTileLayout& layout, int width, int height, int panX, int panY,
                       float zoom, int mouseX, int mouseY, bool mouseDown, const uint16_t* cameraOrder,
                       const SelectionShape& shape);

  const SelectionState& Selection() const { return mSelection; }
  void SetTextObserver(std::function<void(const cDrawnText&)> observer) { mTextObserver = std::move(observer); }

 private:
  struct Tile;

  void MakeResources();
  void UpdateDrag(const CameraTileLayout& layout, int mouseX, int mouseY, bool mouseDown);
  void DrawTile(cCameraViewSource& source, CameraTileLayout& layout, int index, cCameraViewItem& item, int width,
                int height, float zoom, int mouseX, int mouseY, bool mouseDown, const SelectionShape& shape);
  // Steps of a tile, in its camera pixels.
  bool DrawImage(const Tile& t, float threshold);  // false: the black area instead
  void DrawObjects(const Tile& t, float threshold, bool imageDrawn);
  // The markers every tile back-projects, chosen once per draw.
  void PickBackprojectedMarkers(cCameraViewSource& source);
  void DrawBackprojection(const Tile& t);
  void DrawObjectChecks(const Tile& t);  // distortion grid .. the camera's own overlay
  void DrawDistortionGrid(const Tile& t);
  void DrawObjectMarkings(const Tile& t);
  void DrawBlockingMask(const Tile& t);
  void DrawLabel(const Tile& t, const CameraTileLayout& layout, int mouseX, int mouseY);
  void DrawReticle(const Tile& t);
  void DrawObjectTexts(const Tile& t);
  void DrawSelectionShape(const Tile& t, const SelectionShape& shape);
  void DrawPixelInspector(const Tile& t, bool mouseDown);
  void DrawInformation(const Tile& t);

  // printf-formatted text through a font (nothing for an empty text).
  void Text(const GLFont& font, float x, float y, int flags, float size, const char* format, ...)
      __attribute__((format(printf, 7, 8)));

  std::shared_ptr<cContextFonts> mFonts;
  GLFont* mTextFont = nullptr;  // mFonts' own, looked up once
  GLFont* mFixedFont = nullptr;
  std::unique_ptr<Surface> mLabelIcons;
  SelectionState mSelection;
  // Read once per draw, for every tile.
  std::vector<const Marker*> mBackprojected;
  cSyncStatusView mSync;
  bool mHasSync = false;
  std::function<void(const cDrawnText&)> mTextObserver;
  int mTextTile = -1;
};

// Names of a frame's mode: long in the information texts, short in the label band.
// MJPEG frames by quality (above 75, 50, 25).
const char* FrameModeName(int frameType, int mjpegQuality);
const char* FrameModeShortName(int frameType, int mjpegQuality);
// The data rate as the information texts write it.
std::string DataRateText(double bytesPerSecond);
// Scale of the information texts: camH / 480 below 480 rows, else 1.
float InformationScale(int cameraHeight);
// Blink phase at a time: -1 over (stop), else 0..3 (even phases show the veil).
int BlinkPhase(double now, double start);
// A pixel position from a fraction across the image at a zoom: u x size + 0.5 / zoom,
// without the half-pixel term on y at zoom exactly 1.
float InspectorX(float u, int cameraWidth, float zoom);
float InspectorY(float v, int cameraHeight, float zoom);
