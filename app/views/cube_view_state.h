#pragma once

#include "app/views/view_actions.h"
#include "render/scene/scene_view.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The state of one 3D view and the maths that moves it: view modes, orbit, preview zoom
// and pan, the wheel, the tile order and fit of the multi-camera view, the mask tools'
// walks and the view-state record of the project file. No window and no OpenGL here:
// the view (cube_view.h) owns one of these and acts on the engine.
//
// Units: pixels for the preview's pan (from the view centre) and for mouse points (client
// coordinates, y down); degrees for the orbit angles; scene units (five per metre) for
// the orbit target.

// View modes are the engine's view types (render/scene/scene_view.h); the project file
// and the commands use their numbers. The multi-camera 2D view is ViewPixels (11).

// 2D tools of the multi-camera view.
enum eCubeViewTool : int32_t {
  kToolNone = 0,
  kToolCameraMask = 1,
  kToolRectangularMask = 2,
  kToolDefineWindow = 3,
  kToolCircularMask = 4,
};

inline constexpr int kMaxDisplayOrder = 256;
inline constexpr float kBaseAngle = 20.0f;       // drag angles and the orbit yaw
inline constexpr float kBasePitch = 25.0f;
inline constexpr float kMaxZoom3D = 50.0f;
inline constexpr float kWheelStep = 1.2f;

// "Perspective View" .. "Trackable View"; "Unknown View" for other modes.
const char* ViewCaption(int mode);
// The context menu's view label: the axis and perspective names, "Viewport" otherwise.
const char* ViewMenuLabel(int mode);

struct cCubeViewState {
  int32_t mode = ViewPerspective;
  int32_t toolMode = kToolNone;
  float dragAngles[2] = {kBaseAngle, kBaseAngle};
  int32_t leftDragStartX = -1, leftDragStartY = -1;
  int16_t displayOrder[kMaxDisplayOrder] = {};
  float panX = 0, panY = 0;          // preview pan, pixels
  float panAnchorX = 0, panAnchorY = 0;
  bool panning = false;
  float zoom = 1.0f;                 // 1 = actual pixels; 1 / zoom is the 3D view scale
  bool fitToWindow = false;
  bool snapshotRequest = true;
  bool fitAllRequest = false;
  bool viewLock = false;
  RotateAction rotate;               // the orbit angles
  PanAction pan;                     // the orbit target
  SelectionAction selection;

  cCubeViewState();

  // Mode 11 takes the fit scale of the current tiles (1.0 without cameras); ignored while
  // locked.
  void SetViewMode(int newMode, float fitScale);
  void ResetPerspective();
  void SetPreviewScale(float value);
  // Outside the preview: zoom 1, no fit, no pan (the preview's part needs the cameras).
  void ResetPreviewZoom();
  // Wheel zoom by whole notches of 120; (x, y) the cursor in client coordinates.
  void WheelZoom(int delta, int x, int y, int width, int height, const cViewMouseOptions& options);
  // While a left drag runs: the drag angles follow the pointer.
  void UpdateDragAngles(int x, int y);
};

// The first n entries must be a permutation of 0..n-1 in non-decreasing display number
// (every number at least 0). Otherwise they become 0..n-1 bubble-sorted by display number;
// true when that happened.
bool RepairDisplayOrder(int16_t order[kMaxDisplayOrder], const std::vector<int>& displayNumbers);

// The preview fit: rects are the tiles' image rectangles relative to the view centre
// (x0, y0, x1, y1); each one wider and taller than 1 is grown by the label heights and
// joins the box. Scale and pan that centre the box in the view with a 9-pixel margin;
// false when no rectangle counted.
struct cTileRect {
  float x0, y0, x1, y1;
};
bool FitTiles(const std::vector<cTileRect>& rects, float labelTop, float labelBottom, int width, int height,
              float& scale, int& panX, int& panY);

// The integer line from (x0, y0) to (x1, y1), start included, at most limit points.
void WalkLine(int x0, int y0, int x1, int y1, int limit, const std::function<void(int, int)>& visit);
// The mask tools' fill of a dragged rectangle (sensor pixels of the camera window, corners
// in any order) in steps of 0.33 pixel; the circular shape keeps the points inside the
// inscribed ellipse and fills nothing when the box has no width or height. visit gets
// the point in window pixels.
void WalkMaskShape(bool circle, int x0, int y0, int x1, int y1, const std::function<void(float, float)>& visit);
// The camera window that the define-window tool proposes: symmetric about the sensor
// centre with the dragged point (fractions of the sensor) as one corner.
void SymmetricWindow(int width, int height, float u, float v, int window[4]);

// The view-state record of the project file (572 bytes, little-endian). The bytes at
// 20..23 and 30..31 are not used and written as zero.
inline constexpr size_t kViewStateRecordSize = 572;
struct cViewStateRecord {
  int32_t mode = 0;
  float dragAngles[2] = {kBaseAngle, kBaseAngle};
  int32_t panX = 0, panY = 0;
  float zoom = 1.0f;
  uint8_t fitToWindow = 0, viewLock = 0;
  float yaw = kBaseAngle, pitch = kBasePitch;
  float target[3] = {0, 0, 0};
  int32_t cameraSerial = -1;
  int32_t trackableIndex = -1;
  int16_t displayOrder[kMaxDisplayOrder] = {};
};
std::vector<uint8_t> EncodeViewState(const cViewStateRecord& record);
// False, record untouched, unless the bytes are a whole record; numbers that are not
// finite, or a zoom that is not positive, refuse the record.
bool DecodeViewState(const uint8_t* bytes, size_t size, cViewStateRecord& record);
// Between the state and the record (camera and trackable are the caller's).
cViewStateRecord RecordOf(const cCubeViewState& state);
void ApplyRecord(const cViewStateRecord& record, cCubeViewState& state);
