/*
 * Runs one viewport: it builds the toolbar, places it above the 3D view and turns command ids into
 * calls on the view or on the core. Toolbar clicks enter at OnCommand; menu choices enter at
 * OnMenuCommand, which handles choosers and camera commands itself and passes most others on to
 * OnCommand. The view holds the current mode, and UpdateViewCaption reads it back to set the title
 * and enable the buttons, so it has to run after a mode change. The active 2D tool is kept in
 * mToolMode and copied to the view and the buttons by SetToolMode.
 */
#include "app/views/viewport_view.h"

#include "app/kit/command_bar_theme.h"
#include "app/views/cube_view.h"
#include "app/views/view_host.h"
#include "app/views/view_menu.h"
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/groups/tracker_camera.h"
#include "tracking/trackables/trackable.h"

#include <QtGui/QAction>
#include <QtGui/QCursor>
#include <QtGui/QPainter>
#include <QtWidgets/QDockWidget>

#include <cstring>

namespace {

// Not owned. The constructor sets it only while it is null and the destructor clears it, so after
// the document's view is gone the next viewport created takes the place, not one that already
// exists.
CViewportView* gDocumentView = nullptr;

struct ToolButton {
  int id;            // 0: separator
  const char* text;  // the tooltip
  const char* glyph; // what the 16 x 16 button shows
};

// Table order is the order on screen. UpdateViewCaption and RefreshToolChecks use the actions of
// many of these ids without a null check, so removing a row means removing its id there too.
const ToolButton kButtons[] = {
    {ViewCommands::kPerspective, "Perspective View", "P"},
    {ViewCommands::kMultiCamera, "Multi-Camera 2D View", "2D"},
    {ViewCommands::kAdditionalViews, "Additional Views", "V"},
    {ViewCommands::kViewFromCamera, "View From Camera", "C"},
    {ViewCommands::kViewFromTrackable, "View From Trackable", "T"},
    {0, nullptr, nullptr},
    {ViewCommands::kViewAt50, "View At 50%", "50"},
    {ViewCommands::kViewAt100, "View At 100%", "1:1"},
    {ViewCommands::kViewAt200, "View At 200%", "2x"},
    {ViewCommands::kFitView, "Fit View", "Fit"},
    {ViewCommands::kToggleCrosshairs, "Toggle Crosshairs", "+"},
    {0, nullptr, nullptr},
    {ViewCommands::kToggleCaptureVolume, "Toggle Capture Volume", "CV"},
    {0, nullptr, nullptr},
    {ViewCommands::kDrawCameraMask, "Draw Camera Mask", "M"},
    {ViewCommands::kDrawRectangularMask, "Draw Rectangular Mask", "[]"},
    {ViewCommands::kDrawCircularMask, "Draw Circular Mask", "()"},
    {ViewCommands::kBlockVisibleMarkers, "Block Visible Markers", "B"},
    {ViewCommands::kClearBlocking, "Clear Blocking", "X"},
    {0, nullptr, nullptr},
    {ViewCommands::kDefineWindow, "Define Window", "W"},
    {ViewCommands::kMoveWindowing, "Move Windowing", "Mv"},
    {ViewCommands::kRemoveWindowing, "Remove Windowing", "R"},
};

QPixmap Glyph(const char* glyph, const QColor& colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  QFont font("Segoe UI");
  // Three characters, as in "1:1" or "Fit", need the smaller font to fit 16 pixels; "50" and "CV"
  // keep the larger one.
  font.setPixelSize(std::strlen(glyph) > 2 ? 7 : 10);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(colour);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
  return pixmap;
}

// Disabled buttons are drawn dim, so the modes' enabling shows.
QIcon GlyphIcon(const char* glyph) {
  QIcon icon(Glyph(glyph, QColor(190, 190, 190)));
  icon.addPixmap(Glyph(glyph, QColor(85, 85, 85)), QIcon::Disabled);
  return icon;
}

// Red is the low byte: 0x112233 gives red 0x33, green 0x22 and blue 0x11.
QColor Rgb(uint32_t bbggrr) {
  return QColor(static_cast<int>(bbggrr & 0xFF), static_cast<int>((bbggrr >> 8) & 0xFF),
                static_cast<int>((bbggrr >> 16) & 0xFF));
}

}  // namespace

