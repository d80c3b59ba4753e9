/*
 * Draws one view of the engine's scene, either in 3D or as a tiled preview of the camera images,
 * and turns mouse input into view changes, selections, mask edits and menus. Mouse handlers update
 * mState and note finished clicks; the next RenderFrame takes those clicks, repairs state that
 * refers to vanished cameras, sets up the view, draws, and then resolves what was clicked. Render
 * draws a frame at once and the paint after it just shows the result, while a paint with no Render
 * before it draws for itself. A menu built during a frame waits in mPendingMenu until drawing is
 * over. The engine is reached through mCore, and the view's own drawing has to be installed there
 * before anything is drawn or picked.
 */
#include "app/views/cube_view.h"

#include "app/views/view_host.h"
#include "app/views/view_menu.h"
#include "app/views/viewport_view.h"
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/drawing/engine_camera_view_source.h"
#include "core/drawing/gl_engine_drawing.h"
#include "core/groups/tracker_camera.h"
#include "render/views/camera_views.h"
#include "tracking/trackables/trackable.h"

#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QOpenGLContext>
#include <QtGui/QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>

// The engine's drawing in one view's context; Shift and Ctrl as the view last saw them.
class cViewDrawing : public cGLEngineDrawing {
 public:
  explicit cViewDrawing(const Qt::KeyboardModifiers& modifiers) : mModifiers(modifiers) {}
  void ModifierKeys(bool& shift, bool& ctrl) override {
    shift = mModifiers.testFlag(Qt::ShiftModifier);
    ctrl = mModifiers.testFlag(Qt::ControlModifier);
  }

 private:
  // A reference, so each mouse event's modifiers are visible here without a call. The view that
  // holds the value must outlive this object.
  const Qt::KeyboardModifiers& mModifiers;
};

namespace {

// Monotonic, so a change of the wall clock cannot stretch or shrink a measured press. Only
// differences between two readings mean anything.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Keeps a tile-relative coordinate on its tile: 1.2 becomes 1 and -0.3 becomes 0.
float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

}  // namespace

CCubeView::CCubeView(cAppCore& core, CViewportView* owner, QWidget* parent)
    : QOpenGLWidget(parent), mCore(core), mOwner(owner), mClock(SteadySeconds) {
  // Has to come before the widget is first shown, because the context is created then from this
  // format.
  setFormat(Format());
  // The tick draws into the framebuffer and the paint after it only shows it: Qt must not
  // discard the framebuffer's contents before a paint, or that paint shows black.
  setUpdateBehavior(QOpenGLWidget::PartialUpdate);
  // Without tracking, Qt sends moves only while a button is held, and mModifiers would go stale
  // between clicks.
  setMouseTracking(true);
  setMinimumSize(1, 1);
}

CCubeView::~CCubeView() {
  // Not left to the members' own destruction: the context must be current while the objects that
  // use it are deleted, and here it still exists.
  ReleaseContextResources();
  // The base destroys the context after this object is gone.
  QObject::disconnect(mContextGone);
}

QSurfaceFormat CCubeView::Format() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  // Display lists exist only in the compatibility profile; a core profile context would refuse
  // them.
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  format.setAlphaBufferSize(8);
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(0);
  format.setSamples(4);
  // The views swap as fast as the tick asks: no wait for the vertical retrace.
  format.setSwapInterval(0);
  return format;
}

// Qt calls this again for a replacement context, so the helpers are built anew here rather than
// once in the constructor.
void CCubeView::initializeGL() {
  mDrawing = std::make_unique<cViewDrawing>(mModifiers);
  mCameraViews = std::make_unique<cCameraViews>();
  mSource = std::make_unique<cEngineCameraViewSource>(mCore);
  // A context replaced (the view moved to another window) takes its fonts and lists along.
  QObject::disconnect(mContextGone);
  // Direct, so the release runs inside the signal while the context still exists. A queued call
  // would arrive after it was destroyed.
  mContextGone = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &CCubeView::ReleaseContextResources,
                         Qt::DirectConnection);
}

// Reached from the context's signal and from the destructor. Whichever comes second finds both
// objects gone and returns, so the order of the two does not matter.
void CCubeView::ReleaseContextResources() {
  if (!mDrawing && !mCameraViews) return;
  const bool current = context() != nullptr;
  if (current) makeCurrent();
  // The engine may already be gone when the window closes after it.
  if (cAppCore::Existing() == &mCore && &mCore.Drawing() == mDrawing.get()) mCore.SetDrawing(nullptr);
  // Deleted only after the engine has let go of the drawing, so it keeps no pointer to a dead
  // object, and before doneCurrent, while their OpenGL resources can still be freed.
  mCameraViews.reset();
  mDrawing.reset();
  mSource.reset();
  if (current) doneCurrent();
}

// Fractions are cut off: a width of 801 at a ratio of 1.25 is 1001.25, which gives 1001 pixels.
int CCubeView::PixelWidth() const { return static_cast<int>(width() * devicePixelRatioF()); }
int CCubeView::PixelHeight() const { return static_cast<int>(height() * devicePixelRatioF()); }

