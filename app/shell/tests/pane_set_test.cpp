// The main window's docking panes on a real engine core (no transport, so no cameras):
// every layout command and the visible set it leaves, the View-menu commands, module
// panes and their Tools menu, pane options, the settings grids against the engine's
// records, and the Edit menu's take edits on a recorded take.
#include "app/kit/docking_host_dialog.h"
#include "app/kit/docking_pane_manager.h"
#include "app/kit/property_grid.h"
#include "app/kit/property_grid_items.h"
#include "app/kit/scripted_answers.h"
#include "app/kit/tab_view.h"
#include "app/shell/command_ids.h"
#include "app/shell/customize_sheet.h"
#include "app/shell/main_frame.h"
#include "app/shell/pane_id_table.h"
#include "app/shell/pane_set.h"
#include "app/shell/settings_grids.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/scripted_answers.h"
#include "app/testing/simulated_cameras.h"
#include "camera/manager/camera_manager.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/modules/application_module.h"
#include "core/settings/default_settings.h"
#include "core/tests/timeline/timeline_test_support.h"
#include "core/timeline/timeline_track.h"

#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QKeySequenceEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using GuiTesting::WaitFor;
using P = cPaneSet;

// An application module with a docking pane; its pane content is a plain label.
class PaneModule : public cApplicationModule {
 public:
  PaneModule(int id, const char* name, bool visible, int width = 300, int height = 200, bool host = false)
      : mId(id), mName(name), mVisible(visible), mWidth(width), mHeight(height), mHost(host) {}
  const char* ModuleName() override { return mName; }
  int ModuleID() override { return mId; }
  bool HasPane() override { return true; }
  bool PaneVisibleAtStart() override { return mVisible; }
  void* CreatePane(void* parent) override {
    ++created;
    if (mHost) return new CDockingHostDialog(static_cast<QWidget*>(parent));
    auto* label = new QLabel(QString("%1 pane").arg(mName), static_cast<QWidget*>(parent));
    label->setObjectName(QString("ModuleContent%1").arg(mId));
    return label;
  }
  int PaneWidth() override { return mWidth; }
  int PaneHeight() override { return mHeight; }
  int created = 0;

 private:
  int mId;
  const char* mName;
  bool mVisible;
  int mWidth, mHeight;
  bool mHost;
};

// The main window on an engine core without transports, its profile in a folder of its own.
class MainFramePanes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mProfile.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, mProfile.path());
    GuiTesting::SkipQuickStart();
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    cDefaultSettings::Replace(new cDefaultSettings(""));
  }
  void TearDown() override {
    if (mFrame) {
      // The test's changes are not kept: the close's question is answered Don't Save.
      GuiTesting::cScriptedAnswers discard(QMessageBox::No);
      mFrame->close();
      delete mFrame;
    }
    cAppCore::Destroy();
    if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
      manager->Shutdown();
      Visorium::Singleton<Visorium::CameraManager>::Destroy();
    }
    cDefaultSettings::Replace(nullptr);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
  }

  // Modules join the engine core before the window makes their panes.
  void Start(bool withModules, bool spanrig = false) {
    if (spanrig) QSettings(QSettings::IniFormat, QSettings::UserScope, "Quorvane", "Lumetra").setValue("Settings/Spanrig", 1);
    cAppCore* core = cAppCore::Instance();
    if (withModules) {
      calibration = new PaneModule(7, "3-Marker Calibration", true);
      timeline = new PaneModule(14, "Timeline Tools Module", true, 0, 0);
      other = new PaneModule(30, "Other Tool", true);
      host = new PaneModule(31, "Host Tool", false, 300, 200, true);
      core->AddModule(calibration);
      core->AddModule(timeline);
      core->AddModule(other);
      core->AddModule(host);
    }
    mFrame = new CMainFrame;
    mFrame->resize(1400, 900);
    mFrame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mFrame));
    panes = mFrame->PaneSet();
    ASSERT_NE(panes, nullptr);
  }

  std::set<int> OpenFixed() const {
    std::set<int> open;
    for (int i = 0; i < P::kBuiltInPanes; ++i)
      if (panes->IsOpen(i)) open.insert(i);
    return open;
  }
  Qt::DockWidgetArea Area(int index) const { return mFrame->dockWidgetArea(panes->Pane(index)); }
  bool Tabbed(int index, int with) const {
    return mFrame->tabifiedDockWidgets(panes->Pane(index)).contains(panes->Pane(with));
  }
  void Run(int command) {
    ASSERT_TRUE(mFrame->OnPaneCommand(command)) << command;
    QApplication::processEvents();
  }

  QTemporaryDir mProfile;
  CMainFrame* mFrame = nullptr;
  cPaneSet* panes = nullptr;
  PaneModule* calibration = nullptr;
  PaneModule* timeline = nullptr;
  PaneModule* other = nullptr;
  PaneModule* host = nullptr;
};

