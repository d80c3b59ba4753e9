/*
 * Carries out the main window's project, timeline, calibration, camera and help commands. A
 * triggered action reaches Run with its id, and Run holds the window's closing off while the
 * handler works. Loads and saves hand the engine a path in local 8-bit form and turn what it
 * throws into a message for the user. Unsaved work is found by comparing a digest of the project
 * with the one remembered after the last reset, load or save. Resetting, loading a project and
 * exporting switch the frame's running flag off and put it back. Web queries run on threads that
 * are joined at the latest in the destructor.
 */
#include "app/shell/file_commands.h"

#include "app/kit/scripted_answers.h"
#include "app/kit/task_dialog.h"
#include "app/shell/command_ids.h"
#include "app/shell/file_choosers.h"
#include "app/shell/main_frame.h"
#include "app/shell/message_box.h"
#include "app/shell/pane_set.h"
#include "app/shell/progress_pacing.h"
#include "app/shell/web_links.h"
#include "app/shell/window_placement.h"
#include "camera/core/camera.h"
#include "camera/manager/camera_manager.h"
#include "camera/manager/sync_settings.h"
#include "camera/util/persistent_settings.h"
#include "core/app_core.h"
#include "core/groups/tracker_camera.h"
#include "files/export/bmp_writer.h"
#include "files/project/project_contents.h"
#include "files/project/project_database.h"
#include "files/project/project_file.h"
#include "files/project/take_loading.h"
#include "render/surfaces/surface.h"
#include "tracking/trackables/trackable.h"

#include <QtWidgets/QTextBrowser>
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QVBoxLayout>

#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <set>
#include <utility>

namespace {

using namespace ShellCommands;

// How often the window looks for a page query's outcome while it runs.
constexpr int kPageQueryPollMs = 20;

// Commands that come with this file (besides the four project ones).
enum FileCommandId : int {
  kLoadTrackables = 41964,
  kAddCameraFromFile = 37781,
  kRecordAllCameras = 37785,
  kLoadCalibrationStartingPoint = 42022,
};

// Decides which actions ConnectActions enables and connects. A new command needs an entry here and
// a case in Run: without the entry its action is left alone, and without the case it is enabled
// but does nothing.
const std::set<int>& HandledCommands() {
  static const std::set<int> commands = {
      kNew,          kOpen,       kSaveProject,           kSaveProjectAs,    kExportTrackingData,
      kSaveCameraCalibration,     kSaveTimelineRecording, kSaveTrackables,   kLoadTimeline,
      kLoadTrackables,            kOpenCameraCalibration, kAddCameraFromFile, kRecordAllCameras,
      kLoadCalibrationStartingPoint, kResetDefaults,      kAskQuestion,      kTutorials,
      kFeedback,     kCatalog,    kForums,                kTopicIndex,       kNews,
      kCheckUpdates, kStartupNewsCheck};
  return commands;
}

constexpr const char* kTimelineFilter = "Lumetra Timeline (*.tim)|*.tim|";
constexpr const char* kTrackablesFilter = "Lumetra Trackables (*.tra)|*.tra|";
// Long enough to be read after a save, short enough to give the data rate back.
constexpr int kWrittenMessageMilliseconds = 10000;
// The order matters: AskSavePath and OnExportTrackingData take filter index 2 to mean C3D, so a
// format inserted before it would change what gets written.
constexpr const char* kExportFilter = "Tracking Data (*.csv)|*.csv|C3D Format (*.c3d)|*.c3d|";
constexpr const char* kCalibrationFilter = "Calibration Result (*.cal)|*.cal|";
constexpr const char* kProjectFilter = "Lumetra Project (*.lmp)|*.lmp|";
constexpr const char* kOpenFilter = "Lumetra Types (*.lmp;*.cal;*.tim;*.tra)|*.lmp;*.cal;*.tim;*.tra|";

constexpr const char* kLoadUiError = "LoadProjectFile UI Load Error-->";
constexpr const char* kSaveUiError = "SaveProjectFile UI Save Error-->";
constexpr int64_t kExportProgressMilliseconds = 100;

// Paths travel to the engine in the process's local 8-bit encoding.
std::string EnginePath(const QString& path) { return path.toLocal8Bit().toStdString(); }

// The text of whatever the engine raised, or nothing for a failure without one.
template <class Call>
std::optional<QString> RaisedText(Call call, bool& failed) {
  // The flag is separate from the result because an empty optional comes back both from success
  // and from a failure without a text. Callers test the flag first and then the text.
  failed = false;
  try {
    call();
    return std::nullopt;
  } catch (const char* text) {
    failed = true;
    return QString::fromLocal8Bit(text ? text : "");
  } catch (const std::exception& failure) {
    failed = true;
    return QString::fromLocal8Bit(failure.what());
  } catch (...) {
    failed = true;
    return std::nullopt;
  }
}

// Why a file cannot be read, as far as the file system tells; empty when it looks readable.
QString FileSystemReason(const QString& path) {
  const QFileInfo info(path);
  // Existence is tested first because QFileInfo reports size 0 for a missing file as well, which
  // would otherwise be described as empty.
  if (!info.exists()) return "The file does not exist.";
  if (info.isDir()) return "This is a folder, not a file.";
  if (!info.isReadable()) return "You have no permission to read the file.";
  if (info.size() == 0) return "The file is empty.";
  return QString();
}

// The engine's reason without the prefix naming where it failed ("SQL Error-->...").
QString EngineReason(const QString& raised) {
  // The last arrow counts, so stacked prefixes all go: "Load Error-->SQL Error-->no such table"
  // becomes "no such table". A text without an arrow is kept whole.
  const qsizetype arrow = raised.lastIndexOf("-->");
  return (arrow >= 0 ? raised.mid(arrow + 3) : raised).trimmed();
}

// The message, then which file and why: the file system's reason before the engine's,
// which for a missing or empty file says less.
QString NamingTheFile(const QString& message, const QString& path, const QString& engineReason) {
  QString why = FileSystemReason(path);
  const QString engine = EngineReason(engineReason);
  // The engine's words are added when the file system has no complaint and they don't just repeat
  // the message. Callers that already use the engine's text as the message pass an empty reason.
  if (why.isEmpty() && !engine.isEmpty() && engine != message) why = "Reason: " + engine;
  return message + "\n\n" + QDir::toNativeSeparators(path) + (why.isEmpty() ? QString() : "\n" + why);
}

}  // namespace

// NewsAvailable is emitted on the news thread, so its connection is queued: the frame's handler
// then runs in the frame's own thread, from its event loop.
cFileCommands::cFileCommands(CMainFrame& frame) : QObject(&frame), mFrame(frame) {
  // Help is found beside the program (or where an install put it), wherever it started.
  mProgramFolder = QCoreApplication::applicationDirPath();
  // The finding reaches the window's own handler, as the news thread's post did.
  connect(this, &cFileCommands::NewsAvailable, &mFrame, &CMainFrame::OnNewsAvailable, Qt::QueuedConnection);
}