CViewportView::CViewportView(cAppCore& core, QWidget* parent) : QWidget(parent), mCore(core) {
  // Qt no longer clears the background before painting, so paintEvent must cover the whole widget
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The toolbar and the view must both exist before the three calls at the end: the caption
  // refresh reads the view's mode and enables the actions, and the layout positions both widgets.
  CreateToolBar();
  mView = new CCubeView(core, this, this);
  mView->setObjectName("CubeView");
  if (!gDocumentView) gDocumentView = this;
  UpdateViewCaption();
  RefreshToolChecks();
  LayOut();
}

CViewportView::~CViewportView() {
  if (gDocumentView == this) gDocumentView = nullptr;
  // Menus still open name this viewport as owner.
  if (const cViewPopupMenu* menu = ViewHost().CurrentMenu(); menu && menu->owner == this)
    ViewHost().ShowPopupMenu(nullptr);
}

CViewportView* CViewportView::DocumentView() { return gDocumentView; }

CRZToolbar* CreateViewportToolBar(QWidget* parent, std::map<int, QAction*>& actions,
                                  const std::function<void(int)>& onCommand) {
  auto* bar = new CRZToolbar(parent);
  bar->setObjectName("ViewportToolbar");
  bar->setIconSize(QSize(16, 16));
  bar->setMovable(false);
  for (const ToolButton& button : kButtons) {
    if (button.id == 0) {
      bar->addSeparator();
      continue;
    }
    QAction* action = bar->addAction(GlyphIcon(button.glyph), button.text);
    action->setToolTip(button.text);
    action->setData(button.id);
    const int id = button.id;
    // The lambda holds its own copies of the callback and the id, since it outlives this loop.
    // With parent as the context object, Qt drops the connection when parent is destroyed.
    QObject::connect(action, &QAction::triggered, parent, [onCommand, id] { onCommand(id); });
    actions[id] = action;
  }
  for (int id : {ViewCommands::kDrawCameraMask, ViewCommands::kDrawRectangularMask, ViewCommands::kDrawCircularMask,
                 ViewCommands::kDefineWindow})
    actions[id]->setCheckable(true);
  return bar;
}

void CViewportView::CreateToolBar() {
  mToolBar = CreateViewportToolBar(this, mActions, [this](int id) { OnCommand(id); });
}

QAction* CViewportView::ToolAction(int id) const {
  // A lookup with find, because operator[] would insert a null action for an unknown id.
  auto it = mActions.find(id);
  return it == mActions.end() ? nullptr : it->second;
}

void CViewportView::SetCaptionBarShown(bool on) {
  mCaptionBar = on;
  LayOut();
  update();
}

// With the caption bar on, an 800 x 600 widget leaves an area of 798 x 570 at (1, 28). If the
// toolbar wants 24 pixels, the view then starts at y = 52 and is 546 high, which leaves the two
// bottom rows to paintEvent.
void CViewportView::LayOut() {
  int left = 0, top = 0, right = 0, bottom = 0;
  if (mCaptionBar) left = 1, top = kCaptionBarHeight, right = 1, bottom = 2;
  const int w = std::max(0, width() - left - right), h = std::max(0, height() - top - bottom);
  const int barHeight = mToolBar->sizeHint().height();
  mToolBar->setGeometry(left, top, w, barHeight);
  mToolBar->setVisible(mToolbarShown);
  // When the toolbar would use up the whole height, the view gets the full area instead, so its
  // height cannot become negative.
  const int t = mToolbarShown && barHeight < h ? barHeight : 0;
  mView->setGeometry(left, top + t, w, h - t);
  mToolBar->update();
}

void CViewportView::resizeEvent(QResizeEvent*) { LayOut(); }

void CViewportView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!mCaptionBar) {
    painter.fillRect(rect(), Rgb(0x0D0D0D));
    return;
  }
  painter.fillRect(rect(), Rgb(0x0D0D0D));
  // These two rows are the bottom margin LayOut keeps free of child widgets.
  painter.fillRect(QRect(0, height() - 2, width(), 1), Rgb(0x0D0D0D));
  painter.fillRect(QRect(0, height() - 1, width(), 1), Rgb(0x696969));
  const QRect caption(0, 0, width(), kCaptionBarHeight);
  painter.fillRect(caption, Rgb(0x424242));
  QFont font("Segoe UI");
  font.setPointSize(9);
  font.setWeight(QFont::Normal);
  painter.setFont(font);
  painter.setPen(Rgb(0xBEBEBE));
  painter.drawText(QRect(8, 0, 200, kCaptionBarHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   windowTitle());
}

void CViewportView::SetViewMode(int mode) {
  mView->SetViewMode(mode);
  UpdateViewCaption();
}

