// The whole program's window, wired as Lumetra's main wires it, on simulated cameras: each
// piece the program joins reaches the user (the Quick Start and its commands, the Timeline
// panel's pane sizes, the views' records in a project, the ball finder's questions).
#include "app/images/tool_images.h"
#include "app/kit/docking_pane_manager.h"
#include "app/kit/scripted_answers.h"
#include "app/kit/task_dialog.h"
#include "app/kit/property_grid.h"
#include "app/panes/camera/camera_pane.h"
#include "app/panes/engine/timeline_tools_dialog.h"
#include "app/panes/tools/accuracy_pane.h"
#include "app/panes/tools/project_explorer.h"
#include "app/program/lumetra_program.h"
#include "app/program/tests/lock_keys_driver.h"
#include "app/shell/application.h"
#include "app/shell/command_ids.h"
#include "app/shell/file_commands.h"
#include "app/shell/main_frame.h"
#include "app/shell/pane_set.h"
#include "app/shell/popup_command_ids.h"
#include "app/shell/popup_menu_context.h"
#include "app/shell/program_icon.h"
#include "app/shell/single_instance.h"
#include "app/testing/application_on_cameras.h"
#include "app/testing/gl_views_sanitizer_options.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/scripted_answers.h"
#include "app/shell/status_texts.h"
#include "app/testing/simulated_cameras.h"
#include "app/views/cube_view.h"
#include "app/views/cube_view_state.h"
#include "app/views/viewport_view.h"
#include "camera/usb/input_manager_usb.h"
#include "core/modules/module_history.h"
#include "core/modules/module_identify.h"
#include "core/modules/module_point_cloud.h"
#include "core/groups/sync_group.h"
#include "modules/ball/ball_finder.h"
#include "modules/ball/tracker/ball_tracker_module.h"
#include "modules/calibration/ui/module_qv_calibration.h"
#include "modules/club/ui/club_tracker_dialog.h"
#include "modules/club/ui/club_tracker_module.h"
#include "modules/ethernettools/ui/ethernet_prod_tools.h"
#include "modules/production/ui/production_tools.h"
#include "modules/spanrigcalibration/ui/accuracy_wand.h"
#include "modules/spanrigcalibration/ui/coordinate_system_tools.h"
#include "modules/spanrigcalibration/ui/module_qv_calibration2.h"
#include "modules/sync/ui/synchronization_dialog.h"
#include "modules/timeline/ui/timeline_module.h"
#include "modules/timeline/ui/timeline_panel.h"
#include "platform/usb/usb_bus.h"
#include "tools/usb_sim/simulated_usb_bus.h"
#include "tools/usb_sim/simulated_usb_camera.h"
#include "tracking/core/camera_param.h"
#include "tracking/pointcloud/point_cloud.h"

#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

namespace {

using GuiTesting::WaitFor;
using P = cPaneSet;

constexpr int kDiscoveryMilliseconds = 3 * GuiTesting::kWaitMilliseconds;

// The program's first start: its quick start shows.
class WholeProgram : public GuiTesting::ApplicationOnCamerasTest {
 protected:
  WholeProgram() : ApplicationOnCamerasTest(false) {}
  void SetUp() override {
    GuiTesting::ApplicationOnCamerasTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WireLumetraProgram();
  }
  // The window as the program starts it, once the engine holds every camera.
  CMainFrame* Start(int cameras) {
    CMainFrame* frame = LaunchOnCameras(cameras);
    if (frame) frame->resize(1400, 900);
    return frame;
  }
};

// Every question asked while it lives; answers come from a queue per dialog (key), and a
// question with nothing queued is cancelled. An empty answer in the queue lets the real
// dialog show.
class Answers {
 public:
  Answers()
      : mScope([this](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
          asked.push_back(question);
          auto& queue = mQueued[question.key];
          if (queue.empty()) return ScriptedAnswers::Answer{2, {}, {}, {}};
          const std::optional<ScriptedAnswers::Answer> answer = queue.front();
          queue.pop_front();
          return answer;
        }) {}
  void Queue(const QString& key, std::optional<ScriptedAnswers::Answer> answer) { mQueued[key].push_back(answer); }
  int Count(const QString& kind, const QString& key) const {
    int n = 0;
    for (const ScriptedAnswers::Question& q : asked) n += q.kind == kind && q.key == key;
    return n;
  }
  const ScriptedAnswers::Question* Last(const QString& key) const {
    for (auto it = asked.rbegin(); it != asked.rend(); ++it)
      if (it->key == key) return &*it;
    return nullptr;
  }
  std::vector<ScriptedAnswers::Question> asked;

 private:
  std::map<QString, std::deque<std::optional<ScriptedAnswers::Answer>>> mQueued;
  ScriptedAnswers::Scope mScope;
};

// Waits for the task dialog that is about to run modally, then hands it to `act` (which
// must close it). Polls from the dialog's own event loop.
void WhenTaskDialogShows(const std::function<void(CRZTaskDialog*)>& act) {
  auto* poll = new QTimer;
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    auto* dialog = qobject_cast<CRZTaskDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    act(dialog);
  });
  poll->start();
}