cFileCommands::~cFileCommands() {
  // The check ends by its own timeout; what it posts after this is dropped with us.
  if (mNewsThread.joinable()) mNewsThread.join();
  // Destroying a std::thread that is still joinable ends the process, so queries still under way
  // are waited for here. The news thread also uses this object's members and has to be finished
  // before they go.
  for (PageQuery& query : mPageQueries) query.thread.join();
}

// The frame's pointer is null while ResetSession swaps the engine, so code that can run then has
// to test mCore first, as IsModified does.
cAppCore& cFileCommands::Core() const { return *mFrame.mCore; }

// The one set of accessors is shared by all instances and is created on first use, so it can be
// registered before a cFileCommands exists.
cFileCommands::ViewSettingsAccess& cFileCommands::RegisteredViewSettings() {
  static ViewSettingsAccess access;
  return access;
}

cFileCommands::ViewSettingsAccess cFileCommands::RegisterViewSettingsAccess(ViewSettingsAccess access) {
  // The former accessors are returned so that the caller can put them back later.
  return std::exchange(RegisteredViewSettings(), std::move(access));
}

bool cFileCommands::Handles(int command) const { return HandledCommands().count(command) != 0; }

void cFileCommands::ConnectActions(const QList<QAction*>& actions) {
  for (QAction* action : actions) {
    const int id = action->data().toInt();
    if (!Handles(id)) continue;
    action->setEnabled(true);
    // Open and Save Project answer their keys; New's key stays the framework's own step.
    if ((id == kOpen || id == kSaveProject) && action->shortcut().isEmpty() && action->text().contains('\t')) {
      // The key is read from the menu text: "&Open...", a tab and "Ctrl+O" give Ctrl+O. An action
      // that already has a shortcut, such as one the user assigned, keeps it because of the test
      // above.
      action->setShortcut(QKeySequence(action->text().section('\t', 1)));
      action->setShortcutContext(Qt::ApplicationShortcut);
    }
    if (id == kStartupNewsCheck) {
      action->setCheckable(true);
      action->setChecked(WebLinks::CheckNewsSetting());
    }
    // A checkable action flips its own mark when triggered, before the user has answered the
    // question about news checks. Reading the setting back after Run corrects the mark if the
    // answer was No.
    connect(action, &QAction::triggered, this, [this, id, action] {
      Run(id);
      if (id == kStartupNewsCheck) action->setChecked(WebLinks::CheckNewsSetting());
    });
  }
}

void cFileCommands::Run(int command) {
  // A closed window has no engine core for a command; one that runs holds the close off.
  if (mFrame.IsClosing()) return;
  // The scope lasts until the handler returns, including the time its dialogs are open, when the
  // event loop could otherwise deliver a close.
  CMainFrame::cCommandScope running(mFrame);
  switch (command) {
    case kNew: OnNewProject(); break;
    case kOpen: OnOpenFiles(); break;
    case kSaveProject: OnSaveProject(); break;
    case kSaveProjectAs: OnSaveProjectAs(); break;
    case kResetDefaults: ResetSession(true, true); break;
    case kExportTrackingData: OnExportTrackingData(); break;
    case kSaveCameraCalibration: OnSaveCameraCalibration(); break;
    case kSaveTimelineRecording: OnSaveTimeline(); break;
    case kSaveTrackables: OnSaveTrackables(); break;
    case kLoadTimeline: OnLoadTimeline(); break;
    case kLoadTrackables: OnLoadTrackables(); break;
    case kOpenCameraCalibration: OnOpenCameraCalibration(); break;
    case kAddCameraFromFile: OnAddCameraFromFile(); break;
    case kRecordAllCameras: OnRecordAllCameras(); break;
    case kLoadCalibrationStartingPoint: OnLoadCalibrationStartingPoint(); break;
    case kNews: OnNews(); break;
    case kFeedback: OnSubmitFeedback(); break;
    case kCheckUpdates: OnCheckForUpdates(); break;
    case kStartupNewsCheck: OnStartupNewsCheck(); break;
    case kTopicIndex: OnTopicIndex(); break;
    case kAskQuestion:
    case kTutorials:
    case kCatalog:
    case kForums: OnWebPage(command); break;
    default: break;
  }
}

int cFileCommands::TaskDialog(const char* name, const QString& content) {
  CRZTaskDialog dialog(&mFrame);
  // -1 means that the dialog could not be created. Callers that need consent test for the one
  // button they accept, rather than for a refusal.
  if (!dialog.CreateFromResource(Kit::kMainTaskDialogCatalogue, name)) return -1;
  if (!content.isEmpty()) dialog.SetContent(content);
  return dialog.DoModal();
}

void cFileCommands::ShowError(const QString& caption, const QString& text) {
  ShellMessages::Show(&mFrame, {caption, text, QMessageBox::Critical});
}

// --- names and confirmations ---

QString cFileCommands::TimeStampText(const QDateTime& when) {
  const QDate date = when.date();
  const QTime time = when.time();
  const int hour = time.hour();
  // Hours 0 and 12 are both shown as 12, and hour 14 as 2.
  const int shown = hour % 12 == 0 ? 12 : hour % 12;
  QString text = QString::asprintf("%4d-%2d-%2d %d.%2d%s", date.year(), date.month(), date.day(), shown,
                                   time.minute(), hour < 12 ? "am" : "pm");
  // The padded fields come out with blanks, which become zeros, except for the blank at index 10
  // that separates date and time. The fifth of March 2000 at 14:07 is first "2000- 3- 5 2. 7pm"
  // and then "2000-03-05 2.07pm"; the hour is not padded.
  for (int i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && i != 10) text[i] = '0';
  }
  return text;
}

void cFileCommands::EnsureExtension(QString& path, const QString& extension) {
  // The extension must be passed in lower case with its dot, since the path's ending is lowered
  // before the comparison. With ".tim", "Take.TIM" stays as it is and "Take" becomes "Take.tim";
  // another ending is kept and added to, so "Take.csv" becomes "Take.csv.tim".
  if (path.right(extension.size()).toLower() != extension) path += extension;
}

bool cFileCommands::ConfirmOverwrite(const QString& path) {
  if (!QFileInfo::exists(path)) return true;
  return TaskDialog("OnFileExists", "File Exists: " + path) == kTaskSaveFile;
}

std::optional<QString> cFileCommands::AskSavePath(const QString& caption, const QString& defaultName,
                                                  const QString& filter, const QString& extension, int* filterIndex) {
  const auto chosen = FileChoosers::SaveFile(&mFrame, caption, defaultName, filter);
  if (!chosen) return std::nullopt;
  QString path = chosen->paths.front();
  QString ending = extension;
  if (filterIndex) {
    *filterIndex = chosen->filterIndex;
    // Index 2 has this meaning for the export filter; callers with a single filter pass no
    // filterIndex and keep their own extension.
    if (chosen->filterIndex == 2) ending = ".c3d";
  }
  // The name is completed before the overwrite question. Asked the other way round, "Take" could
  // pass as new while the existing "Take.tim" was replaced.
  EnsureExtension(path, ending);
  if (!ConfirmOverwrite(path)) return std::nullopt;
  return path;
}