// Each layout command leaves exactly its panes open among the fifteen built-in ones, the
// module panes it names in their state, and the view modes it names.
TEST_F(MainFramePanes, LayoutsLeaveTheirPanesOpen) {
  using namespace ShellCommands;
  struct Case {
    const char* name;
    int command;
    std::set<int> open;
    int mainView;   // -1: unchanged
  };
  const std::set<int> allButThree = {P::kProjectExplorer, P::kViewport1,   P::kTrackables,       P::kCameras,
                                     P::kFrameInfo,       P::kCalibrationTabs, P::kApplicationSettings,
                                     P::kReconstruction,  P::kStreaming,   P::kViewport2,        P::kViewport3,
                                     P::kRecordPlayback};
  const Case cases[] = {
      {"default", kDefaultLayout, {P::kCameras, P::kProjectExplorer, P::kRecordPlayback, P::kTrackables, P::kViewport2}, 0},
      {"calibration", kCalibrationLayout, {P::kCameras, P::kReconstruction, P::kCalibrationTabs}, 11},
      {"camera", kCameraLayout, {P::kCameras, P::kRecordPlayback}, 11},
      {"tracking", kTrackingLayout, {P::kCameras, P::kRecordPlayback, P::kTrackables, P::kViewport2}, 0},
      {"show_all", kShowAllPanes, allButThree, -1},
      {"hide_all", kHideAllPanes, {}, -1},
  };
  Start(false);
  // The window starts in the Camera Layout.
  EXPECT_EQ(OpenFixed(), (std::set<int>{P::kCameras, P::kRecordPlayback}));
  EXPECT_EQ(panes->ViewMode(P::kMainView), 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.command);
    EXPECT_EQ(OpenFixed(), c.open);
    if (c.mainView >= 0) {
      EXPECT_EQ(panes->ViewMode(P::kMainView), c.mainView);
    }
    ASSERT_TRUE(WaitFor([&] { return !mFrame->PaneSet()->Pane(0)->isFloating(); }));
    EXPECT_FALSE(GuiTesting::SaveSnapshot(mFrame, std::string("app_shell/layout_") + c.name).empty());
  }

  // Where the Default Layout puts things: Cameras with a Project Explorer tab on the left,
  // Record and Playback below it, Trackables on the right, Viewport 2 a camera preview.
  Run(kDefaultLayout);
  EXPECT_EQ(Area(P::kCameras), Qt::LeftDockWidgetArea);
  EXPECT_TRUE(Tabbed(P::kProjectExplorer, P::kCameras));
  EXPECT_EQ(Area(P::kRecordPlayback), Qt::LeftDockWidgetArea);
  ASSERT_TRUE(WaitFor([&] {
    return panes->Pane(P::kRecordPlayback)->geometry().top() > panes->Pane(P::kCameras)->geometry().top();
  }));
  EXPECT_EQ(Area(P::kTrackables), Qt::RightDockWidgetArea);
  EXPECT_EQ(panes->ViewMode(P::kView2), 11);
  EXPECT_EQ(panes->Pane(P::kViewport2)->windowTitle(), "Camera Preview");
  EXPECT_TRUE(panes->Pane(P::kCameras)->isVisible()) << "Cameras is the front tab";

  // The Tracking Layout: Viewport 2 at the bottom, tall enough for its tiles' label bands;
  // Trackables on the right.
  Run(kTrackingLayout);
  EXPECT_EQ(Area(P::kViewport2), Qt::BottomDockWidgetArea);
  EXPECT_GE(panes->Pane(P::kViewport2)->height(), mFrame->height() / 5);
  EXPECT_EQ(Area(P::kTrackables), Qt::RightDockWidgetArea);
}

// Contents that need more height than their panes' least sizes (the streaming and
// trackables panes do) scroll inside their panes: showing the streaming pane beside the
// Tracking Layout's trackables keeps the window's size, as the layouts themselves do.
TEST_F(MainFramePanes, TallContentsScrollInsteadOfGrowingTheWindow) {
  struct Tall {
    int id;
    int height;
  };
  const Tall tall[] = {{4009, 450}, {4007, 480}};
  for (const Tall& t : tall) {
    cPaneSet::RegisterContent(t.id, [t](cAppCore&, QWidget* parent) -> QWidget* {
      auto* content = new QLabel(QString("content %1").arg(t.id), parent);
      content->setObjectName(QString("Tall%1").arg(t.id));
      content->setMinimumSize(220, t.height);
      return content;
    });
  }
  Start(false);
  mFrame->resize(1400, 800);
  QApplication::processEvents();
  Run(ShellCommands::kTrackingLayout);
  Run(ShellCommands::kStreamingPane);
  for (const Tall& t : tall) cPaneSet::RegisterContent(t.id, {});
  QApplication::processEvents();
  EXPECT_EQ(mFrame->size(), QSize(1400, 800));
  ASSERT_TRUE(panes->IsOpen(P::kStreaming));
  EXPECT_EQ(Area(P::kStreaming), Qt::RightDockWidgetArea);
  EXPECT_EQ(Area(P::kTrackables), Qt::RightDockWidgetArea);
  // Each keeps at least its pane's least height, and the content its own (scrolled).
  for (const int index : {P::kStreaming, P::kTrackables}) {
    EXPECT_GE(panes->Pane(index)->height(), panes->Pane(index)->MinimumPaneSize().height()) << index;
    EXPECT_GE(panes->Content(index)->height(), panes->Content(index)->minimumHeight()) << index;
  }
  EXPECT_LT(panes->Pane(P::kStreaming)->height(), 450);
  EXPECT_FALSE(GuiTesting::SaveSnapshot(mFrame, "app_shell/tracking_with_streaming").empty());
}

