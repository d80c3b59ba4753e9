/*
 * Places the stage view in a Qt window, with a toolbar above a stack that shows either the OpenGL
 * surface or a message. The surface forwards Qt's initialise, resize and paint calls to this
 * class, which makes the engine's device, sizes the targets and has the engine draw the frame.
 * Mouse events are turned into the surface's physical pixels, handed to the CDXView entry points
 * and followed by a repaint request. A failed probe or device goes to Fail, which switches to the
 * message. ContextGoing undoes the GL side, called by the context's signal or by the destructor.
 */
#include "app/views/stage/dx_viewport.h"

#include "app/views/cube_view_state.h"
#include "app/kit/command_bar_theme.h"
#include "app/views/stage/dx_engine.h"
#include "app/views/view_host.h"
#include "app/views/view_menu.h"
#include "app/views/viewport_view.h"
#include "core/app_core.h"
#include "core/settings/settings_records.h"

#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLExtraFunctions>
#include <QtGui/QWheelEvent>
#include <QtOpenGLWidgets/QOpenGLWidget>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

// Read when a viewport is built, for the probe and for the surface's format, so SetRequiredVersion
// has to be called before that to take effect.
int gRequiredMajor = 3, gRequiredMinor = 3;

// Whether this display gives an OpenGL context of the stage's format; the reason when not.
bool ProbeContext(QString* why) {
  // Used only to learn the format; it is never made current and goes at the return.
  QOpenGLContext context;
  context.setFormat(CDXViewPort::Format());
  if (!context.create()) {
    *why = QStringLiteral("no OpenGL context could be made on this display.");
    return false;
  }
  const QSurfaceFormat format = context.format();
  // create() can succeed with a lower version than was asked for, so the real one is checked. The
  // pair compares the major number first: with 3.3 required, 4.1 passes and 3.2 does not.
  if (context.isOpenGLES() || format.version() < qMakePair(gRequiredMajor, gRequiredMinor)) {
    *why = QStringLiteral("this display offers OpenGL %1.%2 only.").arg(format.majorVersion()).arg(format.minorVersion());
    return false;
  }
  return true;
}

}  // namespace

// The OpenGL surface of the viewport; its owner does the work.
class CDXViewPort::StageSurface : public QOpenGLWidget {
 public:
  StageSurface(CDXViewPort& owner) : QOpenGLWidget(&owner), mOwner(owner) {
    setFormat(CDXViewPort::Format());
    // Without tracking, Qt sends moves only while a button is down.
    setMouseTracking(false);
  }

 protected:
  void initializeGL() override { mOwner.SurfaceInitialised(); }
  void resizeGL(int w, int h) override {
    // Qt passes logical sizes, but the targets need physical pixels: 801 x 601 at a ratio of 1.25
    // becomes 1001 x 751.
    const qreal ratio = devicePixelRatioF();
    mOwner.SurfaceResized(static_cast<int>(std::lround(w * ratio)), static_cast<int>(std::lround(h * ratio)));
  }
  void paintGL() override { mOwner.SurfacePaint(); }

 private:
  CDXViewPort& mOwner;
};

CDXViewPort::CDXViewPort(CDXEngine& engine, QWidget* parent) : QWidget(parent) {
  // Only links the view to the engine. Device, camera and targets wait for SurfaceInitialised,
  // when a context exists.
  SetEngine(&engine);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  mToolBar = CreateViewportToolBar(this, mActions, [this](int id) { OnCommand(id); });
  column->addWidget(mToolBar);
  mStack = new QStackedLayout;
  mStack->setContentsMargins(0, 0, 0, 0);
  column->addLayout(mStack, 1);
  mMessage = new QLabel(this);
  mMessage->setAlignment(Qt::AlignCenter);
  mMessage->setWordWrap(true);
  mMessage->setStyleSheet(QStringLiteral("QLabel { background: rgb(35, 35, 35); color: rgb(170, 170, 170); }"));
  QString why;
  if (ProbeContext(&why)) {
    mSurface = new StageSurface(*this);
    mStack->addWidget(mSurface);
    // The message page is added even when the probe succeeds, because making the device can still
    // fail later and Fail switches to this page.
    mStack->addWidget(mMessage);
    mStack->setCurrentWidget(mSurface);
  } else {
    mStack->addWidget(mMessage);
    Fail(why);
  }
  // Must come after the toolbar is made, because it looks up the actions in mActions.
  UpdateCaption();
}

