// The main window's right-click menus: showing a filled context, the fill routines of
// the camera, device, camera-group, rigid-body and trackable menus, and the routing of
// their commands to the handlers.
#include "app/kit/slider_ctrl.h"
#include "app/shell/file_commands.h"
#include "app/shell/main_frame.h"
#include "app/shell/popup_command_ids.h"
#include "app/shell/popup_commands.h"
#include "app/shell/popup_menu_context.h"
#include "app/shell/popup_menus.h"
#include "camera/core/camera.h"
#include "camera/manager/camera_manager.h"
#include "core/app_core.h"
#include "core/devices/device_entry.h"
#include "camera/console/module_console.h"
#include "core/groups/tracker_camera.h"
#include "tracking/rigidbodies/engine_rigid_body.h"
#include "tracking/trackables/trackable.h"

#include <QtCore/QPoint>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStatusBar>

#include <cstring>

namespace {
// A static inside a function is built on first use, so a registration made during another file's
// static initialisation still finds it ready. The one function is shared by all main windows.
std::function<void(int, int)>& TrackingDialogs() {
  static std::function<void(int, int)> run;
  return run;
}
std::function<void()>& ClubTrackableCommand() {
  static std::function<void()> run;
  return run;
}
}  // namespace

// Register before the window's first popup command. PopupCommands() copies the function into its
// host when it builds the handlers, and a later registration does not reach handlers already
// built. The same holds for RegisterTrackingDialogs.
void CMainFrame::RegisterClubTrackableCommand(std::function<void()> run) { ClubTrackableCommand() = std::move(run); }

void CMainFrame::RegisterTrackingDialogs(std::function<void(int command, int cameraId)> run) {
  TrackingDialogs() = std::move(run);
}

// Builds the command handlers on first use and returns the same object afterwards. The callbacks
// read mPanes when they run, so the panes must exist by then, not when the handlers are built.
cPopupCommands& CMainFrame::PopupCommands() {
  if (!mPopupCommands) {
    cPopupCommands::Host host;
    host.window = this;
    host.showPane = [this](int id) {
      // The leading :: is needed because inside the class the plain name PopupCommands finds this
      // method and not the namespace.
      if (id == ::PopupCommands::kPaneTrackables) mPanes->ShowTrackablesPane();
      if (id == ::PopupCommands::kPaneReconstructionProperties) mPanes->ShowReconstructionProperties();
    };
    host.groupSettingsChanged = [this] { SyncGroupSettingsChanged(); };
    host.refreshRigidBodyDialog = [this] { mPanes->RefreshRigidBodyDialog(); };
    host.notice = [this](const QString& text) { statusBar()->showMessage(text, 8000); };
    host.trackingDialog = TrackingDialogs();
    host.createClubTrackable = ClubTrackableCommand();
    host.frameStep = [this] { RunFrameStep(); };
    mPopupCommands = new cPopupCommands(std::move(host), this);
  }
  return *mPopupCommands;
}

// Takes ownership of a filled context and opens its menu. A chosen command goes to first, if
// given, then to the popup handlers, then to the file commands, and stops at the one that takes
// it. A null context leaves the previous one in place.
void CMainFrame::ShowPopupMenu(std::unique_ptr<PopupMenuContext> context, std::function<bool(int id)> first) {
  if (!context) return;
  // The previous menu's context goes now; commands from here on read the new one.
  m_popupContext = std::move(context);
  PopupMenuContext* shown = m_popupContext.get();
  shown->SetCommandSink(
      [this, first = std::move(first)](int id) {
        if (first && first(id)) return;
        // The context is tested after the handlers have run, as it is read again below for its
        // camera.
        if (OnPopupCommand(id) || !mFileCommands || !m_popupContext) return;
        // The menu's file commands act on the camera the menu was opened for.
        const int camera = m_popupContext->cameraId;
        if (id == ::PopupCommands::kSaveFrameAsBMP) mFileCommands->OnSaveFrameAsBMP(camera);
        else if (id == ::PopupCommands::kFlashFirmware) mFileCommands->OnFlashFirmware(camera);
        else if (mFileCommands->Handles(id)) mFileCommands->Run(id);
      },
      [this](int id) { OnPopupControlNotify(id); });
  // popup() returns at once, while the menu is still open. The context therefore has to live in
  // m_popupContext and not in this call.
  shown->PopupBar()->popup(QPoint(shown->screenX, shown->screenY));
}

