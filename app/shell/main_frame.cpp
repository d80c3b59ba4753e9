#include "app/shell/main_frame.h"

#include "app/kit/docking_pane_manager.h"
#include "app/kit/task_dialog.h"
#include "app/kit/task_dialog_catalogue.h"
#include "app/shell/about_dialog.h"
#include "app/shell/camera_preview.h"
#include "app/shell/command_ids.h"
#include "app/shell/file_commands.h"
#include "app/shell/message_box.h"
#include "app/shell/pane_set.h"
#include "app/shell/popup_menu_context.h"
#include "app/shell/profile.h"
#include "app/shell/status_texts.h"
#include "app/shell/viewport_standin.h"
#include "app/shell/window_placement.h"
#include "camera/core/camera.h"
#include "camera/manager/camera_manager.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/timeline/timeline.h"
#include "files/project/project_file.h"
#include "files/project/take_loading.h"
#include "tracking/pointcloud/point_cloud.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSocketNotifier>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeySequence>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

namespace {

CMainFrame* gMainFrame = nullptr;

QColor FromPacked(uint32_t colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

// One menu item: a command id and its text; id 0 is a separator, kPopupBegin opens a
// popup titled by the text (closed by kPopupEnd).
constexpr int kPopupBegin = -1;
constexpr int kPopupEnd = -2;
struct MenuItem {
  int id;
  const char* text;
};

}  // namespace

CMainFrame* CMainFrame::GetMainFrame() { return gMainFrame; }

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent), mPanes(std::make_unique<cShellPanes>()) {
  setObjectName("MainFrame");
  mRealTimeWatch.Start();
  gMainFrame = this;
  // The engine core comes to life with the window and reports to it from now on.
  mCore = cAppCore::Instance();
  mCore->SetListener(this);

  connect(&mTimer, &QTimer::timeout, this, &CMainFrame::OnTick);
  mWakeFile = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  mWake = new QSocketNotifier(mWakeFile, QSocketNotifier::Read, this);
  connect(mWake, &QSocketNotifier::activated, this, &CMainFrame::OnFrameAvailableWake);
  mTimer.setTimerType(Qt::PreciseTimer);
  mCloseCheck.setSingleShot(true);
  connect(&mCloseCheck, &QTimer::timeout, this, &CMainFrame::OnCloseCheck);

  mFileCommands = new cFileCommands(*this);
  setAcceptDrops(true);
  CreateStatusBarPanes();
  CreateMenus();
  CreateViews();
  CreateDockingPanes();
  ReadProfile();
  SetRefreshRate(kStartRate);
  mRunning = true;
  if (mCheckNews != 0) mFileCommands->StartNewsCheck();
  setWindowTitle(StatusTexts::kTitle);
  // The default size centred, fitted to a screen that is smaller (or scaled up).
  QRect placed(QPoint(0, 0), QSize(1280, 800));
  if (QScreen* screen = QGuiApplication::primaryScreen()) placed.moveCenter(screen->availableGeometry().center());
  WindowPlacement::Place(*this, placed);
}

CMainFrame::~CMainFrame() {
  // A window destroyed without being closed still leaves the engine and cameras down.
  Close();
  if (mStopRequested) ShellMessages::SetStopping(false);
  delete mWake;
  if (mWakeFile >= 0) ::close(mWakeFile);
  if (gMainFrame == this) gMainFrame = nullptr;
}

void CMainFrame::SetPanes(std::unique_ptr<cShellPanes> panes) {
  if (!panes) panes = mPaneSet ? mPaneSet->MakeSeam() : std::make_unique<cShellPanes>();
  mPanes = std::move(panes);
}

