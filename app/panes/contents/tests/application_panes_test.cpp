// The application with its pane contents on simulated cameras: the centre holds the 3D
// view and the docks the camera, engine and tool panes, the panes follow the engine, and a
// new project (which replaces the engine core) gives views and panes made for the new core,
// and a reopened project its docks where it saved them.
#include "app/kit/docking_pane_manager.h"
#include "app/kit/scripted_answers.h"
#include "app/panes/camera/camera_pane.h"
#include "app/panes/contents/application_panes.h"
#include "app/panes/engine/streaming_pane.h"
#include "app/panes/engine/timeline_pane.h"
#include "app/panes/tools/ground_plane_pane.h"
#include "app/panes/tools/project_explorer.h"
#include "app/shell/application.h"
#include "app/shell/command_ids.h"
#include "app/shell/main_frame.h"
#include "app/shell/pane_set.h"
#include "app/shell/popup_menu_context.h"
#include "app/shell/single_instance.h"
#include "app/views/cube_view.h"
#include "app/views/stage/dx_viewport.h"
#include "app/views/view_host.h"
#include "app/views/viewport_view.h"
#include "app/testing/application_on_cameras.h"
#include "app/testing/gl_views_sanitizer_options.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/scripted_answers.h"
#include "app/testing/simulated_cameras.h"
#include "app/shell/popup_command_ids.h"
#include "app/kit/command_bar_theme.h"
#include "core/app_core.h"
#include "core/devices/streamable_trackable.h"
#include "core/groups/tracker_camera.h"

#include <QtGui/QImage>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using GuiTesting::WaitFor;
using P = cPaneSet;

class ApplicationPanes : public GuiTesting::ApplicationOnCamerasTest {
 protected:
  void SetUp() override {
    GuiTesting::ApplicationOnCamerasTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    RegisterApplicationPanes();
  }
  CMainFrame* Start(int cameras) { return LaunchOnCameras(cameras); }
  static std::unique_ptr<cStreamableTrackable> Body() {
    std::vector<Marker> markers;
    for (int i = 0; i < 3; ++i) {
      const float f = static_cast<float>(i);
      markers.push_back({0.1f * f, 0.03f * f * f, 0.5f + 0.02f * (i % 2), 0.01f, i + 1, 0.0f});
    }
    return std::make_unique<cStreamableTrackable>(3, markers.data(), true);
  }
  static int CameraRows(CCameraPane* pane) {
    int rows = 0;
    for (int i = 0; i < pane->Report()->model()->rowCount(); ++i) {
      const QModelIndex group = pane->Report()->model()->index(i, 0);
      rows += pane->Report()->model()->rowCount(group);
    }
    return rows;
  }
};