// The mouse, the picks, the tiles, the tools, the band and the preview's pan all count in
// the framebuffer's device pixels; Qt's events come in logical ones.
QPoint CCubeView::PixelPoint(const QPointF& at) const {
  // Rounded down rather than cast, so a point just left of or above the view stays outside. At a
  // ratio of 1.5, -0.5 becomes -0.75 and then -1, where a plain cast would give 0, the first pixel
  // inside.
  const qreal ratio = devicePixelRatioF();
  return {static_cast<int>(std::floor(at.x() * ratio)), static_cast<int>(std::floor(at.y() * ratio))};
}

// --- modes and commands ---

void CCubeView::SetViewMode(int mode) {
  // Only the preview needs a scale fitted to the tiles and the present window size; the other
  // modes pass a neutral 1.
  const float fit = mode == ViewPixels ? mCore.FitCameraTileScale(mLayout, PixelWidth(), PixelHeight()) : 1.0f;
  mState.SetViewMode(mode, fit);
}

void CCubeView::ResetPerspective() { mState.ResetPerspective(); }

void CCubeView::ViewFromCamera(TrackerCamera* camera) {
  // A plain pointer to a camera the engine holds. It may outlive the camera, so RenderFrame looks
  // it up in the engine's list every frame before passing it on.
  mViewCamera = camera;
  mState.zoom = 1.0f;
  SetViewMode(::ViewCamera);
}

void CCubeView::ViewFromVector(TrackerCamera* camera) {
  mViewCamera = camera;
  mState.zoom = 1.0f;
  SetViewMode(ViewVector);
}

void CCubeView::ViewFromTrackable(cTrackable* trackable) {
  mViewTrackable = trackable;
  mState.zoom = 1.0f;
  SetViewMode(::ViewTrackable);
}

void CCubeView::SetPreviewScale(float value) { mState.SetPreviewScale(value); }

// In the preview this only sets requests, which FitPreview carries out in the next frame. The
// first call fits the selected tiles; a second call with the same selection widens the fit to all.
// With A and B selected, for example, one call fits A and B, and the next one fits every tile. In
// the other modes it just resets the zoom.
void CCubeView::FitView() {
  if (mState.mode != ViewPixels) {
    mState.ResetPreviewZoom();
    return;
  }
  if (mState.fitToWindow) {
    std::vector<TrackerCamera*> selected;
    for (int k = 0; k < mCore.CameraCount(); ++k) {
      TrackerCamera* camera = CameraAtTile(k);
      if (camera && camera->IsSelected()) selected.push_back(camera);
    }
    std::vector<TrackerCamera*> snapshot = mSnapshot;
    // Both lists are sorted copies, so the comparison ignores the order of the tiles and mSnapshot
    // itself stays as it was.
    std::sort(selected.begin(), selected.end());
    std::sort(snapshot.begin(), snapshot.end());
    if (mCore.CameraCount() == 0 || selected == snapshot) mState.fitAllRequest = true;
  }
  mState.fitToWindow = true;
  mState.snapshotRequest = true;
}

void CCubeView::RefitPreviewZoom() {
  if (mState.mode != ViewPixels) return;
  // Shrinks tiles to fit but never enlarges them past a zoom of 1: a fit of 0.4 is used as it is,
  // a fit of 1.7 becomes 1.
  mState.zoom = std::min(1.0f, mCore.FitCameraTileScale(mLayout, PixelWidth(), PixelHeight()));
}

void CCubeView::ToggleCrosshairs() { mCore.SetCameraReticle(mCore.DisplaySettings().cameraReticle == 0); }

void CCubeView::SetToolMode(int mode) {
  mState.toolMode = mode;
  // Drops a drag begun with the previous tool, so releasing the button does not apply that shape
  // with the new one. The tool stays armed, and the next move starts a fresh drag.
  mToolDragActive = false;
}

// Reads and clears in one step, so a finished window drag is reported to one caller, once.
bool CCubeView::ConsumeToolFinished() { return std::exchange(mToolFinished, false); }

std::vector<uint8_t> CCubeView::SaveViewState() const {
  cViewStateRecord record = RecordOf(mState);
  // The lookup comes before any use of mViewCamera: the pointer is followed only when the engine
  // still lists that camera. Otherwise the record gets serial -1.
  const int camera = CameraIndexOf(mViewCamera);
  record.cameraSerial = camera >= 0 && mViewCamera->Camera() ? mViewCamera->Camera()->Serial() : -1;
  record.trackableIndex = -1;
  for (int i = 0; mViewTrackable && i < mCore.TrackableCount(); ++i)
    if (mCore.TrackableByIndex(i) == mViewTrackable) record.trackableIndex = i;
  return EncodeViewState(record);
}