TEST_F(MainFramePanes, LayoutsWithCalibrationAndTimelineModules) {
  using namespace ShellCommands;
  Start(true);
  const int cal = panes->FindModulePane(7);
  const int tim = panes->FindModulePane(14);
  const int oth = panes->FindModulePane(30);
  ASSERT_EQ(panes->PaneCount(), 19);
  EXPECT_EQ(cal, 15);
  EXPECT_EQ(tim, 16);
  EXPECT_EQ(panes->Tag(cal), 1007);
  EXPECT_EQ(panes->PaneId(oth), 50002);
  EXPECT_EQ(panes->FindModulePane(99), -1);

  // The start: the Camera Layout with no module pane, though two want to be visible at start.
  EXPECT_EQ(OpenFixed(), (std::set<int>{P::kCameras, P::kRecordPlayback}));
  EXPECT_FALSE(panes->IsOpen(cal));
  EXPECT_FALSE(panes->IsOpen(oth));
  // The Camera Layout chosen later: the calibration pane closed, the other module left alone.
  panes->ShowPane(oth, false);
  Run(kCameraLayout);
  EXPECT_EQ(OpenFixed(), (std::set<int>{P::kCameras, P::kRecordPlayback}));
  EXPECT_FALSE(panes->IsOpen(cal));
  EXPECT_TRUE(panes->IsOpen(oth));

  Run(kDefaultLayout);
  EXPECT_EQ(OpenFixed(), (std::set<int>{P::kCameras, P::kProjectExplorer, P::kRecordPlayback, P::kTrackables,
                                        P::kViewport2}));
  EXPECT_TRUE(panes->IsOpen(cal));
  EXPECT_FALSE(panes->IsOpen(tim));
  EXPECT_TRUE(Tabbed(P::kTrackables, cal)) << "Trackables joins the calibration pane's group";
  EXPECT_TRUE(panes->Pane(cal)->isVisible()) << "the calibration pane is in front";
  EXPECT_FALSE(GuiTesting::SaveSnapshot(mFrame, "app_shell/layout_default_with_modules").empty());

  Run(kCalibrationLayout);
  EXPECT_EQ(OpenFixed(), (std::set<int>{P::kCameras, P::kReconstruction}));
  EXPECT_TRUE(panes->IsOpen(cal));
  EXPECT_EQ(panes->CalibrationTabView()->currentIndex(), 0);

  Run(kTrackingLayout);
  EXPECT_EQ(OpenFixed(), (std::set<int>{P::kCameras, P::kRecordPlayback, P::kTrackables, P::kViewport2}));
  EXPECT_FALSE(panes->IsOpen(cal));

  Run(kShowAllPanes);
  for (int i = P::kBuiltInPanes; i < panes->PaneCount(); ++i) EXPECT_TRUE(panes->IsOpen(i)) << i;
  EXPECT_TRUE(Tabbed(P::kCalibrationTabs, cal));
  EXPECT_TRUE(Tabbed(P::kTrackables, cal));
  EXPECT_TRUE(Tabbed(P::kApplicationSettings, P::kProjectExplorer));
  EXPECT_TRUE(Tabbed(P::kReconstruction, P::kProjectExplorer));
  EXPECT_FALSE(panes->IsOpen(P::kTimelineTools));
  EXPECT_FALSE(panes->IsOpen(P::kLinearCalibration));
  EXPECT_FALSE(panes->IsOpen(P::kTrackableProperties));
  EXPECT_FALSE(GuiTesting::SaveSnapshot(mFrame, "app_shell/layout_show_all_with_modules").empty());

  // Hide All closes module panes too; Cameras then comes back where Show All left it.
  const Qt::DockWidgetArea camerasArea = Area(P::kCameras);
  Run(kHideAllPanes);
  for (int i = 0; i < panes->PaneCount(); ++i) EXPECT_FALSE(panes->IsOpen(i)) << i;
  Run(kCameras);
  EXPECT_TRUE(panes->IsOpen(P::kCameras));
  EXPECT_EQ(Area(P::kCameras), camerasArea);
}

TEST_F(MainFramePanes, SpanrigEditionHasNoCalibrationLayouts) {
  using namespace ShellCommands;
  Start(false, true);
  EXPECT_TRUE(mFrame->SpanrigMode());
  for (QAction* action : mFrame->menuBar()->findChildren<QAction*>()) {
    const int id = action->data().toInt();
    if (id == kCalibrationLayout || id == kTrackingLayout || id == kCameraCalibration || id == kSaveCameraCalibration) {
      EXPECT_FALSE(action->isVisible()) << id;
    }
  }
  // The calibration layouts fall back to the Default Layout, which closes 1-Marker Calibration.
  const std::set<int> defaults = {P::kCameras, P::kProjectExplorer, P::kRecordPlayback, P::kTrackables, P::kViewport2};
  Run(kCalibrationLayout);
  EXPECT_EQ(OpenFixed(), defaults);
  Run(kCameraLayout);
  Run(kTrackingLayout);
  EXPECT_EQ(OpenFixed(), defaults);
  Run(kShowAllPanes);
  EXPECT_FALSE(panes->IsOpen(P::kCalibrationTabs));
}

// View-menu commands: contents arrive on first show; the first "Frame Information" docks
// the pane at the right edge, later ones only show it; viewports take their mode's name.
TEST_F(MainFramePanes, ViewCommandsShowPanesAndDockThemOnce) {
  using namespace ShellCommands;
  Start(false);
  EXPECT_FALSE(panes->ShownOnce(P::kFrameInfo));
  Run(kFrameInformation);
  EXPECT_TRUE(panes->IsOpen(P::kFrameInfo));
  EXPECT_NE(panes->Content(P::kFrameInfo), nullptr);
  EXPECT_TRUE(panes->ShownOnce(P::kFrameInfo));
  EXPECT_EQ(Area(P::kFrameInfo), Qt::RightDockWidgetArea);
  // Moved by the user; the second command leaves it there.
  mFrame->addDockWidget(Qt::LeftDockWidgetArea, panes->Pane(P::kFrameInfo));
  panes->ClosePane(P::kFrameInfo);
  Run(kFrameInformation);
  EXPECT_TRUE(panes->IsOpen(P::kFrameInfo));
  EXPECT_EQ(Area(P::kFrameInfo), Qt::LeftDockWidgetArea);

  struct Shown {
    int command;
    int index;
    const char* title;
  };
  const Shown shown[] = {
      {kProjectExplorer, P::kProjectExplorer, "Project Explorer"},
      {kReconstructionProperties, P::kReconstruction, "Reconstruction Properties"},
      {kStreamingPane, P::kStreaming, "Streaming Properties"},
      {kTrackableProperties, P::kTrackables, "Trackables"},
      {kRecordingPlayback, P::kRecordPlayback, "Record and Playback"},
      {kSettings, P::kApplicationSettings, "Application Settings"},
      {kPerspectiveView, P::kViewport1, "Perspective View"},
      {kCameraPreview, P::kViewport2, "Camera Preview"},
      {kViewPortPane, P::kViewport3, "Perspective View"},
  };
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.title);
    Run(s.command);
    EXPECT_TRUE(panes->IsOpen(s.index));
    EXPECT_EQ(panes->Pane(s.index)->windowTitle(), s.title);
  }
  EXPECT_EQ(panes->Content(P::kApplicationSettings), panes->SettingsGrids()->TabView());
  EXPECT_EQ(panes->OptionValue(P::kViewport1), P::kViewportOne);
  EXPECT_FALSE(panes->Pane(P::kViewport1)->features() & QDockWidget::DockWidgetClosable);
  // No calibration module: the command does nothing.
  const std::set<int> before = OpenFixed();
  Run(kCameraCalibration);
  EXPECT_EQ(OpenFixed(), before);
  EXPECT_FALSE(GuiTesting::SaveSnapshot(mFrame, "app_shell/view_commands").empty());
}