void CMainFrame::CreateMenus() {
  using namespace ShellCommands;
  struct Menu {
    const char* title;
    std::vector<MenuItem> items;
  };
  const Menu menus[] = {
      {"&File",
       {{kNew, "&New\tCtrl+N"}, {kOpen, "&Open...\tCtrl+O"}, {kSaveProject, "&Save Project\tCtrl+S"},
        {kSaveProjectAs, "Save Project &As..."}, {0, nullptr}, {kExportTrackingData, "Export Tracking Data..."},
        {0, nullptr}, {kSaveCameraCalibration, "Save Camera Calibration..."},
        {kSaveTimelineRecording, "Save Timeline Recording..."}, {kSaveTrackables, "Save Trackables..."},
        {0, nullptr}, {kExit, "E&xit"}}},
      {"&Edit",
       {{kClearTimeline, "Clear Timeline"}, {0, nullptr}, {kDeleteBefore, "Delete Before Current Position"},
        {kDeleteAfter, "Delete After Current Position"}, {0, nullptr}, {kSettings, "Lumetra Settings..."},
        {kResetDefaults, "Reset Application Defaults"}}},
      {"View",
       {{kShowAllPanes, "Show All Panes"}, {kHideAllPanes, "Hide All Panes"}, {0, nullptr},
        {kProjectExplorer, "Project Explorer"}, {kCameras, "Cameras"}, {kCameraCalibration, "Camera Calibration"},
        {kReconstructionProperties, "Reconstruction Properties"}, {kRecordingPlayback, "Recording and Playback"},
        {kTrackableProperties, "Trackable Properties"}, {kFrameInformation, "Frame Information"},
        {kStreamingPane, "Streaming Pane"}, {kPerspectiveView, "Perspective View"},
        {kCameraPreview, "Camera Preview"}, {kViewPortPane, "ViewPort Pane"}, {0, nullptr},
        {kPopupBegin, "&Toolbars"}, {kToolbar, "&Toolbar"}, {0, nullptr}, {kCustomize, "&Customize..."},
        {kPopupEnd, nullptr}, {kStatusBar, "&Status Bar"}}},
      {"Layout",
       {{kDefaultLayout, "Default Layout"}, {kCalibrationLayout, "Camera Calibration"},
        {kCameraLayout, "Camera Layout"}, {kTrackingLayout, "Tracking Layout"}}},
      {"Tools", {{kModules, "[Modules]"}}},
      {"Community",
       {{kAskQuestion, "Ask a Question"}, {kTutorials, "Tutorial && Training Videos"}, {kFeedback, "Submit Feedback"},
        {0, nullptr}, {kCatalog, "Helivex Products Catalog"}, {kForums, "Support Forums"}}},
      {"&Help",
       {{kTopicIndex, "Topic Index"}, {kNews, "News..."}, {kCheckUpdates, "Check For Updates..."},
        {kShowQuickStart, "Show Quick Start"}, {kStartupNewsCheck, "Startup News Check"}, {0, nullptr},
        {kAbout, "&About Lumetra..."}}},
  };
  for (const Menu& menu : menus) {
    QMenu* top = menuBar()->addMenu(menu.title);
    QMenu* popup = top;
    for (const MenuItem& item : menu.items) {
      if (item.id == kPopupBegin) {
        popup = top->addMenu(QString::fromUtf8(item.text));
        continue;
      }
      if (item.id == kPopupEnd) {
        popup = top;
        continue;
      }
      if (item.id == 0) {
        popup->addSeparator();
        continue;
      }
      QAction* action = popup->addAction(QString::fromUtf8(item.text));
      action->setData(item.id);
      // The commands behind these items come with their panes and dialogs; until then
      // only what the shell itself owns is live.
      action->setEnabled(item.id == kExit || item.id == kStatusBar || item.id == kToolbar || item.id == kShowQuickStart ||
                         item.id == kAbout);
    }
  }
  mFileCommands->ConnectActions(menuBar()->findChildren<QAction*>());
  for (QAction* action : menuBar()->findChildren<QAction*>()) {
    const int id = action->data().toInt();
    if (id == kExit) {
      connect(action, &QAction::triggered, this, &QWidget::close);
      // The desktop's usual key for leaving a program, from any of its windows.
      action->setShortcut(QKeySequence(QKeySequence::Quit));
      action->setShortcutContext(Qt::ApplicationShortcut);
    }
    if (id == kAbout) {
      connect(action, &QAction::triggered, this, [this] {
        CAboutDlg about(this);
        about.exec();
      });
    }
    if (id == kShowQuickStart) connect(action, &QAction::triggered, this, &CMainFrame::ShowQuickStart);
    if (id == kStatusBar) {
      action->setCheckable(true);
      action->setChecked(true);
      connect(action, &QAction::toggled, statusBar(), &QWidget::setVisible);
    }
  }
  CreateAccelerators();
  CreateCommandBars();
}