// --- the session ---

bool cFileCommands::ResetSession(bool confirm, bool resetDefaults) {
  // The return value says whether the session was replaced. LoadProject passes false for confirm
  // because it has already asked about unsaved work.
  if (confirm && TaskDialog(resetDefaults ? "OnResetApplicationDefaults" : "OnNewDocument") != kTaskOk) return false;
  CMainFrame& frame = mFrame;
  // No frame step runs while the engine is replaced: the tick, the frame-available
  // posts and modal loops all test the running flag.
  const bool wasRunning = frame.mRunning;
  frame.mRunning = false;
  if (resetDefaults) Core::cPersistentSettings::Instance()->ClearFile();
  Visorium::CameraManager* manager = Visorium::CameraManager::Existing();
  if (manager) manager->SetSyncSettings(Visorium::SyncSettings());
  // The old core lets go of every camera and stops its streaming; the new one takes the
  // cameras up again.
  if (frame.PaneSet()) frame.PaneSet()->DropCoreContents();
  // The panes and the main view let go of the old core before it is destroyed, and are attached
  // again once the new one is in place. Changing this order would leave them using a deleted
  // engine.
  frame.DropMainView();
  // Cleared before the destruction, so that whatever tests mCore in between finds no engine rather
  // than a dangling pointer.
  frame.mCore = nullptr;
  cAppCore::Destroy();
  frame.mCore = cAppCore::Instance();
  frame.mCore->SetListener(&frame);
  frame.ApplyProgramDisplaySettings();
  frame.CreateMainView();
  if (frame.PaneSet()) frame.PaneSet()->AttachCoreContents();
  if (manager) manager->WaitForInitialization();
  frame.RefreshAllPanes();
  frame.mPanes->ApplyDefaultLayout();
  frame.UpdateTitle();
  frame.mCore->CheckConnectedDevices();
  // The former value is put back instead of true, because the caller may have had the flag off
  // already.
  frame.mRunning = wasRunning;
  // The fresh session becomes the baseline, so it does not count as unsaved work.
  RememberProjectState();
  return true;
}

void cFileCommands::OnNewProject() { ResetSession(true, false); }

void cFileCommands::OnOpenFiles() {
  const auto chosen = FileChoosers::OpenFiles(&mFrame, "Open", QString(), kOpenFilter, true);
  if (!chosen) return;
  OpenFiles(chosen->paths);
}

// Projects are opened in a first pass because loading one resets the session. If "take.tim" and
// "stage.lmp" are chosen together, the project goes first whatever their order; otherwise the
// reset would throw the timeline away. When OnOpenFiles calls this, the command scope is nested
// inside Run's.
void cFileCommands::OpenFiles(const QStringList& paths) {
  if (mFrame.IsClosing()) return;
  CMainFrame::cCommandScope running(mFrame);
  for (const QString& path : paths)
    if (path.endsWith(".lmp", Qt::CaseInsensitive)) OpenFileByExtension(path);
  for (const QString& path : paths)
    if (!path.endsWith(".lmp", Qt::CaseInsensitive)) OpenFileByExtension(path);
}

void cFileCommands::OpenFileByExtension(const QString& path) {
  const QString lower = path.toLower();
  if (lower.endsWith(".lmp")) {
    LoadProject(path);
  } else if (lower.endsWith(".tim")) {
    LoadTimelineFile(path);
  } else if (lower.endsWith(".cal")) {
    LoadCalibrationFile(path);
  } else if (lower.endsWith(".tra")) {
    LoadTrackablesFile(path);
  }
  mFrame.UpdateTitle();
}

std::string cFileCommands::ProjectDigest() {
  // The engine's project rows as they would be written, hashed: equal digests mean
  // nothing a save would keep has changed. Which cameras happen to be connected is no
  // work of the user's, so the camera rows are left out; trackables count by their
  // definitions (settings and markers), not by their live pose.
  try {
    // The capture is a copy, so clearing rows in it leaves the live session alone. The groups'
    // camera serials go as well, or connecting a camera would still change the digest through
    // them.
    cProjectContents contents = CaptureProject(Core());
    contents.cameras.clear();
    contents.trackables.clear();
    for (cProjectGroup& group : contents.groups) group.cameraSerials.clear();
    cProjectDatabase db = cProjectDatabase::CreateInMemory("SQL Error-->");
    WriteProjectContents(db, contents);
    sqlite3_int64 size = 0;
    // The database image is allocated by SQLite and has to be released with sqlite3_free. No image
    // gives an empty digest, the same result as an exception below.
    unsigned char* bytes = sqlite3_serialize(db.Handle(), "main", &size, 0);
    if (!bytes) return std::string();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)));
    sqlite3_free(bytes);
    for (int i = 0; i < Core().TrackableCount(); ++i) {
      const cTrackable* trackable = Core().TrackableByIndex(i);
      if (!trackable) continue;
      // The settings are hashed as raw memory, so all bytes of cTrackableSettings count. A pointer
      // added to that structure would make equal settings hash differently.
      hash.addData(QByteArrayView(reinterpret_cast<const char*>(&trackable->Settings()), sizeof(cTrackableSettings)));
      for (int m = 0; m < trackable->MarkerCount(); ++m) {
        if (const Marker* marker = trackable->GetMarker(m)) {
          // The coordinates are copied out so that the marker's other fields stay out of the hash.
          const float place[3] = {marker->x, marker->y, marker->z};
          hash.addData(QByteArrayView(reinterpret_cast<const char*>(place), sizeof place));
        }
      }
    }
    return hash.result().toStdString();
  } catch (...) {
    return std::string();
  }
}

void cFileCommands::RememberProjectState() { mSavedDigest = ProjectDigest(); }

bool cFileCommands::IsModified() {
  if (!mFrame.mCore) return false;
  // An empty digest means that no baseline has been taken, or that computing it failed. The
  // present state then becomes the baseline, and the project counts as unchanged from here on.
  if (mSavedDigest.empty()) RememberProjectState();
  return ProjectDigest() != mSavedDigest;
}

bool cFileCommands::SaveChangesFirst(const QString& caption, const QString& action) {
  if (!IsModified()) return true;
  const QMessageBox::StandardButton answer = ShellMessages::Show(
      &mFrame, {caption, "The current project has unsaved changes.\n\nSave them before " + action + "?",
                QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes});
  // True tells the caller to go on. A question closed without a choice counts as Cancel, while No
  // goes on and gives the changes up.
  if (answer == QMessageBox::Cancel || answer == QMessageBox::NoButton) return false;
  if (answer == QMessageBox::Yes) {
    // An empty project path makes SaveProject ask for a name. It returns no result, so success is
    // read from the digest afterwards: a declined name or a failed write leaves the project
    // modified.
    SaveProject(QString::fromLocal8Bit(Core().ProjectPath().c_str()));
    if (IsModified()) return false;   // not saved (declined or failed): keep the session
  }
  return true;
}