CDXViewPort::~CDXViewPort() {
  // A menu still open names this view as owner.
  if (const cViewPopupMenu* menu = ViewHost().CurrentMenu(); menu && menu->owner == this)
    ViewHost().ShowPopupMenu(nullptr);
  // The surface is a child widget and is deleted only after this body, in QWidget's destructor.
  // Its context would then signal a viewport that is already partly gone, so the link is cut first
  // and the GL objects are released here, while all of it is still whole.
  QObject::disconnect(mContextGone);
  ContextGoing();
}

QSurfaceFormat CDXViewPort::Format() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(gRequiredMajor, gRequiredMinor);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  format.setAlphaBufferSize(8);
  format.setDepthBufferSize(24);
  format.setSamples(0);   // the stage multisamples its own scene targets
  return format;
}

void CDXViewPort::SetRequiredVersion(int major, int minor) {
  gRequiredMajor = major;
  gRequiredMinor = minor;
}

QOpenGLWidget* CDXViewPort::Surface() const { return mSurface; }

// The text is kept in mFailure as well as shown.
void CDXViewPort::Fail(const QString& text) {
  mFailure = QStringLiteral("The stage view is not available: ") + text +
             QStringLiteral("\nIt needs OpenGL %1.%2; the other 3D views work without it.")
                 .arg(gRequiredMajor)
                 .arg(gRequiredMinor);
  mMessage->setText(mFailure);
  mStack->setCurrentWidget(mMessage);
}

// Qt calls this with the context current, and calls it again when the widget gets a new context,
// for example after moving to another top-level window. The first call creates the view; later
// ones only renew what belonged to the old context.
void CDXViewPort::SurfaceInitialised() {
  QOpenGLContext* context = mSurface->context();
  QObject::disconnect(mContextGone);
  // The connection is direct because the GL objects have to be deleted inside the signal, while
  // the context still exists.
  mContextGone = connect(context, &QOpenGLContext::aboutToBeDestroyed, this, &CDXViewPort::ContextGoing,
                         Qt::DirectConnection);
  if (!Engine() || Failed()) return;
  if (!Engine()->HasDevice()) {
    std::string error;
    if (!Engine()->CreateDevice(context, &error)) {
      Fail(QString::fromStdString(error));
      return;
    }
  } else if (Engine()->DeviceContext() != context) {
    // An engine has one device, tied to one context, so a second viewport on the same engine
    // cannot draw and shows the message.
    Fail(QStringLiteral("the stage engine draws in another view."));
    return;
  }
  const qreal ratio = mSurface->devicePixelRatioF();
  // At least 1, because CreateTargets refuses a size of 0, which a surface not yet laid out may
  // have.
  const int w = std::max(1, static_cast<int>(std::lround(mSurface->width() * ratio)));
  const int h = std::max(1, static_cast<int>(std::lround(mSurface->height() * ratio)));
  if (!mCreated) {
    Create(*Engine(), w, h);
    mCreated = true;
    // Applied after Create has initialised the camera, so that a mode chosen before the surface
    // existed takes hold.
    SetViewMode(mViewMode);
  } else {
    // A context made again: the camera and lights stay, the targets are new.
    Engine()->AddView(this);
    Resize(w, h);
  }
  // Comes last: the render sets get the size once the device and the view's targets are in place.
  Engine()->ResetDevice(w, h);
}

void CDXViewPort::SurfaceResized(int w, int h) {
  // Sizes that arrive before the view is created can be dropped, since SurfaceInitialised reads
  // the surface's size itself.
  if (!Engine() || Failed() || !mCreated || Engine()->DeviceContext() != mSurface->context()) return;
  Resize(std::max(w, 1), std::max(h, 1));
  Engine()->ResetDevice(std::max(w, 1), std::max(h, 1));
}

