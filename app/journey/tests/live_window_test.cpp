// What the live window shows must be true: the main window (built as Lumetra's main builds
// it) on simulated cameras. The Camera Preview draws every object a camera sent where it
// sent it, in every video mode; a trackable is "Tracked" only while frames track it; the
// status bar's latency is an age, never negative.
#include "app/kit/command_bar_theme.h"
#include "app/kit/docking_pane_manager.h"
#include "app/kit/property_grid.h"
#include "app/kit/scripted_answers.h"
#include "app/panes/contents/application_panes.h"
#include "app/panes/engine/telemetry_panes.h"
#include "app/program/lumetra_program.h"
#include "app/shell/application.h"
#include "app/shell/command_ids.h"
#include "app/shell/main_frame.h"
#include "app/shell/pane_set.h"
#include "app/shell/single_instance.h"
#include "app/testing/application_on_cameras.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/scripted_answers.h"
#include "app/testing/simulated_cameras.h"
#include "app/views/cube_view.h"
#include "app/views/view_menu.h"
#include "app/views/viewport_view.h"
#include "camera/frames/frame.h"
#include "core/app_core.h"
#include "core/devices/streamable_trackable.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/module_interface.h"
#include "core/timeline/timeline.h"
#include "modules/calibration/ui/module_qv_calibration.h"
#include "modules/ethernettools/ui/ethernet_prod_tools.h"
#include "modules/timeline/ui/timeline_module.h"
#include "tools/ethernet_sim/synthetic_scene.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtCore/QProcessEnvironment>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using GuiTesting::WaitFor;
using P = cPaneSet;

class LiveWindow : public GuiTesting::ApplicationOnCamerasTest {
 protected:
  void SetUp() override {
    GuiTesting::ApplicationOnCamerasTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WireLumetraProgram();
  }

  CMainFrame* StartApplication(int cameras) {
    CMainFrame* frame = LaunchOnCameras(cameras);
    if (frame) frame->resize(1500, 950);
    return frame;
  }

  // Ticks that stepped the engine and drew (each tick redraws the views).
  // Each tick draws the views in software: on a loaded machine a tick a second, so the
  // wait is the one given to the cameras' discovery.
  static bool Ticks(CMainFrame* frame, uint64_t count) {
    const uint64_t from = frame->TickCount();
    return WaitFor([&] { return frame->TickCount() >= from + count; }, kDiscoveryMilliseconds);
  }
};

// --- Camera Preview ---

struct VideoMode {
  const char* name;
  int videoType;
};
constexpr VideoMode kVideoModes[] = {{"object", Visorium::kVideoTypeObject},
                                     {"precision", Visorium::kVideoTypePrecision},
                                     {"segment", Visorium::kVideoTypeSegment},
                                     {"grayscale", Visorium::kVideoTypeGrayscale},
                                     {"mjpeg", Visorium::kVideoTypeMJPEG}};

// The brightest channel within `reach` pixels of (x, y).
int BrightestNear(const QImage& image, double x, double y, int reach) {
  int best = 0;
  for (int dy = -reach; dy <= reach; ++dy) {
    for (int dx = -reach; dx <= reach; ++dx) {
      const int px = static_cast<int>(std::floor(x)) + dx, py = static_cast<int>(std::floor(y)) + dy;
      if (!image.rect().contains(px, py)) continue;
      const QColor c = image.pixelColor(px, py);
      best = std::max({best, c.red(), c.green(), c.blue()});
    }
  }
  return best;
}

// Markers standing still on the floor: each frame of a mode brings the same objects, so
// the frame drawn is the frame the camera sends now. Most of them are a few pixels
// across, as a 16 mm marker is 3 to 5 metres from a camera.
EthernetSim::cSyntheticScene StillScene() { return EthernetSim::cSyntheticScene::Default(8, 0); }