void CViewportView::ViewFromCamera(TrackerCamera* camera) {
  mView->ViewFromCamera(camera);
  UpdateViewCaption();
}

void CViewportView::ViewFromVector(TrackerCamera* camera) {
  mView->ViewFromVector(camera);
  UpdateViewCaption();
}

// A hidden view's caption is refreshed too: it is shown later with the mode it was given.
bool CViewportView::LoadViewState(const uint8_t* bytes, size_t size) {
  // Rejected bytes leave the caption and the button states as they were.
  if (!mView->LoadViewState(bytes, size)) return false;
  UpdateViewCaption();
  return true;
}

std::vector<uint8_t> CViewportView::SaveViewState() const { return mView->SaveViewState(); }

void CViewportView::RefitPreviewZoom() { mView->RefitPreviewZoom(); }

void CViewportView::ToggleToolbar() {
  mToolbarShown = !mToolbarShown;
  LayOut();
  update();
}

// Called on every tick, so a tool that the view reports as finished is switched off here, after
// drawing, and its button is released without a click.
void CViewportView::Redraw() {
  mView->Render();
  if (mView->ConsumeToolFinished()) SetToolMode(0);
}

// Takes the mode from the view rather than from the caller, so it is right after any route that
// changed it. The title is set before the caption strip is repainted, because paintEvent draws
// windowTitle().
void CViewportView::UpdateViewCaption() {
  const int mode = mView->ViewMode();
  const QString caption = ViewCaption(mode);
  if (mDock) mDock->setWindowTitle(caption);
  setWindowTitle(caption);
  if (mCaptionBar) update(QRect(0, 0, width(), kCaptionBarHeight));
  using namespace ViewCommands;
  // Mode 11 is the multi-camera 2D view. Masking, scaling and crosshairs work only there, while
  // the capture volume button is enabled only in the other modes.
  const bool preview = mode == 11;
  for (int id : {kDrawCameraMask, kDrawRectangularMask, kDrawCircularMask, kBlockVisibleMarkers, kClearBlocking,
                 kViewAt50, kViewAt100, kViewAt200, kFitView, kToggleCrosshairs})
    mActions[id]->setEnabled(preview);
  // The windowing tool stays off in this viewport (see the report's note on windowing).
  for (int id : {kDefineWindow, kMoveWindowing, kRemoveWindowing}) mActions[id]->setEnabled(false);
  mActions[kToggleCaptureVolume]->setEnabled(!preview);
}

// Every change of tool goes through here, which keeps mToolMode, the view and the checked buttons
// in agreement. Mode 0 means no tool.
void CViewportView::SetToolMode(int mode) {
  mToolMode = mode;
  mView->SetToolMode(mode);
  RefreshToolChecks();
}

// With tool 2 active, choosing 2 again gives 0, while choosing 4 switches straight to 4.
void CViewportView::ToggleTool(int mode) { SetToolMode(mToolMode == mode ? 0 : mode); }

// Qt flips a checkable action by itself on each click, so all four are set again from mToolMode;
// this also unchecks the previous tool. setChecked does not emit triggered, so no command is run
// from here. Note that the circular mask is 4 and the window tool 3.
void CViewportView::RefreshToolChecks() {
  using namespace ViewCommands;
  mActions[kDrawCameraMask]->setChecked(mToolMode == 1);
  mActions[kDrawRectangularMask]->setChecked(mToolMode == 2);
  mActions[kDrawCircularMask]->setChecked(mToolMode == 4);
  mActions[kDefineWindow]->setChecked(mToolMode == 3);
}