// Floating a pane gives it option 10, docking it again 2; a layout resets every option.
TEST_F(MainFramePanes, PaneOptionsFollowFloatingAndDocking) {
  Start(false);
  CRZDockingPane* cameras = panes->Pane(P::kCameras);
  EXPECT_EQ(panes->OptionValue(P::kCameras), P::kOrdinary);
  cameras->setFloating(true);
  ASSERT_TRUE(WaitFor([&] { return panes->OptionValue(P::kCameras) == P::kFloating; }));
  cameras->setFloating(false);
  ASSERT_TRUE(WaitFor([&] { return panes->OptionValue(P::kCameras) == P::kOrdinary; }));
  panes->ShowPane(P::kViewport1);
  EXPECT_EQ(panes->OptionValue(P::kViewport1), P::kViewportOne);
  panes->ResetPaneOptions();
  EXPECT_EQ(panes->OptionValue(P::kViewport1), P::kOrdinary);
}

// Module panes: size and limits, the Tools menu listing them once with check marks, the
// toggle, and a size request for a module without a pane.
TEST_F(MainFramePanes, ModulePanesAndTheToolsMenu) {
  Start(true);
  const int tim = panes->FindModulePane(14);
  EXPECT_FALSE(panes->IsModulePaneOpen(30)) << "the first window shows no module pane";
  panes->ShowModulePane(30, true);
  panes->ShowModulePane(14, true);
  EXPECT_TRUE(panes->IsModulePaneOpen(14));
  EXPECT_EQ(timeline->created, 1);
  EXPECT_EQ(panes->Pane(tim)->minimumSize(), QSize(220, 250)) << "PaneWidth 0 takes the default limits";
  EXPECT_EQ(panes->Pane(tim)->windowTitle(), "Timeline Tools Module");

  QMenu* tools = nullptr;
  for (QMenu* menu : mFrame->menuBar()->findChildren<QMenu*>())
    if (menu->title() == "Tools") tools = menu;
  ASSERT_NE(tools, nullptr);
  auto entries = [&] {
    std::vector<std::pair<QString, bool>> listed;
    for (QAction* action : tools->actions())
      if (action->isVisible() && action->data().toInt() == ShellCommands::kModules)
        listed.emplace_back(action->text(), action->isChecked());
    return listed;
  };
  for (int showing = 0; showing < 2; ++showing) {
    SCOPED_TRACE(showing);
    emit tools->aboutToShow();
    const auto listed = entries();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0], std::make_pair(QString("3-Marker Calibration"), false));
    EXPECT_EQ(listed[1], std::make_pair(QString("Timeline Tools Module"), true));
    EXPECT_EQ(listed[2], std::make_pair(QString("Other Tool"), true));
  }
  EXPECT_EQ(entries()[3], std::make_pair(QString("Host Tool"), false));
  // Choosing an entry toggles the pane.
  for (QAction* action : tools->actions())
    if (action->text() == "Other Tool") action->trigger();
  EXPECT_FALSE(panes->IsModulePaneOpen(30));
  emit tools->aboutToShow();
  for (QAction* action : tools->actions())
    if (action->text() == "3-Marker Calibration") action->trigger();
  EXPECT_TRUE(panes->IsModulePaneOpen(7));
  EXPECT_EQ(mFrame->dockWidgetArea(panes->Pane(panes->FindModulePane(7))), Qt::RightDockWidgetArea);

  // A size request: the pane takes it; one for a module without a pane changes nothing.
  const QSize before = panes->Pane(tim)->size();
  mFrame->SetModulePaneSize(99, 10, 10);
  EXPECT_EQ(panes->Pane(tim)->size(), before);
  mFrame->SetModulePaneSize(14, 400, 260);
  EXPECT_EQ(panes->Pane(tim)->minimumSize(), QSize(220, 250)) << "the limits come back afterwards";

  // A pane holding a docking host dialog can never be closed, floating or not, and
  // keeps that through a layout.
  panes->ShowModulePane(31, true);
  const int hostPane = panes->FindModulePane(31);
  EXPECT_EQ(panes->OptionValue(hostPane), P::kHostDialog);
  EXPECT_FALSE(panes->Pane(hostPane)->features() & QDockWidget::DockWidgetClosable);
  panes->Pane(hostPane)->setFloating(true);
  QApplication::processEvents();
  EXPECT_EQ(panes->OptionValue(hostPane), P::kHostDialog);
  panes->Pane(hostPane)->setFloating(false);
  Run(ShellCommands::kDefaultLayout);
  EXPECT_EQ(panes->OptionValue(hostPane), P::kHostDialog);
  EXPECT_FALSE(panes->Pane(hostPane)->features() & QDockWidget::DockWidgetClosable);

  // The module windows leave before an engine reset and come back after it.
  panes->DetachModulePaneWindows();
  EXPECT_EQ(panes->Content(tim), nullptr);
  panes->AttachModulePaneWindows();
  EXPECT_NE(panes->Content(tim), nullptr);
  EXPECT_EQ(timeline->created, 2);
}