TEST_F(LiveWindow, CameraPreviewDrawsEveryObjectWhereTheCameraSentItInEveryVideoMode) {
  const EthernetSim::cSyntheticScene scene = StillScene();
  constexpr int kCameras = 2;
  StartCameras(kCameras, scene);
  CMainFrame* frame = StartApplication(kCameras);
  ASSERT_NE(frame, nullptr);
  cAppCore* core = cAppCore::Existing();

  // Where camera 1 of the ring sees the markers (what its device sends).
  const EthernetSim::SimulatedView sight = EthernetSim::SimulatedView::OnRing(0, kCameras);
  std::vector<::Vec3d> world;
  scene.MarkersAt(0.0, world);
  std::vector<EthernetSim::ImageMarker> sent;
  sight.Project(world, scene.markerDiameter, sent);
  ASSERT_GE(sent.size(), 4u);
  int small = 0;
  for (const EthernetSim::ImageMarker& m : sent) small += M_PI * m.radius * m.radius <= 10.0 ? 1 : 0;
  EXPECT_GT(small, 0) << "the scene shows markers of 10 pixels or less";

  // Camera Layout in a window as large as the screen allows; camera 1 selected and Fit
  // View pressed, as the user does.
  // (The test's display has no window manager to maximise it, so the window is given the
  // screen's size itself; a layout no longer stretches it beyond the screen.)
  // The Standard toolbar is put away (View > Toolbars > Toolbar) to give the preview the
  // room it had before there was one on this small test screen.
  frame->showMaximized();
  frame->resize(frame->screen()->availableGeometry().size());
  for (QAction* action : frame->menuBar()->findChildren<QAction*>()) {
    if (action->data().toInt() == ShellCommands::kToolbar && action->isChecked()) action->trigger();
  }
  ASSERT_TRUE(frame->OnPaneCommand(ShellCommands::kCameraLayout));
  auto* viewport = frame->centralWidget()->findChild<CViewportView*>();
  ASSERT_NE(viewport, nullptr);
  CCubeView* view = viewport->View();
  ASSERT_EQ(view->ViewMode(), 11) << "the Camera Layout shows the cameras' 2D view";
  // Camera 1 as the engine holds it now, or null. No tracker camera is kept across frame
  // steps: one whose device is declared lost (its input starved on a busy machine) is
  // removed by the engine's device check, and the device comes back as a new one.
  int cameraIndex = -1;
  const auto current = [&]() -> TrackerCamera* {
    cameraIndex = -1;
    for (int i = 0; i < core->CameraCount(); ++i) {
      Visorium::Camera* device = core->CameraByIndex(i)->Camera();
      if (device && device->Serial() == kFirstSerial) cameraIndex = i;
    }
    return cameraIndex >= 0 ? core->CameraByIndex(cameraIndex) : nullptr;
  };
  TrackerCamera* camera = current();
  ASSERT_NE(camera, nullptr);
  core->DeselectAllCameras();
  core->SelectCamera(camera);
  QAction* fit = nullptr;
  for (QAction* action : viewport->ToolBar()->actions()) {
    if (action->text() == "Fit View") fit = action;
  }
  ASSERT_NE(fit, nullptr);
  fit->trigger();
  ASSERT_TRUE(Ticks(frame, 5));

  for (const VideoMode& mode : kVideoModes) {
    SCOPED_TRACE(mode.name);
    for (int i = 0; i < core->CameraCount(); ++i) core->CameraByIndex(i)->Camera()->SetVideoType(mode.videoType);
    ASSERT_TRUE(WaitFor([&] {
      camera = current();
      Visorium::Frame* shown = camera ? camera->CurrentFrame() : nullptr;
      return shown && shown->FrameType() == mode.videoType;
    })) << "the camera sends no frame of the mode" << (camera ? "" : ": it was lost and removed");
    // A few draws of the mode's frames (image modes upload their pictures on the way).
    ASSERT_TRUE(Ticks(frame, 10));
    camera = current();
    ASSERT_NE(camera, nullptr) << "the camera was lost and removed";
    const QImage shot = view->grabFramebuffer();
    GuiTesting::SaveSnapshot(frame, std::string("live_window/preview_") + mode.name);

    // The tile of the camera, as the view drew it.
    const CameraTileLayout& layout = view->TileLayout();
    int tile = -1;
    for (int k = 0; k < core->CameraCount(); ++k) {
      if (view->State().displayOrder[k] == cameraIndex) tile = k;
    }
    ASSERT_GE(tile, 0);
    const int camW = camera->Camera()->PhysicalWidth(), camH = camera->Camera()->PhysicalHeight();
    ASSERT_EQ(camW, sight.width);
    ASSERT_EQ(camH, sight.height);
    const double zoom = layout.Zoom(), s = layout.TileScale(camW, camH);
    const CameraTileLayout::Rect rect = layout.ScreenRect(tile);
    const auto screenX = [&](double x) { return rect.left + zoom * ((layout.ImageWidth() - camW * s) / 2 + s * (x + 0.5)); };
    const auto screenY = [&](double y) { return rect.top + zoom * ((layout.ImageHeight() - camH * s) / 2 + s * (y + 0.5)); };
    ASSERT_GT(zoom * s, 0.5) << "fitted on one camera, its pixels are not shrunk much";

    for (const EthernetSim::ImageMarker& m : sent) {
      EXPECT_GT(BrightestNear(shot, screenX(m.x), screenY(m.y), 2), 100)
          << "nothing drawn where the camera sent an object at (" << m.x << ", " << m.y << "), radius " << m.radius;
    }
    // Away from every object the image area is dark: what is drawn is drawn where it was sent.
    int away = 0, lit = 0;
    for (double y = 120; y < camH - 120; y += 48) {
      for (double x = 120; x < camW - 120; x += 48) {
        bool near = false;
        for (const EthernetSim::ImageMarker& m : sent) near = near || std::hypot(m.x - x, m.y - y) < 30.0;
        if (near) continue;
        ++away;
        lit += BrightestNear(shot, screenX(x), screenY(y), 1) > 80 ? 1 : 0;
      }
    }
    EXPECT_GT(away, 50);
    EXPECT_EQ(lit, 0) << "drawn where the camera sent nothing";
  }
  frame->close();
}