// Returns false and changes nothing when the bytes do not decode. A camera or trackable that
// cannot be found is no failure: the view falls back to perspective and the result is still true.
bool CCubeView::LoadViewState(const uint8_t* bytes, size_t size) {
  cViewStateRecord record;
  if (!DecodeViewState(bytes, size, record)) return false;
  // Applied before the lookups, because they may override the mode it sets.
  ApplyRecord(record, mState);
  // A record without a camera leaves the present mViewCamera as it is; the same goes for the
  // trackable below.
  if (record.cameraSerial > 0) {
    mViewCamera = mCore.CameraBySerial(record.cameraSerial);
    if (!mViewCamera) mState.mode = ViewPerspective;
  }
  if (record.trackableIndex >= 0) {
    mViewTrackable = mCore.TrackableByIndex(record.trackableIndex);
    if (!mViewTrackable) mState.mode = ViewPerspective;
  }
  return true;
}

// --- lists ---

TrackerCamera* CCubeView::CameraAtTile(int tile) const {
  // Tiles follow displayOrder, not the engine's order: with an order of 2, 0, 1, tile 0 shows
  // camera 2. Out-of-range tiles give null, so callers may pass the -1 of a missed hit test
  // straight in.
  if (tile < 0 || tile >= kMaxDisplayOrder || tile >= mCore.CameraCount()) return nullptr;
  return mCore.CameraByIndex(mState.displayOrder[tile]);
}

// Compares addresses and never follows the argument, so it can be asked about a camera that has
// already been deleted. Null gives -1.
int CCubeView::CameraIndexOf(const TrackerCamera* camera) const {
  for (int i = 0; camera && i < mCore.CameraCount(); ++i)
    if (mCore.CameraByIndex(i) == camera) return i;
  return -1;
}

// Like CameraIndexOf, this only compares addresses, so a stale pointer may be passed.
bool CCubeView::TrackableListed(const cTrackable* trackable) const {
  for (int i = 0; trackable && i < mCore.TrackableCount(); ++i)
    if (mCore.TrackableByIndex(i) == trackable) return true;
  return false;
}

// --- rendering ---

void CCubeView::Render() {
  if (!isVisible()) {
    // Clicks left over from before the view was hidden are dropped; otherwise they would act, or
    // open a menu, when it is shown again.
    mRightClick = {};
    mLeftClick = {};
    return;
  }
  if (!mDrawing) {
    update();   // not initialised yet: the first paint renders
    return;
  }
  // Drawn into the view's framebuffer now; the paint that follows only shows it.
  makeCurrent();
  RenderFrame();
  doneCurrent();
  // Tells the coming paintGL that the framebuffer already holds this frame, so it is not drawn
  // twice.
  mRendered = true;
  update();
  ShowPendingMenu();
}

void CCubeView::paintGL() {
  // The flag excuses one paint only. A later paint, after a resize for instance, finds it cleared
  // and draws the frame itself.
  if (std::exchange(mRendered, false)) return;
  RenderFrame();
  // A paint the window system asked for: the menu goes up once the paint is over.
  if (mPendingMenu) QMetaObject::invokeMethod(this, &CCubeView::ShowPendingMenu, Qt::QueuedConnection);
}

void CCubeView::ShowPendingMenu() {
  // Moving the pointer out leaves mPendingMenu empty, so a second call, such as a queued one after
  // Render has shown the menu, does nothing.
  if (mPendingMenu) ViewHost().ShowPopupMenu(std::move(mPendingMenu));
}

void CCubeView::RenderFrame() {
  // Both clicks are taken before the early return, so a click is handled in one frame at most and
  // a closing view discards it.
  const Pending right = std::exchange(mRightClick, {});
  const Pending left = std::exchange(mLeftClick, {});
  if (ViewHost().IsClosing() || !mDrawing) return;
  ++mRenders;
  // Done every frame, since another view may have installed its own drawing in the engine since
  // the last one.
  mCore.SetDrawing(mDrawing.get());
  const int w = PixelWidth(), h = PixelHeight();

  // A camera or trackable that left the engine's lists turns the view back.
  const bool cameraListed = CameraIndexOf(mViewCamera) >= 0;
  const bool trackableListed = TrackableListed(mViewTrackable);
  // A locked view keeps its mode even when its camera or trackable is gone; SetupView then
  // receives null for it.
  if (!mState.viewLock && (((mState.mode == ::ViewCamera || mState.mode == ViewVector) && !cameraListed) ||
                           (mState.mode == ::ViewTrackable && !trackableListed))) {
    mState.rotate.yaw = kBaseAngle;
    mState.rotate.pitch = kBasePitch;
    mState.mode = ViewPerspective;
  }

  std::vector<int> numbers;
  for (int i = 0; i < mCore.CameraCount(); ++i) {
    TrackerCamera* camera = mCore.CameraByIndex(i);
    // A missing camera still takes a slot, as -1, so that numbers[i] always belongs to camera
    // index i.
    numbers.push_back(camera ? camera->DisplayNumber() : -1);
  }
  // Must precede anything that goes through CameraAtTile, as cameras may have come or gone since
  // the last frame.
  RepairDisplayOrder(mState.displayOrder, numbers);

  // Never hand the drawing a camera or trackable the engine no longer holds.
  mCore.SetupView(mState.mode, w, h, mState.rotate.yaw, mState.rotate.pitch, mState.pan.target[0],
                  mState.pan.target[1], mState.pan.target[2], 1.0f / mState.zoom, cameraListed ? mViewCamera : nullptr,
                  trackableListed ? mViewTrackable : nullptr);
  mCore.StoreViewMatrices();

  if (mState.mode == ViewPixels) {
    RenderPreview(w, h, right, left);
    return;
  }
  mCore.Draw3DScene(mState.mode);
  const SelectionAction& band = mState.selection;
  if (band.active) mCore.DrawSelectionRectangle(w, h, band.x0, band.y0, band.x1, band.y1);
  Pick(w, h, right);
  mCore.DrawStatusOverlay(0, w, 0);
}

