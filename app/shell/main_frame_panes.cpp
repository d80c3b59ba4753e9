// The main window's own commands and notifications besides files and popups: the pane,
// view and layout commands, the Tools menu of module panes, the Edit menu's take edits,
// the camera popup's sliders, the news offer and the small frame services.
#include "app/kit/task_dialog.h"
#include "app/shell/command_ids.h"
#include "app/shell/customize_sheet.h"
#include "app/shell/file_commands.h"
#include "app/shell/main_frame.h"
#include "app/shell/message_box.h"
#include "app/shell/pane_set.h"
#include "app/shell/popup_command_ids.h"
#include "app/shell/profile.h"
#include "app/shell/web_links.h"
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/groups/tracker_camera.h"
#include "core/timeline/timeline.h"
#include "core/timeline/timeline_track.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <glob.h>

namespace {

using PopupCommands::kExposureSlider;
using PopupCommands::kIntensitySlider;
using PopupCommands::kThresholdSlider;
// A command without a menu entry of its own.
constexpr int kToolTips = 41938;

// One track with at least one frame is enough for true. A null timeline counts as holding nothing,
// because the loop condition tests the pointer before TrackCount() is called.
bool TakeHoldsFrames(const cTimeline* timeline) {
  for (int i = 0; timeline && i < timeline->TrackCount(); ++i) {
    if (timeline->Track(i)->FrameCount() > 0) return true;
  }
  return false;
}

// Asks before recorded frames are thrown away; true to go on.
bool ConfirmDiscard(QWidget* parent, const QString& caption, const QString& text) {
  // No is the default button and there is no Cancel, so ShellMessages::Show answers No while the
  // program is stopping, and also when LUMETRA_SCRIPTED_ANSWERS is set and no scripted answer
  // matches. In both cases the frames are kept.
  const QMessageBox::StandardButton answer = ShellMessages::Show(
      parent, {caption, text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No});
  return answer == QMessageBox::Yes;
}

}  // namespace

// Enables and connects the menu items by the command id in their data. Run it once: a second run
// would connect the listed items again, and one click would then run its command twice.
// CreateCommandBars has to come first, because SetToolbarItemVisible does nothing while there is
// no toolbar.
void CMainFrame::HookPaneCommands() {
  using namespace ShellCommands;
  // A new case in OnPaneCommand needs its id here too, or its menu item is neither enabled nor
  // connected by this method.
  const int handled[] = {kShowAllPanes,   kHideAllPanes,   kProjectExplorer, kCameras,          kCameraCalibration,
                         kReconstructionProperties,        kRecordingPlayback, kTrackableProperties, kFrameInformation,
                         kStreamingPane,  kPerspectiveView, kCameraPreview,  kViewPortPane,     kSettings,
                         kDefaultLayout,  kCalibrationLayout, kCameraLayout, kTrackingLayout,   kClearTimeline,
                         kDeleteBefore,   kDeleteAfter,   kCustomize};
  // Hidden in the tracking-bar edition: there is no calibration tool to show.
  const int spanrigHidden[] = {kSaveCameraCalibration, kCameraCalibration, kCalibrationLayout, kTrackingLayout};
  for (QAction* action : menuBar()->findChildren<QAction*>()) {
    const int id = action->data().toInt();
    if (std::find(std::begin(handled), std::end(handled), id) != std::end(handled)) {
      action->setEnabled(true);
      connect(action, &QAction::triggered, this, [this, id] { OnPaneCommand(id); });
    }
    if (mSpanrig && std::find(std::begin(spanrigHidden), std::end(spanrigHidden), id) != std::end(spanrigHidden))
      action->setVisible(false);
  }
  // Toolbar buttons are actions of their own that follow their menu item's enabled state but not
  // its visibility, so they are hidden separately. kSaveCameraCalibration is left out because the
  // Standard toolbar has no button for it.
  if (mSpanrig) {
    for (int id : {kCameraCalibration, kCalibrationLayout, kTrackingLayout}) SetToolbarItemVisible(id, false);
  }
  cCustomizeSheet::RestoreKeys(*menuBar());
  // Tools: the module panes are listed anew each time the menu opens.
  for (QMenu* menu : menuBar()->findChildren<QMenu*>()) {
    // The kModules item marks the menu to fill and is itself hidden. The search stops at the first
    // one, so a menu gets one connection and is filled once per opening. mPaneSet is read when the
    // menu opens, so it must exist by then.
    for (QAction* action : menu->actions()) {
      if (action->data().toInt() != kModules) continue;
      connect(menu, &QMenu::aboutToShow, this, [this, menu] { mPaneSet->FillModuleMenu(menu); });
      action->setVisible(false);
      break;
    }
  }
}