// --- Trackables and the status bar ---

// Saves (path) and opens projects: "Save Project" and "Open" get the path, every other
// question its first choice.
ScriptedAnswers::Answerer ProjectPaths(const QString& path) {
  return [path](const ScriptedAnswers::Question& q) -> std::optional<ScriptedAnswers::Answer> {
    if (q.kind == "SaveFile" || q.kind == "OpenFiles" || q.kind == "OpenFile") return ScriptedAnswers::Answer{1, path, {}, 1};
    return ScriptedAnswers::Answer{q.choices.isEmpty() ? 1 : q.choices.front(), {}, {}, {}};
  };
}

// A four-marker body as the trackables file holds it, at its markers' positions.
std::vector<Marker> BodyMarkers() {
  return {{0.10f, 0.02f, 0.50f, 0.012f, 0, 0}, {0.22f, 0.02f, 0.50f, 0.012f, 0, 0},
          {0.10f, 0.07f, 0.66f, 0.012f, 0, 0}, {0.02f, 0.04f, 0.57f, 0.012f, 0, 0}};
}

// Real-Time Info of the selected trackable, shown as the user opens it.
cTrackablesTelemetryDialog* ShowRealTimeInfo(CMainFrame* frame) {
  frame->PaneSet()->ShowPane(P::kTrackables);
  QApplication::processEvents();
  auto* info = frame->PaneSet()->Pane(P::kTrackables)->findChild<cTrackablesTelemetryDialog*>();
  if (!info) return nullptr;
  for (QWidget* up = info->parentWidget(); up; up = up->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(up)) {
      const int index = tabs->indexOf(info);
      if (index >= 0) tabs->setCurrentIndex(index);
    }
  }
  return info;
}