// The settings grids: each item edits its field of the engine core's records.
TEST_F(MainFramePanes, SettingsGridsEditTheEngineRecords) {
  Start(false);
  Run(ShellCommands::kSettings);
  cSettingsGrids* grids = panes->SettingsGrids();
  PropertyGrid* options = grids->OptionsGrid();
  PropertyGrid* display = grids->DisplayGrid();
  cAppCore* core = cAppCore::Existing();
  cApplicationSettings& app = core->ApplicationSettings();
  cDisplaySettings& disp = core->DisplaySettings();
  auto item = [](PropertyGrid* grid, const char* category, const char* caption) -> PropertyGridItem* {
    PropertyGridItem* found = grid->FindItem(category);
    return found ? found->FindItem(caption) : nullptr;
  };

  // Defaults and the 2D view background the frame sets.
  EXPECT_EQ(disp.cameraViewBackgroundColor & 0xFFFFFF, 0x3C3C3Cu);
  EXPECT_EQ(item(options, "Timeline", "Playback Speed %")->GetValue().toDouble(), app.playbackSpeed);
  EXPECT_EQ(options->CategoryCount(), 6);
  EXPECT_EQ(display->CategoryCount(), 5);

  struct Edit {
    bool displayGrid;
    const char* category;
    const char* caption;
    const char* text;
    std::function<double()> field;
    double expected;
  };
  const Edit edits[] = {
      {false, "Application Options", "Track Selected Markers", "False", [&] { return app.trackSelectedMarkers; }, 0},
      {false, "Application Options", "Active Marker Labeling", "True", [&] { return app.activeLabelling; }, 1},
      {false, "Interface: 3D Viewport", "Pan Sensitivity", "150", [&] { return app.panSensitivity; }, 150},
      {false, "Interface: 3D Viewport", "Invert Rotate", "True", [&] { return app.invertRotate; }, 1},
      {false, "Camera Button", "Boost Exposure", "False", [&] { return app.cameraButtonBoostExposure; }, 0},
      {false, "Timeline", "Loop Playback", "False", [&] { return app.loopPlayback; }, 0},
      {false, "Timeline", "Playback Speed %", "250", [&] { return app.playbackSpeed; }, 250},
      {false, "Timeline", "Start Record", "Append", [&] { return app.startRecordMode; }, 1},
      {false, "C3D Export Options", "Units", "Millimeters", [&] { return app.c3dUnits; }, 2},
      {false, "C3D Export Options", "Coordinate Z Axis", "Negative Y Axis", [&] { return app.c3dAxisZ; }, 3},
      {true, "2D Display Options", "Pixel Inspection", "True", [&] { return disp.pixelInspection; }, 1},
      {true, "2D Display Options", "Visual FPS Target", "90", [&] { return disp.visualFpsTarget; }, 90},
      {true, "Distortion Map", "Overlay Resolution", "55", [&] { return disp.overlayResolution; }, 55},
      {true, "Multi-Camera 2D Display", "Display Mode", "Marker Centers", [&] { return disp.cameraViewDisplayMode; }, 2},
      {true, "Multi-Camera 2D Display", "Raster Priority", "3", [&] { return disp.rasterPriority; }, 3},
      {true, "3D Display Options", "Display Mode", "Black", [&] { return disp.sceneDisplayMode; }, 0},
      {true, "3D Display Options", "Grid Size", "12", [&] { return disp.gridSize; }, 12},
      {true, "Ray Options", "Missing Rays", "True", [&] { return disp.missingRays; }, 1},
      {true, "Ray Options", "Missing Ray Threshold", "4", [&] { return disp.missingRayThreshold; }, 4},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(std::string(e.category) + " / " + e.caption);
    PropertyGridItem* edited = item(e.displayGrid ? display : options, e.category, e.caption);
    ASSERT_NE(edited, nullptr);
    ASSERT_TRUE(edited->OnValueChanged(e.text));
    EXPECT_EQ(e.field(), e.expected);
  }
  // Choosing "New Recording" again stores 0.
  ASSERT_TRUE(item(options, "Timeline", "Start Record")->OnValueChanged("New Recording"));
  EXPECT_EQ(app.startRecordMode, 0);

  // Values a field cannot hold are refused; item and field keep the old value.
  struct Refusal {
    bool displayGrid;
    const char* category;
    const char* caption;
    const char* text;
    std::function<double()> field;
  };
  const Refusal refusals[] = {
      {false, "Timeline", "Playback Speed %", "900", [&] { return app.playbackSpeed; }},
      {false, "Timeline", "Playback Speed %", "0.5", [&] { return app.playbackSpeed; }},
      {true, "Multi-Camera 2D Display", "Raster Priority", "7", [&] { return disp.rasterPriority; }},
      {true, "Multi-Camera 2D Display", "Pane Gap", "abc", [&] { return disp.paneGap; }},
      {true, "2D Display Options", "Visual FPS Target", "1e300", [&] { return disp.visualFpsTarget; }},
      {true, "2D Display Options", "Visual FPS Target", "nan", [&] { return disp.visualFpsTarget; }},
      {false, "Application Options", "Right Handed System", "maybe", [&] { return app.rightHandedSystem; }},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(std::string(r.caption) + " = " + r.text);
    PropertyGridItem* edited = item(r.displayGrid ? display : options, r.category, r.caption);
    const double before = r.field();
    const QString shown = edited->GetValue();
    edited->OnValueChanged(r.text);
    EXPECT_EQ(r.field(), before);
    EXPECT_EQ(edited->GetValue(), shown);
  }

  // One mouse button changed: all five fields are written from their items.
  app.sceneLeftButton = 0, app.sceneRightButton = 2, app.cameraViewLeftButton = 3, app.cameraViewMiddleButton = 1;
  ASSERT_TRUE(item(options, "Interface: 3D Viewport", "Middle Mouse Button")->OnValueChanged("Rotate Viewport"));
  EXPECT_EQ(app.sceneMiddleButton, 2);
  EXPECT_EQ(app.sceneLeftButton, 0);
  EXPECT_EQ(app.sceneRightButton, 2);
  EXPECT_EQ(app.cameraViewLeftButton, 3);
  EXPECT_EQ(app.cameraViewMiddleButton, 1);

  // Colours: the fourth byte is not shown and is written back as 0.
  disp.trackedRayColor = 0xFF0000FFu;   // pure red with a fourth byte
  mFrame->RefreshAllPanes();
  auto* red = static_cast<PropertyGridItemColor*>(item(display, "Ray Options", "Tracked Ray Color"));
  EXPECT_EQ(red->GetColor(), 0x0000FFu);
  ASSERT_TRUE(red->OnValueChanged(red->GetValue()));
  EXPECT_EQ(disp.trackedRayColor, 0x000000FFu);

  // A rebuild shows the record's values; a collapsed category stays collapsed and the
  // selected item stays selected.
  disp.pixelInspection = 1, disp.objectRoundness = 0;
  PropertyGridItem* rays = display->FindItem("Ray Options");
  rays->Collapse();
  display->SelectItem(item(display, "Distortion Map", "Overlay Color"));
  mFrame->RefreshAllPanes();
  EXPECT_EQ(item(display, "2D Display Options", "Pixel Inspection")->GetValue(), "True");
  EXPECT_EQ(item(display, "2D Display Options", "Object Roundness")->GetValue(), "False");
  EXPECT_EQ(disp.pixelInspection, 1);
  EXPECT_FALSE(display->FindItem("Ray Options")->IsExpanded());
  ASSERT_NE(display->GetSelectedItem(), nullptr);
  EXPECT_EQ(display->GetSelectedItem()->Caption(), "Overlay Color");
  // The engine has the marker-history module: its two items are there.
  EXPECT_NE(item(display, "3D Display Options", "Marker History"), nullptr);

  // The user's way in: pick "Append" from the in-place list.
  panes->SettingsGrids()->TabView()->setCurrentIndex(0);
  options->SelectItem(item(options, "Timeline", "Start Record"));
  QWidget* editor = options->EditSelectedItem();
  ASSERT_NE(editor, nullptr);
  auto* combo = qobject_cast<QComboBox*>(editor) ? qobject_cast<QComboBox*>(editor) : editor->findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  combo->setCurrentIndex(combo->findText("Append"));
  QTest::keyClick(combo, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return app.startRecordMode == 1; }));
  EXPECT_FALSE(GuiTesting::SaveSnapshot(panes->Pane(P::kApplicationSettings), "app_shell/settings_options").empty());
  panes->SettingsGrids()->TabView()->setCurrentIndex(1);
  EXPECT_FALSE(GuiTesting::SaveSnapshot(panes->Pane(P::kApplicationSettings), "app_shell/settings_display").empty());

  // The listener's display-changed refresh shows a changed record without a rebuild.
  PropertyGridItem* names = item(display, "3D Display Options", "Camera Names");
  disp.cameraNames = 0;
  mFrame->DisplaySettingChanged();
  ASSERT_TRUE(WaitFor([&] { return names->GetValue() == "False"; }));
}