// Returns true when the command was taken. Ids without a case go to the pane set, whose answer is
// passed on; without a pane set they give false. kToolTips and kRunTimeCommand are not in
// HookPaneCommands' list, so they arrive by a direct call.
bool CMainFrame::OnPaneCommand(int id) {
  using namespace ShellCommands;
  switch (id) {
    case kClearTimeline: ClearTimeline(); return true;
    case kDeleteBefore: DeleteBeforeCurrentPosition(); return true;
    case kDeleteAfter: DeleteAfterCurrentPosition(); return true;
    case kToolTips: ToggleToolTips(); return true;
    case kRunTimeCommand: SpawnRuntime(); return true;
    case kCustomize: {
      cCustomizeSheet sheet(*menuBar(), mToolTips != 0, this);
      // ToggleToolTips flips the state instead of setting it, so it is called only when the
      // sheet's value differs. With mToolTips at 1, a report of true changes nothing and a report
      // of false flips it to 0.
      connect(&sheet, &cCustomizeSheet::ToolTipsToggled, this, [this](bool on) {
        if (on != (mToolTips != 0)) ToggleToolTips();
      });
      sheet.Run();
      return true;
    }
    default: return mPaneSet && mPaneSet->OnCommand(id);
  }
}

// An empty take is replaced without a question. Answering No leaves the timeline as it was.
void CMainFrame::ClearTimeline() {
  if (!mCore) return;
  if (TakeHoldsFrames(mCore->Timeline()) &&
      !ConfirmDiscard(this, "Clear Timeline", "The recorded take will be discarded. Clear the timeline?"))
    return;
  // Live, and a new empty take in place of the old one.
  mCore->NewRecording();
}

void CMainFrame::DeleteBeforeCurrentPosition() {
  cTimeline* timeline = mCore ? mCore->Timeline() : nullptr;
  if (!timeline) return;
  // The position is a fraction of the take's length and is turned into a time here. With a start
  // of 10, an end of 30 and a fraction of 0.25, the cut is at 10 + 20 * 0.25 = 15.
  const double time = timeline->StartTime() + (timeline->EndTime() - timeline->StartTime()) * timeline->PositionFraction();
  // At the very start no time lies before the cut, so the question is left out, though TrimBefore
  // is still called.
  if (TakeHoldsFrames(timeline) && time > timeline->StartTime() &&
      !ConfirmDiscard(this, "Delete Before Current Position",
                      "The recorded frames before the current position will be discarded. Delete them?"))
    return;
  mCore->TrimBefore(time);
}

void CMainFrame::DeleteAfterCurrentPosition() {
  cTimeline* timeline = mCore ? mCore->Timeline() : nullptr;
  if (!timeline) return;
  const double time = timeline->StartTime() + (timeline->EndTime() - timeline->StartTime()) * timeline->PositionFraction();
  // The mirror of the test in DeleteBeforeCurrentPosition: the question is left out when the
  // position is at the end, as no time lies after it.
  if (TakeHoldsFrames(timeline) && time < timeline->EndTime() &&
      !ConfirmDiscard(this, "Delete After Current Position",
                      "The recorded frames after the current position will be discarded. Delete them?"))
    return;
  mCore->TrimAfter(time);
}

// Applies a slider position to the camera with this id and writes the caption for it to label,
// which may be null. False means that nothing was set and label is untouched: no core, a command
// that is not one of the three sliders, or no such camera.
bool CMainFrame::OnPopupControlNotify(int command, int cameraId, int position, QString* label) {
  if (!mCore || (command != kExposureSlider && command != kThresholdSlider && command != kIntensitySlider)) return false;
  TrackerCamera* tracker = mCore->CameraByID(cameraId);
  Visorium::Camera* camera = tracker ? tracker->Camera() : nullptr;
  if (!camera) return false;   // unplugged since the menu opened
  QString text;
  if (command == kExposureSlider) {
    camera->SetExposure(position);
    text = QString("Exposure: (%1)").arg(position);
  } else if (command == kThresholdSlider) {
    camera->SetThreshold(position);
    text = QString("Threshold: (%1)").arg(position);
  } else {
    camera->SetIntensity(position);
    text = QString("Intensity: (%1)").arg(position);
  }
  if (label) *label = text;
  mCore->NotifyCameraSettingsChanged();
  return true;
}