// A project saved while its trackable was tracked, opened with no camera on the wire: no
// frame tracks the pose the project holds, so the window never calls it tracked.
TEST_F(LiveWindow, AProjectsPoseOpenedWithoutCamerasIsNotTracked) {
  CMainFrame* frame = StartApplication(0);
  ASSERT_NE(frame, nullptr);
  cAppCore* core = cAppCore::Existing();
  const std::vector<Marker> body = BodyMarkers();
  ASSERT_TRUE(core->AddTrackable(std::make_unique<cStreamableTrackable>(4, body.data(), true)));
  // A held clock: a solve put off past its deadline before its first try finds nothing.
  core->Trackables()->SetClock([] { return 0.0; });
  core->SetFrameMarkers(body.data(), 4);
  for (int i = 0; i < 3; ++i) core->SolveCurrentMarkers();
  ASSERT_TRUE(core->TrackableByIndex(0)->State().tracked);
  {
    ScriptedAnswers::Scope answers(ProjectPaths(File("tracked.lmp")));
    Trigger(frame, ShellCommands::kSaveProjectAs);
  }
  ASSERT_TRUE(QFile::exists(File("tracked.lmp")));

  {
    ScriptedAnswers::Scope answers(ProjectPaths(File("tracked.lmp")));
    Trigger(frame, ShellCommands::kOpen);
  }
  core = cAppCore::Existing();
  ASSERT_EQ(core->TrackableCount(), 1);
  core->SelectTrackable(0);
  cTrackablesTelemetryDialog* info = ShowRealTimeInfo(frame);
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(WaitFor([&] { return info->Markup().contains("Text='Untracked'"); })) << info->Markup().toStdString();
  ASSERT_TRUE(Ticks(frame, 20));
  EXPECT_FALSE(info->Markup().contains("Text='Tracked'")) << info->Markup().toStdString();
  EXPECT_FALSE(core->TrackableByIndex(0)->State().tracked);
  EXPECT_EQ(core->Statistics().trackedTrackables, 0);
  EXPECT_EQ(frame->StatusPaneText(41949), "Cameras: 0 Frames/Second");
  GuiTesting::SaveSnapshot(frame, "live_window/reopened_without_cameras");
  frame->close();
}

// A project saved in the Camera Layout and opened again: the main view comes back showing
// the cameras, and its caption and toolbar say so. The view was hidden while the project's
// views were restored, so its caption stayed the Default Layout's "Perspective View" over
// the cameras' tiles, with the 2D view's zoom buttons greyed.
TEST_F(LiveWindow, AReopenedViewsCaptionAndToolbarFollowWhatItShows) {
  CMainFrame* frame = StartApplication(0);
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(frame->OnPaneCommand(ShellCommands::kCameraLayout));
  {
    ScriptedAnswers::Scope answers(ProjectPaths(File("camera_layout.lmp")));
    Trigger(frame, ShellCommands::kSaveProjectAs);
    Trigger(frame, ShellCommands::kOpen);
  }
  ASSERT_TRUE(Ticks(frame, 5));
  auto* viewport = frame->centralWidget()->findChild<CViewportView*>();
  ASSERT_NE(viewport, nullptr);
  ASSERT_EQ(viewport->View()->ViewMode(), 11) << "the reopened main view shows the cameras' 2D view";
  EXPECT_EQ(viewport->Caption().toStdString(), "Camera Preview");
  QAction* fit = viewport->ToolAction(ViewCommands::kFitView);
  ASSERT_NE(fit, nullptr);
  EXPECT_TRUE(fit->isEnabled()) << "the 2D view's Fit View";
  EXPECT_FALSE(viewport->ToolAction(ViewCommands::kToggleCaptureVolume)->isEnabled());
  GuiTesting::SaveSnapshot(frame, "live_window/reopened_camera_layout");
  frame->close();
}