void CMainFrame::CreateAccelerators() {
  using namespace ShellCommands;
  struct Accelerator {
    int id;
    QList<QKeySequence> keys;
  };
  // Ctrl+O and Ctrl+S are the Open and Save Project items' own keys.
  const Accelerator accelerators[] = {
      {kAppNew, {QKeySequence(Qt::CTRL | Qt::Key_N)}},
      {kEditUndo, {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}},
      {kEditCut, {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}},
      {kEditCopy, {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
      {kEditPaste, {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}},
      {kNextPane, {QKeySequence(Qt::Key_F6)}},
      {kPreviousPane, {QKeySequence(Qt::SHIFT | Qt::Key_F6)}},
  };
  for (const Accelerator& accelerator : accelerators) {
    auto* action = new QAction(this);
    action->setData(accelerator.id);
    action->setShortcuts(accelerator.keys);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    connect(action, &QAction::triggered, this, [this, id = accelerator.id] { OnAccelerator(id); });
  }
}

void CMainFrame::OnAccelerator(int id) {
  using namespace ShellCommands;
  switch (id) {
    case kAppNew:
      // The framework's new document: the document holds nothing of the engine's, so
      // only its title starts over.
      setWindowTitle(StatusTexts::kTitle);
      return;
    case kEditUndo:
    case kEditCut:
    case kEditCopy:
    case kEditPaste: {
      // The edit commands go to the control with the keyboard focus, when it edits text.
      QWidget* focused = QApplication::focusWidget();
      if (auto* box = qobject_cast<QAbstractSpinBox*>(focused)) focused = box->findChild<QLineEdit*>();
      const char* slot = id == kEditUndo ? "undo" : id == kEditCut ? "cut" : id == kEditCopy ? "copy" : "paste";
      if (qobject_cast<QLineEdit*>(focused) || qobject_cast<QTextEdit*>(focused) ||
          qobject_cast<QPlainTextEdit*>(focused)) {
        QMetaObject::invokeMethod(focused, slot);
      }
      return;
    }
    case kNextPane:
    case kPreviousPane: FocusNextPane(id == kNextPane); return;
    default: return;
  }
}

void CMainFrame::FocusNextPane(bool forward) {
  // The main view, then the open panes in the order of their table.
  QList<QWidget*> panes;
  if (mCentre) panes << mCentre;
  for (int i = 0; mPaneSet && i < mPaneSet->PaneCount(); ++i) {
    QWidget* pane = mPaneSet->Pane(i);
    if (pane && pane->isVisible()) panes << pane;
  }
  if (panes.isEmpty()) return;
  QWidget* focused = QApplication::focusWidget();
  int current = -1;
  for (int i = 0; i < panes.size() && current < 0; ++i) {
    if (focused && (focused == panes[i] || panes[i]->isAncestorOf(focused))) current = i;
  }
  const int count = static_cast<int>(panes.size());
  const int next = current < 0 ? (forward ? 0 : count - 1) : (current + (forward ? 1 : count - 1)) % count;
  QWidget* pane = panes[next];
  // The pane's first control that takes the keyboard, or the pane itself.
  QWidget* target = pane;
  for (QWidget* child : pane->findChildren<QWidget*>()) {
    if (child->isVisible() && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus)) {
      target = child;
      break;
    }
  }
  if (target == pane) pane->setFocusPolicy(Qt::StrongFocus);
  target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

namespace {
QString WaitingNotice(const QStringList& files) {
  QStringList names;
  for (const QString& path : files) names << QFileInfo(path).fileName();
  return "Waiting for the cameras to start before opening " + names.join(", ") + "...";
}

// A status pane as wide as designed while the bar has room, never narrower than its text:
// with fixed widths a narrow window (or a large scale) drew the panes over each other.
// When the bar has no room for every text, the panes that may yield shorten their text
// with an ellipsis and show it whole as their tooltip.
class StatusPaneLabel : public QLabel {
 public:
  StatusPaneLabel(const QString& text, int width, bool yields, QWidget* parent)
      : QLabel(text, parent), mWidth(width), mYields(yields), mFull(text) {}
  QSize sizeHint() const override { return {std::max(mWidth, Need()), QLabel::sizeHint().height()}; }
  QSize minimumSizeHint() const override {
    const int least = mYields ? std::min(Need(), fontMetrics().horizontalAdvance(QStringLiteral("Wm…")) + Frame()) : Need();
    return {least, QLabel::minimumSizeHint().height()};
  }
  const QString& FullText() const { return mFull; }
  void SetFullText(const QString& text) {
    if (text == mFull) return;
    mFull = text;
    updateGeometry();
    // The bar lays its panes out now, not at the next event: a longer text gets its width
    // in the same frame it is shown.
    if (QWidget* bar = parentWidget(); bar && bar->layout()) bar->layout()->activate();
    ShowText();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    ShowText();
  }

 private:
  int Frame() const { return 2 * margin() + contentsMargins().left() + contentsMargins().right() + 2 * frameWidth(); }
  int Need() const { return fontMetrics().horizontalAdvance(mFull) + Frame(); }
  // A pane that never yields shows its whole text at once: its new width comes with the
  // next layout, and shortening it until then flickered "Latency: 35…" for a frame.
  void ShowText() {
    const QString shown =
        mYields ? fontMetrics().elidedText(mFull, Qt::ElideRight, std::max(0, width() - Frame())) : mFull;
    if (text() != shown) setText(shown);
    const QString tip = shown == mFull ? QString() : mFull;
    if (toolTip() != tip) setToolTip(tip);
  }

  int mWidth;
  bool mYields;
  QString mFull;
};
}  // namespace

void CMainFrame::CreateStatusBarPanes() {
  using namespace ShellCommands;
  struct PaneLayout {
    int id;
    const char* text;
    int width;
    bool stretch;
    bool yields;   // shortened when the bar has no room for every text
  };
  const PaneLayout panes[] = {
      {kPaneStatus, "Status: Live Video", 271, false, false},
      {kPaneDataRate, "", 200, true, true},
      {kPaneCameraRate, "Cameras: 100 Frames/Second", 190, false, false},
      {kPaneDisplayRate, "Display: 60 Frames/Second", 181, false, true},
      {kPaneLatency, "Latency: 0 ms", 110, false, false},
      {kPanePointCloud, "Point Cloud: 0 ms", 260, false, true},
  };
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar");
  for (const PaneLayout& pane : panes) {
    auto* label = new StatusPaneLabel(pane.text, pane.width, pane.yields, bar);
    label->setObjectName(QString("StatusPane%1").arg(pane.id));
    bar->addPermanentWidget(label, pane.stretch ? 1 : 0);
    mStatusPanes[pane.id] = label;
    if (pane.id != kPaneStatus) SetPane(pane.id, pane.text, StatusTexts::kLightGrey);
  }
  mStatusPanes[kPaneStatus]->setProperty("packedColour", 0);
  // A message shows left of the panes, which leave it only the room no pane wants: the
  // stretching data-rate pane gives way while one shows, and an empty item as wide as
  // the message keeps its room (the bar hides its own items while a message shows, so
  // this one keeps its size hidden). The other panes narrow as far as their own texts
  // allow.
  auto* room = new QWidget(bar);
  room->setObjectName("StatusMessageRoom");
  QSizePolicy roomPolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  roomPolicy.setRetainSizeWhenHidden(true);
  room->setSizePolicy(roomPolicy);
  room->setFixedWidth(0);
  bar->addWidget(room);
  connect(bar, &QStatusBar::messageChanged, this, [this, bar, room](const QString& message) {
    mStatusPanes[kPaneDataRate]->setVisible(message.isEmpty());
    // The bar draws its message from 6 pixels in to 2 short of the first pane.
    room->setFixedWidth(message.isEmpty() ? 0 : bar->fontMetrics().horizontalAdvance(message) + 8);
    // Laid out now: the bar paints the message as soon as this returns.
    if (bar->layout()) bar->layout()->activate();
  });
}

void CMainFrame::SetPane(int id, const std::string& text, uint32_t colour) {
  QLabel* label = mStatusPanes.at(id);
  static_cast<StatusPaneLabel*>(label)->SetFullText(QString::fromStdString(text));
  if (label->property("packedColour").toUInt() != colour || !label->property("packedColour").isValid()) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, FromPacked(colour));
    label->setPalette(palette);
    label->setProperty("packedColour", colour);
  }
}

