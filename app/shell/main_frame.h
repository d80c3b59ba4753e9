#pragma once

#include "app/shell/shell_panes.h"
#include "camera/util/rate_meters.h"
#include "camera/util/timer.h"
#include "core/app_core_listener.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>

#include <atomic>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>

class DeviceEntry;
class PopupMenuContext;
class QLabel;
class QSocketNotifier;
class TrackerCamera;
class cPopupCommands;
class QSettings;
class QToolBar;
class cAppCore;
class cFileCommands;
class cGraphic;
class cPaneSet;
class cViewportStandIn;

// The program's one top-level window. Its construction brings the engine core to life
// and makes the window the core's listener; a timer on the user-interface thread runs
// the tick, which drives the engine's frame step, consumes the listener's dirty flags
// and redraws. Frame groups completed on camera threads post at most kMaxFrameAvailable
// queued steps between two ticks. Closing stops the paths into the frame step, saves the
// layout, deletes the engine core and shuts the cameras down, in that order.
//
// Threads: everything on the user-interface thread except FrameAvailable, which only
// counts and posts.
class CMainFrame : public QMainWindow, public cAppCoreListener {
  Q_OBJECT

 public:
  static constexpr int kStartRate = 65;
  static constexpr int kMaxFrameAvailable = 5;
  static constexpr double kRealTimeInterval = 0.05;   // s between real-time figures
  static constexpr int kPowerSuspend = 4;
  static constexpr int kPowerResume = 7;
  // How long resume waits for the devices to come back (tests shorten it).
  static inline int sResumeWaitMilliseconds = 2000;

  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;
  static CMainFrame* GetMainFrame();

  // Later parts of the application install their panes here (owned).
  void SetPanes(std::unique_ptr<cShellPanes> panes);
  cShellPanes& Panes() { return *mPanes; }

  // Ticks per second, clamped to 5..200; the same rate again leaves the timer alone.
  void SetRefreshRate(int rate);
  int RefreshRate() const { return mRateSet; }
  int TimerPeriod() const { return mTimer.interval(); }
  int TimerStarts() const { return mTimerStarts; }

  // Opened by the first tick that finds the engine's start-up complete.
  void SetPendingProjectFiles(const QStringList& paths);
  bool PendingFilesOpened() const { return mPendingOpened; }
  // Opens one file by its ending (.lmp, .cal, .tim, .tra; others ignored); failures show
  // the engine's text in a message box and leave the session running.
  void OpenFileByExtension(const QString& path);
  // The file, project, news and link commands (file_commands.h).
  cFileCommands& FileCommands() { return *mFileCommands; }

  // A stop signal (Ctrl-C, a polite kill): the window closes without asking and saves
  // nothing; one line on stderr says so when the project had unsaved changes. A command
  // that runs is ended first (its dialogs closed as by Cancel, an export cancelled), and
  // the window closes once it has returned, so no command outlives the engine core.
  void Stop();
  bool StopRequested() const { return mStopRequested; }
  // True while a command runs (a command scope is held, or a modal dialog or a popup
  // menu is up, whose loop runs inside a command): a close then waits for its return.
  bool CommandRunning() const;
  // Held by a command for its life; nests.
  class cCommandScope {
   public:
    explicit cCommandScope(CMainFrame& frame) : mFrame(frame) { ++mFrame.mCommandDepth; }
    ~cCommandScope() { --mFrame.mCommandDepth; }
    cCommandScope(const cCommandScope&) = delete;
    cCommandScope& operator=(const cCommandScope&) = delete;

   private:
    CMainFrame& mFrame;
  };
  // How often a close that waits for a command looks again (and closes the dialogs that
  // command opened meanwhile).
  static inline int sCloseCheckMilliseconds = 20;

  void OnTick();
  void OnFrameAvailableMessage();
  void OnFrameAvailableWake();
  // The system's power notification (4 suspend, 7 resume; others nothing).
  bool OnPowerBroadcast(int event);

  void UpdateStatusText();
  void UpdateRealTimeInfo();
  void UpdateTitle();
  void RefreshAllPanes();
  void MarkCameraSelectionChanged() { mFlags.cameraSelection = 1; }