// A project saved in the Tracking Layout with the Streaming pane open, opened again: every
// open pane's caption shows, with nothing of the window over it. Opening a project arranges
// the Default Layout (Trackables tabbed with the calibration pane) before the project's own
// layout; Qt left the tab bar that grouping had used shown, empty, over the Streaming pane's
// caption.
TEST_F(LiveWindow, AReopenedLayoutShowsEveryPanesCaption) {
  CMainFrame* frame = StartApplication(0);
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(frame->OnPaneCommand(ShellCommands::kTrackingLayout));
  frame->PaneSet()->ShowPane(P::kStreaming);
  {
    ScriptedAnswers::Scope answers(ProjectPaths(File("tracking_layout.lmp")));
    Trigger(frame, ShellCommands::kSaveProjectAs);
    Trigger(frame, ShellCommands::kOpen);
  }
  ASSERT_TRUE(Ticks(frame, 5));
  ASSERT_TRUE(frame->PaneSet()->IsOpen(P::kStreaming));
  GuiTesting::SaveSnapshot(frame, "live_window/reopened_tracking_layout");
  const auto expectNoEmptyTabBar = [frame] {
    for (QTabBar* bar : frame->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
      EXPECT_FALSE(bar->isVisible() && bar->count() == 0) << "an empty tab bar at " << bar->x() << "," << bar->y();
  };
  expectNoEmptyTabBar();
  for (CRZDockingPane* pane : frame->findChildren<CRZDockingPane*>()) {
    CRZDockingPaneCaption* caption = pane->Caption();
    if (!pane->isVisible() || !caption || !caption->isVisible() || pane->isFloating()) continue;
    const QPoint middle = caption->mapTo(frame, caption->rect().center());
    QWidget* there = frame->childAt(middle);
    EXPECT_TRUE(there == caption || caption->isAncestorOf(there))
        << pane->windowTitle().toStdString() << "'s caption is under "
        << (there ? there->metaObject()->className() : "nothing");
  }
  // Hidden bars come back when tabs need them: the Default Layout's two groups show theirs.
  ASSERT_TRUE(frame->OnPaneCommand(ShellCommands::kDefaultLayout));
  ASSERT_TRUE(Ticks(frame, 3));
  int groups = 0;
  for (QTabBar* bar : frame->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly))
    groups += bar->isVisible() && bar->count() >= 2 ? 1 : 0;
  EXPECT_EQ(groups, 2);
  expectNoEmptyTabBar();
  frame->close();
}

// The latency on the status bar right after a project was reopened with cameras: an age
// of frame groups on one clock, never negative.
TEST_F(LiveWindow, LatencyAfterAProjectIsReopenedIsNeverNegative) {
  constexpr int kCameras = 3;
  StartCameras(kCameras);
  CMainFrame* frame = StartApplication(kCameras);
  ASSERT_NE(frame, nullptr);
  {
    ScriptedAnswers::Scope answers(ProjectPaths(File("reopened.lmp")));
    Trigger(frame, ShellCommands::kSaveProjectAs);
    Trigger(frame, ShellCommands::kOpen);
  }
  ASSERT_TRUE(WaitFor([&] { return cAppCore::Existing()->CameraCount() == kCameras; }, kDiscoveryMilliseconds));
  // Frames stepped after the reopening, then a few of the pane's refreshes (one every 16
  // ticks) that show them. Each tick draws the reopened layout in software, a second or
  // more on a loaded machine: each refresh is awaited on its own ticks, and read whether
  // or not its text differs from the one before.
  constexpr size_t kRefreshes = 4;   // the first may still be the one from before the reopening
  constexpr uint64_t kTicksPerRefresh = 16;
  double lowest = 0.0;
  const auto sampled = [&](const std::function<bool()>& condition) {
    return [&lowest, condition] {
      lowest = std::min(lowest, cAppCore::Existing()->Statistics().latency);
      return condition();
    };
  };
  const uint64_t stepsBefore = frame->FrameSteps();
  ASSERT_TRUE(WaitFor(sampled([&] { return frame->FrameSteps() > stepsBefore + 50; }), kDiscoveryMilliseconds))
      << frame->FrameSteps() - stepsBefore << " frames stepped";
  std::vector<double> shown;
  for (size_t refresh = 0; refresh < kRefreshes; ++refresh) {
    const uint64_t from = frame->TickCount();
    ASSERT_TRUE(WaitFor(sampled([&] { return frame->TickCount() >= from + kTicksPerRefresh; }), kDiscoveryMilliseconds))
        << "refresh " << refresh << ": " << frame->TickCount() - from << " ticks";
    const QString text = frame->StatusPaneText(41980);
    double value = 0.0;
    ASSERT_EQ(std::sscanf(text.toStdString().c_str(), "Latency: %lf ms", &value), 1) << text.toStdString();
    shown.push_back(value);
  }
  EXPECT_GE(lowest, 0.0) << "the engine's latency";
  for (double value : shown) EXPECT_GE(value, 0.0) << "shown: " << value;
  GuiTesting::SaveSnapshot(frame, "live_window/latency_after_reopening");
  frame->close();
}