// Cases that end in break act on the view and may change its mode, so they reach the caption
// refresh at the end. Cases that return leave the mode alone, or only open a menu whose choice
// comes back later through OnMenuCommand.
void CViewportView::OnCommand(int id) {
  using namespace ViewCommands;
  switch (id) {
    case kPerspective:
    case kMenuPerspective: mView->ResetPerspective(); break;
    case kMultiCamera:
    case kMenuCameraView: mView->SetViewMode(11); break;
    // The mode numbers do not follow the menu order: bottom is 6, while left and right are 4 and
    // 5.
    case kTopView: mView->SetViewMode(3); break;
    case kBottomView: mView->SetViewMode(6); break;
    case kLeftView: mView->SetViewMode(4); break;
    case kRightView: mView->SetViewMode(5); break;
    case kFrontView: mView->SetViewMode(7); break;
    case kBackView: mView->SetViewMode(8); break;
    case kAdditionalViews: ShowDirectionPopup(); return;
    case kViewFromCamera: ShowChooser(0); return;
    case kViewFromTrackable: ShowChooser(1); return;
    case kViewAt50: mView->SetPreviewScale(0.5f); break;
    case kViewAt100: mView->SetPreviewScale(1.0f); break;
    case kViewAt200: mView->SetPreviewScale(2.0f); break;
    case kFitView: mView->FitView(); break;
    case kToggleCrosshairs: mView->ToggleCrosshairs(); break;
    case kToggleCaptureVolume: mCore.ToggleCaptureVolumes(); return;
    case kDrawCameraMask: ToggleTool(1); return;
    case kDrawRectangularMask: ToggleTool(2); return;
    case kDrawCircularMask: ToggleTool(4); return;
    case kBlockVisibleMarkers: mCore.BlockVisibleMarkers(); return;
    case kClearBlocking: mCore.ClearAllMasks(); return;
    case kDefineWindow: ToggleTool(3); return;
    case kMoveWindowing: return;
    case kRemoveWindowing:
      // The tool is dropped before the core resets the windows, so no 2D tool stays active across
      // the reset.
      SetToolMode(0);
      mCore.ResetCameraWindows();
      return;
    case kShowToolbar: ToggleToolbar(); return;
    default: return;
  }
  UpdateViewCaption();
}

void CViewportView::OnMenuCommand(const cViewMenuItem& item, int cameraId) {
  // Chooser buttons are recognised by their kind and must be tested before the id: trackable
  // entries all carry id -1, which the switch could not tell apart.
  if (item.chooserKind >= 0) {
    ExecuteChooser(item.chooserKind, item.chooserIndex);
    return;
  }
  switch (item.id) {
    case ViewCommands::kViewFromVector:
      // The camera may have gone while the menu was open; the lookup then gives null and the
      // command does nothing.
      if (TrackerCamera* camera = mCore.CameraByID(cameraId)) ViewFromVector(camera);
      return;
    case ViewCommands::kViewFromCameraMenu:
      if (TrackerCamera* camera = mCore.CameraByID(cameraId)) ViewFromCamera(camera);
      return;
    case ViewCommands::kClearSelection: mCore.ClearSelection(); return;
    default: OnCommand(item.id);
  }
}

// The index is resolved at click time, so it means whatever now stands at that position in the
// core's list. The view is called directly because the single caption refresh at the end serves
// both kinds.
void CViewportView::ExecuteChooser(int kind, int index) {
  if (kind == 0) {
    if (TrackerCamera* camera = mCore.CameraByIndex(index)) mView->ViewFromCamera(camera);
  } else if (kind == 1) {
    if (cTrackable* trackable = mCore.TrackableByIndex(index)) mView->ViewFromTrackable(trackable);
  }
  UpdateViewCaption();
}

void CViewportView::ShowDirectionPopup() {
  const QPoint at = QCursor::pos();
  auto menu = std::make_unique<cViewPopupMenu>(this, at.x(), at.y());
  AddDirectionItems(menu->items);
  ViewHost().ShowPopupMenu(std::move(menu));
}

void CViewportView::ShowChooser(int kind) {
  const QPoint at = QCursor::pos();
  auto menu = std::make_unique<cViewPopupMenu>(this, at.x(), at.y());
  const int count = kind == 0 ? mCore.CameraCount() : mCore.TrackableCount();
  for (int i = 0; i < count; ++i) {
    std::string name;
    if (kind == 0) {
      TrackerCamera* camera = mCore.CameraByIndex(i);
      // Skipped entries still use up their index: if camera 0 has no device, the first button
      // carries chooserIndex 1, which is what ExecuteChooser needs.
      if (!camera || !camera->Camera()) continue;
      name = camera->Camera()->Name();
    } else {
      cTrackable* trackable = mCore.TrackableByIndex(i);
      if (!trackable) continue;
      name = trackable->Settings().name;
    }
    cViewPopupMenu::AddButton(menu->items, kind == 0 ? ViewCommands::kChooseCamera : -1, name);
    // back() is the button just added, so nothing may be appended between these lines.
    menu->items.back().chooserKind = kind;
    menu->items.back().chooserIndex = i;
  }
  // With nothing to choose from, the menu shows a plain label, which carries no command.
  if (menu->items.empty()) cViewPopupMenu::AddLabel(menu->items, kind == 0 ? "No Cameras" : "No Trackables");
  ViewHost().ShowPopupMenu(std::move(menu));
}