// Resolves a right click or a finished selection band by drawing the candidates again between
// BeginPick and EndPick and reading the hits. A right click goes first; a band finished in the
// same frame keeps its done flag and is handled in the next one.
void CCubeView::Pick(int w, int h, Pending right) {
  if (right.set) {
    mCore.BeginPick(w, h, right.x, right.y, right.x + 1, right.y + 1);
    mCore.DrawCamerasForPicking();
    mCore.DrawTrackablesForPicking();
    mCore.EndPick();
    const int cameras = mCore.CameraCount();
    TrackerCamera* hitCamera = nullptr;
    for (int i = 0; i < mCore.PickHitCount(); ++i) {
      const int name = mCore.PickHit(i);
      // Cameras take the names from 0 and trackables follow them: with three cameras, hit 4 is
      // trackable 1. A trackable wins over a camera whatever the order of the hits; among cameras
      // the first hit counts.
      if (name >= cameras) {
        const int t = name - cameras;
        if (!mCore.TrackableByIndex(t)) continue;
        auto menu = NewMenu(right.x, right.y);
        menu->trackableIndex = t;
        ViewHost().FillTrackablePopup(*menu, t);
        mPendingMenu = std::move(menu);
        return;
      }
      if (name >= 0 && !hitCamera) hitCamera = mCore.CameraByIndex(name);
    }
    // Also called when nothing was hit; a null camera gives the menu for empty space.
    ContextMenu3D(hitCamera, right.x, right.y);
    return;
  }
  SelectionAction& band = mState.selection;
  if (!band.done) return;
  // Cleared before the pick so that one band changes the selection once and not in every later
  // frame.
  band.done = false;
  mCore.BeginPick(w, h, band.x0, band.y0, band.x1, band.y1);
  mCore.DrawMarkersForPicking();
  mCore.EndPick();
  mCore.SelectPickedMarkers();
}

void CCubeView::RenderPreview(int w, int h, Pending right, Pending left) {
  // Asked of the system rather than taken from the last mouse event, so it is current even when no
  // move has reached this view.
  const QPoint cursor = PixelPoint(mapFromGlobal(QPointF(QCursor::pos())));
  // Before drawing, so the tiles appear with this frame's zoom and pan.
  FitPreview(w, h);

  SelectionShape shape;
  // A drag that began outside the tiles has no tile to draw on, so the default shape is passed.
  if (mToolDragActive && mToolDragTile >= 0) {
    shape.mode = mState.toolMode == kToolRectangularMask ? 1
                 : mState.toolMode == kToolCircularMask  ? 3
                 : mState.toolMode == kToolDefineWindow  ? 4
                                                         : 0;
    shape.tile = mToolDragTile;
    shape.uStart = mDragStart[0];
    shape.vStart = mDragStart[1];
    shape.uEnd = mDragCurrent[0];
    shape.vEnd = mDragCurrent[1];
  }
  uint16_t order[kMaxDisplayOrder];
  for (int k = 0; k < kMaxDisplayOrder; ++k) order[k] = static_cast<uint16_t>(mState.displayOrder[k]);
  mCameraViews->DrawCameraViews(*mSource, mLayout, w, h, static_cast<int>(mState.panX), static_cast<int>(mState.panY),
                                mState.zoom, cursor.x(), cursor.y(), mLeftDown, order, shape);
  // Clicks are tested after drawing, against the same zoom and pan the tiles were just drawn with.
  // If both arrive in one frame, a menu opened by the left click replaces that of the right.
  if (right.set) ContextMenuPreview(right.x, right.y);
  if (left.set) ClickSelect(left.x, left.y);
}