void CDXViewPort::SurfacePaint() {
  if (Engine() && !Failed() && Engine()->DeviceContext() == mSurface->context() && HasTargets()) {
    // QOpenGLWidget draws into a framebuffer object of its own that can be replaced on a resize,
    // so the name is asked for at each paint.
    Engine()->RenderView(*this, mSurface->defaultFramebufferObject());
    return;
  }
  // With nothing to draw, the surface is cleared to black so that it does not show undefined
  // content.
  QOpenGLExtraFunctions* gl = mSurface->context()->extraFunctions();
  gl->glClearColor(0, 0, 0, 1);
  gl->glClear(GL_COLOR_BUFFER_BIT);
}

void CDXViewPort::ContextGoing() {
  // A surface that was never shown has no context, and then there is nothing to release.
  if (!mSurface || !mSurface->context()) return;
  mSurface->makeCurrent();
  // Needs both the current context and the device, so it has to come after makeCurrent and before
  // DestroyDevice.
  ReleaseTargets();
  // The device may belong to another viewport's context; this one must then leave it alone.
  if (Engine() && Engine()->DeviceContext() == mSurface->context()) Engine()->DestroyDevice();
  mSurface->doneCurrent();
}

// isVisible is Qt's own test. The surface is asked too, because the stack hides it while the
// message page is shown.
bool CDXViewPort::IsVisible() const { return isVisible() && !Failed() && mSurface && mSurface->isVisible(); }

bool CDXViewPort::IsReady() const { return CDXView::IsReady(); }

void CDXViewPort::RequestRender() {
  // update() only schedules a paint, and several requests before the next one are merged, so
  // calling this after every event is cheap.
  if (mSurface) mSurface->update();
}

// Sets the camera from a table of fixed positions, looking at the origin. A mode that is not in
// the table, such as 1 or 2, changes nothing.
void CDXViewPort::SetViewMode(int mode) {
  C3DView& c = camera;
  // The top and bottom views look along y, so y cannot be their up direction: the two would be
  // parallel and give no sideways axis. They use z instead.
  const Vec3 origin(0, 0, 0), yUp(0, 1, 0), zUp(0, 0, 1);
  struct Mode {
    int mode;
    Vec3 eye, up;
    int kind;
  };
  const Mode modes[] = {
      {0, {-0.5f, 1.0f, -2.0f}, yUp, kViewKindPerspective},
      {3, {0, 2, 0}, zUp, kViewKindTop},
      {4, {-2, 0, 0}, yUp, kViewKindLeft},
      {5, {2, 0, 0}, yUp, kViewKindRight},
      {6, {0, -2, 0}, zUp, kViewKindBottom},
      {7, {0, 0, -2}, yUp, kViewKindFront},
      {8, {0, 0, 2}, yUp, kViewKindBack},
  };
  for (const Mode& m : modes) {
    if (m.mode != mode) continue;
    mViewMode = mode;
    c.eye = m.eye;
    c.target = origin;
    c.up = m.up;
    c.viewKind = m.kind;
    // Only mode 0 is a perspective view; the axis views clear the flag. The matrices are rebuilt
    // after all fields are set, as they depend on them together.
    c.perspective = mode == 0;
    c.RebuildMatrices();
    UpdateCaption();
    RequestRender();
    return;
  }
}

// Returns true for each id it knows, even when the capture volume command finds no application
// core to act on.
bool CDXViewPort::OnCommand(int id) {
  using namespace ViewCommands;
  switch (id) {
    case kPerspective:
    case kMenuPerspective: SetViewMode(0); return true;
    case kTopView: SetViewMode(3); return true;
    case kBottomView: SetViewMode(6); return true;
    case kLeftView: SetViewMode(4); return true;
    case kRightView: SetViewMode(5); return true;
    case kFrontView: SetViewMode(7); return true;
    case kBackView: SetViewMode(8); return true;
    case kToggleCaptureVolume:
      if (cAppCore* core = cAppCore::Existing()) core->ToggleCaptureVolumes();
      return true;
    case kAdditionalViews: ShowDirectionPopup(); return true;
    case kShowToolbar: ToggleToolbar(); return true;
    default: return false;
  }
}

// Lets through only the toolbar and direction commands; other ids of a menu item are ignored here.
void CDXViewPort::OnMenuCommand(const cViewMenuItem& item, int) {
  using namespace ViewCommands;
  switch (item.id) {
    case kShowToolbar:
    case kMenuPerspective:
    case kTopView:
    case kBottomView:
    case kLeftView:
    case kRightView:
    case kFrontView:
    case kBackView: OnCommand(item.id); return;
    default: return;
  }
}