// --- After Apply Result ---

// Apply Result ends by showing the Default Layout (the module interface's ApplyDefaultLayout,
// as the calibration pane calls it): the layout's first showing of the timeline tools
// made their panel, whose first frame paused the live engine, and the view stayed frozen
// ("Status: Paused") until the user pressed Stop. The live view goes on.
TEST_F(LiveWindow, TheLiveViewGoesOnAfterApplyResultShowsTheDefaultLayout) {
  constexpr int kCameras = 2;
  StartCameras(kCameras);
  CMainFrame* frame = StartApplication(kCameras);
  ASSERT_NE(frame, nullptr);
  cAppCore* core = cAppCore::Existing();
  ASSERT_TRUE(frame->OnPaneCommand(ShellCommands::kCalibrationLayout));
  ASSERT_TRUE(Ticks(frame, 10));
  ASSERT_EQ(core->Timeline()->Mode(), cTimeline::kModeLive);

  cModuleInterface::Instance()->ApplyDefaultLayout();
  const uint64_t steps = frame->FrameSteps();
  ASSERT_TRUE(WaitFor([&] { return frame->FrameSteps() > steps + 20; }))
      << "the live frames stopped: " << core->CameraCount() << " cameras, timeline mode " << core->Timeline()->Mode()
      << ", " << frame->StatusPaneText(41947).toStdString();
  ASSERT_TRUE(Ticks(frame, 40));
  EXPECT_EQ(core->Timeline()->Mode(), cTimeline::kModeLive);
  EXPECT_TRUE(frame->StatusPaneText(41947).startsWith("Status: Live")) << frame->StatusPaneText(41947).toStdString();
  // The timeline tools were made on the way, and the Record and Playback pane shows.
  EXPECT_TRUE(frame->PaneSet()->IsOpen(P::kRecordPlayback));
  GuiTesting::SaveSnapshot(frame, "live_window/default_layout_after_apply");
  frame->close();
}

// --- Texts inside their boxes, at 100 % and (in a child run) 200 % ---

// Every caption a property grid shows in view is drawn whole in its row: an item's name
// left of the divider on one line, a category's caption wrapped within its row.
void FindClippedGridCaptions(PropertyGrid* grid, const std::string& where, std::vector<std::string>& faults) {
  const PropertyGridPaintManager* look = grid->GetPaintManager();
  const QRect viewport = grid->View()->viewport()->rect();
  std::function<void(const PropertyGridItem*)> check = [&](const PropertyGridItem* item) {
    const QRect row = grid->ItemRect(item);
    if (!row.isEmpty() && row.intersects(viewport)) {
      const QRect box = look->CaptionTextRect(item, row, grid->GetDividerPos());
      const QRect need = QFontMetrics(look->GetItemFont(item, false))
                             .boundingRect(QRect(box.left(), box.top(), std::max(1, box.width()), 100000),
                                           PropertyGridPaintManager::CaptionTextFlags(item), item->Caption());
      if (need.width() > box.width() || need.height() > box.height() || box.right() > viewport.right())
        faults.push_back(where + " caption \"" + item->Caption().toStdString() + "\" needs " +
                         std::to_string(need.width()) + "x" + std::to_string(need.height()) + ", has " +
                         std::to_string(box.width()) + "x" + std::to_string(box.height()));
    }
    if (item->IsCategory() || item->IsExpanded())
      for (int i = 0; i < item->ChildCount(); ++i) check(item->Child(i));
  };
  for (int i = 0; i < grid->CategoryCount(); ++i) check(grid->Category(i));
}