// Sets zoom and pan so that the chosen tiles fill the view. The choice is kept in mSnapshot and
// renewed only on request, so later changes of the selection do not move the view by themselves.
// An empty snapshot means all tiles.
void CCubeView::FitPreview(int w, int h) {
  bool rebuild = false;
  if (mState.snapshotRequest) {
    mState.snapshotRequest = false;
    mSnapshot.clear();
    rebuild = true;
  }
  const int n = mCore.CameraCount();
  for (int i = 0; i < n; ++i) {
    TrackerCamera* camera = mCore.CameraByIndex(i);
    if (camera && camera->ViewRequest()) {
      mSnapshot.clear();
      rebuild = true;
    }
  }
  if (rebuild && !mState.fitAllRequest) {
    for (int k = 0; k < n; ++k) {
      TrackerCamera* camera = CameraAtTile(k);
      if (camera && camera->IsSelected()) mSnapshot.push_back(camera);
    }
  }
  const bool fitAll = mSnapshot.empty() || mState.fitAllRequest;
  mState.fitAllRequest = false;
  // With fitting off and no new request, the zoom and pan set by the user stay.
  if (!(mState.fitToWindow || rebuild)) return;
  // The tile rectangles are measured at the current zoom, and the result changes that zoom.
  // Repeating the fit lets the two settle.
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<cTileRect> rects;
    for (int k = 0; k < n; ++k) {
      TrackerCamera* camera = CameraAtTile(k);
      if (!camera) continue;
      if (!fitAll && std::find(mSnapshot.begin(), mSnapshot.end(), camera) == mSnapshot.end()) continue;
      float r[4];
      mCore.CameraTileRect(mLayout, w, h, k, mState.zoom, r);
      camera->SetViewRequest(false);
      rects.push_back({r[0], r[1], r[2], r[3]});
    }
    float scale = 0;
    int panX = 0, panY = 0;
    if (!FitTiles(rects, static_cast<float>(mLayout.LabelTop()), static_cast<float>(mLayout.LabelBottom()), w, h,
                  scale, panX, panY))
      return;
    // With continuous fitting off, differences up to 0.001 are ignored, so a fit that has settled
    // does not disturb the view.
    if (mState.fitToWindow || std::fabs(scale - mState.zoom) > 0.001f || std::abs(panX - mState.panX) > 0.001f ||
        std::abs(panY - mState.panY) > 0.001f) {
      mState.zoom = scale;
      mState.panX = static_cast<float>(panX);
      mState.panY = static_cast<float>(panY);
    }
  }
}

// --- clicks and menus in the preview ---

void CCubeView::TileHits(int x, int y, bool labelBarsCount, int& labelTile, int& tile) {
  // Both results stay -1 when nothing is hit. Where tiles overlap, the last one in display order
  // wins.
  labelTile = tile = -1;
  const int w = PixelWidth(), h = PixelHeight();
  for (int k = 0; k < mCore.CameraCount() && k < kMaxDisplayOrder; ++k) {
    TrackerCamera* camera = CameraAtTile(k);
    // Without a device there is no image size to measure against, so such a tile cannot be hit.
    if (!camera || !camera->Camera()) continue;
    const float W = static_cast<float>(camera->Camera()->PhysicalWidth());
    const float H = static_cast<float>(camera->Camera()->PhysicalHeight());
    float u = 0, v = 0, L = 0;
    mCore.CameraTileAt(mLayout, w, h, static_cast<int>(mState.panX), static_cast<int>(mState.panY), mState.zoom, x, y,
                       k, &u, &v, &L);
    const float px = u * W, py = v * H;
    // The label zone is the right end of the bar above the image, in image pixels. With W 1000 and
    // L 20 it runs from 968.4 to 1000 across and from -20 to 0 down.
    if (W - 1.58f * L <= px && px <= W && -L < py && py < 0) labelTile = k;
    const bool inTile = labelBarsCount ? (0 <= px && px <= W && -L <= py && py <= H + mLayout.LabelBottom())
                                       : (0 <= px && px <= W && 0 <= py && py < H);
    // A hit on the label zone does not also count as a hit on the same tile, so opening a menu
    // there leaves the selection alone.
    if (inTile && k != labelTile) tile = k;
  }
}

std::unique_ptr<cViewPopupMenu> CCubeView::NewMenu(int x, int y) {
  // Back to logical coordinates for the window system.
  const QPoint at = mapToGlobal(QPointF(x, y) / devicePixelRatioF()).toPoint();
  return std::make_unique<cViewPopupMenu>(mOwner, at.x(), at.y());
}

void CCubeView::AddCameraSection(cViewPopupMenu& menu, TrackerCamera& camera) {
  ViewHost().FillCameraPopup(menu, camera);
  menu.cameraId = camera.Camera() ? camera.Camera()->CameraID() : -1;
}

// True means the click fell on empty space and has been dealt with; callers then stop.
bool CCubeView::DeselectWhenNothingHit(int labelTile, int tile) {
  if (labelTile >= 0 || tile >= 0) return false;
  mCore.DeselectAllCameras();
  ViewHost().MarkCameraSelectionChanged();
  return true;
}

void CCubeView::ClickSelect(int x, int y) {
  int labelTile = -1, tile = -1;
  // Label bars count as part of the tile here, so clicking a bar selects its camera. The
  // right-click menu passes false and treats a bar outside the label zone as empty space.
  TileHits(x, y, true, labelTile, tile);
  if (DeselectWhenNothingHit(labelTile, tile)) return;
  if (TrackerCamera* camera = CameraAtTile(tile)) {
    // Ctrl toggles this camera, Shift adds it, and a plain click makes it the only selected one.
    // Ctrl wins when both are held.
    if (mModifiers.testFlag(Qt::ControlModifier)) {
      camera->SetSelected(!camera->IsSelected());
    } else if (mModifiers.testFlag(Qt::ShiftModifier)) {
      camera->SetSelected(true);
    } else {
      mCore.DeselectAllCameras();
      camera->SetSelected(true);
    }
    ViewHost().MarkCameraSelectionChanged();
  }
  if (TrackerCamera* camera = CameraAtTile(labelTile)) {
    mPendingMenu = NewMenu(x, y);
    AddCameraSection(*mPendingMenu, *camera);
  }
}