bool cFileCommands::ConfirmClose() { return SaveChangesFirst("Lumetra", "closing"); }

void cFileCommands::LoadProject(const QString& path) {
  const std::string file = EnginePath(path);
  // Header stage: a file that is no project of this build changes nothing.
  try {
    // The database object lives in this block alone, so the check is over before LoadProjectFile
    // opens the file for itself. Nothing of the session has been touched up to this point.
    cProjectDatabase db = cProjectDatabase::OpenForReading(file, "Load Project File Error-->");
    db.ProjectSelectText("header", "buildstamp");
    const int changelist = db.ProjectSelectInt("header", "changelist");
    mFrame.UpdateTitle();
    // A changelist of 0 is refused even if this build's own number were 0; otherwise the two must
    // be equal, so neither older nor newer projects are taken.
    if (changelist == 0 || changelist != cAppCore::BuildChangelist()) {
      ShowError("Open Project", "Project file originated from another version of the Lumetra software.");
      return;
    }
  } catch (const std::exception& failure) {
    ShowError("Open Project", NamingTheFile("Unable to open project.", path, QString::fromLocal8Bit(failure.what())));
    return;
  } catch (...) {
    ShowError("Open Project", NamingTheFile("Unable to open project.", path, QString()));
    return;
  }
  // Unsaved work is not dropped without asking.
  if (!SaveChangesFirst("Open Project", "opening another project")) return;

  // Engine stage.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  mFrame.statusBar()->showMessage("Opening project...");
  bool failed = false;
  std::optional<QString> raised;
  ResetSession(false, false);
  const bool running = mFrame.mRunning;
  // ResetSession has put the running flag back, so it is switched off again for the load; ticks
  // must not step an engine that is half filled.
  mFrame.mRunning = false;
  raised = RaisedText([&] { LoadProjectFile(Core(), file); }, failed);
  mFrame.mPanes->ApplyDefaultLayout();
  mFrame.RefreshAllPanes();
  mFrame.mRunning = running;
  // The wait cursor is taken away before an error is shown, so the message box does not appear
  // under it.
  QApplication::restoreOverrideCursor();
  mFrame.statusBar()->clearMessage();
  if (failed) {
    ShowError("Open Project", raised && !raised->isEmpty()
                                  ? NamingTheFile(*raised, path, QString())
                                  : NamingTheFile("Unable to open project.", path, QString()));
    // A failure with a text of its own goes on to the window part after the message; one without
    // ends here, with the baseline that ResetSession took.
    if (!raised) return;
  }
  // User-interface stage: what it cannot read is left as the reset made it.
  LoadUserInterface(file);
  mFrame.UpdateTitle();
  // Taken again after the load, because the baseline from ResetSession describes the empty session
  // and the new project would at once count as modified.
  RememberProjectState();
}

void cFileCommands::LoadUserInterface(const std::string& file) {
  try {
    cProjectDatabase db = cProjectDatabase::OpenForReading(file, kLoadUiError);
    const int width = db.ProjectSelectInt("userinterface", "appwidth");
    const int height = db.ProjectSelectInt("userinterface", "appheight");
    const int left = db.ProjectSelectInt("userinterface", "appleft");
    const int top = db.ProjectSelectInt("userinterface", "apptop");
    const auto panes = db.ProjectSelectBlob("userinterface", "panedata");
    // Without both the pane table and the layout nothing is applied, neither the window's place
    // nor the view settings below.
    if (!panes) return;
    const auto layout = db.ProjectSelectBlob("userinterface", "layout");
    if (!layout) return;
    // The pane set checks both rows (a table or layout that is not one of ours is left alone).
    if (cPaneSet* set = mFrame.PaneSet()) {
      set->RestoreLayout(QByteArray(reinterpret_cast<const char*>(panes->data()), static_cast<qsizetype>(panes->size())),
                         QByteArray(reinterpret_cast<const char*>(layout->data()), static_cast<qsizetype>(layout->size())));
    }
    // Window placement, when it is a sane size: a hostile file cannot make it vanish, and
    // a window saved on a larger screen is fitted to this one.
    if (width > 0 && height > 0 && width <= 32768 && height <= 32768 && std::abs(left) <= 32768 &&
        std::abs(top) <= 32768) {
      WindowPlacement::Place(mFrame, QRect(left, top, width, height));
      mFrame.show();
    }
    for (int view = 0; view < kViewCount; ++view) {
      // A view's settings are taken when the blob has exactly kViewportSettingsSize bytes and a
      // setter is registered. Other views keep what they have, and the loop goes on.
      const auto settings = db.ProjectSelectBlob(ItemTableName("viewport", view), "settings");
      if (settings && settings->size() == static_cast<size_t>(kViewportSettingsSize) && RegisteredViewSettings().set)
        RegisteredViewSettings().set(view, *settings);
    }
  } catch (...) {
    // The engine part is loaded; a window part that cannot be read leaves the window as it is.
  }
}

void cFileCommands::OnSaveProject() { SaveProject(QString::fromLocal8Bit(Core().ProjectPath().c_str())); }

void cFileCommands::OnSaveProjectAs() { SaveProject(QString()); }

void cFileCommands::SaveProject(const QString& current) {
  // An empty path means that a name has to be asked for. This serves Save Project As and also a
  // plain save of a project that has no file yet.
  QString path = current;
  if (!path.isEmpty()) {
    // The project's file must still be there and writable; the save itself replaces it
    // only once the new file is complete, so nothing is deleted first.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || ::access(EnginePath(path).c_str(), W_OK) != 0) {
      ShowError("Save Project", "Unable to open file for save project.");
      return;
    }
  } else {
    const auto chosen = AskSavePath("Save Project", "LumetraProject " + TimeStampText() + ".lmp", kProjectFilter, ".lmp");
    if (!chosen) return;
    path = *chosen;
  }
  const std::string file = EnginePath(path);
  if (file.empty()) return;

  QApplication::setOverrideCursor(Qt::WaitCursor);
  mFrame.statusBar()->showMessage("Saving project...");
  bool failed = false;
  const std::optional<QString> raised = RaisedText([&] {
    // A false result is thrown as a C string, which RaisedText catches like the engine's own
    // texts, so both kinds of failure take the same way below.
    if (!SaveProjectFile(Core(), file)) throw "Unable to save project.";
  }, failed);
  // The window's rows go into the file the engine has just written, so this must follow a
  // successful save.
  if (!failed) SaveUserInterface(file);
  QApplication::restoreOverrideCursor();
  mFrame.statusBar()->clearMessage();
  if (failed) {
    ShowError("Save Project", raised && !raised->isEmpty() ? *raised : QString("Unable to save project."));
  } else {
    // Moved after a successful write only, since SaveChangesFirst relies on the digest still
    // differing when a save failed.
    RememberProjectState();
    ShowWritten("Project saved", path);
  }
  mFrame.UpdateTitle();
}