  // Docking panes, layouts, view commands and the settings grids (pane_set.h).
  cPaneSet* PaneSet() const { return mPaneSet; }
  // The program's edition for the fixed tracking bar (profile "Settings"/"Spanrig", read once).
  bool SpanrigMode() const { return mSpanrig; }
  // Runs a View, Layout or Edit command of the panes by its id; false for other ids.
  bool OnPaneCommand(int id);
  // The camera popup's sliders (41904 exposure, 41905 threshold, 41906 intensity): applies
  // `position` to the camera with `cameraId` and gives the slider label's new text; false
  // (nothing applied, label unchanged) for another command or a camera that has gone.
  bool OnPopupControlNotify(int command, int cameraId, int position, QString* label);
  // The news-check thread's message: offers the news; a refusal keeps `version` in the profile.
  void OnNewsAvailable(uint32_t version);
  // Edit menu: the take cleared, or cut at the current position; each asks first when it
  // would discard recorded frames.
  void ClearTimeline();
  void DeleteBeforeCurrentPosition();
  void DeleteAfterCurrentPosition();
  void ShowPerspectiveInMainView();
  void SelectGroundPlaneTab();
  void SetModulePaneSize(int moduleId, int width, int height);
  // F6 and Shift+F6: the keyboard focus to the next or previous open pane (the main view
  // counts as the first).
  void FocusNextPane(bool forward);
  // True when the system finds a file or folder matching `path` (wildcards allowed).
  static bool FileExists(const QString& path);
  // Command 42010: the user's run-time script (profile "Settings"/"RuntimeScript", by default
  // runtime.sh beside the profile), started as a program of its own with no arguments and
  // no shell; a script that cannot be started is reported in a message box.
  static constexpr int kRunTimeCommand = 42010;
  static QString RuntimeScript();
  void SpawnRuntime();
  void ToggleToolTips();
  bool ToolTipsOn() const { return mToolTips != 0; }
  // The first menu-bar item (in its popups) or Standard toolbar button with `id` gets the
  // check mark or visibility; nothing when none has the id.
  void SetMenuCheck(int id, bool checked);
  void SetMenuItemVisible(int id, bool visible);
  void SetToolbarItemVisible(int id, bool visible);
  QToolBar* StandardToolbar() const { return mStandard; }
  // The status bar's CAP, NUM and SCRL indicators read the keyboard's lock keys again.
  void UpdateIndicators();
  // Right-click menus built in code (main_frame_popups.cpp). The opener fills a context
  // and shows it; the window keeps it until the next menu, and the chosen command reads
  // its camera id or index from it.
  // `first`, when given, sees every chosen command before the window's handlers and
  // keeps the ones it handles (a 3D view's own items).
  void ShowPopupMenu(std::unique_ptr<PopupMenuContext> context, std::function<bool(int id)> first = {});
  // Runs a camera's tracking settings dialog (41934 linear, 41935 vector, 41936
  // projection); the program sets it, as the dialogs live with the tool panes.
  static void RegisterTrackingDialogs(std::function<void(int command, int cameraId)> run);
  // "Create Club Trackable", which only the club tracker's module (a tool library) runs.
  static void RegisterClubTrackableCommand(std::function<void()> run);
  PopupMenuContext* PopupContext() const { return m_popupContext.get(); }
  void FillCameraPopup(PopupMenuContext& context, TrackerCamera& camera);
  void FillDevicePopup(PopupMenuContext& context, DeviceEntry& device);
  void FillCameraGroupPopup(PopupMenuContext& context);
  void FillRigidBodyPopup(PopupMenuContext& context, int index);
  void FillTrackablePopup(PopupMenuContext& context, int index);
  // A command of a menu (or any window command of the same objects); false when not one.
  bool OnPopupCommand(int id);
  // The same command for an object chosen elsewhere (the project explorer): the context
  // names the camera id, group index or item index, -1 for none.
  bool RunPopupCommand(int id, int cameraId, int groupIndex, int itemIndex);
  void OnPopupControlNotify(int id);

  // What tests and the benchmark read.
  uint32_t TickCount() const { return mTickCount; }
  uint64_t FrameSteps() const { return mFrameSteps; }            // steps that processed a frame
  uint64_t FrameStepCalls() const { return mFrameStepCalls; }
  uint64_t FrameAvailablePosts() const { return mFrameAvailablePosts.load(); }
  double DisplayRate() const;   // the engine core's measured display rate
  // Seconds spent in ticks and, within them and the frame-available calls, in the
  // engine's frame step (the benchmark's figures).
  double TickSeconds() const { return mTickSeconds; }
  double StepSeconds() const { return mStepSeconds; }
  double TickStepSeconds() const { return mTickStepSeconds; }   // the steps inside ticks
  QString StatusPaneText(int id) const;
  uint32_t StatusPaneColour(int id) const;   // 0x00BBGGRR
  bool IsRunning() const { return mRunning; }
  bool IsClosing() const { return mClosing; }
  // The stand-in main view (null when a registered main view replaced it).
  cViewportStandIn* MainView() const { return mMainView; }
  // What the window's centre holds, made for the engine core of the moment; without a
  // registration the stand-in. Register before the window is created.
  using MainViewFactory = std::function<QWidget*(cAppCore& core, QWidget* parent)>;
  static void RegisterMainView(MainViewFactory factory);
  // Around a replacement of the engine core: the main view made for the old core goes,
  // and one for the new core takes its place.
  void DropMainView();
  void CreateMainView();
  // This program's display defaults over the engine core's own (a new core starts with
  // the engine's); a project's stored settings are loaded over them.
  void ApplyProgramDisplaySettings();
  // The main view itself (a registered view or the stand-in). The window's central widget
  // is a holder that stays for the window's life: a central widget replaced under a
  // docking layout is left out of the next restored layout.
  QWidget* MainViewWidget() const { return mMainViewWidget; }
  cGraphic* PreviewWindow() const { return mPreview; }