// The Quick Start comes up on the first tick while its setting asks for it, and from
// Help > Show Quick Start; each of its links runs its command, and "Show on Startup" is
// kept in the profile.
TEST_F(WholeProgram, QuickStartAppearsAndItsCommandsAct) {
  Answers answers;
  // First run: the calibration task, and no Quick Start on the next start.
  answers.Queue("StartupDialog", ScriptedAnswers::Answer{12, {}, false, {}});
  CMainFrame* frame = Start(1);
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(WaitFor([&] { return answers.Count("TaskDialog", "StartupDialog") == 1; }));
  const ScriptedAnswers::Question* first = answers.Last("StartupDialog");
  EXPECT_EQ(first->title, "Lumetra Quick Start");
  EXPECT_EQ(first->text, "Choose a Starting Task");
  EXPECT_EQ(first->choices, (QList<int>{11, 12, 13, 14, 15, 2}));
  cPaneSet* panes = frame->PaneSet();
  EXPECT_TRUE(panes->IsOpen(P::kReconstruction)) << "the Camera Calibration layout";
  EXPECT_FALSE(panes->IsOpen(P::kRecordPlayback));
  EXPECT_EQ(QSettings(QSettings::IniFormat, QSettings::UserScope, "Quorvane", "Lumetra").value("Settings/QuickStart").toInt(), 0);
  const uint32_t ticks = frame->TickCount();
  ASSERT_TRUE(WaitFor([&] { return frame->TickCount() > ticks + 5; }));
  EXPECT_EQ(answers.Count("TaskDialog", "StartupDialog"), 1) << "once per run";

  // From the Help menu, shown for real: the box starts as the profile says, and a click
  // on "Perform Camera Investigation" gives the Camera Layout.
  answers.Queue("StartupDialog", std::nullopt);
  bool verification = true;
  WhenTaskDialogShows([&](CRZTaskDialog* dialog) {
    verification = dialog->Verification() && dialog->Verification()->isChecked();
    GuiTesting::SaveSnapshot(dialog, "lumetra_program/quick_start");
    ASSERT_NE(dialog->Button(15), nullptr);
    QTest::mouseClick(dialog->Button(15), Qt::LeftButton);
  });
  Trigger(frame, ShellCommands::kShowQuickStart);
  EXPECT_FALSE(verification) << "\"Show on Startup\" as the profile holds it";
  EXPECT_TRUE(panes->IsOpen(P::kRecordPlayback)) << "the Camera Layout";
  EXPECT_FALSE(panes->IsOpen(P::kReconstruction));

  // The file tasks open their choosers; Cancel sends nothing.
  struct Case {
    int link;
    const char* kind;
    const char* chooser;
  };
  const Case cases[] = {{11, "OpenFiles", "Open"},
                        {13, "OpenFile", "Load Timeline"},
                        {14, "OpenFile", "Open Camera Calibration"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    answers.Queue("StartupDialog", ScriptedAnswers::Answer{c.link, {}, {}, {}});
    Trigger(frame, ShellCommands::kShowQuickStart);
    EXPECT_EQ(answers.Count(c.kind, c.chooser), 1);
  }
  const size_t asked = answers.asked.size();
  answers.Queue("StartupDialog", ScriptedAnswers::Answer{2, {}, true, {}});
  Trigger(frame, ShellCommands::kShowQuickStart);
  EXPECT_EQ(answers.asked.size(), asked + 1) << "cancelled: no command follows";
  EXPECT_EQ(QSettings(QSettings::IniFormat, QSettings::UserScope, "Quorvane", "Lumetra").value("Settings/QuickStart").toInt(), 1);
}

// The Timeline panel's requests resize its pane: 90 pixels collapsed, and the height it
// had once the graph comes back.
TEST_F(WholeProgram, TimelinePaneShrinksAndGrowsWithItsPanel) {
  GuiTesting::SkipQuickStart();
  CMainFrame* frame = Start(2);
  ASSERT_NE(frame, nullptr);
  SetFrameRate(60);
  cPaneSet* panes = frame->PaneSet();
  auto* module = dynamic_cast<cModuleTimelineTools*>(cAppCore::Existing()->ModuleByID(14));
  ASSERT_NE(module, nullptr);
  // Another pane in the right column, which the first window no longer has open: a pane
  // alone in its column fills it whatever height it asks for.
  panes->ShowModulePane(cModuleEthernetProdTools::kModuleID, true);
  panes->ShowModulePane(14, true);
  const int index = panes->FindModulePane(14);
  ASSERT_GE(index, 0);
  QDockWidget* pane = panes->Pane(index);
  ASSERT_TRUE(WaitFor([&] { return module->Dialog() && module->Dialog()->Panel() && pane->isVisible(); }));
  cQTTimelineToolsGui* panel = module->Dialog()->Panel();
  // The first frame step expands the graph area once.
  ASSERT_TRUE(WaitFor([&] { return pane->height() == 400; })) << pane->height();
  GuiTesting::SaveSnapshot(frame, "lumetra_program/timeline_expanded");

  QAbstractButton* showGraph = panel->Form().showGraphButton;
  ASSERT_NE(showGraph, nullptr);
  QTest::mouseClick(showGraph, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return pane->height() == 90; })) << pane->height();
  GuiTesting::SaveSnapshot(frame, "lumetra_program/timeline_collapsed");
  QTest::mouseClick(showGraph, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return pane->height() == 400; })) << pane->height();
  EXPECT_GT(pane->maximumHeight(), 400) << "the pane's own limits come back after each request";
}

cViewStateRecord RecordOf(const CViewportView* view) {
  cViewStateRecord record;
  const std::vector<uint8_t> bytes = view->SaveViewState();
  EXPECT_TRUE(DecodeViewState(bytes.data(), bytes.size(), record));
  return record;
}