void cFileCommands::SaveUserInterface(const std::string& file) {
  try {
    cPaneSet* set = mFrame.PaneSet();
    const QByteArray layout = set ? set->LayoutBytes() : QByteArray();
    const QByteArray table = set ? set->PaneIdTableBytes() : QByteArray();
    cProjectDatabase db = cProjectDatabase::OpenForUpdate(file, kSaveUiError);
    // The rows are written in one transaction. An exception before the commit leaves it open, and
    // SQLite discards uncommitted rows when the connection closes.
    db.ProjectExec("begin;");
    // An empty table or layout is left out rather than stored empty; LoadUserInterface then finds
    // no row and leaves the window alone.
    if (!table.isEmpty()) db.ProjectInsertBlob("userinterface", "panedata", table.constData(), table.size());
    if (!layout.isEmpty()) db.ProjectInsertBlob("userinterface", "layout", layout.constData(), layout.size());
    const QRect placed = mFrame.frameGeometry();
    db.ProjectInsertInt("userinterface", "appwidth", placed.width());
    db.ProjectInsertInt("userinterface", "appheight", placed.height());
    db.ProjectInsertInt("userinterface", "appleft", placed.left());
    db.ProjectInsertInt("userinterface", "apptop", placed.top());
    for (int view = 0; view < kViewCount; ++view) {
      const std::string table = ItemTableName("viewport", view);
      db.CreateTable(table, true, false);
      // Without a registered getter the view gets zeros. The resize below cuts or pads to the
      // fixed size, because LoadUserInterface ignores a blob of another length.
      std::vector<uint8_t> settings = RegisteredViewSettings().get ? RegisteredViewSettings().get(view)
                                                                   : std::vector<uint8_t>(kViewportSettingsSize, 0);
      settings.resize(kViewportSettingsSize, 0);
      db.ProjectInsertBlob(table, "settings", settings.data(), settings.size());
    }
    db.ProjectExec("commit;");
  } catch (...) {
    // The engine's rows are saved; the window's own are a convenience.
  }
}

// --- timeline, trackables, export, calibration ---

template <class Load>
bool cFileCommands::RunLoader(const char* caption, const char* generic, const char* genericCaption,
                              const QString& path, Load load) {
  // A text from the engine appears under `caption`, a failure without one as the generic sentence
  // under `genericCaption`. For a timeline these are "Load Timeline" and "Load Timeline
  // Recording". Either way the file is named, with the file system's reason if it has one.
  bool failed = false;
  const std::optional<QString> raised = RaisedText([&] { load(EnginePath(path)); }, failed);
  if (!failed) return true;
  if (raised && !raised->isEmpty()) {
    ShowError(caption, NamingTheFile(*raised, path, QString()));
  } else {
    ShowError(genericCaption, NamingTheFile(generic, path, QString()));
  }
  return false;
}

void cFileCommands::OnLoadTimeline() {
  const auto chosen = FileChoosers::OpenFiles(&mFrame, "Load Timeline", "Timeline.tim", kTimelineFilter, false);
  // A choice that comes back holds at least one path, so front() needs no test of its own.
  if (chosen) LoadTimelineFile(chosen->paths.front());
}

void cFileCommands::OnLoadTrackables() {
  const auto chosen = FileChoosers::OpenFiles(&mFrame, "Load Trackables", "Trackables.tra", kTrackablesFilter, false);
  if (chosen) LoadTrackablesFile(chosen->paths.front());
}

void cFileCommands::LoadTimelineFile(const QString& path) {
  RunLoader("Load Timeline", "Unable to load timeline.", "Load Timeline Recording", path,
            [this](const std::string& file) { LoadTimeline(Core(), file); });
}

void cFileCommands::LoadTrackablesFile(const QString& path) {
  RunLoader("Load Trackables", "Unable to load trackables.", "Load Trackables", path,
            [this](const std::string& file) { Core().AddTrackables(file.c_str()); });
}

void cFileCommands::LoadCalibrationFile(const QString& path) {
  // Calibration failures use the catalogue's own task dialog instead of ShowError, which is why
  // this does not go through RunLoader.
  bool failed = false;
  const std::optional<QString> raised =
      RaisedText([&] { Core().LoadCalibration(EnginePath(path)); }, failed);
  if (!failed) return;
  // A failure without a text of its own still tells the user the calibration was not loaded.
  TaskDialog("LoadCALFail", NamingTheFile(raised && !raised->isEmpty() ? *raised : QString("Unable to load calibration."),
                                          path, QString()));
}

void cFileCommands::ShowWritten(const QString& what, const QString& path) {
  mFrame.statusBar()->showMessage(what + ": " + QFileInfo(path).fileName(),
                                  kWrittenMessageMilliseconds);
}

template <class Save>
void cFileCommands::SaveThrough(const char* caption, const QString& defaultName, const char* filter,
                                const char* extension, const char* generic, const char* written,
                                bool withEngineText, Save save) {
  // The path comes back complete and agreed for overwriting. The callable reports a failure by
  // throwing; if it returns, the file counts as written.
  const auto path = AskSavePath(caption, defaultName, filter, extension);
  if (!path) return;
  bool failed = false;
  const auto raised = RaisedText([&] { save(EnginePath(*path)); }, failed);
  if (!failed) {
    ShowWritten(written, *path);
    return;
  }
  QString text = generic;
  // The engine's reason under the generic words, so "No recording to save" is not a mystery.
  if (withEngineText && raised && !raised->isEmpty()) text += "\n\n" + *raised;
  ShowError(caption, text);
}

void cFileCommands::OnSaveTimeline() {
  SaveThrough("Save Timeline Recording", "Timeline " + TimeStampText() + ".tim", kTimelineFilter,
              ".tim", "Unable to save timeline.", "Timeline recording saved", true,
              [this](const std::string& file) { Core().SaveTimeline(file.c_str()); });
}

void cFileCommands::OnSaveTrackables() {
  SaveThrough("Save Trackables", "Trackables " + TimeStampText() + ".tra", kTrackablesFilter,
              ".tra", "Unable to save trackables.", "Trackables saved", true,
              [this](const std::string& file) { Core().SaveTrackables(file.c_str()); });
}