// Clear, Delete Before and Delete After on a recorded take ask first; "No" keeps the take.
TEST_F(MainFramePanes, TakeEditsAskBeforeDiscardingFrames) {
  Start(false);
  cAppCore* core = cAppCore::Existing();
  auto record = [&] {
    // A track for every camera group, as a recording makes.
    auto take = std::make_unique<cTimeline>();
    for (int group = 0; group < std::max(1, core->SyncGroupCount()); ++group)
      take->AddTrack(TimelineTesting::TrackOf({1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0}, {{10, 7}}));
    core->SetTimeline(std::move(take));
  };
  auto frames = [&] { return core->Timeline()->Track(0)->FrameCount(); };
  record();

  {
    GuiTesting::cScriptedAnswers no(QMessageBox::No);
    mFrame->ClearTimeline();
    mFrame->DeleteBeforeCurrentPosition();   // position 0: nothing before, nothing asked
    core->Timeline()->SetPosition(0.5);
    mFrame->DeleteBeforeCurrentPosition();
    mFrame->DeleteAfterCurrentPosition();
    EXPECT_EQ(frames(), 11);
    ASSERT_EQ(no.Messages().size(), 3u);
    EXPECT_EQ(no.Messages()[0].caption, "Clear Timeline");
    EXPECT_EQ(no.Messages()[1].caption, "Delete Before Current Position");
  }
  GuiTesting::cScriptedAnswers yes(QMessageBox::Yes);
  core->Timeline()->SetPosition(0.5);
  mFrame->DeleteBeforeCurrentPosition();
  EXPECT_NEAR(core->Timeline()->StartTime(), 1.5, 1e-9);
  EXPECT_EQ(frames(), 6);
  core->Timeline()->SetPosition(0.4);   // 1.7 s
  mFrame->DeleteAfterCurrentPosition();
  EXPECT_NEAR(core->Timeline()->EndTime(), 1.7, 1e-9);
  mFrame->ClearTimeline();
  EXPECT_EQ(core->Timeline()->Mode(), cTimeline::kModeLive);
  EXPECT_EQ(core->Timeline()->Track(0) ? frames() : 0, 0);
  // An empty take is cleared without a question.
  const size_t asked = yes.Messages().size();
  mFrame->ClearTimeline();
  EXPECT_EQ(yes.Messages().size(), asked);
}

// The accelerator table's keys: Ctrl+N starts the document over (its title), F6 and
// Shift+F6 walk the keyboard focus through the open panes, and the edit keys reach the
// focused field once.
TEST_F(MainFramePanes, AcceleratorKeysReachTheirCommands) {
  Start(false);
  mFrame->activateWindow();
  ASSERT_TRUE(WaitFor([&] { return mFrame->isActiveWindow(); }));
  mFrame->setWindowTitle("session.lmp - Lumetra");
  QTest::keyClick(mFrame, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(mFrame->windowTitle(), "Helivex - Lumetra");

  // From the main view, F6 goes to the first open pane of the table and Shift+F6 back.
  Run(ShellCommands::kCameraLayout);
  QWidget* centre = mFrame->centralWidget();
  mFrame->FocusNextPane(false);   // the last pane; F6 from there wraps to the main view
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
  ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() && centre->isAncestorOf(QApplication::focusWidget()); }))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
  int first = -1;
  for (int i = 0; i < panes->PaneCount() && first < 0; ++i)
    if (panes->IsOpen(i)) first = i;
  ASSERT_GE(first, 0);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
  EXPECT_TRUE(panes->Pane(first)->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == panes->Pane(first));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
  EXPECT_TRUE(centre->isAncestorOf(QApplication::focusWidget()));

  // A field of the window takes each edit key once, however the key is spelled.
  auto* field = new QLineEdit(centre);
  field->show();
  field->setFocus();
  ASSERT_TRUE(WaitFor([&] { return field->hasFocus(); }));
  QApplication::clipboard()->setText("ab");
  QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
  QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(field->text(), "abab");
  QTest::keyClick(field, Qt::Key_Backspace, Qt::AltModifier);
  EXPECT_EQ(field->text(), "ab");
  delete field;
}