QString CMainFrame::StatusPaneText(int id) const {
  auto found = mStatusPanes.find(id);
  return found == mStatusPanes.end() ? QString() : static_cast<StatusPaneLabel*>(found->second)->FullText();
}

uint32_t CMainFrame::StatusPaneColour(int id) const {
  auto found = mStatusPanes.find(id);
  return found == mStatusPanes.end() ? 0 : found->second->property("packedColour").toUInt();
}

CMainFrame::MainViewFactory& CMainFrame::MainViewFactoryHolder() {
  static MainViewFactory factory;
  return factory;
}

void CMainFrame::RegisterMainView(MainViewFactory factory) { MainViewFactoryHolder() = std::move(factory); }

void CMainFrame::CreateViews() { CreateMainView(); }

void CMainFrame::CreateMainView() {
  if (!mCentre) {
    mCentre = new QWidget(this);
    mCentre->setObjectName("MainViewHolder");
    auto* layout = new QVBoxLayout(mCentre);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(mCentre);
  }
  // A view still held (the stand-in outlives a core) makes way for the new one.
  delete mMainViewWidget.data();
  mMainView = nullptr;
  if (MainViewFactoryHolder() && mCore) {
    if (QWidget* view = MainViewFactoryHolder()(*mCore, mCentre)) {
      mMainView = nullptr;
      mMainViewWidget = view;
      mCentre->layout()->addWidget(view);
      return;
    }
  }
  mMainView = new cViewportStandIn(mCentre);
  mMainView->setObjectName("PerspectiveView");
  mMainView->SetFigures([this] {
    QStringList lines;
    if (!mCore) return lines;
    lines << QString("Cameras: %1").arg(mCore->CameraCount())
          << QString("Frames processed: %1").arg(static_cast<qulonglong>(mFrameSteps))
          << QString("3D markers: %1").arg(mCore->MarkerCount())
          << QString("Trackables: %1 (%2 tracked)").arg(mCore->TrackableCount()).arg(mCore->Statistics().trackedTrackables);
    return lines;
  });
  mMainViewWidget = mMainView;
  mCentre->layout()->addWidget(mMainView);
}