bool cFileCommands::ExportTake(bool c3d, const std::string& path, bool& cancelled) {
  // The export replays the take through the live engine: no tick may step it meanwhile.
  // The progress window keeps the main window painted and offers Cancel.
  QProgressDialog progress("Exporting tracking data...", "Cancel", 0, 0, &mFrame);
  progress.setWindowTitle("Export Tracking Data");
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);
  const bool running = mFrame.mRunning;
  mFrame.mRunning = false;
  // The progress is shown after every tenth of a second of exporting, not at every frame:
  // each showing repaints the window, which made a ten-second take's export last minutes.
  cProgressPacing pacing(kExportProgressMilliseconds);
  // The progress range starts as 0 to 0, which Qt shows as a busy bar, until the first step that
  // is due brings the total.
  QElapsedTimer clock;
  clock.start();
  // Called by the export as it goes along: true lets it continue, false stops it. A step that is
  // not due returns at once, so a click on Cancel is noticed at the next one that is.
  auto step = [&](int done, int total) {
    if (!pacing.Due(done, total, clock.elapsed())) return true;
    if (total > 0 && progress.maximum() != total) progress.setMaximum(total);
    // Kept between 0 and the total: 120 done of 100 shows 100, and a total of 0 shows 0.
    progress.setValue(std::min(done, std::max(total, 0)));
    // The export holds the window's thread, so a click on Cancel or a request to stop can arrive
    // only while events are handled here.
    QApplication::processEvents();
    // The clock is read again after the repaint, so the pause until the next showing does not
    // include the time the repaint took.
    pacing.Shown(clock.elapsed());
    return !progress.wasCanceled() && !mFrame.StopRequested();
  };
  bool written = false;
  try {
    written = c3d ? Core().ExportC3D(path.c_str(), step) : Core().ExportCSV(path.c_str(), step);
  } catch (...) {
    written = false;
  }
  // The exception has been caught above, so the flag is put back on success, failure and
  // cancellation alike.
  mFrame.mRunning = running;
  // Read before reset(), which clears the dialog's cancelled flag. A request to stop counts as a
  // cancellation too, so the caller shows no error for it.
  cancelled = progress.wasCanceled() || mFrame.StopRequested();
  progress.reset();
  return written && !cancelled;
}

void cFileCommands::OnExportTrackingData() {
  int filterIndex = 1;
  const auto path = AskSavePath("Export Tracking Data", "TrackingData " + TimeStampText() + ".csv", kExportFilter,
                                ".csv", &filterIndex);
  if (!path) return;
  // AskSavePath has completed the name with ".c3d" for this same index, so extension and content
  // agree.
  const bool c3d = filterIndex == 2;
  bool cancelled = false;
  if (ExportTake(c3d, EnginePath(*path), cancelled)) {
    ShowWritten(c3d ? "C3D tracking data exported" : "Tracking data exported", *path);
  } else if (!cancelled) {
    ShowError("Export Tracking Data",
              c3d ? "Unable to export C3D tracking data." : "Unable to export tracking data.");
  }
}

void cFileCommands::OnOpenCameraCalibration() {
  const auto chosen =
      FileChoosers::OpenFiles(&mFrame, "Open Camera Calibration", "Calibration Result.cal", kCalibrationFilter, false);
  if (chosen) LoadCalibrationFile(chosen->paths.front());
}

void cFileCommands::RequestSaveCalibration(const std::string& result) {
  // A result such as "Good" becomes part of the proposed name, as in "Calibration Good" before the
  // time stamp; without one the name starts with "CalibrationResult".
  const QString name = result.empty()
                           ? "CalibrationResult " + TimeStampText() + ".cal"
                           : "Calibration " + QString::fromLocal8Bit(result.c_str()) + " " + TimeStampText() + ".cal";
  const auto path = AskSavePath("Save Calibration Result", name, kCalibrationFilter, ".cal");
  if (!path) return;
  bool saved = false;
  try {
    // This save reports failure by its return value and may throw as well; both end in the same
    // message, without the engine's text.
    saved = Core().SaveCalibration(EnginePath(*path));
  } catch (...) {
    saved = false;
  }
  if (saved) {
    ShowWritten("Calibration result saved", *path);
  } else {
    ShowError("Save Calibration Result", "Unable to save calibration result.");
  }
}

void cFileCommands::RequestSaveCalibrationTimeline() {
  SaveThrough("Save Calibration Wanding Timeline Recording",
              "WandingTimeline " + TimeStampText() + ".tim", kTimelineFilter, ".tim",
              "Unable to save wanding timeline.", "Wanding timeline saved", false,
              [this](const std::string& file) { Core().SaveCalibrationRecording(file); });
}

// --- per-camera commands ---

void cFileCommands::OnRecordCameraToFile(int cameraId) {
  TrackerCamera* tracker = Core().CameraByID(cameraId);
  if (!tracker || !tracker->Camera()) return;
  // The command is a switch: a camera that is recording is stopped without a dialog, and otherwise
  // a file is asked for.
  if (tracker->IsRecordingToFile()) {
    tracker->StopFileOutput();
    return;
  }
  const QString name = QString::fromStdString(tracker->Camera()->Name()) + ".CAM";
  // The chooser asks about overwriting itself, because the chosen path is used as it is and no
  // extension is added afterwards.
  const auto chosen = FileChoosers::SaveFile(&mFrame, "Record Camera To File", name, "Camera Files (*.cam)|*.cam|", true);
  if (!chosen) return;
  // The camera may have gone while the dialog was open.
  if (TrackerCamera* again = Core().CameraByID(cameraId)) again->StartFileOutput(EnginePath(chosen->paths.front()).c_str());
}

void cFileCommands::OnLogCameraCommunication(int cameraId) {
  TrackerCamera* tracker = Core().CameraByID(cameraId);
  if (!tracker || !tracker->Camera()) return;
  if (tracker->HasLogger()) {
    tracker->StopLogger();
    return;
  }
  const QString name = QString::fromStdString(tracker->Camera()->Name()) + ".TXT";
  // The proposed ".TXT" stays as it is, since the ending is compared without regard to case;
  // nothing is added to it.
  const auto path = AskSavePath("Log Camera Communication To File", name, "Camera Log Files (*.txt)|*.txt|", ".txt");
  if (!path) return;
  if (TrackerCamera* again = Core().CameraByID(cameraId)) again->StartLogger(EnginePath(*path).c_str());
}

void cFileCommands::OnSaveFrameAsBMP(int cameraId) {
  if (!Core().CameraByID(cameraId)) return;
  const auto path = AskSavePath("Save Frame Image", "Frame Image.bmp", "Bitmap (*.BMP)|*.BMP|", ".bmp");
  if (!path) return;
  // Looked up again because the camera can go away while the dialog is open; the first look only
  // spares the user a useless question.
  TrackerCamera* tracker = Core().CameraByID(cameraId);
  // Starts as failed, so a camera that has gone or has no size ends in the error message without a
  // case of its own.
  bool failed = true;
  try {
    Visorium::Camera* camera = tracker ? tracker->Camera() : nullptr;
    cMonoSurface* image = tracker ? tracker->Surface() : nullptr;
    const int width = camera ? camera->Width() : 0;
    const int height = camera ? camera->Height() : 0;
    if (camera && width > 0 && height > 0) {
      const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
      std::vector<uint8_t> grey(size, 0);
      const uint8_t* pixels = image ? image->Data() : nullptr;
      // Only the part that both sizes share is copied. With a camera of 1280 x 1024 and a surface
      // of 640 x 512, 640 pixels of each of the first 512 rows are filled in, and the rest stays
      // 0, which is black.
      const int rows = image ? std::min(height, image->Height()) : 0;
      const int columns = image ? std::min(width, image->Width()) : 0;
      for (int y = 0; pixels && y < rows; ++y) {
        // Source rows are RowPixels() apart and target rows `width` apart, so a single copy of the
        // whole block would skew the picture whenever the two differ.
        std::memcpy(&grey[static_cast<size_t>(y) * width], pixels + static_cast<size_t>(y) * image->RowPixels(),
                    static_cast<size_t>(columns));
      }
      // The same plane serves as all three colour channels, which gives a grey image. The writer's
      // result is true on failure.
      failed = BMP_24_WRITE(EnginePath(*path).c_str(), width, height, grey.data(), grey.data(), grey.data());
    }
  } catch (...) {
    failed = true;
  }
  if (failed) {
    ShowError("Save Frame Image", "Unable to save bitmap.");
  } else {
    ShowWritten("Frame image saved", *path);
  }
}