// A project saved with the views turned and zoomed opens with them so, after a New
// project put them back to their defaults.
TEST_F(WholeProgram, ViewsTurnedAndZoomedComeBackWithTheProject) {
  GuiTesting::SkipQuickStart();
  CMainFrame* frame = Start(1);
  ASSERT_NE(frame, nullptr);
  auto mainView = [&] { return frame->centralWidget()->findChild<CViewportView*>(); };
  auto viewport1 = [&]() -> CViewportView* {
    QWidget* content = frame->PaneSet()->Content(P::kViewport1);
    return content ? content->findChild<CViewportView*>() : nullptr;
  };
  frame->ShowPerspectiveInMainView();
  ASSERT_TRUE(frame->OnPaneCommand(ShellCommands::kPerspectiveView));
  ASSERT_TRUE(WaitFor([&] { return mainView() && viewport1() && mainView()->View()->isVisible(); }));
  const cViewStateRecord fresh = RecordOf(mainView());

  // The user turns the main view with the right button (held a second on the view's
  // clock, so the release is no click that opens its menu) and zooms both with the wheel.
  CCubeView* cube = mainView()->View();
  double clock = 100.0;
  cube->SetClock([&clock] { return clock; });
  const QPoint from = cube->rect().center();
  QTest::mousePress(cube, Qt::RightButton, {}, from);
  for (int step = 1; step <= 10; ++step) QTest::mouseMove(cube, from + QPoint(12 * step, 5 * step));
  clock += 1.0;
  QTest::mouseRelease(cube, Qt::RightButton, {}, from + QPoint(120, 50));
  for (CCubeView* view : {cube, viewport1()->View()}) {
    const QPointF at = view->rect().center();
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
  }
  const uint64_t steps = frame->FrameSteps();
  ASSERT_TRUE(WaitFor([&] { return frame->FrameSteps() > steps + 5; }));
  const cViewStateRecord turned = RecordOf(mainView());
  const cViewStateRecord zoomed1 = RecordOf(viewport1());
  ASSERT_TRUE(turned.yaw != fresh.yaw || turned.pitch != fresh.pitch) << "the drag turned the view";
  ASSERT_NE(turned.zoom, fresh.zoom) << "the wheel zoomed the view";
  ASSERT_NE(zoomed1.zoom, fresh.zoom);
  GuiTesting::SaveSnapshot(frame, "lumetra_program/views_turned");

  const QString project = File("turned.lmp");
  ScriptedAnswers::Scope scope([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
    if (question.kind == "TaskDialog" && question.key == "OnNewDocument") return ScriptedAnswers::Answer{100, {}, {}, {}};
    if (question.kind == "SaveFile" || question.kind == "OpenFiles") return ScriptedAnswers::Answer{1, project, {}, 1};
    return ScriptedAnswers::Answer{2, {}, {}, {}};
  });
  GuiTesting::cScriptedAnswers messages(QMessageBox::No);   // unsaved work is not saved
  Trigger(frame, ShellCommands::kSaveProjectAs);
  ASSERT_TRUE(QFile::exists(project));
  Trigger(frame, ShellCommands::kNew);
  ASSERT_TRUE(WaitFor([&] { return mainView() != nullptr; }));
  const cViewStateRecord renewed = RecordOf(mainView());
  EXPECT_TRUE(renewed.yaw == fresh.yaw && renewed.pitch == fresh.pitch) << "a new project's views start afresh";

  Trigger(frame, ShellCommands::kOpen);
  ASSERT_TRUE(WaitFor([&] { return mainView() && viewport1(); }));
  const cViewStateRecord reopened = RecordOf(mainView());
  EXPECT_FLOAT_EQ(reopened.yaw, turned.yaw);
  EXPECT_FLOAT_EQ(reopened.pitch, turned.pitch);
  EXPECT_FLOAT_EQ(reopened.zoom, turned.zoom);
  EXPECT_EQ(reopened.mode, turned.mode);
  EXPECT_FLOAT_EQ(RecordOf(viewport1()).zoom, zoomed1.zoom);
  const uint64_t later = frame->FrameSteps();
  ASSERT_TRUE(WaitFor([&] { return frame->FrameSteps() > later + 5; }));
  GuiTesting::SaveSnapshot(frame, "lumetra_program/views_reopened");
  EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text.toStdString();
}

// A bright disc on a dark image, 8 bits a pixel.
std::vector<uint8_t> DiscImage(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 20);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (std::hypot(x - 40.3, y - 50.6) <= 6.0) pixels[static_cast<size_t>(y) * width + x] = 220;
  return pixels;
}

// The ball finder's OpenCV error asks its Yes/No question and the Canny notice says what
// failed, both as the program's task dialogs over the window.
TEST_F(WholeProgram, BallFinderErrorsAskTheUser) {
  GuiTesting::SkipQuickStart();
  CMainFrame* frame = Start(1);
  ASSERT_NE(frame, nullptr);
  Answers answers;
  answers.Queue("BallTrackerMessage", ScriptedAnswers::Answer{Kit::kIdNo, {}, {}, {}});
  std::vector<uint8_t> pixels = DiscImage(160, 120);
  BallFinder finder;
  finder.mROILeft = 0;
  finder.mROITop = 0;
  finder.mROIWidth = 160;
  finder.mROIHeight = 120;
  finder.mEnableSubpixel = 0;
  finder.mParam3 = 4.0;   // a Sobel aperture OpenCV refuses
  CircleResult* results = nullptr;
  finder.FindCircles(pixels.data(), 160, 120, 8, static_cast<int>(pixels.size()), &results);
  ASSERT_GE(answers.Count("TaskDialog", "BallTrackerMessage"), 1);
  const ScriptedAnswers::Question* question = answers.Last("BallTrackerMessage");
  EXPECT_EQ(question->title, "BallTracker");
  EXPECT_EQ(question->content, "BallFinder internal cv error occurred");
  EXPECT_EQ(question->choices, (QList<int>{Kit::kIdYes, Kit::kIdNo}));

  // The notice, shown for real and closed with its OK button.
  answers.Queue("BallTrackerMessage", std::nullopt);
  const size_t asked = answers.asked.size();
  QString shown;
  WhenTaskDialogShows([&](CRZTaskDialog* dialog) {
    shown = dialog->Definition().content;
    GuiTesting::SaveSnapshot(dialog, "lumetra_program/ball_notice");
    ASSERT_NE(dialog->Button(Kit::kIdOk), nullptr);
    QTest::mouseClick(dialog->Button(Kit::kIdOk), Qt::LeftButton);
  });
  cv::Mat empty, edges;
  std::vector<cv::Point2f> points;
  EXPECT_FALSE(BallFinder::Canny(empty, edges, 200, 400, 3, points));
  EXPECT_EQ(answers.asked.size(), asked + 1);
  EXPECT_EQ(shown, "CannyGetSize alloc error.");
}

// Counts, per 3D view, the resizes and drawings it goes through.
class ViewWork : public QObject {
 public:
  explicit ViewWork(QWidget* frame) {
    for (QWidget* widget : frame->findChildren<QWidget*>()) {
      if (widget->inherits("QOpenGLWidget")) widget->installEventFilter(this);
    }
  }
  int MostResizes() const { return Most(mResizes); }
  int MostPaints() const { return Most(mPaints); }
  void Clear() { mResizes.clear(), mPaints.clear(); }

 protected:
  bool eventFilter(QObject* view, QEvent* event) override {
    if (event->type() == QEvent::Resize) ++mResizes[view];
    if (event->type() == QEvent::Paint) ++mPaints[view];
    return false;
  }

 private:
  static int Most(const std::map<QObject*, int>& counts) {
    int most = 0;
    for (const auto& [view, n] : counts) most = std::max(most, n);
    return most;
  }
  std::map<QObject*, int> mResizes, mPaints;
};