void CMainFrame::DropMainView() {
  // The stand-in keeps no engine core; a registered view does.
  if (mMainView) return;
  delete mMainViewWidget.data();
}

void CMainFrame::ApplyProgramDisplaySettings() {
  // The 2D view's background of this program.
  mCore->DisplaySettings().cameraViewBackgroundColor = 60 | 60 << 8 | 60 << 16;
}

void CMainFrame::CreateDockingPanes() {
  // The preview bitmap window has no pane of its own; a stored layout may still ask for one.
  mPreview = new cGraphic(this);
  mPreview->setObjectName("CameraPreviewBitmap");
  mPreview->setMinimumSize(160, 120);
  mPreview->hide();

  auto profile = ShellProfile();
  mSpanrig = profile->value("Settings/Spanrig", 0).toInt() != 0;
  mPaneSet = new cPaneSet(*this, mSpanrig);
  mPaneSet->CreateDockingPanes();
  mPaneSet->CreateModulePanes();
  ApplyProgramDisplaySettings();
  mPaneSet->RebuildSettingsGrids();
  mPanes = mPaneSet->MakeSeam();
  HookPaneCommands();
  mPaneSet->ApplyStartLayout();
}

void CMainFrame::ReadProfile() {
  auto profile = ShellProfile();
  profile->beginGroup("Settings");
  mCheckNews = profile->value("CheckNews", 1).toInt();
  mQuickStart = profile->value("QuickStart", 1).toInt();
  mToolTips = profile->value("ToolTips", 1).toInt();
  profile->endGroup();
  for (QAction* action : menuBar()->findChildren<QAction*>()) {
    if (action->data().toInt() == ShellCommands::kStartupNewsCheck) action->setChecked(mCheckNews != 0);
  }
}

void CMainFrame::SetRefreshRate(int rate) {
  if (rate == mRateSet) return;
  const int clamped = StatusTexts::ClampTickRate(rate);
  if (clamped == mRateSet && mTimer.isActive()) return;
  mRateSet = clamped;
  mTimer.start(StatusTexts::TickPeriodMilliseconds(clamped));
  ++mTimerStarts;
}

void CMainFrame::SetPendingProjectFiles(const QStringList& paths) {
  mPendingFiles = paths;
  mPendingOpened = false;
}

void CMainFrame::RunFrameStep() {
  // Never inside itself: a modal loop or a pane refreshed from within the step would
  // otherwise start a second step on this thread.
  if (!mRunning || mClosing || mInFrameStep || !mCore) return;
  mInFrameStep = true;
  ++mFrameStepCalls;
  const auto start = std::chrono::steady_clock::now();
  try {
    if (mCore->Update(false)) ++mFrameSteps;
  } catch (...) {
    // A step that throws has lost only its frame; the next tick tries again.
  }
  mStepSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  mInFrameStep = false;
}

void CMainFrame::OnTick() {
  // No tick while the engine core is being replaced (a new or opened project).
  if (mClosing || !mCore) return;
  const auto start = std::chrono::steady_clock::now();
  const double stepBefore = mStepSeconds;
  Tick();
  mTickSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  mTickStepSeconds += mStepSeconds - stepBefore;
}

void CMainFrame::Tick() {
  ++mTickCount;
  mFrameAvailableCount.store(0, std::memory_order_relaxed);

  if (!mPendingOpened && !mCore->StartupComplete() && !mPendingFiles.isEmpty() &&
      StatusPaneText(ShellCommands::kPaneStatus) != WaitingNotice(mPendingFiles)) {
    UpdateStatusText();
  }
  if (!mPendingOpened && mCore->StartupComplete()) {
    mPendingOpened = true;
    if (!mPendingFiles.isEmpty()) UpdateStatusText();
    // What the user changes from here on is unsaved work.
    mFileCommands->RememberProjectState();
    // Projects first, as a drop of several files does.
    mFileCommands->OpenFiles(mPendingFiles);
    if (mClosing) return;
  }
  // The Quick Start waits for the start-up (the splash is over the window until then, and
  // would cover it), and is posted: its dialog does not hold the tick that found it due.
  if (!mQuickStartDone && mPendingOpened) {
    mQuickStartDone = true;
    if (mQuickStart != 0) {
      QTimer::singleShot(0, this, [this] {
        if (!mClosing) ShowQuickStart();
      });
    }
  }
  mDisplayMeter.AddFrames(1);
  mPanes->UpdatePerTick();

  ConsumeFirstFlags();
  if (mTickCount % 4 == 0) {
    SetRefreshRate(static_cast<int>(mCore->DisplaySettings().visualFpsTarget));
    UpdateIndicators();
  }
  if (mTickCount % 16 == 0) {
    mCore->SetMeasuredDisplayRate(mDisplayMeter.Rate());
    UpdateRealTimeInfo();
  }
  ConsumeRemainingFlags();

  mCore->NotifyModulesUpdatePane();
  RunFrameStep();
  Redraw();
}