// Runs a popup command without showing a menu, through a context that holds just the given target.
// It replaces the last menu's context and stays in place afterwards. File commands are not tried
// here, so an id the popup handlers do not take gives false.
bool CMainFrame::RunPopupCommand(int id, int cameraId, int groupIndex, int itemIndex) {
  auto context = std::make_unique<PopupMenuContext>(this, 0, 0);
  context->cameraId = cameraId;
  context->groupIndex = groupIndex;
  context->itemIndex = itemIndex;
  m_popupContext = std::move(context);
  return OnPopupCommand(id);
}

void CMainFrame::FillCameraPopup(PopupMenuContext& context, TrackerCamera& camera) {
  Visorium::CameraManager* manager = Visorium::CameraManager::Existing();
  // Without a camera manager the sync counts as not external.
  const bool external = manager && manager->IsSyncExternal();
  context.AddItems(PopupMenus::CameraMenu(PopupMenus::ReadCameraFacts(camera, external)));
}

void CMainFrame::FillDevicePopup(PopupMenuContext& context, DeviceEntry& device) {
  const std::string name = device.Device() ? device.Device()->Name() : std::string();
  Visorium::cModuleConsole* console = device.ActiveConsole();
  // A port of -1 stands for a device without an active console.
  context.AddItems(PopupMenus::DeviceMenu(name, console ? console->Port() : -1));
}

// The caller sets context.groupIndex first. The group's address is kept beside the index, as the
// index alone does not tell which group it stood for when the menu was filled.
void CMainFrame::FillCameraGroupPopup(PopupMenuContext& context) {
  context.objectIdentity = mCore->SyncGroupByIndex(context.groupIndex);
  context.AddItems(PopupMenus::CameraGroupMenu(context.groupIndex));
}

void CMainFrame::FillRigidBodyPopup(PopupMenuContext& context, int index) {
  cRigidBody* body = mCore->RigidBodyByIndex(index);
  context.objectIdentity = body;
  // An index without a body still fills the menu, with an empty name.
  context.AddItems(PopupMenus::RigidBodyMenu(body ? body->GetName() : std::string()));
}

void CMainFrame::FillTrackablePopup(PopupMenuContext& context, int index) {
  cTrackable* trackable = mCore->TrackableByIndex(index);
  context.objectIdentity = trackable;
  std::string name;
  if (trackable) {
    const char* text = trackable->Settings().name;
    // The length is bounded by the field's size, so a name that fills the field without a
    // terminator is not read past its end. This relies on name being an array, since sizeof a
    // pointer would give the wrong bound.
    name.assign(text, strnlen(text, sizeof(trackable->Settings().name)));
  }
  const int selected = mCore->SelectedMarkerCount();
  // The pivot entry needs exactly one selected marker. With none or two, marker stays null and the
  // && below keeps it from being read.
  const ::Marker* marker = selected == 1 ? mCore->SelectedMarker(0) : nullptr;
  const bool pivot = marker && PopupMenus::OffersPivotPoint(selected, marker->label, mCore->TrackableCount());
  context.AddItems(PopupMenus::TrackableMenu(name, pivot));
}

bool CMainFrame::OnPopupCommand(int id) { return PopupCommands().Run(id, m_popupContext.get()); }

// Finds the slider and label for the id, then hands the value to the overload that sets the
// camera. An exposure slider at 120 sends 120, and its label becomes "Exposure: (120)".
void CMainFrame::OnPopupControlNotify(int id) {
  PopupMenuContext* context = m_popupContext.get();
  if (!context) return;
  using namespace ::PopupCommands;
  CRZSliderCtrl* slider = id == kExposureSlider    ? context->exposureSlider
                          : id == kThresholdSlider ? context->thresholdSlider
                          : id == kIntensitySlider ? context->intensitySlider
                                                   : nullptr;
  QLabel* label = id == kExposureSlider    ? context->exposureLabel
                  : id == kThresholdSlider ? context->thresholdLabel
                  : id == kIntensitySlider ? context->intensityLabel
                                           : nullptr;
  // Covers both an id that is no slider and a context that has no such slider.
  if (!slider) return;
  QString text;
  // The label changes only if the camera took the value, so it keeps its old text when the camera
  // is gone.
  if (OnPopupControlNotify(id, context->cameraId, slider->value(), &text) && label) label->setText(text);
}