// A layout from the Layout menu rearranges the panes in one go: each 3D view is resized
// and drawn at most once for it (every pane shown on the way used to lay the window out
// and redraw every view, seconds with eight cameras), and a pane the layout closes again
// gets no content made for it.
TEST_F(WholeProgram, LayoutSwitchRedrawsEachViewOnce) {
  GuiTesting::SkipQuickStart();
  CMainFrame* frame = Start(4);
  ASSERT_NE(frame, nullptr);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  cPaneSet* panes = frame->PaneSet();
  namespace C = ShellCommands;
  const int layouts[] = {C::kTrackingLayout, C::kCameraLayout, C::kDefaultLayout, C::kCalibrationLayout,
                         C::kShowAllPanes,   C::kCameraLayout, C::kTrackingLayout};
  for (int layout : layouts) {
    SCOPED_TRACE(layout);
    std::vector<bool> hadContent;
    for (int i = 0; i < panes->PaneCount(); ++i) hadContent.push_back(panes->Content(i) != nullptr);
    ViewWork work(frame);
    Trigger(frame, layout);
    EXPECT_LE(work.MostResizes(), 1);
    EXPECT_LE(work.MostPaints(), 1);
    for (int i = 0; i < panes->PaneCount(); ++i) {
      if (!hadContent[static_cast<size_t>(i)] && panes->Content(i)) {
        EXPECT_TRUE(panes->IsOpen(i)) << "pane " << i << " got content and was closed";
      }
    }
    QApplication::processEvents();
  }
  GuiTesting::SaveSnapshot(frame, "lumetra_program/tracking_layout_after_switches");
}

QSettings UserProfile() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "Quorvane", "Lumetra"); }

QAction* ToolbarButton(QToolBar* toolbar, int command) {
  for (QAction* action : toolbar->actions())
    if (!action->isSeparator() && action->data().toInt() == command) return action;
  return nullptr;
}

QAction* MenuItem(CMainFrame* frame, int command) {
  for (QAction* action : frame->menuBar()->findChildren<QAction*>())
    if (!action->menu() && action->data().toInt() == command) return action;
  return nullptr;
}

// Opens a menu of the menu bar as a click on its title does, and gives it open.
QMenu* OpenMenu(CMainFrame* frame, const QString& title) {
  QMenuBar* bar = frame->menuBar();
  for (QAction* top : bar->actions()) {
    if (!top->menu() || top->text() != title) continue;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
    if (!WaitFor([&] { return top->menu()->isVisible(); })) return nullptr;
    return top->menu();
  }
  return nullptr;
}