// Where a text of the window is cut or covered: each visible label's text box lies in the
// part of the label nobody covers, no two text widgets of one parent overlap, every list
// column is as wide as its caption needs, and property grids draw their captions whole.
void FindClippedTexts(QWidget* root, std::vector<std::string>& faults) {
  const auto where = [](const QWidget* w) {
    std::string path;
    for (const QWidget* p = w; p; p = p->parentWidget())
      path = (p->objectName().isEmpty() ? std::string(p->metaObject()->className()) : p->objectName().toStdString()) +
             (path.empty() ? "" : "/" + path);
    return path;
  };
  const auto isText = [](const QWidget* w) {
    const auto* label = qobject_cast<const QLabel*>(w);
    return (label && !label->text().isEmpty() && label->pixmap().isNull()) || w->inherits("CMarkupStatic");
  };
  for (QLabel* label : root->findChildren<QLabel*>()) {
    if (!label->isVisible() || label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText ||
        !label->pixmap().isNull() || label->visibleRegion().isEmpty())
      continue;
    if (label->text().contains('<') && label->textFormat() != Qt::PlainText) continue;  // markup
    const QRect box = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    const QString text = QString(label->text()).remove('&');
    const QSize need(label->fontMetrics().horizontalAdvance(text), label->fontMetrics().height());
    const QRect textBox = QStyle::alignedRect(label->layoutDirection(), QFlag(int(label->alignment())), need, box);
    if (need.width() > box.width() || need.height() > box.height() ||
        label->visibleRegion().intersected(textBox.intersected(label->rect())) != QRegion(textBox.intersected(label->rect())))
      faults.push_back(where(label) + " \"" + text.toStdString() + "\" needs " + std::to_string(need.width()) + "x" +
                       std::to_string(need.height()) + ", has " + std::to_string(box.width()) + "x" +
                       std::to_string(box.height()));
  }
  for (QWidget* parent : root->findChildren<QWidget*>()) {
    std::vector<QWidget*> texts;
    for (QObject* child : parent->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      if (w && w->isVisible() && !w->isWindow() && isText(w)) texts.push_back(w);
    }
    for (size_t i = 0; i < texts.size(); ++i)
      for (size_t j = i + 1; j < texts.size(); ++j)
        if (texts[i]->geometry().intersects(texts[j]->geometry()))
          faults.push_back(where(texts[i]) + " overlaps " + where(texts[j]) + " at " +
                           std::to_string(texts[i]->geometry().intersected(texts[j]->geometry()).width()) + "x" +
                           std::to_string(texts[i]->geometry().intersected(texts[j]->geometry()).height()));
  }
  for (QHeaderView* header : root->findChildren<QHeaderView*>()) {
    if (!header->isVisible() || header->orientation() != Qt::Horizontal) continue;
    for (int section = 0; section < header->count(); ++section) {
      if (header->isSectionHidden(section) || header->sectionSize(section) == 0) continue;
      const QString caption = header->model()->headerData(section, Qt::Horizontal).toString();
      if (caption.trimmed().isEmpty()) continue;
      if (header->sectionSize(section) < header->sectionSizeHint(section))
        faults.push_back(where(header) + " column \"" + caption.toStdString() + "\" is " +
                         std::to_string(header->sectionSize(section)) + " wide, needs " +
                         std::to_string(header->sectionSizeHint(section)));
    }
  }
  for (PropertyGrid* grid : root->findChildren<PropertyGrid*>()) {
    if (grid->isVisible() && !grid->visibleRegion().isEmpty()) FindClippedGridCaptions(grid, where(grid), faults);
  }
}