TEST_F(ApplicationPanes, DocksHoldTheRealPanesAndANewEngineGetsNewOnes) {
  CMainFrame* frame = Start(2);
  ASSERT_NE(frame, nullptr);
  frame->resize(1500, 950);

  // The window starts in the Camera Layout: the camera pane lists both cameras.
  CCameraPane* cameras = Held<CCameraPane>(frame, P::kCameras);
  ASSERT_NE(cameras, nullptr) << "the Cameras dock holds the camera pane";
  EXPECT_TRUE(WaitFor([&] { return CameraRows(cameras) == 2; })) << CameraRows(cameras);
  ASSERT_NE(Held<cTimelineDialog>(frame, P::kRecordPlayback), nullptr);
  // The centre holds the 3D view.
  QPointer<CViewportView> mainView = frame->centralWidget()->findChild<CViewportView*>();
  ASSERT_FALSE(mainView.isNull());

  // A right click on a camera's tile in the main view opens that camera's whole menu (its
  // sliders and items, as the explorer shows it), not just its title.
  {
    CCubeView* view = mainView->View();
    ASSERT_EQ(view->ViewMode(), 11);
    ASSERT_TRUE(WaitFor([&] { return view->isVisible() && view->width() > 100; }));
    CameraTileLayout& layout = view->TileLayout();
    float r[4];
    const cCubeViewState& s = view->State();
    cAppCore::Existing()->CameraTileRect(layout, view->width(), view->height(), 0, s.zoom, r);
    const QPoint tile(static_cast<int>(view->width() / 2 + s.panX + (r[0] + r[2]) / 2 * s.zoom),
                      static_cast<int>(view->height() / 2 + s.panY + (r[1] + r[3]) / 2 * s.zoom));
    // The tiles' order may still change while the cameras settle: the first tile's camera
    // as it was at the click or as it is now.
    const int before = view->State().displayOrder[0];
    QTest::mouseClick(view, Qt::RightButton, {}, tile);
    ASSERT_TRUE(WaitFor([&] { return frame->PopupContext() && frame->PopupContext()->PopupBar()->isVisible(); }));
    PopupMenuContext* context = frame->PopupContext();
    const TrackerCamera* camera = cAppCore::Existing()->CameraByID(context->cameraId);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera == cAppCore::Existing()->CameraByIndex(before) ||
                camera == cAppCore::Existing()->CameraByIndex(view->State().displayOrder[0]));
    EXPECT_NE(context->exposureSlider, nullptr);
    EXPECT_NE(context->Action(PopupCommands::kIdentifyCamera), nullptr);
    EXPECT_GT(context->PopupBar()->actions().size(), 8);
    GuiTesting::SaveSnapshot(context->PopupBar(), "application_panes/camera_tile_menu");
    context->PopupBar()->hide();

    // A trackable's menu from a view is the window's trackable menu; its items act.
    ASSERT_TRUE(cAppCore::Existing()->AddTrackable(Body()));
    auto menu = std::make_unique<cViewPopupMenu>(mainView, 200, 200);
    menu->trackableIndex = 0;
    ViewHost().FillTrackablePopup(*menu, 0);
    ViewHost().ShowPopupMenu(std::move(menu));
    context = frame->PopupContext();
    ASSERT_NE(context, nullptr);
    QAction* remove = context->Action(PopupCommands::kRemoveTrackable);
    ASSERT_NE(remove, nullptr);
    EXPECT_NE(context->Action(PopupCommands::kTrackableProperties), nullptr);
    GuiTesting::SaveSnapshot(context->PopupBar(), "application_panes/trackable_menu");
    remove->trigger();
    context->PopupBar()->hide();
    EXPECT_EQ(cAppCore::Existing()->TrackableCount(), 0);
  }

  // The Calibration Layout leaves the camera list room for its rows above the
  // reconstruction properties.
  ASSERT_TRUE(frame->OnPaneCommand(ShellCommands::kCalibrationLayout));
  QApplication::processEvents();
  {
    QTreeView* report = cameras->Report();
    QAbstractItemModel* model = report->model();
    ASSERT_GT(model->rowCount(), 0);
    const QModelIndex lastGroup = model->index(model->rowCount() - 1, 0);
    const QModelIndex firstGroup = model->index(0, 0);
    const QModelIndex lastCamera = model->index(model->rowCount(firstGroup) - 1, 0, firstGroup);
    for (const QModelIndex& row : {lastCamera, lastGroup}) {
      const QRect shown = report->visualRect(row);
      EXPECT_TRUE(shown.isValid() && report->viewport()->rect().contains(shown))
          << "row at " << shown.top() << " of a list " << report->viewport()->height() << " pixels high";
    }
    EXPECT_GE(frame->PaneSet()->Pane(P::kReconstruction)->height(),
              frame->PaneSet()->Pane(P::kReconstruction)->MinimumPaneSize().height());
    GuiTesting::SaveSnapshot(frame, "application_panes/calibration_layout");
  }

  // The Tracking Layout shows the trackables dock with its three tabs.
  ASSERT_TRUE(frame->OnPaneCommand(ShellCommands::kTrackingLayout));
  QApplication::processEvents();
  auto* tabs = Held<QTabWidget>(frame, P::kTrackables);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->count(), 3);
  ASSERT_TRUE(frame->OnPaneCommand(ShellCommands::kShowAllPanes));
  QApplication::processEvents();
  // Every pane at once needs more height than the window had: it grows only by that much.
  EXPECT_EQ(frame->size(), QSize(1500, 950).expandedTo(frame->minimumSizeHint()));
  EXPECT_NE(Held<cStreamingDialog>(frame, P::kStreaming), nullptr);
  EXPECT_NE(Held<CDXViewPort>(frame, P::kViewport3), nullptr) << "Viewport 3 is the stage view";
  // The stage view carries the viewports' toolbar: perspective, the direction pop-up and
  // the capture volume work there, every other button is off (drawn dim, where the main
  // view has the 2D view's button lit); the pop-up's views and "Show Toolbar" act on the
  // stage.
  if (CDXViewPort* stage = Held<CDXViewPort>(frame, P::kViewport3)) {
    using namespace ViewCommands;
    ASSERT_TRUE(WaitFor([&] { return stage->isVisible() && stage->ToolBar()->isVisible(); }));
    const QList<QAction*> own = stage->ToolBar()->actions(), main = mainView->ToolBar()->actions();
    ASSERT_EQ(own.size(), main.size());
    for (int i = 0; i < own.size(); ++i) {
      EXPECT_EQ(own[i]->text(), main[i]->text());
      if (own[i]->isSeparator()) continue;
      const int id = own[i]->data().toInt();
      EXPECT_EQ(own[i]->isEnabled(), id == kPerspective || id == kAdditionalViews || id == kToggleCaptureVolume) << id;
    }
    const auto brightest = [](QToolBar* bar, int id) {
      QAction* action = nullptr;
      for (QAction* a : bar->actions())
        if (a->data().toInt() == id) action = a;
      const QImage image = bar->grab(bar->actionGeometry(action)).toImage();
      int most = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) most = std::max(most, image.pixelColor(x, y).value());
      return most;
    };
    EXPECT_GT(brightest(stage->ToolBar(), kAdditionalViews), 150);
    EXPECT_LT(brightest(stage->ToolBar(), kViewAt50), 120);
    EXPECT_LT(brightest(stage->ToolBar(), kMultiCamera), 120);
    EXPECT_GT(brightest(mainView->ToolBar(), kMultiCamera), 150) << "lit where it has a use";
    ASSERT_NE(stage->Surface(), nullptr);
    EXPECT_EQ(stage->Surface()->y(), stage->ToolBar()->height());
    GuiTesting::SaveSnapshot(stage, "application_panes/stage_toolbar");

    stage->ToolAction(kAdditionalViews)->trigger();
    ASSERT_NE(ViewHost().CurrentMenu(), nullptr);
    EXPECT_EQ(ViewHost().CurrentMenu()->owner, stage);
    EXPECT_EQ(ViewHost().CurrentMenu()->Outline(),
              (std::vector<std::string>{"Top View", "Bottom View", "Left View", "Right View", "Front View", "Back View"}));
    QMenu* shown = ViewHost().ShownMenu();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(WaitFor([&] { return shown->isVisible(); }));
    GuiTesting::SaveSnapshot(shown, "application_panes/stage_direction_menu");
    for (QAction* action : shown->actions())
      if (action->data().toInt() == kTopView) action->trigger();
    ViewHost().ShowPopupMenu(nullptr);
    EXPECT_EQ(stage->ViewMode(), 3);
    EXPECT_EQ(frame->PaneSet()->Pane(P::kViewport3)->windowTitle(), QStringLiteral("Top View"));
    // From a menu the stage owns, "Camera View" does nothing and "Show Toolbar" toggles.
    cViewMenuItem item;
    item.kind = cViewMenuItem::kButton;
    item.id = kMenuCameraView;
    RunOnOwner(stage, item, -1);
    EXPECT_EQ(stage->ViewMode(), 3);
    item.id = kShowToolbar;
    RunOnOwner(stage, item, -1);
    QApplication::processEvents();
    EXPECT_FALSE(stage->ToolbarShown());
    EXPECT_EQ(stage->Surface()->geometry(), stage->rect()) << "the surface takes the whole view";
    RunOnOwner(stage, item, -1);
    QApplication::processEvents();
    EXPECT_TRUE(stage->ToolBar()->isVisible());
    EXPECT_EQ(stage->Surface()->y(), stage->ToolBar()->height());
    stage->ToolAction(kPerspective)->trigger();
    EXPECT_EQ(stage->ViewMode(), 0);
  }
  // The explorer's object menus are the window's own: a camera's menu names the camera,
  // a group's ends with "Remove Camera Group".
  CResourcesPane* explorer = Held<CResourcesPane>(frame, P::kProjectExplorer);
  ASSERT_NE(explorer, nullptr);
  ASSERT_TRUE(WaitFor([&] {
    explorer->RefreshTree();
    return explorer->CamerasRoot()->childCount() == 2;
  }));
  const auto menuTexts = [&] {
    QStringList texts;
    if (PopupMenuContext* context = frame->PopupContext()) {
      for (QAction* action : context->PopupBar()->actions()) texts << action->text();
      context->PopupBar()->hide();
    }
    return texts;
  };
  explorer->ShowItemMenu(explorer->CamerasRoot()->child(0), {});
  ASSERT_NE(frame->PopupContext(), nullptr);
  EXPECT_NE(cAppCore::Existing()->CameraByID(frame->PopupContext()->cameraId), nullptr);
  EXPECT_GT(menuTexts().size(), 3);
  explorer->ShowItemMenu(explorer->GroupsRoot()->child(0), {});
  EXPECT_TRUE(menuTexts().contains("Remove Camera Group"));
  // The frame's ground-plane request turns the 1-Marker Calibration pane's tabs.
  auto* calibrationTabs = Held<QTabWidget>(frame, P::kCalibrationTabs);
  ASSERT_NE(calibrationTabs, nullptr);
  frame->SelectGroundPlaneTab();
  EXPECT_NE(qobject_cast<cGroundPlaneDialog*>(calibrationTabs->currentWidget()), nullptr)
      << calibrationTabs->tabText(calibrationTabs->currentIndex()).toStdString();
  // The main view draws the engine's scene (its background colour, red in the low byte).
  cAppCore::Existing()->DisplaySettings().sceneBackgroundColor = 0x00302010;
  const uint64_t before = frame->FrameSteps();
  ASSERT_TRUE(WaitFor([&] { return frame->FrameSteps() > before + 10; }));
  EXPECT_EQ(mainView->View()->grabFramebuffer().pixelColor(5, 5), QColor(0x10, 0x20, 0x30));
  GuiTesting::SaveSnapshot(frame, "application_panes/show_all");

  // New project: the engine core is replaced, and the docks hold panes of the new one.
  const QString project = mFolder.filePath("tracking.lmp");
  ScriptedAnswers::Scope answers([&](const ScriptedAnswers::Question& question) -> std::optional<ScriptedAnswers::Answer> {
    if (question.kind == "TaskDialog" && question.key == "OnNewDocument") return ScriptedAnswers::Answer{100, {}, {}, {}};
    if (question.kind == "SaveFile" || question.kind == "OpenFiles") return ScriptedAnswers::Answer{1, project, {}, 1};
    return ScriptedAnswers::Answer{2, {}, {}, {}};
  });
  GuiTesting::cScriptedAnswers messages(QMessageBox::No);   // unsaved work is not saved
  const cAppCore* oldCore = cAppCore::Existing();
  QPointer<CCameraPane> oldPane = cameras;
  const QSize sized = frame->size();
  for (QAction* action : frame->menuBar()->findChildren<QAction*>()) {
    if (action->data().toInt() == ShellCommands::kNew) action->trigger();
  }
  QApplication::processEvents();
  EXPECT_EQ(frame->size(), sized.expandedTo(frame->minimumSizeHint())) << "the new project's layout keeps the window";
  EXPECT_EQ(cAppCore::Existing()->DisplaySettings().cameraViewBackgroundColor & 0xFFFFFF, 0x3C3C3Cu)
      << "the new engine core shows the program's 2D background";
  EXPECT_TRUE(oldPane.isNull()) << "the old core's camera pane is gone";
  EXPECT_TRUE(mainView.isNull()) << "the old core's main view is gone";
  ASSERT_NE(frame->centralWidget()->findChild<CViewportView*>(), nullptr);
  cameras = Held<CCameraPane>(frame, P::kCameras);
  ASSERT_NE(cameras, nullptr);
  EXPECT_TRUE(WaitFor([&] { return cAppCore::Existing() && cAppCore::Existing()->CameraCount() == 2 &&
                                   CameraRows(cameras) == 2; }))
      << CameraRows(cameras);
  (void)oldCore;
  const uint64_t after = frame->FrameSteps();
  ASSERT_TRUE(WaitFor([&] { return frame->FrameSteps() > after + 10; })) << "the panes refresh on the new engine";
  EXPECT_NE(Held<cStreamingDialog>(frame, P::kStreaming), nullptr);
  GuiTesting::SaveSnapshot(frame, "application_panes/after_new_project");

  // A project saved in the Tracking Layout with the streaming pane open comes back so:
  // opened from the Camera Layout (which closed both right-hand panes), the right-hand
  // docks keep their width and the centre keeps the 3D view.
  ASSERT_TRUE(frame->OnPaneCommand(ShellCommands::kTrackingLayout));
  ASSERT_TRUE(frame->OnPaneCommand(ShellCommands::kStreamingPane));
  // The user sizes the window and gives the Camera Preview below the view room for its tiles.
  // (Within the screen: a stored size larger than the screen comes back fitted to it.)
  const QSize userSize = QSize(1500, 950).boundedTo(frame->screen()->availableGeometry().size());
  frame->resize(userSize);
  QApplication::processEvents();
  frame->resizeDocks({frame->PaneSet()->Pane(P::kViewport2)}, {130}, Qt::Vertical);
  QApplication::processEvents();
  EXPECT_EQ(frame->size(), userSize) << "the panes of the new engine ask for no more room than the old ones";
  const int rightWidth = frame->PaneSet()->Pane(P::kTrackables)->width();
  const int previewHeight = frame->PaneSet()->Pane(P::kViewport2)->height();
  EXPECT_GT(previewHeight, 100) << "the Camera Preview shows its tiles";
  Trigger(frame, ShellCommands::kSaveProjectAs);
  ASSERT_TRUE(QFile::exists(project));
  ASSERT_TRUE(frame->OnPaneCommand(ShellCommands::kCameraLayout));
  Trigger(frame, ShellCommands::kOpen);
  QApplication::processEvents();
  // The window and the Camera Preview come back as they were saved.
  EXPECT_EQ(frame->size(), userSize);
  ASSERT_TRUE(frame->PaneSet()->IsOpen(P::kViewport2));
  EXPECT_NEAR(frame->PaneSet()->Pane(P::kViewport2)->height(), previewHeight, 20) << "the Camera Preview keeps its height";
  auto* reopenedView = frame->centralWidget()->findChild<CViewportView*>();
  ASSERT_NE(reopenedView, nullptr);
  EXPECT_GT(reopenedView->width(), frame->width() / 3) << "the centre keeps its room";
  EXPECT_TRUE(frame->rect().contains(reopenedView->mapTo(frame, QPoint(0, 0))));
  for (const int right : {P::kTrackables, P::kStreaming}) {
    ASSERT_TRUE(frame->PaneSet()->IsOpen(right)) << right;
    EXPECT_NEAR(frame->PaneSet()->Pane(right)->width(), rightWidth, 20) << right;
  }
  // The reopened view draws: its grid shows, not a framebuffer left black.
  const uint64_t drawn = frame->FrameSteps();
  ASSERT_TRUE(WaitFor([&] { return frame->FrameSteps() > drawn + 5; }));
  QApplication::processEvents();
  const QImage shot = frame->grab(QRect(reopenedView->mapTo(frame, QPoint(0, 0)), reopenedView->size())).toImage();
  int lit = 0;
  for (int y = shot.height() / 4; y < shot.height(); y += 2)
    for (int x = 0; x < shot.width(); x += 2) lit += qGray(shot.pixel(x, y)) > 60 ? 1 : 0;
  EXPECT_GT(lit, 100) << "the reopened 3D view shows nothing";
  GuiTesting::SaveSnapshot(frame, "application_panes/reopened_tracking_layout");
  frame->close();
}

}  // namespace