// The Standard toolbar comes back hidden and where it was left, the View menu's item shows
// it again, its buttons run their commands, the View and Layout menus tick what is open,
// the status bar shows the lock keys, and the bars' state is stored when the window closes.
TEST_F(WholeProgram, CommandBarsRunTheirCommandsAndKeepTheirState) {
  GuiTesting::SkipQuickStart();
  {
    QSettings profile = UserProfile();
    profile.setValue("CommandBars/Standard/Visible", 0);
    profile.setValue("CommandBars/Standard/Area", static_cast<int>(Qt::BottomToolBarArea));
  }
  CMainFrame* frame = Start(1);
  ASSERT_NE(frame, nullptr);
  frame->show();
  QToolBar* toolbar = frame->StandardToolbar();
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(toolbar->windowTitle(), "Standard");
  EXPECT_TRUE(toolbar->isHidden()) << "left hidden";
  EXPECT_EQ(frame->toolBarArea(toolbar), Qt::BottomToolBarArea);
  QAction* toolbarItem = MenuItem(frame, ShellCommands::kToolbar);
  ASSERT_NE(toolbarItem, nullptr);
  EXPECT_EQ(toolbarItem->text(), "&Toolbar");
  EXPECT_EQ(qobject_cast<QWidget*>(toolbarItem->parent())->property("title").toString(), "&Toolbars");
  EXPECT_FALSE(toolbarItem->isChecked());
  toolbarItem->trigger();
  ASSERT_TRUE(WaitFor([&] { return toolbar->isVisible(); }));
  EXPECT_TRUE(toolbarItem->isChecked());

  // Each button runs its menu item's command; the menus then tick the open panes and the
  // layout of the moment.
  cPaneSet* panes = frame->PaneSet();
  struct Case {
    int button;
    int layout;                 // the Layout menu's mark afterwards (0 none)
    std::vector<int> ticked;    // View menu items ticked afterwards
    std::vector<int> unticked;
  };
  using namespace ShellCommands;
  const Case cases[] = {
      {kHideAllPanes, 0, {}, {kCameras, kRecordingPlayback, kProjectExplorer, kCameraPreview}},
      {kCameraLayout, kCameraLayout, {kCameras, kRecordingPlayback}, {kProjectExplorer, kStreamingPane}},
      {kStreamingPane, kCameraLayout, {kCameras, kStreamingPane}, {kProjectExplorer}},
      {kDefaultLayout, kDefaultLayout, {kCameras, kTrackableProperties}, {kStreamingPane, kPerspectiveView}},
      {kTrackingLayout, kTrackingLayout, {kTrackableProperties, kRecordingPlayback}, {kStreamingPane}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    QAction* button = ToolbarButton(toolbar, c.button);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    QWidget* widget = toolbar->widgetForAction(button);
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
    EXPECT_EQ(panes->CurrentLayout(), c.layout);
    QMenu* view = OpenMenu(frame, "View");
    ASSERT_NE(view, nullptr);
    for (int id : c.ticked) EXPECT_TRUE(MenuItem(frame, id)->isChecked()) << "ticked " << id;
    for (int id : c.unticked) EXPECT_FALSE(MenuItem(frame, id)->isChecked()) << "unticked " << id;
    if (c.button == kCameraLayout) GuiTesting::SaveSnapshot(view, "lumetra_program/view_menu_ticks");
    view->close();
    QMenu* layout = OpenMenu(frame, "Layout");
    ASSERT_NE(layout, nullptr);
    for (int id : {kDefaultLayout, kCalibrationLayout, kCameraLayout, kTrackingLayout})
      EXPECT_EQ(MenuItem(frame, id)->isChecked(), id == c.layout) << "layout " << id;
    if (c.button == kDefaultLayout) GuiTesting::SaveSnapshot(layout, "lumetra_program/layout_menu_mark");
    layout->close();
  }

  // The lock keys as the X server has them.
  const auto indicator = [&](int id) {
    auto* label = frame->statusBar()->findChild<QLabel*>(QString("Indicator%1").arg(id));
    return label ? label->text() : QString("(no indicator)");
  };
  ASSERT_TRUE(SetServerLockKeys(true, false));
  EXPECT_TRUE(WaitFor([&] { return indicator(59137) == "CAP" && indicator(59138).isEmpty(); }))
      << indicator(59137).toStdString() << "/" << indicator(59138).toStdString();
  GuiTesting::SaveSnapshot(frame, "lumetra_program/command_bars");
  ASSERT_TRUE(SetServerLockKeys(false, true));
  EXPECT_TRUE(WaitFor([&] { return indicator(59137).isEmpty() && indicator(59138) == "NUM"; }))
      << indicator(59137).toStdString() << "/" << indicator(59138).toStdString();
  ASSERT_TRUE(SetServerLockKeys(false, false));
  EXPECT_TRUE(WaitFor([&] { return indicator(59137).isEmpty() && indicator(59138).isEmpty(); }));
  EXPECT_TRUE(indicator(59139).isEmpty());

  // An id no control carries changes nothing.
  const QList<QAction*> before = frame->menuBar()->findChildren<QAction*>();
  frame->SetMenuCheck(12345, true);
  frame->SetMenuItemVisible(12345, false);
  frame->SetToolbarItemVisible(12345, false);
  for (QAction* action : before) EXPECT_FALSE(action->isCheckable() && action->data().toInt() == 12345);
  for (QAction* button : toolbar->actions()) EXPECT_TRUE(button->isVisible());

  frame->close();
  ASSERT_TRUE(frame->IsClosing());
  QSettings profile = UserProfile();
  EXPECT_EQ(profile.value("CommandBars/Standard/Visible").toInt(), 1);
  EXPECT_EQ(profile.value("CommandBars/Standard/Area").toInt(), static_cast<int>(Qt::BottomToolBarArea));
}

// A first run, or a stored state the window cannot use, shows the toolbar at the top; the
// Spanrig edition leaves out the buttons of the calibration it does not have.
TEST_F(WholeProgram, ToolbarStartsAtTheTopAndSpanrigHidesCalibrationButtons) {
  GuiTesting::SkipQuickStart();
  {
    QSettings profile = UserProfile();
    profile.setValue("CommandBars/Standard/Area", 3);   // two edges at once
    profile.setValue("Settings/Spanrig", 1);
  }
  CMainFrame* frame = Start(1);
  ASSERT_NE(frame, nullptr);
  frame->show();
  QToolBar* toolbar = frame->StandardToolbar();
  ASSERT_NE(toolbar, nullptr);
  ASSERT_TRUE(WaitFor([&] { return toolbar->isVisible(); }));
  EXPECT_EQ(frame->toolBarArea(toolbar), Qt::TopToolBarArea);
  EXPECT_TRUE(MenuItem(frame, ShellCommands::kToolbar)->isChecked());
  using namespace ShellCommands;
  for (int id : {kCameraCalibration, kCalibrationLayout, kTrackingLayout}) {
    ASSERT_NE(ToolbarButton(toolbar, id), nullptr) << id;
    EXPECT_FALSE(ToolbarButton(toolbar, id)->isVisible()) << id;
    EXPECT_FALSE(MenuItem(frame, id)->isVisible()) << id;
  }
  for (int id : {kDefaultLayout, kCameraLayout, kCameras, kOpen, kAbout})
    EXPECT_TRUE(ToolbarButton(toolbar, id)->isVisible()) << id;
  GuiTesting::SaveSnapshot(frame, "lumetra_program/spanrig_toolbar");
}

// The window's drawing rate reaches the engine core, which the status bar reads back; the
// run-time command starts the user's script as a program with no arguments and no shell,
// and tells the user when it cannot.
TEST_F(WholeProgram, DisplayRateReachesTheEngineAndTheRunTimeScriptRunsWithoutAShell) {
  GuiTesting::SkipQuickStart();
  CMainFrame* frame = Start(1);
  ASSERT_NE(frame, nullptr);
  cAppCore* core = cAppCore::Existing();
  // The rate is measured every 16 ticks, and the first ticks draw every view for the first
  // time: on a loaded machine they take as long as the cameras' discovery.
  ASSERT_TRUE(WaitFor([&] { return core->Statistics().displayRate > 0.0; }, kDiscoveryMilliseconds));
  EXPECT_EQ(frame->DisplayRate(), core->Statistics().displayRate);
  EXPECT_TRUE(WaitFor([&] {
    return frame->StatusPaneText(ShellCommands::kPaneDisplayRate).toStdString() ==
           StatusTexts::DisplayRateText(core->Statistics().displayRate);
  })) << frame->StatusPaneText(ShellCommands::kPaneDisplayRate).toStdString();

  EXPECT_EQ(CMainFrame::RuntimeScript(),
            QFileInfo(UserProfile().fileName()).dir().filePath("runtime.sh"))
      << "by default beside the profile";
  const QString ran = File("ran");
  const auto writeScript = [&](const QString& path, bool executable) {
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QString("#!/bin/sh\necho \"$#\" > '%1'\n").arg(ran).toUtf8());
    script.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) permissions |= QFile::ExeOwner;
    script.setPermissions(permissions);
  };
  struct Case {
    const char* name;
    const char* file;      // the script's name in the test folder (null: none there)
    bool executable;
    bool runs;
  };
  const Case cases[] = {
      {"missing", nullptr, false, false},
      {"not executable", "runtime.sh", false, false},
      {"plain", "runtime.sh", true, true},
      {"shell characters in its name", "run time; touch injected", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(ran);
    const QString path = File(c.file ? c.file : "absent.sh");
    if (c.file) writeScript(path, c.executable);
    {
      QSettings profile = UserProfile();
      profile.setValue("Settings/RuntimeScript", path);
    }
    GuiTesting::cScriptedAnswers answers;
    EXPECT_TRUE(frame->OnPaneCommand(CMainFrame::kRunTimeCommand));
    if (c.runs) {
      ASSERT_TRUE(WaitFor([&] { return QFileInfo(ran).size() > 0; }));
      QFile output(ran);
      ASSERT_TRUE(output.open(QIODevice::ReadOnly));
      EXPECT_EQ(output.readAll().trimmed(), "0") << "no arguments";
      EXPECT_TRUE(answers.Messages().empty());
    } else {
      ASSERT_EQ(answers.Messages().size(), 1u);
      EXPECT_EQ(answers.Messages()[0].text, "Unable to spawn runtime");
      EXPECT_EQ(answers.Messages()[0].caption, "Run-Time Error");
      EXPECT_FALSE(QFileInfo::exists(ran));
    }
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("injected"))) << "no shell read the name";
  }
}