// Each place found once, as a failure of the calling test.
void ExpectNoClippedTexts(QWidget* root) {
  std::vector<std::string> faults;
  FindClippedTexts(root, faults);
  std::sort(faults.begin(), faults.end());
  faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

TEST_F(LiveWindow, EveryTextFitsItsBoxInEveryLayout) {
  constexpr int kCameras = 2;
  StartCameras(kCameras);
  CMainFrame* frame = StartApplication(kCameras);
  ASSERT_NE(frame, nullptr);
  frame->showMaximized();
  frame->resize(frame->screen()->availableGeometry().size());
  // A new user's first window: the Camera Layout without the factory's flashing tool,
  // whose module still asks for its pane at start.
  const int flashing = frame->PaneSet()->FindModulePane(cModuleEthernetProdTools::kModuleID);
  ASSERT_GE(flashing, 0);
  EXPECT_TRUE(cAppCore::Existing()->ModuleByID(cModuleEthernetProdTools::kModuleID)->PaneVisibleAtStart());
  EXPECT_FALSE(frame->PaneSet()->IsOpen(flashing));
  EXPECT_TRUE(frame->PaneSet()->IsOpen(P::kCameras));
  EXPECT_TRUE(frame->PaneSet()->IsOpen(P::kRecordPlayback));
  const char* factor = std::getenv("QT_SCALE_FACTOR");
  const std::string scale = factor && std::string(factor) == "2" ? "200" : "100";
  struct Layout {
    int command;
    const char* name;
  };
  for (const Layout& layout : {Layout{ShellCommands::kCameraLayout, "camera"},
                               Layout{ShellCommands::kCalibrationLayout, "calibration"},
                               Layout{ShellCommands::kTrackingLayout, "tracking"}}) {
    SCOPED_TRACE(layout.name);
    ASSERT_TRUE(frame->OnPaneCommand(layout.command));
    ASSERT_TRUE(Ticks(frame, 5));
    GuiTesting::SaveSnapshot(frame, "live_window/texts_" + scale + "_" + layout.name);
    ExpectNoClippedTexts(frame);
  }
  // The settings panes' property grids, opened from the View menu over the Tracking Layout.
  {
    SCOPED_TRACE("settings");
    for (int pane : {P::kStreaming, P::kReconstruction, P::kTrackableProperties}) frame->PaneSet()->ShowPane(pane);
    ASSERT_TRUE(Ticks(frame, 5));
    GuiTesting::SaveSnapshot(frame, "live_window/texts_" + scale + "_settings");
    ExpectNoClippedTexts(frame);
  }
  // A status bar with less room than its texts need (as long values or a narrower window
  // leave it): the rates and the point cloud time shorten with an ellipsis and show the
  // whole text as their tooltip; the status, camera rate and latency stay whole.
  {
    SCOPED_TRACE("narrow status bar");
    QStatusBar* bar = frame->statusBar();
    const int need = bar->sizeHint().width();
    frame->resize(std::min(frame->width(), need - need / 6), frame->height());
    ASSERT_TRUE(Ticks(frame, 3));
    ASSERT_LT(bar->width(), need) << "the window did not narrow";
    GuiTesting::SaveSnapshot(frame, "live_window/texts_" + scale + "_narrow_status_bar");
    std::vector<std::string> faults;
    FindClippedTexts(bar, faults);
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    int shortened = 0;
    for (int id : {ShellCommands::kPaneStatus, ShellCommands::kPaneDataRate, ShellCommands::kPaneCameraRate,
                   ShellCommands::kPaneDisplayRate, ShellCommands::kPaneLatency, ShellCommands::kPanePointCloud}) {
      auto* label = bar->findChild<QLabel*>(QString("StatusPane%1").arg(id));
      ASSERT_NE(label, nullptr) << id;
      const QString whole = frame->StatusPaneText(id);
      const bool yields = id == ShellCommands::kPaneDataRate || id == ShellCommands::kPaneDisplayRate ||
                          id == ShellCommands::kPanePointCloud;
      if (label->text() == whole) {
        EXPECT_TRUE(label->toolTip().isEmpty()) << whole.toStdString();
        continue;
      }
      ++shortened;
      EXPECT_TRUE(yields) << "shortened: " << whole.toStdString();
      EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
      EXPECT_EQ(label->toolTip(), whole);
    }
    EXPECT_GT(shortened, 0) << "a bar short of room shortens a pane";
  }
  frame->close();
}

// The same window at twice the scale: the factor must be set before the application
// exists, so the check runs again in a child of this program.
TEST(LiveWindowAtTwiceTheScale, EveryTextFitsItsBoxInEveryLayout) {
  constexpr const char* kChildMark = "LUMETRA_TEXT_FIT_CHILD";
  if (std::getenv(kChildMark)) GTEST_SKIP() << "already the child";
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not follow a child started from this many threads";
#endif
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_SCALE_FACTOR", "2");
  environment.insert(kChildMark, "1");
  // On the screen of a user at this scale, in a display of its own.
  environment.remove("DISPLAY");
  environment.insert("LUMETRA_XVFB_SCREEN", "1920x1080");
  GuiTesting::ExpectChildPasses(environment, "LiveWindow.EveryTextFitsItsBoxInEveryLayout", false);
}

}  // namespace