void cFileCommands::OnFlashFirmware(int cameraId) {
  const auto chosen = FileChoosers::OpenFiles(&mFrame, "Flash Firmware", QString(), "Device Firmware (*.sram)|*.sram|", false);
  if (!chosen) return;
  const QString path = chosen->paths.front();
  // The comparison is exact, so a name ending in ".SRAM" is refused, unlike the endings
  // EnsureExtension accepts.
  if (!path.endsWith(".sram")) {
    ShowError("Error", "Filename must have an extension of '.sram'");
    return;
  }
  TrackerCamera* tracker = Core().CameraByID(cameraId);
  if (!tracker || !tracker->Camera()) return;
  tracker->Camera()->QueueFirmwareCommand(EnginePath(path).c_str());
  ShellMessages::Show(&mFrame, {"Flash Firmware", "Device firmware flash complete", QMessageBox::NoIcon});
}

void cFileCommands::OnLoadCalibrationStartingPoint() {
  const auto chosen = FileChoosers::OpenFiles(&mFrame, "Load Calibration Starting Point", "Calibration Result.cal",
                                              kCalibrationFilter, false);
  if (!chosen) return;
  bool failed = false;
  const auto raised = RaisedText([&] { Core().LoadCalibrationStartingPoint(EnginePath(chosen->paths.front())); }, failed);
  if (failed && raised) TaskDialog("LoadCALFail", *raised);
}

int cFileCommands::CamerasRecordingToFile() const {
  int recording = 0;
  for (int i = 0; i < Core().CameraCount(); ++i) {
    if (TrackerCamera* tracker = Core().CameraByIndex(i)) recording += tracker->IsRecordingToFile() ? 1 : 0;
  }
  return recording;
}

void cFileCommands::OnRecordAllCameras() {
  if (Core().CameraCount() == 0) return;
  // One recording camera is enough to make the command stop recording. With two of four recording,
  // those two stop and the others are not started; a second use then starts all of them.
  if (CamerasRecordingToFile() > 0) {
    for (int i = 0; i < Core().CameraCount(); ++i) {
      TrackerCamera* tracker = Core().CameraByIndex(i);
      if (tracker && tracker->IsRecordingToFile()) tracker->StopFileOutput();
    }
    return;
  }
  const auto folder = FileChoosers::ChooseFolder(&mFrame, "Record all cameras to folder:");
  if (!folder) return;
  for (int i = 0; i < Core().CameraCount(); ++i) {
    TrackerCamera* tracker = Core().CameraByIndex(i);
    if (!tracker || !tracker->Camera()) continue;
    // The files are named after the cameras, so one folder serves for all of them.
    const QString path = QDir(*folder).filePath(QString::fromStdString(tracker->Camera()->Name()) + ".CAM");
    tracker->StartFileOutput(EnginePath(path).c_str());
  }
}

void cFileCommands::OnAddCameraFromFile() {
  // The engine has no camera of a file to add yet: the selection is accepted and nothing changes.
  FileChoosers::OpenFiles(&mFrame, "Add Camera From File", QString(), "Camera Files (*.cam)|*.cam|", true);
}

// --- news, updates, links ---

void cFileCommands::StartNewsCheck() {
  // exchange() returns the former value, so a second call during a running check leaves at once.
  // The thread lowers the flag as its last step.
  if (mNewsRunning.exchange(true)) return;
  // A finished thread stays joinable until it is joined, and assigning a new one over it would end
  // the process.
  if (mNewsThread.joinable()) mNewsThread.join();
  // What the check needs of the profile is read here, on the user-interface thread.
  const WebLinks::Server server = WebLinks::WebServer();
  const uint32_t latest = WebLinks::LatestNewsVersion();
  mNewsThread = std::thread([this, server, latest] {
    uint32_t version = WebLinks::kNoVersion;
    QString address;
    if (WebLinks::QueryNewsUrl(server, version, address) == 0) {
      if (version == WebLinks::kNoVersion) {
        std::fprintf(stderr, "Lumetra web: news reply without a version ignored\n");
      } else if (version > latest) {
        emit NewsAvailable(version);
      }
    }
    mNewsRunning.store(false);
  });
}

// The page's query runs on a thread of its own, so the window goes on while the server
// (or the name server) takes its time; the dialog shows the address when it is known.
// "pageLoading" holds while the query runs; a newer query of the same dialog wins.
void cFileCommands::ShowPageDialog(QDialog* dialog, bool news) {
  // The profile is read here, on the user-interface thread.
  const WebLinks::Server server = WebLinks::WebServer();
  const QString home = WebLinks::HomePage().toString();
  // A dialog without the property yields 0, so its first query gets number 1. Each later query
  // raises the number, which marks earlier answers as outdated.
  const int serial = dialog->property("pageQuery").toInt() + 1;
  dialog->setProperty("pageQuery", serial);
  dialog->setProperty("pageLoading", true);
  QPointer<QDialog> target(dialog);
  auto show = [target, serial, news, home](int result, uint32_t version, QString address) {
    // The guarded pointer is null once the dialog is deleted. An outdated answer leaves
    // pageLoading alone, because the flag now belongs to the newer query.
    if (!target || target->property("pageQuery").toInt() != serial) return;
    if (result != 0) address.clear();
    // Storing the version here, with the page found, keeps the startup check from announcing the
    // same news again. A failed query has had its address cleared and stores nothing.
    if (news && !address.isEmpty()) WebLinks::StoreLatestNewsVersion(version);
    if (address.isEmpty()) address = home;
    if (auto* label = target->findChild<QLabel*>("PageAddress")) {
      label->setText(address.isEmpty() ? QString("No web server is set in the settings.")
                                       : QString("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped()));
      // The label's text is markup, so the plain address is kept beside it for the Open Page
      // button and the scripted question in OnNews.
      label->setProperty("address", address);
    }
    target->setProperty("pageLoading", false);
  };
  // Finished queries are joined here, the rest at the end.
  for (auto it = mPageQueries.begin(); it != mPageQueries.end();) {
    // `done` is raised at the very end of the thread's work, so this join hardly waits; a query
    // still running stays in the list.
    if (it->done->load()) {
      it->thread.join();
      it = mPageQueries.erase(it);
    } else {
      ++it;
    }
  }
  // The thread only fills its outcome and raises `done`; the window's thread looks for it
  // on a timer of its own, so nothing the thread made is handed over behind Qt's queue.
  struct Outcome {
    int result = 0;
    uint32_t version = WebLinks::kNoVersion;
    QString address;
  };
  // Shared by the thread and the timer, so the thread can still write its result after the dialog
  // and its timer have been deleted.
  auto outcome = std::make_shared<Outcome>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  mPageQueries.push_back({std::thread([server, news, outcome, done] {
                            outcome->result = news ? WebLinks::QueryNewsUrl(server, outcome->version, outcome->address)
                                                   : WebLinks::QueryFeedbackUrl(server, outcome->version, outcome->address);
                            // Must come after the outcome is filled: the window's thread reads the
                            // outcome once it sees this flag, and the atomic store makes the
                            // earlier writes visible to it.
                            done->store(true);
                          }),
                          done});
  // A child of the dialog, so the polling ends when the dialog is deleted.
  auto* poll = new QTimer(dialog);
  poll->setInterval(kPageQueryPollMs);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, outcome, done, show] {
    if (!done->load()) return;
    poll->stop();
    // Deletion is put off because the timer is inside its own handler and still owns the captures
    // the next line uses.
    poll->deleteLater();
    show(outcome->result, outcome->version, outcome->address);
  });
  poll->start();
}