// The frame's small services: news offer, run-time script, file test, popup sliders.
TEST_F(MainFramePanes, FrameServices) {
  Start(false);
  {
    GuiTesting::cScriptedAnswers no(QMessageBox::No);
    mFrame->OnNewsAvailable(17);
    ASSERT_EQ(no.Messages().size(), 1u);
    EXPECT_EQ(no.Messages()[0].text, "Updated news is available.  View news now?");
  }
  QSettings profile(QSettings::IniFormat, QSettings::UserScope, "Quorvane", "Lumetra");
  EXPECT_EQ(profile.value("Settings/LatestNewsVersion").toInt(), 17);

  GuiTesting::cScriptedAnswers answers;
  profile.setValue("Settings/RuntimeScript", mProfile.filePath("no runtime.sh"));
  profile.sync();
  mFrame->SpawnRuntime();
  ASSERT_EQ(answers.Messages().size(), 1u);
  EXPECT_EQ(answers.Messages()[0].text, "Unable to spawn runtime");
  EXPECT_EQ(answers.Messages()[0].caption, "Run-Time Error");

  EXPECT_TRUE(CMainFrame::FileExists(mProfile.path()));
  EXPECT_TRUE(CMainFrame::FileExists(mProfile.path() + "/*"));
  EXPECT_FALSE(CMainFrame::FileExists(mProfile.filePath("none*.lmp")));
  EXPECT_FALSE(CMainFrame::FileExists(""));

  const bool tips = mFrame->ToolTipsOn();
  EXPECT_TRUE(mFrame->OnPaneCommand(41938));
  EXPECT_NE(mFrame->ToolTipsOn(), tips);
  profile.sync();
  EXPECT_EQ(profile.value("Settings/ToolTips").toInt(), mFrame->ToolTipsOn() ? 1 : 0);

  // The engine's warning about a camera connected directly: its task dialog, answered.
  std::vector<ScriptedAnswers::Question> asked;
  {
    ScriptedAnswers::Scope scope([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
      asked.push_back(question);
      return ScriptedAnswers::Answer{101};
    });
    mFrame->DirectDeviceWarning();
  }
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].key, "DirectConnectedPelquin");
  EXPECT_EQ(asked[0].title, "Pelquin Warning");
  EXPECT_EQ(asked[0].text, "Pelquin Connectivity");
  EXPECT_EQ(asked[0].choices, QList<int>{101});

  // A slider for a camera that is not there changes nothing.
  QString label = "unchanged";
  EXPECT_FALSE(mFrame->OnPopupControlNotify(41904, 12345, 50, &label));
  EXPECT_EQ(label, "unchanged");
}

}  // namespace

namespace {

// The pane table record of the project file: a table of blobs and what they decode to.
TEST(PaneIdTableRecord, DecodesOnlyWhatARecordCanHold) {
  PaneIdTable table;
  table.tags = {0, 1, 2, 1007, 1014};
  const auto bytes = table.Encode();
  ASSERT_EQ(bytes.size(), 132u);
  EXPECT_EQ(bytes[0], 5);
  EXPECT_EQ(bytes[4 + 3 * 4], 0xEF);   // 1007 = 0x3EF, little-endian
  EXPECT_EQ(bytes[4 + 3 * 4 + 1], 0x03);
  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
    bool decodes;
  };
  std::vector<uint8_t> good(bytes.begin(), bytes.end());
  std::vector<uint8_t> shortBlob(good.begin(), good.end() - 1);
  std::vector<uint8_t> negative = good;
  negative[3] = 0x80;
  std::vector<uint8_t> tooMany = good;
  tooMany[0] = 32;
  std::vector<uint8_t> longer = good;
  longer.push_back(7);
  const Case cases[] = {{"whole record", good, true},       {"one byte short", shortBlob, false},
                        {"negative count", negative, false}, {"32 panes", tooMany, false},
                        {"trailing byte", longer, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = PaneIdTable::Decode(c.blob.data(), c.blob.size());
    ASSERT_EQ(decoded.has_value(), c.decodes);
    if (decoded) EXPECT_EQ(decoded->tags, table.tags);
  }
  EXPECT_FALSE(PaneIdTable::Decode(nullptr, 0));
}

// A project's stored arrangement comes back; a malformed one changes nothing.
TEST_F(MainFramePanes, StoredLayoutRowsComeBack) {
  Start(true);
  Run(ShellCommands::kTrackingLayout);
  const QByteArray table = panes->PaneIdTableBytes();
  const QByteArray layout = panes->LayoutBytes();
  ASSERT_EQ(table.size(), 132);
  ASSERT_FALSE(layout.isEmpty());
  ASSERT_LE(layout.size(), cPaneSet::kLayoutBytes);
  const std::set<int> tracking = OpenFixed();

  Run(ShellCommands::kShowAllPanes);
  EXPECT_FALSE(panes->RestoreLayout(table.left(100), layout));
  EXPECT_FALSE(panes->RestoreLayout(table, QByteArray(cPaneSet::kLayoutBytes + 1, 'x')));
  EXPECT_NE(OpenFixed(), tracking);
  ASSERT_TRUE(panes->RestoreLayout(table, layout));
  QApplication::processEvents();
  EXPECT_EQ(OpenFixed(), tracking);
  EXPECT_FALSE(panes->IsOpen(panes->FindModulePane(7)));
}

}  // namespace

