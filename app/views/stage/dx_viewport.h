#pragma once

#include "app/views/stage/dx_view.h"
#include "app/views/view_menu.h"

#include <QtCore/QMetaObject>
#include <QtGui/QSurfaceFormat>
#include <QtWidgets/QWidget>

#include <map>
#include <memory>
#include <string>

class CDXEngine;
class CRZToolbar;
class QAction;
class QDockWidget;
class QLabel;
class QOpenGLWidget;
class QStackedLayout;

// The stage view's window ("Viewport 3"): an OpenGL 3.3 core surface showing one CDXView
// of the engine, its view modes (0 perspective, 3 top, 4 left, 5 right, 6 bottom, 7 front,
// 8 back) and the mouse routing to the camera and the selection tool. Across its top the
// viewports' toolbar: perspective, the direction pop-up and the capture volume work here;
// the other buttons have no use in the stage and stay off.
//
// Start-up fails soft: when no OpenGL 3.3 core context can be made (or the engine's
// device cannot), the viewport shows why in its place and the application runs on; the
// OpenGL 3D views do not need this context. The engine's device follows the surface's
// context: made when it is made, released before it is destroyed (a reparent to another
// top-level window destroys it), made again with the new one.
// User-interface thread only.
class CDXViewPort : public QWidget, public CDXView, public cViewMenuOwner {
  Q_OBJECT
 public:
  CDXViewPort(CDXEngine& engine, QWidget* parent = nullptr);
  ~CDXViewPort() override;

  // The context format the stage asks for: OpenGL 3.3 core, 24-bit depth.
  static QSurfaceFormat Format();
  // Tests ask for a version the platform cannot give to see the fail-soft path.
  static void SetRequiredVersion(int major, int minor);

  // 0 perspective, 3 top, 4 left, 5 right, 6 bottom, 7 front, 8 back; others are ignored.
  void SetViewMode(int mode);
  int ViewMode() const { return mViewMode; }
  // The view commands of its toolbar and those the main window routes here: perspective
  // (41951, 32777), the directions (32778 top, 41001 bottom, 41002 left, 41003 right,
  // 41005 front, 41006 back), the direction pop-up (41953), the capture volume (41982) and
  // "Show Toolbar" (41963). False for any other id.
  bool OnCommand(int id);
  // A command of a menu this view owns: "Show Toolbar" and the view directions; any
  // other does nothing here.
  void OnMenuCommand(const cViewMenuItem& item, int cameraId) override;
  // The docking pane whose title follows the view mode (null: none).
  void SetDockWidget(QDockWidget* dock);
  // The pane title and window text from the view mode ("Perspective View", ...), and the
  // toolbar's enabling.
  void UpdateCaption();
  void ToggleToolbar();
  bool ToolbarShown() const { return mToolbarShown; }
  CRZToolbar* ToolBar() const { return mToolBar; }
  QAction* ToolAction(int id) const;
  // Empty while the stage draws; else the text the viewport shows.
  const QString& FailureText() const { return mFailure; }
  bool Failed() const { return !mFailure.isEmpty(); }
  QOpenGLWidget* Surface() const;

  bool IsReady() const override;
  bool IsVisible() const override;
  void RequestRender() override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  class StageSurface;
  friend class StageSurface;

  void Fail(const QString& text);
  void SurfaceInitialised();
  void SurfaceResized(int width, int height);
  void SurfacePaint();
  void ContextGoing();
  uint32_t FlagsOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const;
  void ShowDirectionPopup();
  // The event's point on the drawing surface, and whether it lies on it.
  QPointF SurfacePoint(const QPointF& at) const;
  bool OnSurface(const QPointF& at) const;
  int PixelX(double x) const;
  int PixelY(double y) const;

  bool mCreated = false;     // the camera keeps its state across re-made contexts
  int mViewMode = 0;
  QString mFailure;
  StageSurface* mSurface = nullptr;
  QLabel* mMessage = nullptr;
  QStackedLayout* mStack = nullptr;
  CRZToolbar* mToolBar = nullptr;
  bool mToolbarShown = true;
  std::map<int, QAction*> mActions;
  QDockWidget* mDock = nullptr;
  QMetaObject::Connection mContextGone;
};