void CCubeView::ContextMenuPreview(int x, int y) {
  int labelTile = -1, tile = -1;
  TileHits(x, y, false, labelTile, tile);
  if (DeselectWhenNothingHit(labelTile, tile)) return;
  TrackerCamera* camera = CameraAtTile(labelTile >= 0 ? labelTile : tile);
  auto menu = NewMenu(x, y);
  AddMarkerAndViewSections(*menu, camera != nullptr);
  if (camera) {
    AddCameraSection(*menu, *camera);
    // A right click in the preview selects this camera alone, whatever modifiers are held.
    // ContextMenu3D leaves the selection untouched.
    mCore.DeselectAllCameras();
    camera->SetSelected(true);
    ViewHost().MarkCameraSelectionChanged();
  } else {
    AddToolbarItem(*menu, !mOwner || mOwner->ToolbarShown());
  }
  mPendingMenu = std::move(menu);
}

void CCubeView::ContextMenu3D(TrackerCamera* camera, int x, int y) {
  auto menu = NewMenu(x, y);
  AddMarkerAndViewSections(*menu, camera != nullptr);
  if (camera) {
    AddCameraSection(*menu, *camera);
    if (camera->IsVectorModuleEnabled())
      cViewPopupMenu::AddButton(menu->items, ViewCommands::kViewFromVector, "View From Vector");
  } else {
    AddToolbarItem(*menu, !mOwner || mOwner->ToolbarShown());
  }
  mPendingMenu = std::move(menu);
}

void CCubeView::AddMarkerAndViewSections(cViewPopupMenu& menu, bool cameraHit) {
  cSelectionMenuInput input;
  input.mode = mState.mode;
  // Markers are copied into the input and null ones left out, so the list can be shorter than
  // SelectedMarkerCount.
  for (int i = 0; i < mCore.SelectedMarkerCount(); ++i)
    if (const Marker* m = mCore.SelectedMarker(i)) input.selected.push_back(*m);
  input.trackableCount = mCore.TrackableCount();
  input.clubTracker = mCore.ModuleByID(kClubTrackerModuleID) != nullptr;
  input.cameraHit = cameraHit;
  input.toolbarShown = !mOwner || mOwner->ToolbarShown();
  AddSelectionSections(menu, input);
}

// --- mouse ---

UIAction* CCubeView::ActionFor(Qt::MouseButton button) {
  const cViewMouseOptions options = cViewMouseOptions::From(mCore.ApplicationSettings());
  const int option = button == Qt::LeftButton    ? options.sceneLeft
                     : button == Qt::RightButton ? options.sceneRight
                                                 : options.sceneMiddle;
  if (option == 1) return &mState.pan;
  // Only the perspective view can be turned. Elsewhere the result is null, and the callers then do
  // nothing with the button.
  if (option == 2) return mState.mode == ViewPerspective ? &mState.rotate : nullptr;
  return &mState.selection;
}

void CCubeView::BeginMouseAction(Qt::MouseButton button, int x, int y) {
  // The preview has its own panning and tools, handled directly in the mouse events.
  if (mState.mode == ViewPixels) return;
  if (UIAction* action = ActionFor(button)) action->Begin(x, y);
}

void CCubeView::EndMouseAction(Qt::MouseButton button, int x, int y) {
  if (mState.mode == ViewPixels) return;
  if (UIAction* action = ActionFor(button)) action->End(x, y);
}

void CCubeView::MoveMouseAction(int x, int y) {
  if (mState.mode == ViewPixels) return;
  const cViewMouseOptions options = cViewMouseOptions::From(mCore.ApplicationSettings());
  if (mState.selection.active) {
    mState.selection.x1 = x;
    mState.selection.y1 = y;
  }
  const bool orbit = mState.mode == ViewPerspective;
  if (orbit) mState.rotate.Move(x, y, options);
  // Panning depends on the view's direction, which the orbit angles give in perspective only; the
  // other modes pass 0 for both.
  mState.pan.Move(x, y, orbit ? mState.rotate.pitch : 0, orbit ? mState.rotate.yaw : 0, options);
}