void CMainFrame::ConsumeFirstFlags() {
  if (mFlags.project) {
    mPanes->RefreshTree();
    mPanes->RefreshCameraList();
    mFlags.project = 0;
    mFlags.cameraSettings = 0;
    mCore->NotifyModulesCameraListChanged();
  }
  mFlags.cameras = 0;
}

void CMainFrame::ConsumeRemainingFlags() {
  // Cleared before the refresh, so a refresh that raises its own notification leaves
  // the flag set for the next tick.
  if (mFlags.groups) {
    mFlags.groups = 0;
    mPanes->RefreshTree();
    mPanes->RefreshTimeline();
    mPanes->RefreshWanding();
    mPanes->RefreshCameraList();
  }
  if (mFlags.timeline) {
    mFlags.timeline = 0;
    mPanes->RefreshTimeline();
    UpdateStatusText();
  }
  if (mFlags.rigidBodies || mFlags.trackables) {
    mFlags.rigidBodies = mFlags.trackables = 0;
    mPanes->RefreshTree();
  }
  if (mFlags.groupSettings) {
    mFlags.groupSettings = 0;
    mPanes->RefreshReconstruction();
    mPanes->RefreshTimeline();
  }
  if (mFlags.display) {
    mFlags.display = 0;
    mPanes->RefreshDisplayGrid();
  }
  if (mFlags.module) {
    mFlags.module = 0;
    mPanes->RefreshSynchronisationModule();
    mPanes->RefreshCameraStates();
  }
  if (mFlags.rigidBodySelection) {
    mFlags.rigidBodySelection = 0;
    mPanes->RefreshRigidBody();
  }
  if (mFlags.rigidBody) {
    mFlags.rigidBody = 0;
    mPanes->RefreshRigidBody();
  }
  if (mFlags.trackableSelection) {
    mFlags.trackableSelection = 0;
    mPanes->RefreshTrackables();
  }
  if (mFlags.trackable) {
    mFlags.trackable = 0;
    mPanes->RefreshTrackables();
  }
  if (mFlags.cameraSelection) {
    mPanes->SyncCameraSelection();
    mFlags.cameraSelection = 0;
  }
  if (mFlags.cameraState) {
    mPanes->RefreshCameraStates();
    mFlags.cameraState = 0;
  }
}

void CMainFrame::Redraw() {
  if (mMainView) {
    mMainView->update();
  } else if (auto* view = dynamic_cast<cViewportContent*>(MainViewWidget())) {
    view->Redraw();
  }
  if (mPaneSet) mPaneSet->RedrawViews();
  if (mPreview->isVisible()) mPreview->update();
}

void CMainFrame::FrameAvailable() {
  // A camera thread: count and post, nothing more. At most kMaxFrameAvailable posts get
  // past the count between two ticks, however many threads race here. The post is a
  // write to an event counter the user-interface thread's loop watches: nothing is
  // allocated on the camera's thread, and the counter orders the two threads.
  if (mFrameAvailableCount.load(std::memory_order_relaxed) >= kMaxFrameAvailable) return;
  if (mFrameAvailableCount.fetch_add(1, std::memory_order_acq_rel) >= kMaxFrameAvailable) return;
  mFrameAvailablePosts.fetch_add(1, std::memory_order_relaxed);
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(mWakeFile, &one, sizeof one);
}

void CMainFrame::OnFrameAvailableWake() {
  uint64_t posts = 0;
  if (read(mWakeFile, &posts, sizeof posts) != sizeof posts) return;
  for (uint64_t i = 0; i < posts; ++i) OnFrameAvailableMessage();
}

void CMainFrame::OnFrameAvailableMessage() {
  if (mClosing || !mRunning) return;
  RunFrameStep();
}