void CDXViewPort::ShowDirectionPopup() {
  const QPoint at = QCursor::pos();
  // The menu names this view as its owner, which is how the destructor finds a menu still open.
  // The host takes over the pointer.
  auto menu = std::make_unique<cViewPopupMenu>(this, at.x(), at.y());
  AddDirectionItems(menu->items);
  ViewHost().ShowPopupMenu(std::move(menu));
}

void CDXViewPort::ToggleToolbar() {
  mToolbarShown = !mToolbarShown;
  mToolBar->setVisible(mToolbarShown);
  update();
}

QAction* CDXViewPort::ToolAction(int id) const {
  // find leaves the map as it is, where operator[] would add an empty entry for an unknown id.
  // Callers have to expect null.
  auto it = mActions.find(id);
  return it == mActions.end() ? nullptr : it->second;
}

void CDXViewPort::SetDockWidget(QDockWidget* dock) {
  mDock = dock;
  UpdateCaption();
}

void CDXViewPort::UpdateCaption() {
  const QString caption = QString::fromLatin1(ViewCaption(mViewMode));
  if (mDock) mDock->setWindowTitle(caption);
  setWindowTitle(caption);
  // The 2D tools work in the multi-camera 2D view only, which the stage never shows; the
  // buttons the stage has no handler for are off with them.
  using namespace ViewCommands;
  for (int id : {kDrawCameraMask, kDrawRectangularMask, kDrawCircularMask, kBlockVisibleMarkers, kClearBlocking,
                 kDefineWindow, kMoveWindowing, kRemoveWindowing, kViewAt50, kViewAt100, kViewAt200, kFitView,
                 kToggleCrosshairs, kMultiCamera, kViewFromCamera, kViewFromTrackable})
    mActions[id]->setEnabled(false);
  // Each id used in this method must already have an action in mActions, since the pointers are
  // used without a test.
  mActions[kToggleCaptureVolume]->setEnabled(true);
}

// Packs Qt's state into the flags the camera and the tool read. On a release Qt no longer lists
// the button that went up, so the flags then name only those still held.
uint32_t CDXViewPort::FlagsOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const {
  uint32_t flags = 0;
  if (buttons & Qt::LeftButton) flags |= kKeyLButton;
  if (buttons & Qt::RightButton) flags |= kKeyRButton;
  if (buttons & Qt::MiddleButton) flags |= kKeyMButton;
  if (modifiers & Qt::ShiftModifier) flags |= kKeyShift;
  if (modifiers & Qt::ControlModifier) flags |= kKeyControl;
  return flags;
}

// Events reach the viewport from its surface, in the viewport's own coordinates.
QPointF CDXViewPort::SurfacePoint(const QPointF& at) const {
  return mSurface ? mSurface->mapFrom(this, at) : at;
}

// Keeps presses and wheel turns over the toolbar away from the camera.
bool CDXViewPort::OnSurface(const QPointF& at) const {
  return mSurface && mSurface->rect().contains(SurfacePoint(at).toPoint());
}

// Rounds down, also below zero, where a drag past the left edge leads: -0.4 at a ratio of 1.5 is
// -0.6 and gives -1, while a plain cast would give 0, a pixel inside the view.
int CDXViewPort::PixelX(double x) const { return static_cast<int>(std::floor(x * devicePixelRatioF())); }
int CDXViewPort::PixelY(double y) const { return static_cast<int>(std::floor(y * devicePixelRatioF())); }

namespace {

// The mouse settings of the application, read before every button or wheel event.
void RefreshMouseSettings(C3DView& camera) {
  cAppCore* core = cAppCore::Existing();
  // Without an application core the camera keeps the settings it has.
  if (!core) return;
  const cApplicationSettings& s = core->ApplicationSettings();
  camera.panPercent = static_cast<int32_t>(s.panSensitivity);
  camera.orbitPercent = static_cast<int32_t>(s.rotateSensitivity);
  camera.zoomToMouse = s.zoomToMouse == 1;
  // The order is left, right, middle, the same as the indices of buttonModes that
  // mouseReleaseEvent uses.
  const int32_t options[3] = {s.sceneLeftButton, s.sceneRightButton, s.sceneMiddleButton};
  for (int b = 0; b < 3; ++b) {
    switch (options[b]) {
      case 0:
        camera.buttonModes[b] = kButtonSelect;
        break;
      case 1:
        // A negative mode means the same action with its direction reversed, so code that asks for
        // the kind of action has to compare the absolute value.
        camera.buttonModes[b] = s.invertPan ? -kButtonPan : kButtonPan;
        break;
      case 2:
        camera.buttonModes[b] = s.invertRotate ? -kButtonOrbit : kButtonOrbit;
        break;
      // An unknown option leaves the button's present mode unchanged.
      default:
        break;
    }
  }
}

}  // namespace