namespace {

// The camera popup's sliders on a simulated camera: each applies its value and names it
// in the label; a camera unplugged since the menu opened is left alone.
class PopupSlidersOnSimulatedCamera : public GuiTesting::SimulatedCamerasTest {
 protected:
  void SetUp() override {
    GuiTesting::SimulatedCamerasTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(mProfile.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, mProfile.path());
    GuiTesting::SkipQuickStart();
  }
  void TearDown() override {
    delete mFrame;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    GuiTesting::SimulatedCamerasTest::TearDown();
  }
  QTemporaryDir mProfile;
  CMainFrame* mFrame = nullptr;
};

TEST_F(PopupSlidersOnSimulatedCamera, SlidersSetTheCameraAndTheirLabel) {
  StartCameras(1);
  mFrame = new CMainFrame;
  cAppCore* core = cAppCore::Existing();
  // Settled: discovered, start-up done and frames flowing, so no start-up setting comes later.
  ASSERT_TRUE(WaitFor([&] { return core->CameraCount() == 1 && core->StartupComplete(); },
                      3 * GuiTesting::kWaitMilliseconds));
  ASSERT_TRUE(WaitFor([&] { return mFrame->FrameSteps() > 20; }));
  Visorium::Camera* camera = core->CameraByIndex(0)->Camera();
  ASSERT_NE(camera, nullptr);
  const int id = camera->CameraID();
  struct Case {
    int command;
    int position;
    const char* label;
    std::function<int()> value;
  };
  const Case cases[] = {
      {41904, 120, "Exposure: (120)", [&] { return camera->Exposure(); }},
      {41905, 77, "Threshold: (77)", [&] { return camera->Threshold(); }},
      {41906, 9, "Intensity: (9)", [&] { return camera->Intensity(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QString label;
    ASSERT_TRUE(mFrame->OnPopupControlNotify(c.command, id, c.position, &label));
    EXPECT_EQ(label, c.label);
    // The camera stores some settings when its command has gone out.
    EXPECT_TRUE(WaitFor([&] { return c.value() == c.position; })) << c.value();
  }
  QString label = "kept";
  EXPECT_FALSE(mFrame->OnPopupControlNotify(41907, id, 5, &label)) << "not a slider";
  EXPECT_FALSE(mFrame->OnPopupControlNotify(41904, id + 1000, 5, &label)) << "no such camera";
  EXPECT_EQ(label, "kept");
  EXPECT_EQ(camera->Exposure(), 120);
  mFrame->close();
}

}  // namespace

namespace {

// The customisation sheet: its pages in order, the command categories, and a shortcut
// assigned from the keyboard page reaching the menu command.
TEST_F(MainFramePanes, CustomizeSheetAssignsKeysToMenuCommands) {
  Start(false);
  cCustomizeSheet sheet(*mFrame->menuBar(), true, mFrame);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  ASSERT_EQ(sheet.Pages()->count(), 3);
  EXPECT_EQ(sheet.Pages()->tabText(0), "Keyboard");
  EXPECT_EQ(sheet.Pages()->tabText(1), "Options");
  EXPECT_EQ(sheet.Pages()->tabText(2), "Commands");
  QStringList categories;
  for (int i = 0; i < sheet.CommandCategories()->count(); ++i) categories << sheet.CommandCategories()->item(i)->text();
  EXPECT_EQ(categories, (QStringList{"File", "Edit", "View", "Layout", "Tools", "Community", "Help", "All Commands",
                                     "Built-in Menus", "New Menu"}));

  // Layout: Default Layout gets F6 from the keyboard page.
  sheet.KeyboardCategories()->setCurrentIndex(sheet.KeyboardCategories()->findText("Layout"));
  ASSERT_GE(sheet.KeyboardCommands()->count(), 4);
  sheet.KeyboardCommands()->setCurrentRow(0);
  EXPECT_EQ(sheet.KeyboardCommands()->currentItem()->text(), "Default Layout");
  sheet.NewKey()->setKeySequence(QKeySequence(Qt::Key_F6));
  sheet.AssignKey();
  QAction* defaults = nullptr;
  for (QAction* action : mFrame->menuBar()->findChildren<QAction*>())
    if (action->data().toInt() == ShellCommands::kDefaultLayout) defaults = action;
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->shortcut(), QKeySequence(Qt::Key_F6));
  EXPECT_TRUE(sheet.CurrentKeys()->text().contains("F6"));
  sheet.Pages()->setCurrentIndex(0);
  EXPECT_FALSE(GuiTesting::SaveSnapshot(&sheet, "app_shell/customize_keyboard").empty());
  sheet.close();

  // The key runs the layout from the window.
  Run(ShellCommands::kHideAllPanes);
  mFrame->activateWindow();
  ASSERT_TRUE(WaitFor([&] { return mFrame->isActiveWindow(); }));
  QTest::keyClick(mFrame, Qt::Key_F6);
  ASSERT_TRUE(WaitFor([&] { return panes->IsOpen(P::kCameras); }));

  // The key is kept for the next start.
  QSettings profile(QSettings::IniFormat, QSettings::UserScope, "Quorvane", "Lumetra");
  EXPECT_EQ(profile.value(QString("CommandBarKeys/%1").arg(ShellCommands::kDefaultLayout)).toString(), "F6");
  defaults->setShortcut({});
  cCustomizeSheet::RestoreKeys(*mFrame->menuBar());
  EXPECT_EQ(defaults->shortcut(), QKeySequence(Qt::Key_F6));

  // Through the View menu's command, answered by a script instead of a person.
  int asked = 0;
  ScriptedAnswers::Scope scope([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
    if (question.key == "Customize") ++asked;
    return ScriptedAnswers::Answer{0};
  });
  Run(ShellCommands::kCustomize);
  EXPECT_EQ(asked, 1);
}

}  // namespace

namespace {

// Without the marker-history module the grid has no history items, and the record's
// history fields keep what they hold.
TEST_F(MainFramePanes, HistoryItemsNeedTheMarkerHistoryModule) {
  cAppCore* core = cAppCore::Instance();
  core->DeleteModules();
  ASSERT_EQ(core->ModuleByID(2), nullptr);
  core->DisplaySettings().markerHistory = 0;
  core->DisplaySettings().selectedHistoryOnly = 1;
  Start(false);
  PropertyGrid* display = panes->SettingsGrids()->DisplayGrid();
  PropertyGridItem* threeD = display->FindItem("3D Display Options");
  ASSERT_NE(threeD, nullptr);
  EXPECT_EQ(threeD->FindItem("Marker History"), nullptr);
  EXPECT_EQ(threeD->FindItem("Selected History Only"), nullptr);
  EXPECT_NE(threeD->FindItem("Show Marker Labels"), nullptr);
  EXPECT_EQ(core->DisplaySettings().markerHistory, 0);
  EXPECT_EQ(core->DisplaySettings().selectedHistoryOnly, 1);
}

}  // namespace