void CMainFrame::CamerasChanged() {
  mFlags.project = 1;
  mFlags.cameras = 1;
  // The main view is no pane: it is refitted here, the viewports through the panes.
  if (auto* mainView = dynamic_cast<cShellPanes*>(MainViewWidget())) mainView->RefitPreviewZoom();
  mPanes->RefitPreviewZoom();
}

void CMainFrame::ShowQuickStart() {
  using namespace ShellCommands;
  Visorium::CameraManager* manager = Visorium::CameraManager::Existing();
  const bool spanrig = manager && manager->HasMultiImagerDevice();
  CRZTaskDialog dialog(this);
  if (!dialog.CreateFromResource(Kit::kMainTaskDialogCatalogue, spanrig ? "StartupSpanrigDialog" : "StartupDialog"))
    return;
  dialog.SetVerificationCheckState(mQuickStart != 0);
  dialog.SetMainIcon(Kit::TaskDialogIcon::kApplication);
  const int chosen = dialog.DoModal();
  mQuickStart = dialog.IsVerificationChecked() ? 1 : 0;
  ShellProfile()->setValue("Settings/QuickStart", mQuickStart);
  // The window may have closed while the dialog was up.
  if (mClosing) return;
  switch (chosen) {
    case kQuickStartOpenProject: mFileCommands->Run(kOpen); break;
    case kQuickStartCalibration: OnPaneCommand(kCalibrationLayout); break;
    case kQuickStartRecordedData: mFileCommands->Run(kLoadTimeline); break;
    case kQuickStartCalibrationFile: mFileCommands->Run(kOpenCameraCalibration); break;
    case kQuickStartInvestigation: OnPaneCommand(kCameraLayout); break;
    case kQuickStartBlockMarkers:
      // What the active view's Block Visible Markers does.
      if (mCore) mCore->BlockVisibleMarkers();
      break;
    default: break;   // cancelled
  }
}

void CMainFrame::UpdateStatusText() {
  StatusTexts::RecordingArm arm;
  if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
    Visorium::SyncSettings settings;
    manager->GetSyncSettings(settings);
    arm.syncMode = settings.mMode;
    arm.recordTriggerWord = settings.mRecordTriggerSource;
  }
  if (mCore->SyncGroupCount() > 0) {
    cSyncStatus status;
    mCore->GetSyncStatus(status);
    arm.firstFlag = status.hasSyncValues;
    arm.secondFlag = status.syncState2 != 0;
  }
  const int mode = mCore->Timeline() ? mCore->Timeline()->Mode() : 0;
  const StatusTexts::ColouredText status = StatusTexts::StatusText(mode, arm);
  // The cameras take a while to start; the files named at start-up wait for them. The
  // status pane says so (a status bar message would have no room beside the panes).
  const bool waiting = !mPendingOpened && !mPendingFiles.isEmpty();
  SetPane(ShellCommands::kPaneStatus, waiting ? WaitingNotice(mPendingFiles).toStdString() : status.text, status.colour);
}

void CMainFrame::UpdateRealTimeInfo() {
  if (mRealTimeWatch.Elapsed() < kRealTimeInterval) return;
  mRealTimeWatch.Start();
  using namespace ShellCommands;
  float bytes = 0.0f;
  for (int i = 0; i < mCore->CameraCount(); ++i) {
    TrackerCamera* tracker = mCore->CameraByIndex(i);
    if (Visorium::Camera* camera = tracker ? tracker->Camera() : nullptr) bytes += camera->DataRate();
  }
  const cAppCoreStatistics& figures = mCore->Statistics();
  SetPane(kPaneDataRate, StatusTexts::DataRateText(bytes), StatusTexts::kLightGrey);
  SetPane(kPaneCameraRate,
          StatusTexts::CameraRateText(static_cast<float>(figures.frameRate), figures.externalRateValid),
          StatusTexts::kLightGrey);
  SetPane(kPaneDisplayRate, StatusTexts::DisplayRateText(figures.displayRate), StatusTexts::kLightGrey);
  SetPane(kPaneLatency, StatusTexts::LatencyText(static_cast<float>(figures.latency)), StatusTexts::kLightGrey);
  SetPane(kPanePointCloud,
          StatusTexts::PointCloudText(static_cast<float>(figures.reconstructionTime),
                                      static_cast<float>(figures.meanResidual), figures.selectedMarkerCount),
          StatusTexts::kLightGrey);
}

double CMainFrame::DisplayRate() const { return mCore ? mCore->Statistics().displayRate : 0.0; }

void CMainFrame::UpdateTitle() {
  setWindowTitle(QString::fromStdString(StatusTexts::Title(mCore ? mCore->ProjectPath() : std::string())));
}