void CCubeView::mousePressEvent(QMouseEvent* event) {
  mModifiers = event->modifiers();
  const QPoint at = PixelPoint(event->position());
  const int x = at.x(), y = at.y();
  const cViewMouseOptions options = cViewMouseOptions::From(mCore.ApplicationSettings());
  switch (event->button()) {
    case Qt::LeftButton:
      mLeftPressed = Now();
      BeginMouseAction(Qt::LeftButton, x, y);
      mLeftDown = true;
      mLastMouse[0] = x, mLastMouse[1] = y;
      mState.leftDragStartX = x, mState.leftDragStartY = y;
      if (mState.mode == ViewPixels) {
        if (options.cameraLeft == 3) {
          BeginMaskPaint(x, y);
        } else if (options.cameraLeft == 1) {
          mState.panning = true;
          // Keeps the distance between mouse and pan. Pressing at x 300 with a pan of 120 stores
          // 180; moving to 310 then gives a pan of 130, so the image follows without a jump.
          mState.panAnchorX = x - mState.panX;
          mState.panAnchorY = y - mState.panY;
        }
        // Starts the window drag at the press itself instead of at the first move. It has an
        // effect only if BeginMaskPaint armed the tool just before.
        if (mState.toolMode == kToolDefineWindow) MoveTool(x, y);
      }
      break;
    case Qt::MiddleButton:
      BeginMouseAction(Qt::MiddleButton, x, y);
      if (mState.mode == ViewPixels) {
        if (options.cameraMiddle == 3) {
          BeginMaskPaint(x, y);
        } else if (options.cameraMiddle == 1) {
          // Otherwise FitPreview would overwrite the pan in the next frame.
          mState.fitToWindow = false;
          mState.panning = true;
          mState.panAnchorX = x - mState.panX;
          mState.panAnchorY = y - mState.panY;
        }
      }
      break;
    case Qt::RightButton:
      mRightPressed = Now();
      BeginMouseAction(Qt::RightButton, x, y);
      break;
    default: break;
  }
}

void CCubeView::mouseReleaseEvent(QMouseEvent* event) {
  mModifiers = event->modifiers();
  const QPoint at = PixelPoint(event->position());
  const int x = at.x(), y = at.y();
  switch (event->button()) {
    case Qt::LeftButton:
      EndMouseAction(Qt::LeftButton, x, y);
      mLeftDown = false;
      mLastMouse[0] = x, mLastMouse[1] = y;
      mState.panning = false;
      if (mState.leftDragStartX > 0) mState.UpdateDragAngles(x, y);
      mState.leftDragStartX = -1;
      FinishToolDrag();
      // Only the length of the press decides whether it was a click, not the distance moved. The
      // position is that of the release.
      mLeftClick = {Now() - mLeftPressed < kClickSeconds, x, y};
      break;
    case Qt::MiddleButton:
      EndMouseAction(Qt::MiddleButton, x, y);
      mState.panning = false;
      FinishToolDrag();
      break;
    case Qt::RightButton:
      EndMouseAction(Qt::RightButton, x, y);
      // A longer press counts as a drag, so turning or panning with the right button opens no
      // menu.
      mRightClick = {Now() - mRightPressed < kClickSeconds, x, y};
      break;
    default: break;
  }
}

void CCubeView::mouseMoveEvent(QMouseEvent* event) {
  mModifiers = event->modifiers();
  const QPoint at = PixelPoint(event->position());
  const int x = at.x(), y = at.y();
  MoveMouseAction(x, y);
  MoveTool(x, y);
  if (mState.panning) {
    mState.panX = x - mState.panAnchorX;
    mState.panY = y - mState.panAnchorY;
  }
  if (mState.leftDragStartX >= 0) {
    mLastMouse[0] = x, mLastMouse[1] = y;
    mState.UpdateDragAngles(x, y);
  }
}

void CCubeView::wheelEvent(QWheelEvent* event) {
  mModifiers = event->modifiers();
  const QPoint p = PixelPoint(event->position());
  mState.WheelZoom(event->angleDelta().y(), p.x(), p.y(), PixelWidth(), PixelHeight(),
                   cViewMouseOptions::From(mCore.ApplicationSettings()));
  // Keeps Qt from passing the event on to the parent widget, which might scroll as well.
  event->accept();
}

// --- 2D tools ---

void CCubeView::BeginMaskPaint(int x, int y) {
  mToolDragActive = false;
  mToolDragTile = -1;
  // Arms whichever tool is chosen, not just the mask brush: MoveTool and FinishToolDrag do nothing
  // until this is set.
  mToolArmed = true;
  if (mState.toolMode != kToolCameraMask) return;
  mPaintValue = true;
  setCursor(Qt::CrossCursor);
  mLastPaint[0] = x, mLastPaint[1] = y;
  int tile = -1;
  float u = 0, v = 0;
  if (mCore.CameraTileHitTest(mLayout, PixelWidth(), PixelHeight(), static_cast<int>(mState.panX),
                              static_cast<int>(mState.panY), mState.zoom, x, y, tile, u, v)) {
    if (TrackerCamera* camera = CameraAtTile(tile)) {
      // The first point decides the whole stroke: starting on an unmasked spot paints, starting on
      // a masked one erases. A stroke begun outside the tiles paints.
      mPaintValue = !camera->IsMaskedAt(u, v);
      camera->EditMaskAt(u, v, mPaintValue);
    }
  }
}