  // cAppCoreListener
  void ProjectChanged() override { mFlags.project = 1; }
  void CamerasChanged() override;
  void CameraSettingsChanged() override { mFlags.cameraSettings = 1; }
  void SyncGroupsChanged() override { mFlags.groups = 1; }
  void SyncGroupSettingsChanged() override { mFlags.groupSettings = 1; }
  void RigidBodiesChanged() override { mFlags.rigidBodies = 1; }
  void TrackablesChanged() override { mFlags.trackables = 1; }
  void TimelineChanged() override { mFlags.timeline = 1; }
  void RigidBodySelectionChanged() override { mFlags.rigidBodySelection = 1; }
  void RigidBodyChanged() override { mFlags.rigidBody = 1; }
  void TrackableSelectionChanged() override { mFlags.trackableSelection = 1; }
  void TrackableChanged() override { mFlags.trackable = 1; }
  void DisplaySettingChanged() override { mFlags.display = 1; }
  void FrameAvailable() override;
  void ModuleChanged() override { mFlags.module = 1; }
  void ShowReconstructionProperties() override { mPanes->ShowReconstructionProperties(); }
  void RequestSaveCalibrationTimeline() override;
  void RequestSaveCalibration(void* result) override;   // result: the tool's text or null
  void ApplyDefaultLayout() override { mPanes->ApplyDefaultLayout(); }
  void ApplyTrackingLayout() override { mPanes->ApplyTrackingLayout(); }
  void DirectDeviceWarning() override;
  void CameraStateChanged() override { mFlags.cameraState = 1; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct DirtyFlags {
    uint8_t project = 0, cameras = 1, cameraSettings = 1, groups = 0, groupSettings = 0, rigidBodies = 0,
            trackables = 0, timeline = 0, rigidBodySelection = 0, rigidBody = 0, trackableSelection = 0,
            trackable = 0, display = 0, module = 0, cameraSelection = 0, cameraState = 0;
  };

  void Tick();
  void CreateMenus();
  // The keys of the accelerator table besides the menu items' own (Ctrl+O, Ctrl+S).
  void CreateAccelerators();
  // The Standard toolbar, the status bar's lock-key indicators and the bars' stored state
  // (main_frame_bars.cpp).
  void CreateCommandBars();
  void SaveCommandBars();
  // The View menu's ticks for the open panes and the Layout menu's for the current layout.
  void UpdatePaneMenuChecks();
  void OnAccelerator(int id);
  void CreateStatusBarPanes();
  void CreateViews();
  static MainViewFactory& MainViewFactoryHolder();
  void CreateDockingPanes();
  void HookPaneCommands();
  void ReadProfile();
  void ConsumeFirstFlags();
  void ConsumeRemainingFlags();
  void RunFrameStep();
  void Close();
  void CloseAfterCommand();
  void OnCloseCheck();
  void Redraw();
  void ShowQuickStart();
  void SetPane(int id, const std::string& text, uint32_t colour);

  friend class cFileCommands;   // replaces the engine core and reads the window's state
  cAppCore* mCore = nullptr;
  cFileCommands* mFileCommands = nullptr;   // a child of the window
  cPopupCommands& PopupCommands();

  std::unique_ptr<PopupMenuContext> m_popupContext;
  cPopupCommands* mPopupCommands = nullptr;   // a child object, made on first use
  std::unique_ptr<cShellPanes> mPanes;
  cPaneSet* mPaneSet = nullptr;   // a child object of the frame
  bool mSpanrig = false;
  std::map<int, QLabel*> mStatusPanes;
  QToolBar* mStandard = nullptr;
  std::map<int, QLabel*> mIndicators;   // 59137 CAP, 59138 NUM, 59139 SCRL
  cViewportStandIn* mMainView = nullptr;
  QWidget* mCentre = nullptr;                  // the central holder
  QPointer<QWidget> mMainViewWidget;           // what it holds
  cGraphic* mPreview = nullptr;
  Visorium::cTimer mRealTimeWatch;
  Visorium::cFrameRateMeter mDisplayMeter;
  QTimer mTimer;
  int mTimerStarts = 0;

  QStringList mPendingFiles;
  bool mPendingOpened = false;
  bool mQuickStartDone = false;
  int mQuickStart = 1;
  int mCheckNews = 1;
  int mToolTips = 1;

  DirtyFlags mFlags;
  bool mRunning = false;
  bool mClosing = false;
  bool mClosed = false;
  bool mInFrameStep = false;
  int mCommandDepth = 0;
  bool mStopRequested = false;
  QTimer mCloseCheck;   // runs only while a close waits for a command
  int mRateSet = 0;
  uint32_t mTickCount = 0;
  uint64_t mFrameSteps = 0;
  uint64_t mFrameStepCalls = 0;
  double mTickSeconds = 0.0;
  double mStepSeconds = 0.0;
  double mTickStepSeconds = 0.0;
  int mWakeFile = -1;   // the frame-available posts: an event counter
  QSocketNotifier* mWake = nullptr;
  std::atomic<int> mFrameAvailableCount{0};
  std::atomic<uint64_t> mFrameAvailablePosts{0};
};
