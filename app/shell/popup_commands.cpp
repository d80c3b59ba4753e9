/*
 * Runs the commands of the right-click menus by id. Run looks up the engine core and refuses
 * unknown ids, then sends camera ids to RunCameraCommand, the device console to its own toggle,
 * and the rest first to RunGroupCommand and then to RunObjectCommand. The target is found again
 * from the ids and indices in the menu context, since it may have gone while the menu was open; a
 * missing one gives a notice instead of an action. Simple settings come from id tables, the others
 * from switches. Panes, dialogs and refreshes are reached through the callbacks in mHost. Starting
 * a terminal and restarting the cameras finish later, from single-shot timers.
 */
#include "app/shell/popup_commands.h"

#include "app/kit/slider_ctrl.h"
#include "app/kit/task_dialog.h"
#include "app/shell/message_box.h"
#include "app/shell/popup_command_ids.h"
#include "app/shell/popup_menu_context.h"
#include "app/shell/profile.h"
#include "camera/console/module_console.h"
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/devices/device_entry.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "tracking/rigidbodies/engine_rigid_body.h"
#include "tracking/trackables/trackable.h"

#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>

#include <cstdio>
#include <vector>

using namespace PopupCommands;

namespace {

// Both the limit and the rate set when it is exceeded: in SwitchToMJPEG an Ethernet group's camera
// at 125 passes without a question, one at 126 brings up the dialog.
constexpr int kMJPEGMaxRate = 125;
// The one result of the MJPEGFrameRate dialog that abandons the switch.
constexpr int kRevertButton = 102;

// The video type and grayscale decimation of each video-type command, and whether it
// tells the camera-settings listeners.
struct VideoTypeCommand {
  // type and decimation are handed unchanged to TrackerCamera::SetVideoType.
  int id, type, decimation;
  bool tellsCamera;
};
// Medium grayscale, for example, becomes SetVideoType(1, 2). Types 6 and 7 are not in the table
// because their commands also announce a sync-group change; RunCameraCommand's switch handles
// them.
constexpr VideoTypeCommand kVideoTypes[] = {
    {kSegmentMode, 0, 0, true},      {kObjectMode, 2, 0, true},      {kPrecisionMode, 4, 0, true},
    {kGrayscaleHigh, 1, 0, true},    {kGrayscaleMedium, 1, 2, true}, {kGrayscaleLow, 1, 4, true},
    {kBitPackedMode, 5, 0, true},    {kInterleavedGrayscale, 3, 0, false},
};

// Both ends belong to the range, so it spans sixteen ids, for group indices 0 to 15. Whether such
// a group exists is not tested here.
bool IsMoveToGroup(int id) { return id >= kMoveToCameraGroup && id <= kMoveToLastCameraGroup; }

// A command whose whole effect is to pass one number to a camera setter; which setter depends on
// the table the row stands in.
struct ValueCommand {
  int id, value;
};
// The values go to Camera::SetFrameRate as they are.
constexpr ValueCommand kClockSpeeds[] = {{kClockFull, 100}, {kClockHalf, 50}, {kClockQuarter, 25}};
// The value is one less than the interval in the command's name: every fourth frame is 3, every
// sixteenth is 15, and 0 keeps every frame.
constexpr ValueCommand kDecimations[] = {
    {kEveryFrame, 0}, {kEveryOtherFrame, 1}, {kEveryFourthFrame, 3}, {kEveryEighthFrame, 7},
    {kEverySixteenthFrame, 15}};
// kHighQualityMJPEG is not a row here: it toggles between two qualities and so needs the camera's
// present value.
constexpr ValueCommand kMJPEGQualities[] = {
    {kMJPEGHigh, 100}, {kMJPEGStandard, 75}, {kMJPEGLow, 50}, {kMJPEGMinimum, 25}};

// Finds the row for an id in any table whose rows have an id member. The pointer refers into the
// table itself, so it stays valid; null means the id is not in that table, which callers use as
// the test for the kind of command.
template <size_t N, class T>
const T* Lookup(const T (&table)[N], int id) {
  for (const T& row : table) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// The ids of the camera menu that these handlers run (the per-camera file commands are
// the file commands' own).
constexpr int kCameraIds[] = {kMJPEGMode,
                              kBlockVisibleMarkers,
                              kClearBlocking,
                              kAGC,
                              kAEC,
                              kHighQualityMJPEG,
                              kStrobedIR,
                              kHighPower,
                              kEnableBlockingMask,
                              kIRSpectrumOnly,
                              kLinearTracking,
                              kVectorTracking,
                              kProjectionTracking,
                              kPOSITTracking,
                              kFrameImageProjection,
                              kSaveCalibrationToDevice,
                              kLoadCalibrationFromDevice,
                              kReorientSpanrigDevice,
                              kHardReset,
                              kSoftReset,
                              kCameraDebugConsole,
                              kStartCamera,
                              kStopCamera,
                              kShowFieldOfView,
                              kRemoveCamera,
                              kIdentifyCamera,
                              kVideoType7,
                              kLensFocusMode,
                              kComputeHorizonAngle,
                              kClearHorizonAngle,
                              kClearHorizonAngle2};
// Run refuses ids that Handles does not find, so a new group, object or device command needs an
// entry here as well as the code that runs it.
constexpr int kOtherIds[] = {kDeviceDebugConsole,     kAddCameraGroup,         kRemoveCameraGroup,
                             kIdentifyCameraGroup,    kCameraGroupProperties,  kRigidBodyProperties,
                             kRemoveRigidBody,        kCreateRigidBody,        kTrackableProperties,
                             kRemoveTrackable,        kResetPivot,             kSetTrackablePivotPoint,
                             kCreateTrackable,        kCreateFlexLink,         kCreateClubTrackable,
                             kClearSelection,         kResetCameraFrameQueues, kShowTrackablesPane,
                             kComputeAllHorizonAngles, kClearAllHorizonAngles};

// Decides whether Run must find a connected camera first. An id added to kCameraIds also needs a
// case in RunCameraCommand; ids from the value tables need only their row.
bool IsCameraCommand(int id) {
  for (int own : kCameraIds) {
    if (own == id) return true;
  }
  return IsMoveToGroup(id) || Lookup(kVideoTypes, id) || Lookup(kClockSpeeds, id) || Lookup(kDecimations, id) ||
         Lookup(kMJPEGQualities, id);
}

// Shows a task dialog of the main catalogue with its content replaced; returns its result.
int ShowTaskDialog(QWidget* parent, const QString& name, const QString& content) {
  CRZTaskDialog dialog(parent);
  // A name the dialog cannot be created from gives -1, which callers can tell from a pressed
  // button such as kRevertButton.
  if (!dialog.CreateFromResource(Kit::kMainTaskDialogCatalogue, name)) return -1;
  // A null string keeps the catalogue's own content; an empty but non-null string would replace
  // it.
  if (!content.isNull()) dialog.SetContent(content);
  return dialog.DoModal();
}

// For messages that only inform: the user's answer is dropped.
void Warn(QWidget* parent, const char* caption, const char* text, QMessageBox::Icon icon) {
  ShellMessages::Message message;
  message.caption = caption;
  message.text = text;
  message.icon = icon;
  ShellMessages::Show(parent, message);
}

}  // namespace

// The callbacks in the host are optional; each is tested before it is called.
cPopupCommands::cPopupCommands(Host host, QObject* parent) : QObject(parent), mHost(std::move(host)) {}

cPopupCommands::~cPopupCommands() = default;

// Answers from the id tables alone, without looking at the core or the context. True means the id
// belongs here, not that the command could run now.
bool cPopupCommands::Handles(int id) {
  if (IsCameraCommand(id)) return true;
  for (int own : kOtherIds) {
    if (own == id) return true;
  }
  return false;
}

// The text goes to stderr in any case, so it is not lost when the host has set no notice callback.
void cPopupCommands::Notice(const QString& text) const {
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  if (mHost.notice) mHost.notice(text);
}

void cPopupCommands::ShowPane(int id) const {
  if (mHost.showPane) mHost.showPane(id);
}

// True means the id was dealt with, which includes a refusal because the target has gone. False
// leaves the id to the caller.
bool cPopupCommands::Run(int id, PopupMenuContext* context) {
  cAppCore* core = cAppCore::Existing();
  // Without a core even an own id returns false. The group, object and camera handlers called
  // below fetch the core again without testing it and rely on this line.
  if (!core || !Handles(id)) return false;
  if (IsCameraCommand(id)) {
    const int cameraId = context ? context->cameraId : -1;
    TrackerCamera* camera = context ? core->CameraByID(cameraId) : nullptr;
    // A TrackerCamera can be there without a device camera behind it. RunCameraCommand
    // dereferences Camera() at once, so both are tested here. Without a context the id is -1 and
    // the notice names camera -1.
    if (!camera || !camera->Camera()) {
      Notice(QString("Camera %1 is no longer connected; the command was not run.").arg(cameraId));
      return true;
    }
    return RunCameraCommand(id, *camera, cameraId);
  }
  // The context has no separate device field in use here: cameraId also carries the device's id.
  if (id == kDeviceDebugConsole) {
    ToggleDeviceConsole(context ? context->cameraId : -1);
    return true;
  }
  // RunGroupCommand returns false only for ids that are not group commands, so a refused group
  // command does not go on to the object commands.
  if (RunGroupCommand(id, context)) return true;
  return RunObjectCommand(id, context);
}

// Tries the value tables first, then the range of group moves, then the switch for commands that
// need more than one number. The caller guarantees that tracker has a device camera.
bool cPopupCommands::RunCameraCommand(int id, TrackerCamera& tracker, int cameraId) {
  cAppCore* core = cAppCore::Existing();
  Visorium::Camera& camera = *tracker.Camera();
  if (const VideoTypeCommand* row = Lookup(kVideoTypes, id)) {
    tracker.SetVideoType(row->type, row->decimation);
    if (row->tellsCamera) core->NotifyCameraSettingsChanged();
    return true;
  }
  if (const ValueCommand* row = Lookup(kClockSpeeds, id)) {
    camera.SetFrameRate(row->value);
    core->NotifyCameraSettingsChanged();
    return true;
  }
  if (const ValueCommand* row = Lookup(kDecimations, id)) {
    camera.SetFrameDecimation(row->value);
    return true;
  }
  if (const ValueCommand* row = Lookup(kMJPEGQualities, id)) {
    camera.SetMJPEGQuality(row->value);
    return true;
  }
  if (IsMoveToGroup(id)) {
    try {
      // The index is the distance from the first id: 40003 moves the camera to group 3.
      core->MoveCameraToSyncGroup(&tracker, id - kMoveToCameraGroup);
    } catch (const char* text) {
      Warn(mHost.window, "Move Camera", text, QMessageBox::Critical);
    }
    return true;
  }
  switch (id) {
    // Tells the sync-group listeners as well as the camera listeners, in the same order as
    // SwitchToMJPEG.
    case kVideoType7:
      tracker.SetVideoType(7, 0);
      core->NotifySyncGroupSettingsChanged();
      core->NotifyCameraSettingsChanged();
      break;
    case kLensFocusMode: {
      ShellMessages::Message ask;
      ask.caption = "Camera Lens Focus Mode";
      ask.text = "It is recommended that only one camera is connected when focusing a camera.  Continue?";
      ask.icon = QMessageBox::Warning;
      ask.buttons = QMessageBox::Ok | QMessageBox::Cancel;
      ask.defaultButton = QMessageBox::Ok;
      // With fewer than two cameras the question is skipped and focus mode starts at once; with
      // two or more it starts only on Ok.
      if (core->CameraCount() < 2 || ShellMessages::Show(mHost.window, ask) == QMessageBox::Ok) tracker.StartFocusMode();
      break;
    }
    case kComputeHorizonAngle: tracker.ComputeHorizonAngle(); break;
    // Two ids share one action: the angle goes back to zero.
    case kClearHorizonAngle:
    case kClearHorizonAngle2: tracker.SetHorizonAngle(0.0f); break;
    case kMJPEGMode: SwitchToMJPEG(tracker); break;
    case kBlockVisibleMarkers: tracker.StartMaskCapture(6, 6); break;
    case kClearBlocking: tracker.ClearMask(); break;
    // The toggles read the present state from the camera when the command runs, not from the check
    // mark the menu showed.
    case kAGC: camera.SetAGC(!camera.AGC()); break;
    case kAEC: camera.SetAEC(!camera.AEC()); break;
    // Anything above 50 drops to 50 and the rest rises to 100, so 75 becomes 50 and 25 becomes
    // 100.
    case kHighQualityMJPEG: camera.SetMJPEGQuality(camera.MJPEGQuality() > 50 ? 50 : 100); break;
    case kStrobedIR:
      camera.SetContinuousIR(!camera.ContinuousIR());
      if (mHost.groupSettingsChanged) mHost.groupSettingsChanged();
      break;
    case kHighPower:
      // The state is read from the device camera but written through the tracker camera.
      tracker.SetHighPowerMode(!camera.HighPowerMode());
      if (mHost.groupSettingsChanged) mHost.groupSettingsChanged();
      break;
    case kEnableBlockingMask: tracker.SetMaskEnabled(!tracker.IsMaskEnabled()); break;
    case kIRSpectrumOnly: camera.SetIRFilter(!camera.IRFilter()); break;
    case kLinearTracking:
    case kVectorTracking:
    case kProjectionTracking:
      if (mHost.trackingDialog) {
        // The command id goes along, so one callback can serve the three tracking modes.
        mHost.trackingDialog(id, cameraId);
      } else {
        Notice(QString("The tracking settings of camera %1 are not available in this build.").arg(cameraId));
      }
      break;
    case kPOSITTracking: {
      // Works on a copy and writes the whole structure back, so the other POSIT settings keep
      // their values.
      Visorium::cModulePOSITSettings settings = tracker.GetPOSITModule().Settings();
      settings.enabled = !settings.enabled;
      tracker.GetPOSITModule().SetSettings(settings);
      break;
    }
    case kFrameImageProjection: tracker.SetProjectImage(!tracker.ProjectImage()); break;
    case kSaveCalibrationToDevice: core->ExportCalibrationText(&tracker); break;
    case kLoadCalibrationFromDevice: core->LoadDeviceCalibration(&tracker); break;
    case kReorientSpanrigDevice: core->ReorientSpanrigDevice(&tracker); break;
    case kHardReset: camera.SendResetMessage2(); break;
    case kSoftReset: camera.SendResetMessage4(); break;
    case kCameraDebugConsole: ToggleCameraConsole(tracker); break;
    case kStartCamera: camera.Start(); break;
    case kStopCamera: camera.Stop(true); break;
    case kShowFieldOfView: tracker.SetShowFrustum(!tracker.ShowFrustum()); break;
    // The camera may be gone after this call, so neither tracker nor camera may be used afterwards
    // in this function.
    case kRemoveCamera: core->RemoveCameraByID(cameraId); break;
    case kIdentifyCamera: tracker.StartBlink(); break;
    // Reached only by an id that counts as a camera command but has no case above.
    default: return false;
  }
  return true;
}

// Switches one camera to video type 6. If it runs faster than kMJPEGMaxRate in an Ethernet group,
// the user is asked first and the group's rate is changed along with it. A camera with no group,
// or in a group of another type, switches without a question.
void cPopupCommands::SwitchToMJPEG(TrackerCamera& tracker) {
  cAppCore* core = cAppCore::Existing();
  SyncGroup* group = tracker.Group();
  if (group && group->GroupType() == SyncGroup::kTypeEthernet && tracker.Camera()->FrameRate() > kMJPEGMaxRate) {
    // Leaves before anything has changed. Every other result goes on, including the -1 of a dialog
    // that could not be created.
    if (ShowTaskDialog(mHost.window, "MJPEGFrameRate", QString()) == kRevertButton) return;
    // The rate is set on all members of the group, not only on the camera the menu was opened on;
    // members without a device camera are passed over.
    for (int i = 0; i < group->CameraCount(); ++i) {
      TrackerCamera* member = group->Camera(i);
      if (member && member->Camera()) member->Camera()->SetFrameRate(kMJPEGMaxRate);
    }
  }
  tracker.SetVideoType(6, 0);
  // Sent after both the rates and the type are set, so listeners that read the settings find the
  // final values.
  core->NotifySyncGroupSettingsChanged();
  core->NotifyCameraSettingsChanged();
}

// One command opens and closes: a running console is closed, otherwise one is opened and a
// terminal started for its port.
void cPopupCommands::ToggleCameraConsole(TrackerCamera& tracker) {
  // Console() drops a console whose session has ended, so a finished one opens anew.
  if (tracker.Console()) {
    tracker.CloseConsole();
    return;
  }
  tracker.OpenConsole();
  // Asked again after opening, because there may still be no console; then no terminal is started.
  if (Visorium::cModuleConsole* console = tracker.Console()) LaunchTerminal(console->Port());
}

// The device counterpart of ToggleCameraConsole. It finds its own target, and a missing core ends
// in the same notice as a missing device.
void cPopupCommands::ToggleDeviceConsole(int cameraId) {
  cAppCore* core = cAppCore::Existing();
  DeviceEntry* device = core ? core->DeviceEntryByID(cameraId) : nullptr;
  if (!device) {
    Notice(QString("Device %1 is no longer connected; the command was not run.").arg(cameraId));
    return;
  }
  // An active console means the command was meant to close it; no terminal is started then.
  if (device->ActiveConsole()) {
    device->DetachConsole();
    return;
  }
  device->AttachConsole();
  if (Visorium::cModuleConsole* console = device->ActiveConsole()) LaunchTerminal(console->Port());
}

// Builds the command line from the profile. A value that is missing or only blanks falls back to
// kDefaultTerminal.
QString cPopupCommands::TerminalCommand(int port) {
  QString command = ShellProfile()->value(kTerminalKey, kDefaultTerminal).toString().trimmed();
  if (command.isEmpty()) command = kDefaultTerminal;
  const QString number = QString::number(port);
  // Replaces every occurrence of both placeholders: for port 5000, {port} becomes 5000 and {url}
  // becomes the local telnet address ending in :5000. Other text stays as written.
  return command.replace("{port}", number).replace("{url}", QString("telnet://127.0.0.1:%1").arg(number));
}

// Returns at once; the terminal starts when the timer fires. A failure to start it therefore
// appears in a dialog of its own and never reaches the command's caller.
void cPopupCommands::LaunchTerminal(int port) {
  // The console needs a moment to listen before the terminal connects to it.
  QPointer<cPopupCommands> self(this);
  // Passing this as the context object drops the call if the object is destroyed before the timer
  // fires. The profile is read inside the call, so it is the value at that moment that counts.
  QTimer::singleShot(sConsoleLaunchMilliseconds, this, [self, port] {
    if (!self) return;
    const QString command = TerminalCommand(port);
    // The profile's command line is split into words and run without a shell.
    QStringList words = QProcess::splitCommand(command);
    bool started = false;
    // takeFirst needs a list that is not empty. The first word is the program, the rest are its
    // arguments; the detached process is not tied to this one's lifetime.
    if (!words.isEmpty()) {
      const QString program = words.takeFirst();
      started = QProcess::startDetached(program, words);
    }
    if (started) return;
    CRZTaskDialog dialog(self->mHost.window);
    if (!dialog.CreateFromResource(Kit::kMainTaskDialogCatalogue, "ShellSpawn")) return;
    // The catalogue's definition is copied and only two texts are changed, so its title and
    // buttons stay as they are.
    Kit::TaskDialogDefinition definition = dialog.Definition();
    definition.content = QString("The terminal program could not be started: %1").arg(command);
    definition.expandedInformation =
        QString("Name a terminal program in the value ConsoleTerminal of the section Settings of the "
                "profile; {port} stands for the console's port on 127.0.0.1.");
    dialog.SetDefinition(definition);
    dialog.DoModal();
  });
}

// Returns false only when the id is no group command; a refused command has shown its reason and
// counts as handled.
bool cPopupCommands::RunGroupCommand(int id, PopupMenuContext* context) {
  cAppCore* core = cAppCore::Existing();
  if (id == kAddCameraGroup) {
    auto* group = new SyncGroup(core);
    // The core keeps the group once it accepts it. When it refuses, the group still belongs to
    // this function and is deleted here.
    if (!core->AddSyncGroup(group)) {
      delete group;
      Warn(mHost.window, "Add Sync Group Error", "Unable to add sync group: max groups reached",
           QMessageBox::Critical);
    }
    return true;
  }
  if (id != kRemoveCameraGroup && id != kIdentifyCameraGroup && id != kCameraGroupProperties) return false;
  const int index = context ? context->groupIndex : -1;
  SyncGroup* group = core->SyncGroupByIndex(index);
  // The index alone is not enough: if a group was removed while the menu was open, the same index
  // can name another group. The identity noted in the context catches that; a context without an
  // identity is trusted by index.
  if (!group || (context->objectIdentity && context->objectIdentity != group)) {
    // Groups are shown counted from 1, so index 2 reads as #3.
    Notice(QString("Camera group #%1 is no longer there; the command was not run.").arg(index + 1));
    return true;
  }
  if (id == kIdentifyCameraGroup) {
    for (int i = 0; i < group->CameraCount(); ++i) {
      if (TrackerCamera* camera = group->Camera(i)) camera->StartBlink();
    }
  } else if (id == kCameraGroupProperties) {
    core->SelectSyncGroup(index);
    ShowPane(kPaneReconstructionProperties);
  } else if (group->CameraCount() > 0) {
    Warn(mHost.window, "Sync Group Removal", "Please remove all cameras from a Camera Group before removing the group.",
         QMessageBox::Warning);
  } else if (index == 0 || index == 1) {
    Warn(mHost.window, "Sync Manager", "System groups cannot be removed.", QMessageBox::Warning);
  } else {
    core->RemoveSyncGroup(group, false);
  }
  return true;
}

// Runs the rigid-body, trackable and selection commands, and the plain ones that need no context.
// Only the commands that act on an indexed object go through the stale test.
bool cPopupCommands::RunObjectCommand(int id, PopupMenuContext* context) {
  cAppCore* core = cAppCore::Existing();
  const int index = context ? context->itemIndex : -1;
  // An index from the menu must still name the object the menu was opened on.
  auto stale = [&](const void* object, const char* kind) {
    // A null object counts as stale. Callers pass null when there is no context, and the test of
    // object comes first, so context is not dereferenced then.
    if (object && (!context->objectIdentity || context->objectIdentity == object)) return false;
    Notice(QString("The %1 the menu was opened on is no longer there; the command was not run.").arg(kind));
    return true;
  };
  switch (id) {
    case kRigidBodyProperties:
      if (stale(context ? core->RigidBody(index) : nullptr, "rigid body")) break;
      // The selection is set before the pane is shown and the dialog refreshed, so both can
      // already find the new one.
      core->SelectRigidBody(index);
      ShowPane(kPaneTrackables);
      if (mHost.refreshRigidBodyDialog) mHost.refreshRigidBodyDialog();
      break;
    case kRemoveRigidBody:
      if (stale(context ? core->RigidBody(index) : nullptr, "rigid body")) break;
      core->RemoveRigidBody(index);
      break;
    case kTrackableProperties:
      if (stale(context ? core->TrackableByIndex(index) : nullptr, "trackable")) break;
      core->SelectTrackable(index);
      ShowPane(kPaneTrackables);
      break;
    case kRemoveTrackable:
      if (stale(context ? core->TrackableByIndex(index) : nullptr, "trackable")) break;
      core->RemoveTrackable(index);
      break;
    case kResetPivot:
      if (stale(context ? core->TrackableByIndex(index) : nullptr, "trackable")) break;
      // ResetPivot is given the index, not the pointer, and looks the trackable up again.
      ResetPivot(index);
      break;
    case kSetTrackablePivotPoint: SetPivotOnSelectedMarker(); break;
    case kCreateTrackable: CreateTrackableFromSelection(); break;
    case kCreateFlexLink: core->ClearSelection(); break;
    case kCreateClubTrackable:
      // Only the club-tracker module can build a club trackable; without it nothing happens.
      if (!core->ModuleByID(5)) break;
      if (mHost.createClubTrackable) {
        mHost.createClubTrackable();
      } else {
        Notice("Club trackables are not available in this build.");
      }
      break;
    case kClearSelection: core->ClearSelection(); break;
    case kCreateRigidBody: core->CreateRigidBody(); break;
    case kResetCameraFrameQueues: ResetCameraFrameQueues(); break;
    case kShowTrackablesPane: ShowPane(kPaneTrackables); break;
    // Both commands share one loop over the cameras present now; the menu context plays no part.
    case kComputeAllHorizonAngles:
    case kClearAllHorizonAngles:
      for (int i = 0; i < core->CameraCount(); ++i) {
        TrackerCamera* camera = core->CameraByIndex(i);
        if (id == kComputeAllHorizonAngles) {
          camera->ComputeHorizonAngle();
        } else {
          camera->SetHorizonAngle(0.0f);
        }
      }
      break;
    default: return false;
  }
  return true;
}

// Moves the markers so that their mean lies at the origin, which makes the pivot their centre.
// Markers at x 10, 20 and 30 have the mean 20 and end at -10, 0 and 10.
void cPopupCommands::ResetPivot(int index) {
  cTrackable* trackable = cAppCore::Existing()->TrackableByIndex(index);
  // The test for no markers also keeps the divisions below from dividing by zero.
  if (!trackable || trackable->MarkerCount() == 0) return;
  // Summed in double and narrowed to float only for the final offset, which keeps rounding errors
  // small.
  double sum[3] = {0.0, 0.0, 0.0};
  for (int j = 0; j < trackable->MarkerCount(); ++j) {
    const Marker* marker = trackable->GetMarker(j);
    sum[0] += marker->x;
    sum[1] += marker->y;
    sum[2] += marker->z;
  }
  const double count = trackable->MarkerCount();
  trackable->TranslateMarkers(static_cast<float>(-sum[0] / count), static_cast<float>(-sum[1] / count),
                              static_cast<float>(-sum[2] / count));
}

// Makes the selected marker the pivot by shifting its trackable so that this marker lies at the
// origin. Does nothing unless exactly one marker is selected and its label leads to a marker of a
// trackable.
void cPopupCommands::SetPivotOnSelectedMarker() {
  cAppCore* core = cAppCore::Existing();
  if (core->SelectedMarkerCount() != 1) return;
  const Marker* selected = core->SelectedMarker(0);
  // A negative label names no trackable marker, and the division and remainder below would not
  // decode it properly.
  if (!selected || selected->label < 0) return;
  cTrackable* trackable = core->TrackableByIndex(selected->label / 10);
  // The label holds the trackable's index in its tens and the marker's number, counted from 1, in
  // its last digit: 34 is trackable 3, marker index 3. A last digit of 0 gives -1 and is refused
  // on the next line.
  const int model = selected->label % 10 - 1;
  if (!trackable || model < 0 || model >= trackable->MarkerCount()) return;
  // The offset comes from the trackable's own marker, not from the selected one, which only
  // supplies the label.
  const Marker* pivot = trackable->GetMarker(model);
  trackable->TranslateMarkers(-pivot->x, -pivot->y, -pivot->z);
}

void cPopupCommands::CreateTrackableFromSelection() {
  try {
    cAppCore::Existing()->CreateTrackableFromSelection();
  } catch (const char* text) {
    // The thrown text replaces the dialog's content and tells the user why no trackable was made.
    ShowTaskDialog(mHost.window, "CreateTrackableFailed", QString::fromLocal8Bit(text));
  }
}

// Stops the cameras, lets the host do one frame step, and after a pause empties the frame pools
// and starts the cameras again. It returns before the restart, so callers find the cameras
// stopped.
void cPopupCommands::ResetCameraFrameQueues() {
  cAppCore* core = cAppCore::Existing();
  for (int i = 0; i < core->CameraCount(); ++i) {
    if (Visorium::Camera* camera = core->CameraByIndex(i)->Camera()) camera->Stop(true);
  }
  if (mHost.frameStep) mHost.frameStep();
  // The cameras are looked up again after the pause: one may have gone meanwhile.
  QTimer::singleShot(sFrameQueuePauseMilliseconds, this, [] {
    // The core may be gone or replaced by now. With none, both loops end before their first pass.
    cAppCore* now = cAppCore::Existing();
    // The reset frees every slot: frames the synchroniser still holds for grouping would
    // be filled anew while it hands them out.
    for (int g = 0; now && g < now->SyncGroupCount(); ++g) {
      // All groups let go of their frames before the first pool is reset below.
      if (SyncGroup* group = now->SyncGroupByIndex(g)) group->DiscardHeldFrames();
    }
    for (int i = 0; now && i < now->CameraCount(); ++i) {
      if (Visorium::Camera* camera = now->CameraByIndex(i)->Camera()) {
        // The reset frees every slot: a frame the engine still holds would be filled anew
        // under it, and given back twice.
        now->CameraByIndex(i)->DropCurrentFrame();
        camera->ResetFramePool();
        // Starts only after its own pool is reset. A camera that was already stopped before the
        // command is started too.
        camera->Start();
      }
    }
  });
}