namespace {
QDialog* MakePageDialog(QWidget* owner, const QString& caption, bool withOk) {
  auto* dialog = new QDialog(owner);
  dialog->setWindowTitle(caption);
  dialog->setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 24, 24, 16);
  auto* heading = new QLabel(caption, dialog);
  QFont bold = heading->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.4);
  heading->setFont(bold);
  layout->addWidget(heading);
  auto* note = new QLabel("The page opens in your web browser.", dialog);
  layout->addWidget(note);
  layout->addSpacing(12);
  auto* label = new QLabel(dialog);
  // ShowPageDialog and OnNews find the label by this name, so it has to change in all three places
  // together.
  label->setObjectName("PageAddress");
  label->setTextFormat(Qt::RichText);
  label->setWordWrap(true);
  // The page opens in the desktop's browser; only web addresses are ever shown here.
  label->setTextInteractionFlags(Qt::TextBrowserInteraction);
  QObject::connect(label, &QLabel::linkActivated, dialog, [](const QString& link) { WebLinks::Open(QUrl(link)); });
  layout->addWidget(label);
  layout->addStretch(1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* open = new QPushButton("Open Page", dialog);
  open->setObjectName("OpenPageButton");
  // The address is not known while the dialog is built, so it is read at the click. Until a query
  // has filled it in, the button does nothing.
  QObject::connect(open, &QPushButton::clicked, dialog, [label] {
    const QString address = label->property("address").toString();
    if (!address.isEmpty()) WebLinks::Open(QUrl(address));
  });
  buttons->addWidget(open);
  if (withOk) {
    auto* ok = new QPushButton("OK", dialog);
    ok->setObjectName("OkButton");
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(ok);
  }
  layout->addLayout(buttons);
  return dialog;
}
}  // namespace

void cFileCommands::OnNews() {
  QDialog* dialog = MakePageDialog(&mFrame, "News", true);
  dialog->setObjectName("NewsDialog");
  dialog->resize(480, 345);
  ShowPageDialog(dialog, true);
  // The query's timer runs in this thread, so events must be handled while waiting; its ticks wake
  // the loop until pageLoading drops. If the question gets no answer, the dialog is shown modally
  // after all.
  if (ScriptedAnswers::Installed()) {
    // The outcome is the page's address: wait for it with the window's loop running.
    while (dialog->property("pageLoading").toBool()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Scripted runs see the page dialog's outcome without a person to close it.
    ScriptedAnswers::Question question;
    question.kind = "PageDialog";
    question.key = "News";
    question.text = dialog->findChild<QLabel*>("PageAddress")->property("address").toString();
    question.choices = {1};
    if (ScriptedAnswers::Ask(question)) {
      delete dialog;
      return;
    }
  }
  dialog->exec();
  // The query may still be running here. Its timer goes with the dialog and its outcome is shared,
  // so the result is dropped and the thread is joined later.
  delete dialog;
}

void cFileCommands::OnSubmitFeedback() {
  // The window is built once and used again, and it is not modal. Each use starts a new query, and
  // an earlier one that answers late is ignored by its number.
  if (!mFeedback) {
    mFeedback = MakePageDialog(&mFrame, "Submit Feedback", false);
    mFeedback->setObjectName("FeedbackWindow");
    mFeedback->resize(520, 580);
  }
  ShowPageDialog(mFeedback, false);
  mFeedback->show();
  mFeedback->raise();
}

void cFileCommands::OnCheckForUpdates() { WebLinks::Open(WebLinks::UpdatePage()); }

void cFileCommands::OnStartupNewsCheck() {
  // Only switching the checks off asks; switching them on goes straight to the change below.
  if (WebLinks::CheckNewsSetting()) {
    const QMessageBox::StandardButton answer = ShellMessages::Show(
        &mFrame, {"Lumetra",
                  "If you disable news checks you will not receive notifications of important software updates or "
                  "other specials.\n\nAre you sure you want to disable news checking?",
                  QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No});
    if (answer != QMessageBox::Yes) return;
  }
  WebLinks::SetCheckNewsSetting(!WebLinks::CheckNewsSetting());
}

// The help pages open in a window of the program's own, so they show whether or not the
// desktop has a browser; their links to the web go to the desktop's browser.
void cFileCommands::OnTopicIndex() {
  const QUrl index = WebLinks::HelpIndex(mProgramFolder);
  if (!QFileInfo::exists(index.toLocalFile())) {
    ShowError("Topic Index", QString("The help pages are not installed (%1).").arg(index.toLocalFile()));
    return;
  }
  if (!mHelp) {
    mHelp = new QDialog(&mFrame);
    mHelp->setObjectName("HelpWindow");
    mHelp->setWindowTitle("Lumetra Help");
    mHelp->resize(640, 560);
    auto* browser = new QTextBrowser(mHelp);
    browser->setObjectName("HelpPages");
    // With links not opened by the browser itself, each click comes to anchorClicked, where local
    // and web addresses are told apart.
    browser->setOpenLinks(false);
    connect(browser, &QTextBrowser::anchorClicked, mHelp, [browser](const QUrl& link) {
      if (link.isLocalFile() || link.isRelative()) {
        // A relative link is resolved against the page being shown: "camera.html" on
        // "help/index.html" opens "help/camera.html".
        browser->setSource(browser->source().resolved(link));
      } else {
        WebLinks::Open(link);
      }
    });
    auto* layout = new QVBoxLayout(mHelp);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
  }
  // Set at each use, so the command leads back to the index even if the window was left on another
  // page.
  mHelp->findChild<QTextBrowser*>("HelpPages")->setSource(index);
  mHelp->show();
  mHelp->raise();
}

void cFileCommands::OnWebPage(int command) { WebLinks::Open(WebLinks::CommandPage(command)); }