void CMainFrame::RefreshAllPanes() {
  mPanes->RefreshTree();
  mPanes->RefreshCameraList();
  mPanes->RefreshWanding();
  mPanes->RefreshCalibrationTabs();
  mPanes->RefreshSettingsGrids();
  mPanes->RefreshReconstruction();
  mPanes->RefreshStreaming();
  mPanes->RefreshTimeline();
  mCore->NotifyModulesProjectChanged();
}

void CMainFrame::OpenFileByExtension(const QString& path) { mFileCommands->OpenFileByExtension(path); }

void CMainFrame::RequestSaveCalibrationTimeline() { mFileCommands->RequestSaveCalibrationTimeline(); }

void CMainFrame::RequestSaveCalibration(void* result) {
  mFileCommands->RequestSaveCalibration(result ? std::string(static_cast<const char*>(result)) : std::string());
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  event->acceptProposedAction();
  // Opened once the drop has returned: opening asks questions and waits for cameras,
  // which must not hold the drag's source.
  QTimer::singleShot(0, this, [this, paths] {
    if (!mClosing) mFileCommands->OpenFiles(paths);
  });
}

bool CMainFrame::OnPowerBroadcast(int event) {
  Visorium::CameraManager* manager = Visorium::CameraManager::Existing();
  if (!manager || mClosing) return true;
  if (event == kPowerSuspend) {
    manager->SuspendAll();
  } else if (event == kPowerResume) {
    manager->ResumeAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(sResumeWaitMilliseconds));
    manager->UpdateCameras();
    manager->WaitForInitialization();
    mCore->ReattachCameras();
    mCore->CameraListChanged();
  }
  return true;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (!mClosed && CommandRunning()) {
    // Closing now would delete the engine core under the running command.
    event->ignore();
    CloseAfterCommand();
    return;
  }
  if (!mClosed && !mStopRequested) {
    cCommandScope command(*this);
    if (!mFileCommands->ConfirmClose()) {
      event->ignore();
      return;
    }
  }
  if (!mClosed && mStopRequested && mFileCommands->IsModified())
    std::fprintf(stderr, "Lumetra: stopped by a signal; the project's unsaved changes were not saved\n");
  Close();
  event->accept();
}

void CMainFrame::Stop() {
  if (mClosed) return;
  mStopRequested = true;
  // Questions raised while the command ends are answered as closed, and not written out.
  ShellMessages::SetStopping(true);
  close();
}

bool CMainFrame::CommandRunning() const {
  return mCommandDepth > 0 || QApplication::activeModalWidget() || QApplication::activePopupWidget();
}

void CMainFrame::CloseAfterCommand() {
  if (mStopRequested) {
    // The command ends as if its user cancelled: an export checks the stop itself.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (!window->isVisible() || window->windowModality() == Qt::NonModal) continue;
      if (auto* progress = qobject_cast<QProgressDialog*>(window)) {
        progress->cancel();
      } else if (auto* box = qobject_cast<QMessageBox*>(window)) {
        box->close();   // its escape button's answer (Cancel, or No)
      } else if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->reject();
      }
    }
  }
  if (!mCloseCheck.isActive()) mCloseCheck.start(sCloseCheckMilliseconds);
}

void CMainFrame::OnCloseCheck() {
  if (mClosed) return;
  if (CommandRunning()) {
    CloseAfterCommand();
    return;
  }
  // A dialog's loop that was just told to end still runs out its current batch of events:
  // look once more from the next batch, which is the outer loop's once the command is done.
  QMetaObject::invokeMethod(this, [this] {
    if (mClosed) return;
    if (CommandRunning()) {
      CloseAfterCommand();
    } else {
      close();
    }
  }, Qt::QueuedConnection);
}

void CMainFrame::Close() {
  if (mClosed) return;
  mClosed = true;
  // No path may start a frame step from here on; queued frame-available calls and late
  // timer ticks find the closing flag.
  mRunning = false;
  mClosing = true;
  mTimer.stop();
  mCloseCheck.stop();
  SaveCommandBars();
  auto profile = ShellProfile();
  // In the docking kit's own form, the one a project file keeps its pane layout in.
  if (mPaneSet) mPaneSet->Manager()->SaveLayout(*profile, "PersistLayout");
  profile->sync();
  // Deleting the core stops streaming and every camera, and drops this listener under
  // the core's lock, so no camera thread calls FrameAvailable afterwards.
  // What the panes and the main view hold of the core goes first: a module's window dies
  // with its module, and a view left with a freed core would draw from it.
  if (mPaneSet) mPaneSet->DropCoreContents();
  DropMainView();
  mCore = nullptr;
  cAppCore::Destroy();
  if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) manager->Shutdown();
}