// The two panes a stored arrangement may open: "Linear Calibration Method" holds a second
// accuracy pane whose length a new project resets, "Timeline Tools" the timeline tools
// dialog with its edit and button.
TEST_F(WholeProgram, LinearCalibrationAndTimelineToolsPanesHoldTheirDialogs) {
  GuiTesting::SkipQuickStart();
  CMainFrame* frame = Start(1);
  ASSERT_NE(frame, nullptr);
  frame->show();
  cPaneSet* panes = frame->PaneSet();
  panes->ShowPane(P::kLinearCalibration, true);
  panes->ShowPane(P::kTimelineTools, true);
  ASSERT_TRUE(WaitFor([&] { return panes->Content(P::kLinearCalibration) && panes->Content(P::kTimelineTools); }));

  EXPECT_EQ(panes->Pane(P::kLinearCalibration)->windowTitle(), "Linear Calibration Method");
  auto* linear = panes->Content(P::kLinearCalibration)->findChild<cAccuracyDialog*>();
  ASSERT_NE(linear, nullptr);
  ASSERT_TRUE(WaitFor([&] { return linear->isVisible(); }));
  EXPECT_EQ(linear->LengthEdit()->text(), QString::number(cAccuracyDialog::kDefaultWandLength));
  QTest::keyClicks(linear->LengthEdit(), "7");
  EXPECT_NE(linear->LengthEdit()->text(), QString::number(cAccuracyDialog::kDefaultWandLength));
  GuiTesting::SaveSnapshot(panes->Pane(P::kLinearCalibration), "lumetra_program/linear_calibration_pane");
  frame->RefreshAllPanes();   // as after a new or opened project
  EXPECT_EQ(linear->LengthEdit()->text(), QString::number(cAccuracyDialog::kDefaultWandLength));

  EXPECT_EQ(panes->Pane(P::kTimelineTools)->windowTitle(), "Timeline Tools");
  auto* tools = panes->Content(P::kTimelineTools)->findChild<CMFCTimelineToolsDialog*>();
  ASSERT_NE(tools, nullptr);
  ASSERT_TRUE(WaitFor([&] { return tools->isVisible(); }));
  EXPECT_EQ(tools->Button()->text(), "Button4");
  EXPECT_EQ(tools->Edit()->geometry(), CMFCTimelineToolsDialog::FromDialogUnits(7, 148, 31, 14));
  EXPECT_EQ(CMFCTimelineToolsDialog::FromDialogUnits(7, 148, 31, 14), QRect(11, 241, 47, 23));
  EXPECT_LE(panes->Pane(P::kTimelineTools)->height(), 138) << "the pane keeps its height limit";
  GuiTesting::SaveSnapshot(frame, "lumetra_program/timeline_tools_pane");
}

// Two panes floated and one dropped onto the other share one floating frame as tabs; the
// frame carries its first pane's title whichever tab is selected, a layout command docks
// them again, a stored layout brings the frame back, and the program ends cleanly with it.
TEST_F(WholeProgram, PanesDroppedTogetherFloatInOneFrameTitledByTheFirst) {
  GuiTesting::SkipQuickStart();
  CMainFrame* frame = Start(0);  // no camera needed: the panes are the program's own
  ASSERT_NE(frame, nullptr);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  cPaneSet* panes = frame->PaneSet();
  panes->ShowPane(P::kProjectExplorer, true);
  panes->ShowPane(P::kTrackables, true);
  CRZDockingPane* project = panes->Pane(P::kProjectExplorer);
  CRZDockingPane* trackables = panes->Pane(P::kTrackables);
  ASSERT_TRUE(WaitFor([&] { return project->isVisible() && trackables->isVisible(); }));
  const QPoint corner = frame->geometry().topLeft();
  project->setFloating(true);
  project->setGeometry(QRect(corner + QPoint(500, 120), QSize(320, 300)));
  trackables->setFloating(true);
  trackables->setGeometry(QRect(corner + QPoint(900, 480), QSize(300, 280)));
  ASSERT_TRUE(WaitFor([&] { return project->isVisible() && trackables->isVisible() && !trackables->Caption()->Collapsed(); }));

  QWidget* caption = trackables->Caption();
  GuiTesting::Drag(caption, QPoint(caption->width() / 3, caption->height() / 2), project->geometry().center());
  QWidget* tabFrame = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    tabFrame = project->TabFrame();
    return tabFrame && trackables->TabFrame() == tabFrame && tabFrame->isVisible();
  }));
  QTabBar* bar = nullptr;
  for (QTabBar* candidate : tabFrame->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
    if (candidate->isVisible()) bar = candidate;
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->count(), 2);
  const QString first = bar->tabText(0);
  EXPECT_TRUE(first == project->windowTitle() || first == trackables->windowTitle()) << first.toStdString();
  for (int index : {1, 0}) {
    SCOPED_TRACE(index);
    bar->setCurrentIndex(index);
    EXPECT_TRUE(WaitFor([&] { return tabFrame->windowTitle() == first; })) << tabFrame->windowTitle().toStdString();
    CRZDockingPane* selected = bar->tabText(index) == project->windowTitle() ? project : trackables;
    EXPECT_TRUE(WaitFor([&] { return selected->isVisible() && !selected->Caption()->Collapsed(); }));
    GuiTesting::SaveSnapshot(tabFrame, "lumetra_program/floating_tabs_" + std::to_string(index));
  }
  // The pane set finds both panes where they now are and brings the frame forward.
  EXPECT_TRUE(panes->IsOpen(P::kProjectExplorer));
  EXPECT_TRUE(panes->IsOpen(P::kTrackables));
  const QByteArray table = panes->PaneIdTableBytes();
  const QByteArray layout = panes->LayoutBytes();
  ASSERT_FALSE(layout.isEmpty());

  // A layout command docks them again; the emptied frame goes.
  const QPointer<QWidget> oldFrame = tabFrame;
  ASSERT_TRUE(frame->OnPaneCommand(ShellCommands::kDefaultLayout));
  EXPECT_TRUE(WaitFor([&] { return !project->Floats() && !trackables->Floats(); }));
  EXPECT_TRUE(WaitFor([&] { return !oldFrame || !oldFrame->isVisible(); }));

  // The stored layout brings the shared frame back, titled by its first pane.
  ASSERT_TRUE(panes->RestoreLayout(table, layout));
  ASSERT_TRUE(WaitFor([&] {
    tabFrame = project->TabFrame();
    return tabFrame && trackables->TabFrame() == tabFrame && tabFrame->isVisible();
  }));
  EXPECT_TRUE(WaitFor([&] { return tabFrame->windowTitle() == first; })) << tabFrame->windowTitle().toStdString();
  GuiTesting::SaveSnapshot(frame, "lumetra_program/floating_tabs_window");

  // The program closes with the frame open; no answer is needed for a project left unchanged.
  Answers answers;
  frame->close();
  EXPECT_TRUE(WaitFor([&] { return !frame->isVisible(); }));
  mApp.reset();
}

