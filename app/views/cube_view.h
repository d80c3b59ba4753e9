#pragma once

#include "app/views/cube_view_state.h"
#include "render/layout/camera_tile_layout.h"

#include <QtOpenGLWidgets/QOpenGLWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CViewportView;
class TrackerCamera;
class cAppCore;
class cCameraViews;
class cEngineCameraViewSource;
class cTrackable;
class cViewPopupMenu;
class cViewDrawing;

// The OpenGL view of the engine's scene: the perspective orbit, the six axis views, the
// views from a camera, its vector estimate or a trackable, and the multi-camera 2D view
// ("Camera Preview"). The engine core draws; this view owns the context (a
// compatibility-profile QOpenGLWidget, so immediate mode, display lists and selection-mode
// picking work), the view mode and its parameters, the mouse actions, the 2D tools,
// picking, and the context menu it builds for the host (view_host.h) to show.
//
// Render() draws one frame now (the owner's tick calls it); clicks are acted on during
// the next render, after the scene is drawn, against the engine's current lists.
// User-interface thread only; the context is current only inside one render.
class CCubeView : public QOpenGLWidget {
  Q_OBJECT
 public:
  static constexpr double kClickSeconds = 0.22;   // a release sooner than this is a click
  static constexpr int kMaxPaintPoints = 2000;

  CCubeView(cAppCore& core, CViewportView* owner, QWidget* parent = nullptr);
  ~CCubeView() override;

  // The OpenGL format of every view: compatibility profile, 24-bit colour with alpha,
  // 24-bit depth (the widget draws into a framebuffer object whose depth is 24-bit
  // whatever is asked), no stencil, 4 samples.
  static QSurfaceFormat Format();

  void SetViewMode(int mode);
  void ResetPerspective();
  void ViewFromCamera(TrackerCamera* camera);
  void ViewFromVector(TrackerCamera* camera);
  void ViewFromTrackable(cTrackable* trackable);
  void SetPreviewScale(float value);
  void FitView();
  void RefitPreviewZoom();
  void ToggleCrosshairs();
  void SetToolMode(int mode);
  bool ConsumeToolFinished();
  std::vector<uint8_t> SaveViewState() const;
  // False (state unchanged) when the bytes are not a whole record.
  bool LoadViewState(const uint8_t* bytes, size_t size);
  void Render();

  int ViewMode() const { return mState.mode; }
  int ToolMode() const { return mState.toolMode; }
  const cCubeViewState& State() const { return mState; }
  cCubeViewState& MutableState() { return mState; }
  TrackerCamera* ViewCamera() const { return mViewCamera; }
  cTrackable* ViewTrackable() const { return mViewTrackable; }
  // The tile layout the preview draws and hit-tests with.
  CameraTileLayout& TileLayout() { return mLayout; }
  uint64_t RenderCount() const { return mRenders; }
  bool ToolArmed() const { return mToolArmed; }
  bool ToolDragActive() const { return mToolDragActive; }
  // The clock of the click timing, seconds (tests replace it).
  void SetClock(std::function<double()> clock) { mClock = std::move(clock); }
  void SetViewLock(bool on) { mState.viewLock = on; }

 protected:
  void initializeGL() override;
  void paintGL() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  struct Pending {
    bool set = false;
    int x = 0, y = 0;
  };

  void RenderFrame();
  void ReleaseContextResources();
  void RenderPreview(int width, int height, Pending rightClick, Pending leftClick);
  void FitPreview(int width, int height);
  void Pick(int width, int height, Pending rightClick);
  void ShowPendingMenu();

  void BeginMouseAction(Qt::MouseButton button, int x, int y);
  void EndMouseAction(Qt::MouseButton button, int x, int y);
  void MoveMouseAction(int x, int y);
  UIAction* ActionFor(Qt::MouseButton button);
  void BeginMaskPaint(int x, int y);
  void MoveTool(int x, int y);
  void FinishToolDrag();
  void PaintMaskAt(int x, int y);
  void ClickSelect(int x, int y);
  // Context menus: in the preview (tile test without label bars) and in the 3D modes
  // (the camera from the pick).
  void ContextMenuPreview(int x, int y);
  void ContextMenu3D(TrackerCamera* hitCamera, int x, int y);
  void AddMarkerAndViewSections(cViewPopupMenu& menu, bool cameraHit);
  std::unique_ptr<cViewPopupMenu> NewMenu(int x, int y);   // at the client point
  void AddCameraSection(cViewPopupMenu& menu, TrackerCamera& camera);
  // Nothing under a preview click: every camera deselected; true then.
  bool DeselectWhenNothingHit(int labelTile, int tile);
  // The tile position under a point counting the label button, the tile and (for the
  // menu) whether label bars count; -1 for none.
  void TileHits(int x, int y, bool labelBarsCount, int& labelTile, int& tile);
  TrackerCamera* CameraAtTile(int tile) const;
  int CameraIndexOf(const TrackerCamera* camera) const;
  bool TrackableListed(const cTrackable* trackable) const;
  double Now() const { return mClock(); }
  int PixelWidth() const;
  int PixelHeight() const;
  // A point of a Qt event (logical) in the device pixels everything else here counts in.
  QPoint PixelPoint(const QPointF& at) const;

  cAppCore& mCore;
  CViewportView* mOwner;
  cCubeViewState mState;
  CameraTileLayout mLayout;
  TrackerCamera* mViewCamera = nullptr;
  cTrackable* mViewTrackable = nullptr;

  // 2D tools.
  bool mToolDragActive = false;
  int mToolDragTile = -1;
  float mDragStart[2] = {0, 0}, mDragCurrent[2] = {0, 0};
  bool mToolArmed = false;
  bool mPaintValue = true;
  int mLastPaint[2] = {0, 0};
  bool mToolFinished = false;

  bool mLeftDown = false;
  int mLastMouse[2] = {0, 0};
  std::vector<TrackerCamera*> mSnapshot;

  std::function<double()> mClock;
  double mLeftPressed = 0, mRightPressed = 0;
  Pending mRightClick, mLeftClick;
  Qt::KeyboardModifiers mModifiers;

  std::unique_ptr<cViewDrawing> mDrawing;   // the engine's drawing in this view's context
  std::unique_ptr<cCameraViews> mCameraViews;
  std::unique_ptr<cEngineCameraViewSource> mSource;
  std::unique_ptr<cViewPopupMenu> mPendingMenu;
  QMetaObject::Connection mContextGone;
  uint64_t mRenders = 0;
  bool mRendered = false;   // Render drew the frame the next paint shows
};