void CCubeView::PaintMaskAt(int x, int y) {
  int tile = -1;
  float u = 0, v = 0;
  if (!mCore.CameraTileHitTest(mLayout, PixelWidth(), PixelHeight(), static_cast<int>(mState.panX),
                               static_cast<int>(mState.panY), mState.zoom, x, y, tile, u, v))
    return;
  // The tile is looked up for each point, so one stroke can run across several cameras; points
  // between tiles are skipped.
  if (TrackerCamera* camera = CameraAtTile(tile)) camera->EditMaskAt(u, v, mPaintValue);
}

void CCubeView::MoveTool(int x, int y) {
  if (!mToolArmed || mState.mode != ViewPixels) return;
  const int tool = mState.toolMode;
  if (tool == kToolCameraMask) {
    setCursor(Qt::CrossCursor);
    // Mouse events can lie many pixels apart. Walking the line from the last point fills the gap,
    // within the limit of kMaxPaintPoints.
    WalkLine(mLastPaint[0], mLastPaint[1], x, y, kMaxPaintPoints, [this](int px, int py) { PaintMaskAt(px, py); });
    mLastPaint[0] = x, mLastPaint[1] = y;
    return;
  }
  if (tool != kToolRectangularMask && tool != kToolDefineWindow && tool != kToolCircularMask) return;
  setCursor(Qt::CrossCursor);
  const int w = PixelWidth(), h = PixelHeight();
  const int panX = static_cast<int>(mState.panX), panY = static_cast<int>(mState.panY);
  int tile = -1;
  float u = 0, v = 0;
  const bool hit = mCore.CameraTileHitTest(mLayout, w, h, panX, panY, mState.zoom, x, y, tile, u, v);
  if (!mToolDragActive) {
    mToolDragActive = true;
    // A drag begun outside the tiles is still marked active, with tile -1. It then stays without
    // effect until release instead of starting when the mouse enters a tile.
    mToolDragTile = hit ? tile : -1;
    mDragStart[0] = mDragCurrent[0] = u;
    mDragStart[1] = mDragCurrent[1] = v;
    return;
  }
  if (mToolDragTile < 0) return;
  // Measured against the tile where the drag began, even when the mouse is over another one; the
  // clamp below then holds the end point at that tile's edge.
  mCore.CameraTileAt(mLayout, w, h, panX, panY, mState.zoom, x, y, mToolDragTile, &u, &v, nullptr);
  TrackerCamera* camera = CameraAtTile(mToolDragTile);
  if (tool != kToolDefineWindow && camera && camera->Camera()) {
    const int pw = camera->Camera()->PhysicalWidth(), ph = camera->Camera()->PhysicalHeight();
    // Moves the end of a mask by half a sensor pixel: with a width of 1000 that adds 0.0005.
    if (pw > 0) u += 0.5f / static_cast<float>(pw);
    if (ph > 0) v += 0.5f / static_cast<float>(ph);
  }
  mDragCurrent[0] = Clamp01(u);
  mDragCurrent[1] = Clamp01(v);
}

void CCubeView::FinishToolDrag() {
  // Left and middle releases both come here. The first ends the drag, and a second finds the tool
  // disarmed.
  if (!mToolArmed) return;
  mToolArmed = false;
  unsetCursor();
  TrackerCamera* camera = mToolDragActive ? CameraAtTile(mToolDragTile) : nullptr;
  if (camera && camera->Camera()) {
    Visorium::Camera* device = camera->Camera();
    if (mState.toolMode == kToolDefineWindow) {
      int window[4];
      // The window comes from the end point of the drag alone; the start point is not used.
      SymmetricWindow(device->PhysicalWidth(), device->PhysicalHeight(), mDragCurrent[0], mDragCurrent[1], window);
      device->GetFullWindow(window[0], window[1], window[2], window[3]);
      device->SetWindow(window[0], window[1], window[2], window[3]);
      mToolFinished = true;
    } else if (mState.toolMode == kToolRectangularMask || mState.toolMode == kToolCircularMask) {
      const int ww = device->Width(), wh = device->Height();
      if (ww > 0 && wh > 0) {
        // Tile fractions become pixels of the camera's current image: 0.25 of a width of 640 is
        // pixel 160. The callback below divides by the same size to get fractions back for
        // EditMaskAt.
        const int x0 = static_cast<int>(ww * mDragStart[0]), x1 = static_cast<int>(ww * mDragCurrent[0]);
        const int y0 = static_cast<int>(wh * mDragStart[1]), y1 = static_cast<int>(wh * mDragCurrent[1]);
        WalkMaskShape(mState.toolMode == kToolCircularMask, x0, y0, x1, y1, [&](float x, float y) {
          camera->EditMaskAt(x / static_cast<float>(ww), y / static_cast<float>(wh), true);
        });
      }
    }
  }
  mToolDragTile = -1;
  mToolDragActive = false;
  // Mask edits are sent once, at the end of the drag, rather than for each point. All cameras are
  // asked because a brush stroke may have crossed several tiles.
  for (int i = 0; i < mCore.CameraCount(); ++i)
    if (TrackerCamera* c = mCore.CameraByIndex(i)) c->SendMaskIfChanged();
}