// The camera pane's property grid has the dark look of every other pane's grid.
TEST_F(WholeProgram, CameraPaneGridIsDarkLikeTheOthers) {
  GuiTesting::SkipQuickStart();
  CMainFrame* frame = Start(1);
  ASSERT_NE(frame, nullptr);
  frame->show();
  cPaneSet* panes = frame->PaneSet();
  panes->ShowPane(P::kCameras, true);
  ASSERT_TRUE(WaitFor([&] { return panes->Content(P::kCameras) && panes->Content(P::kCameras)->isVisible(); }));
  auto* pane = panes->Content(P::kCameras)->findChild<CCameraPane*>();
  ASSERT_NE(pane, nullptr);
  PropertyGrid* grid = pane->Grid();
  ASSERT_NE(grid, nullptr);
  EXPECT_NE(dynamic_cast<CRZPropertyGridPaintManager*>(grid->GetPaintManager()), nullptr);
  GuiTesting::SaveSnapshot(pane, "lumetra_program/camera_pane_grid");
}

// The window, its task dialogs and the desktop's launcher show the program's own picture:
// the ring of red lights around a white marker on a dark square, at every theme size.
TEST_F(WholeProgram, TheWindowCarriesTheProgramsIconAtEverySize) {
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (int size : ProgramIcon::kSizes) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
  const QImage image = icon.pixmap(QSize(256, 256)).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(image.size(), QSize(256, 256));
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "rounded corner";
  const QColor centre = image.pixelColor(128, 128);
  EXPECT_GT(centre.lightness(), 200) << "the marker";
  const QColor light = image.pixelColor(128 + 79, 128);   // the ring, 0.31 of the size out
  EXPECT_GT(light.red(), 200);
  EXPECT_LT(light.green(), 120);
  const QColor housing = image.pixelColor(128, 128 - 46);   // the dark lens between the marker and the ring
  EXPECT_LT(housing.lightness(), 60);
  const QString folder = QString::fromStdString(GuiTesting::SnapshotFolder()) + "/lumetra_program";
  QDir().mkpath(folder);
  image.save(folder + "/program_icon.png", "PNG");
}

// The engine core holds the program's modules in the program's order, whatever order the
// linker put their registrations in; the tool panels find their pictures from the first
// moment, and the timeline panel's frame is drawn with its caption picture.
TEST_F(WholeProgram, ModulesComeInTheProgramsOrderAndPanelsHaveTheirPictures) {
  for (const char* name : ToolImages::Names())
    EXPECT_TRUE(QFile::exists(QString(ToolImages::kFolder) + name)) << name << ": there before any window";
  GuiTesting::SkipQuickStart();
  CMainFrame* frame = Start(1);
  ASSERT_NE(frame, nullptr);
  cAppCore* core = cAppCore::Existing();
  const std::type_index order[] = {typeid(cModuleHistory),        typeid(cModuleIdentify),
                                   typeid(cModuleProductionTools), typeid(cModuleBallTracker),
                                   typeid(cModuleSynchronization), typeid(cModuleClubTracker),
                                   typeid(cModuleQVCalibration),   typeid(cModuleAccuracyWand),
                                   typeid(cModuleCoordinateSystemTools), typeid(cModuleQVCalibration2),
                                   typeid(cModuleTimelineTools),   typeid(cModuleEthernetProdTools),
                                   // the engine's own point-cloud module, which the engine core brings along
                                   typeid(cModulePointCloud)};
  ASSERT_EQ(core->ModuleCount(), static_cast<int>(std::size(order)));
  for (int i = 0; i < core->ModuleCount(); ++i) {
    cApplicationModule* module = core->ModuleAt(i);
    ASSERT_NE(module, nullptr) << i;
    EXPECT_TRUE(std::type_index(typeid(*module)) == order[i]) << i << ": " << module->ModuleName();
  }

  frame->show();
  cPaneSet* panes = frame->PaneSet();
  auto* timeline = dynamic_cast<cModuleTimelineTools*>(core->ModuleByID(14));
  ASSERT_NE(timeline, nullptr);
  panes->ShowModulePane(14, true);
  ASSERT_TRUE(WaitFor([&] { return timeline->Dialog() && timeline->Dialog()->Panel() &&
                                   timeline->Dialog()->Panel()->isVisible(); }));
  QFrame* border = timeline->Dialog()->Panel()->Form().borderFrame;
  ASSERT_NE(border, nullptr);
  ASSERT_TRUE(WaitFor([&] { return border->isVisible() && border->width() > 100; }));
  // The picture's top line runs along the frame's top edge; its sides frame the middle.
  const QImage drawn = border->grab().toImage();
  const QImage picture(QString(ToolImages::kFolder) + "CaptionBorder.png");
  EXPECT_EQ(drawn.pixel(drawn.width() / 2, 0), picture.pixel(picture.width() / 2, 0));
  EXPECT_EQ(drawn.pixel(0, drawn.height() / 2), picture.pixel(0, (29 + picture.height() - 5) / 2));
  GuiTesting::SaveSnapshot(border, "lumetra_program/timeline_caption_border");
}

// ---------------------------------------------------------------- a USB bar

// The whole program on a simulated three-imager bar on the test's own USB bus.
class WholeProgramOnABar : public ::testing::Test {
 protected:
  static constexpr uint32_t kBarSerial = 7001;