void CDXViewPort::mousePressEvent(QMouseEvent* event) {
  if (Failed() || !OnSurface(event->position())) return QWidget::mousePressEvent(event);
  // Read before the press is passed on, so that the drag starts with the current button modes.
  RefreshMouseSettings(camera);
  const uint32_t flags = FlagsOf(event->buttons(), event->modifiers());
  const QPointF at = SurfacePoint(event->position());
  const int x = PixelX(at.x()), y = PixelY(at.y());
  switch (event->button()) {
    case Qt::LeftButton:
      OnLButtonDown(flags, x, y);
      break;
    case Qt::RightButton:
      OnRButtonDown(flags, x, y);
      break;
    case Qt::MiddleButton:
      OnMButtonDown(flags, x, y);
      break;
    default:
      return;
  }
  event->accept();
  RequestRender();
}

// Has no OnSurface test, unlike the press: a drag may end outside the surface, and the camera or
// tool still has to learn that the button went up.
void CDXViewPort::mouseReleaseEvent(QMouseEvent* event) {
  if (Failed()) return QWidget::mouseReleaseEvent(event);
  RefreshMouseSettings(camera);
  const uint32_t flags = FlagsOf(event->buttons(), event->modifiers());
  const QPointF at = SurfacePoint(event->position());
  const int x = PixelX(at.x()), y = PixelY(at.y());
  // Holds the mode of the released button, which decides below whether the camera goes back to its
  // axis.
  int mode = 0;
  switch (event->button()) {
    case Qt::LeftButton:
      mode = camera.buttonModes[0];
      OnLButtonUp(flags, x, y);
      break;
    case Qt::RightButton:
      mode = camera.buttonModes[1];
      OnRButtonUp(flags, x, y);
      break;
    case Qt::MiddleButton:
      mode = camera.buttonModes[2];
      OnMButtonUp(flags, x, y);
      break;
    default:
      return;
  }
  // Orbiting an axis view is a look only: the release returns to the axis.
  if (std::abs(mode) == kButtonOrbit && mViewMode >= 3 && mViewMode <= 8) camera.Restore();
  event->accept();
  RequestRender();
}

void CDXViewPort::mouseMoveEvent(QMouseEvent* event) {
  // Moves count only while a button holds the mouse (Qt grabs it for the pressed widget).
  if (Failed() || event->buttons() == Qt::NoButton) return QWidget::mouseMoveEvent(event);
  const QPointF at = SurfacePoint(event->position());
  OnMouseMove(FlagsOf(event->buttons(), event->modifiers()), PixelX(at.x()), PixelY(at.y()));
  event->accept();
  RequestRender();
}

void CDXViewPort::wheelEvent(QWheelEvent* event) {
  if (Failed() || !OnSurface(event->position())) return QWidget::wheelEvent(event);
  RefreshMouseSettings(camera);
  // The delta has to fit a signed 16-bit value to survive the packing below.
  const int delta = std::clamp(event->angleDelta().y(), -32768, 32767);
  // The high word carries the wheel delta and the low word the flags. Going through uint16_t keeps
  // the sign bits inside the high word: -120 becomes 0xFF88 and then 0xFF880000, to which the held
  // buttons and keys are added.
  const uint32_t flags = (static_cast<uint32_t>(static_cast<uint16_t>(delta)) << 16) |
                         FlagsOf(event->buttons(), event->modifiers());
  const QPointF at = SurfacePoint(event->position());
  OnMouseWheel(flags, PixelX(at.x()), PixelY(at.y()));
  event->accept();
  RequestRender();
}