// The version is stored here only when the offer is not accepted; on Yes the rest is left to
// OnNews. Yes is the default button, so a run with LUMETRA_SCRIPTED_ANSWERS set and no matching
// answer goes on to the news.
void CMainFrame::OnNewsAvailable(uint32_t version) {
  const QMessageBox::StandardButton answer =
      ShellMessages::Show(this, {"Lumetra", "Updated news is available.  View news now?", QMessageBox::Question,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes});
  if (answer == QMessageBox::Yes) {
    mFileCommands->OnNews();
  } else {
    WebLinks::StoreLatestNewsVersion(version);
  }
}

// This and the next two methods pass the call to the pane set and do nothing while there is none.
void CMainFrame::ShowPerspectiveInMainView() {
  if (mPaneSet) mPaneSet->ShowPerspectiveInMainView();
}

void CMainFrame::SelectGroundPlaneTab() {
  if (mPaneSet) mPaneSet->SelectGroundPlaneTab();
}

void CMainFrame::SetModulePaneSize(int moduleId, int width, int height) {
  if (mPaneSet) mPaneSet->SetModulePaneSize(moduleId, width, height);
}

// Accepts a plain path or a wildcard pattern: "/data/take?.bin" is true if at least one name such
// as /data/take1.bin matches. A directory counts as existing too.
bool CMainFrame::FileExists(const QString& path) {
  if (path.isEmpty()) return false;
  if (!path.contains('*') && !path.contains('?') && !path.contains('[')) return QFileInfo::exists(path);
  glob_t found = {};
  // The match count is read only after glob succeeded; no match is a nonzero result and so gives
  // false. Sorting is skipped because only the count matters. Starting from a zeroed glob_t lets
  // globfree run on either outcome.
  const bool any = glob(path.toLocal8Bit().constData(), GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return any;
}

// The profile's setting wins. Without it the script is looked for in the profile's own directory,
// so a profile at /cfg/shell.ini gives /cfg/runtime.sh.
QString CMainFrame::RuntimeScript() {
  auto profile = ShellProfile();
  const QString beside = QFileInfo(profile->fileName()).dir().filePath("runtime.sh");
  return profile->value("Settings/RuntimeScript", beside).toString();
}

void CMainFrame::SpawnRuntime() {
  // The path is the program itself: no shell reads it, so spaces or quotes in it are only
  // part of a name.
  const QString script = RuntimeScript();
  const QFileInfo file(script);
  // Directories can carry the executable bit too, hence the isFile test. The absolute path keeps a
  // bare file name from being searched for in PATH. A detached start reports only that the process
  // began, not how it ended.
  const bool started = file.isFile() && file.isExecutable() && QProcess::startDetached(file.absoluteFilePath(), {});
  if (!started) ShellMessages::Show(this, {"Run-Time Error", "Unable to spawn runtime", QMessageBox::NoIcon});
}

// Flips the setting between 0 and 1, stores it at once and brings matching actions in the whole
// window into line. setChecked does not emit triggered, so ticking an action here does not run the
// command again.
void CMainFrame::ToggleToolTips() {
  mToolTips = mToolTips ? 0 : 1;
  auto profile = ShellProfile();
  profile->setValue("Settings/ToolTips", mToolTips);
  for (QAction* action : findChildren<QAction*>()) {
    if (action->data().toInt() != kToolTips) continue;
    action->setCheckable(true);
    action->setChecked(mToolTips != 0);
  }
}

void CMainFrame::DirectDeviceWarning() {
  CRZTaskDialog dialog(this);
  // The dialog is run only if its resource could be loaded; otherwise nothing is shown.
  if (dialog.CreateFromResource(158, "DirectConnectedPelquin")) dialog.DoModal();
}