  static void ShutDownCameraManager() {
    if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
      manager->Shutdown();
      std::vector<Visorium::Camera*> cameras = manager->TakeCameras();
      Visorium::Singleton<Visorium::CameraManager>::Destroy();
      for (Visorium::Camera* camera : cameras) delete camera;
    }
  }

  void SetUp() override {
    ShutDownCameraManager();
    Visorium::RegisterUSBTransport();
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(true);
    cDefaultSettings::Replace(new cDefaultSettings(""));
    mBus = std::make_shared<UsbSim::cSimulatedUsbBus>();
    Platform::SetUsbBus(mBus);
    auto config = UsbSim::cSimulatedUsbCamera::ForRevision(16, "sim-1", kBarSerial);
    config.location = "sim-1";
    config.identity.mSerial = kBarSerial;
    config.rate = 100;
    mBar = std::make_shared<UsbSim::cSimulatedUsbCamera>(config);
    mBus->Plug(mBar);
    ASSERT_TRUE(mFolder.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, mFolder.filePath("profile"));
    mGuard = std::make_unique<cSingleInstanceGuard>(mFolder.path().toStdString());
    ASSERT_FALSE(mGuard->AlreadyExists());
    WireLumetraProgram();
  }
  void TearDown() override {
    mApp.reset();
    mGuard.reset();
    if (cAppCore::Existing()) cAppCore::Destroy();
    ShutDownCameraManager();
    if (mBar) mBus->Unplug(mBar->Path());
    mBar.reset();
    Platform::SetUsbBus(nullptr);
    mBus.reset();
    cDefaultSettings::Replace(nullptr);
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(true);
  }
  // The window as the program starts it, once the engine holds the bar's three imagers.
  CMainFrame* Start() {
    mApp = std::make_unique<CSembrikApp>(*mGuard, CSembrikApp::Options{0, false});
    if (!mApp->InitInstance({})) return nullptr;
    CMainFrame* frame = mApp->MainFrame();
    frame->resize(1400, 900);
    const auto ready = [] {
      cAppCore* core = cAppCore::Existing();
      if (!core || core->CameraCount() != 3 || !core->StartupComplete()) return false;
      for (int i = 0; i < 3; ++i) {
        Visorium::Camera* camera = core->CameraByIndex(i)->Camera();
        if (!camera || !camera->IsInitialized()) return false;
      }
      return true;
    };
    return WaitFor(ready, kDiscoveryMilliseconds) ? frame : nullptr;
  }

  QTemporaryDir mFolder;
  std::shared_ptr<UsbSim::cSimulatedUsbBus> mBus;
  std::shared_ptr<UsbSim::cSimulatedUsbCamera> mBar;
  std::unique_ptr<cSingleInstanceGuard> mGuard;
  std::unique_ptr<CSembrikApp> mApp;
};

// "Reorient Spanrig Device", chosen from the project explorer's menu of one of the bar's
// further imagers, puts the bar's own imager at the origin and moves the other two with
// it, in the cameras and in their group's reconstruction.
TEST_F(WholeProgramOnABar, ReorientSpanrigDeviceCentresTheBarOnItsOwnImager) {
  GuiTesting::SkipQuickStart();
  CMainFrame* frame = Start();
  ASSERT_NE(frame, nullptr);
  frame->show();
  cAppCore* core = cAppCore::Existing();

  // A calibrated bar standing off the origin: imager a in the middle, b and c 10 cm out.
  TrackerCamera* imagers[3] = {};
  for (int i = 0; i < 3; ++i) {
    TrackerCamera* camera = core->CameraByIndex(i);
    imagers[camera->Camera()->ImagerPosition()] = camera;
  }
  for (TrackerCamera* imager : imagers) ASSERT_NE(imager, nullptr);
  const float offsets[3] = {0.0f, -0.1f, 0.1f};
  cCameraModel before[3];
  for (int i = 0; i < 3; ++i) {
    cCameraModel model = imagers[i]->CameraModel();
    model.position[0] = 1.0f + offsets[i];
    model.position[1] = 2.0f;
    model.position[2] = -0.5f;
    model.focalX = model.focalY = 500.0;
    model.principalX = 320.0;
    model.principalY = 240.0;
    imagers[i]->SetCameraModel(model);
    before[i] = model;
  }
  SyncGroup* group = imagers[0]->Group();
  ASSERT_NE(group, nullptr);
  group->ResetReconstruction(0.0);
  ASSERT_TRUE(group->HasPointCloud());

  cPaneSet* panes = frame->PaneSet();
  panes->ShowPane(P::kProjectExplorer, true);
  ASSERT_TRUE(WaitFor([&] { return panes->Content(P::kProjectExplorer) && frame->findChild<CResourcesPane*>(); }));
  auto* explorer = frame->findChild<CResourcesPane*>();
  ASSERT_NE(explorer, nullptr);
  explorer->RefreshTree();
  const QString name = QString::fromStdString(imagers[2]->Camera()->Name());
  QTreeWidgetItem* item = nullptr;
  for (int i = 0; explorer->CamerasRoot() && i < explorer->CamerasRoot()->childCount(); ++i) {
    if (explorer->CamerasRoot()->child(i)->text(0).endsWith(name)) item = explorer->CamerasRoot()->child(i);
  }
  ASSERT_NE(item, nullptr) << name.toStdString();
  explorer->ShowItemMenu(item, frame->geometry().center());
  PopupMenuContext* menu = frame->PopupContext();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(WaitFor([&] { return menu->PopupBar()->isVisible(); }));
  QAction* reorient = menu->Action(PopupCommands::kReorientSpanrigDevice);
  ASSERT_NE(reorient, nullptr);
  EXPECT_EQ(reorient->text(), "Reorient Spanrig Device");
  ASSERT_TRUE(reorient->isEnabled());
  reorient->trigger();
  menu->PopupBar()->close();

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("imager " + std::to_string(i));
    const cCameraModel& after = imagers[i]->CameraModel();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(after.position[k], before[i].position[k] - before[0].position[k], 1e-5) << k;
    EXPECT_EQ(after.focalX, before[i].focalX);
    CCameraParam held;
    ASSERT_TRUE(group->PointCloud()->GetCameraParam(imagers[i]->Camera()->Serial(), &held));
    const Vec3& at = held.GetPosition();
    const float heldAt[3] = {at.x, at.y, at.z};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(heldAt[k], after.position[k], 1e-5) << k;
  }
  EXPECT_TRUE(frame->statusBar()->currentMessage().isEmpty()) << frame->statusBar()->currentMessage().toStdString();
}

}  // namespace
