// The 3D view and its viewport on real widgets under X, over the engine core with
// simulated Ethernet cameras: every view mode renders (snapshots in render-snapshots/views),
// mouse sequences select markers, cameras and trackables, the context menu is built from
// what lies under the click at the next render, the 2D tools edit the cameras' masks,
// the toolbar switches tools and modes, and the view state round-trips through its record.
#include "app/kit/command_bar_theme.h"
#include "app/testing/gl_views_sanitizer_options.h"
#include "app/testing/gui_test_support.h"
#include "app/testing/simulated_cameras.h"
#include "app/views/cube_view.h"
#include "app/views/view_host.h"
#include "app/views/view_menu.h"
#include "app/views/viewport_view.h"
#include "camera/manager/camera_manager.h"
#include "camera/manager/sync_settings.h"
#include "core/devices/streamable_trackable.h"
#include "core/groups/sync_group.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <QtCore/QProcessEnvironment>
#include <QtGui/QAction>
#include <QtGui/QOpenGLContext>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using GuiTesting::WaitFor;

constexpr int kDiscoveryMilliseconds = 3 * GuiTesting::kWaitMilliseconds;
constexpr const char* kScaleChildMark = "LUMETRA_VIEWS_DOUBLE_SCALE_CHILD";
constexpr int kW = 640, kH = 480;

// World positions (metres) of what the scene shows.
const float kPositions[][3] = {{-1.0f, 0.6f, 3.0f}, {1.0f, 0.6f, 3.0f}, {0.0f, 1.4f, 3.2f}};
const Marker kMarkers[] = {{0.0f, -0.5f, 0.0f, 0.04f, 1, 0}, {0.5f, -0.5f, 0.0f, 0.04f, 2, 0}};
const Marker kBody[] = {{-0.9f, -0.9f, 0.0f, 0.03f, 0, 0}, {-0.5f, -0.9f, 0.0f, 0.03f, 0, 0},
                        {-0.7f, -0.6f, 0.1f, 0.03f, 0, 0}};

// A screenshot named by the scale when it is not 1, so that the scaled run keeps both.
std::string ViewSnapshot(QWidget* widget, const std::string& name) {
  const int percent = qRound(qApp->devicePixelRatio() * 100);
  return GuiTesting::SaveSnapshot(widget, percent == 100 ? name : name + "_" + std::to_string(percent));
}

// Keeps the menus the views build instead of showing them.
class RecordingHost : public cViewHost {
 public:
  void MarkCameraSelectionChanged() override { ++selectionMarks; }
  void ShowPopupMenu(std::unique_ptr<cViewPopupMenu> menu) override {
    ++menus;
    last = std::move(menu);
  }
  std::vector<std::string> Outline() const { return last ? last->Outline() : std::vector<std::string>{}; }
  std::unique_ptr<cViewPopupMenu> last;
  int menus = 0;
  int selectionMarks = 0;
};

class CubeViewOnSimulatedCameras : public GuiTesting::SimulatedCamerasTest {
 protected:
  void SetUp() override {
    GuiTesting::SimulatedCamerasTest::SetUp();
    if (IsSkipped()) return;
    SetViewHost(&host);
  }
  void TearDown() override {
    window.reset();
    SetViewHost(nullptr);
    GuiTesting::SimulatedCamerasTest::TearDown();
  }

  // Cameras found by the engine's frame step, then placed where the scene expects them.
  void Discover(int count) {
    StartCameras(count);
    core = cAppCore::Instance();
    ASSERT_TRUE(WaitFor(
        [&] {
          core->Update(false);
          return core->CameraCount() == count;
        },
        kDiscoveryMilliseconds))
        << core->CameraCount();
    for (int i = 0; i < count; ++i) {
      TrackerCamera* camera = core->CameraByIndex(i);
      cCameraModel model = camera->CameraModel();
      for (int k = 0; k < 3; ++k) model.position[k] = kPositions[i % 3][k];
      model.focalX = model.focalY = 400;
      model.focalMM = 4;
      model.principalX = camera->Camera()->PhysicalWidth() / 2.0;
      model.principalY = camera->Camera()->PhysicalHeight() / 2.0;
      camera->SetCameraModel(model);
    }
    cDisplaySettings& d = core->DisplaySettings();
    d.gridSize = 10;
    d.sceneBackgroundColor = 0x00302010;
    core->ApplicationSettings().trackSelectedMarkers = 0;
  }

  void ShowScene(bool withBody) {
    std::vector<Marker> frame(std::begin(kMarkers), std::end(kMarkers));
    if (withBody) frame.insert(frame.end(), std::begin(kBody), std::end(kBody));
    core->SetFrameMarkers(frame.data(), static_cast<int>(frame.size()));
    core->SyncGroupByIndex(0)->SetMarkers(frame.data(), static_cast<int>(frame.size()));
    if (withBody && core->TrackableCount() == 0) {
      auto body = std::make_unique<cStreamableTrackable>(3, kBody, true);
      cTrackableSettings s = body->Settings();
      std::snprintf(s.name, sizeof s.name, "Wand");
      s.color[0] = 0.2f, s.color[1] = 0.6f, s.color[2] = 1.0f;
      body->SetSettings(s);
      ASSERT_TRUE(core->AddTrackable(std::move(body)));
    }
    // A held clock: a solve put off past its deadline on a busy machine would leave the
    // body untracked in the scene drawn.
    core->Trackables()->SetClock([] { return 0.0; });
    for (int i = 0; i < 5; ++i) core->SolveTrackables();
  }

  void OpenViewport() {
    window = std::make_unique<QWidget>();
    window->setObjectName("ViewportWindow");
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    viewport = new CViewportView(*core, window.get());
    layout->addWidget(viewport);
    window->resize(kW, kH + viewport->ToolBar()->sizeHint().height());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    view = viewport->View();
    Redraw();
  }

  void Redraw() {
    viewport->Redraw();
    QApplication::processEvents();
  }

  // The view draws in device pixels and takes the mouse in logical ones: the helpers
  // below take and give view (logical) points, converting as the view does.
  qreal Ratio() const { return view->devicePixelRatioF(); }
  QPoint Device(QPoint at) const {
    return {static_cast<int>(std::floor(at.x() * Ratio())), static_cast<int>(std::floor(at.y() * Ratio()))};
  }
  QPoint Logical(double x, double y) const {
    return {static_cast<int>(std::lround(x / Ratio())), static_cast<int>(std::lround(y / Ratio()))};
  }
  int DeviceWidth() const { return static_cast<int>(view->width() * Ratio()); }
  int DeviceHeight() const { return static_cast<int>(view->height() * Ratio()); }

  // The view point of a world point in the current view (y down).
  QPoint PixelOf(const float p[3]) {
    const float scene[3] = {5 * p[0], 5 * p[1], -5 * p[2]};
    float w[4] = {};
    EXPECT_TRUE(core->ProjectToWindow(scene, w));
    return Logical(w[0], w[1]);
  }

  QColor Pixel(int x, int y) {
    const QPoint at = Device({x, y});
    return view->grabFramebuffer().pixelColor(at.x(), at.y());
  }

  // The centre of tile k in the preview, from the engine's tile geometry.
  QPoint TileCentre(int k) {
    CameraTileLayout& layout = view->TileLayout();
    float r[4];
    const cCubeViewState& s = view->State();
    core->CameraTileRect(layout, DeviceWidth(), DeviceHeight(), k, s.zoom, r);
    const float cx = (r[0] + r[2]) / 2 * s.zoom, cy = (r[1] + r[3]) / 2 * s.zoom;
    return Logical(DeviceWidth() / 2 + s.panX + cx, DeviceHeight() / 2 + s.panY + cy);
  }

  // Whether the mask of the camera under a view point is blocked there.
  bool MaskedUnder(QPoint at) {
    CameraTileLayout& layout = view->TileLayout();
    int tile = -1;
    float u = 0, v = 0;
    const cCubeViewState& s = view->State();
    const QPoint d = Device(at);
    if (!core->CameraTileHitTest(layout, DeviceWidth(), DeviceHeight(), static_cast<int>(s.panX),
                                 static_cast<int>(s.panY), s.zoom, d.x(), d.y(), tile, u, v))
      return false;
    return core->CameraByIndex(s.displayOrder[tile])->IsMaskedAt(u, v);
  }
  bool InsideATile(QPoint at) {
    CameraTileLayout& layout = view->TileLayout();
    int tile = -1;
    float u = 0, v = 0;
    const cCubeViewState& s = view->State();
    const QPoint d = Device(at);
    return core->CameraTileHitTest(layout, DeviceWidth(), DeviceHeight(), static_cast<int>(s.panX),
                                   static_cast<int>(s.panY), s.zoom, d.x(), d.y(), tile, u, v);
  }

  void RightClick(QPoint at, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(view, Qt::RightButton, modifiers, at);
  }

  cAppCore* core = nullptr;
  RecordingHost host;
  std::unique_ptr<QWidget> window;
  CViewportView* viewport = nullptr;
  CCubeView* view = nullptr;
};

TEST_F(CubeViewOnSimulatedCameras, EveryModeRendersInACompatibilityContext) {
  Discover(3);
  ShowScene(true);
  OpenViewport();
  ASSERT_TRUE(view->context()) << "a view without a context draws nothing";
  const QSurfaceFormat format = view->context()->format();
  EXPECT_EQ(format.profile() == QSurfaceFormat::CoreProfile, false);
  core->SelectMarker(0);

  struct Mode {
    const char* name;
    std::function<void()> enter;
    int mode;
  };
  TrackerCamera* camera = core->CameraByIndex(0);
  cTrackable* body = core->TrackableByIndex(0);
  const Mode modes[] = {
      {"perspective", [&] { viewport->OnCommand(ViewCommands::kPerspective); }, 0},
      {"top", [&] { viewport->OnCommand(ViewCommands::kTopView); }, 3},
      {"left", [&] { viewport->OnCommand(ViewCommands::kLeftView); }, 4},
      {"right", [&] { viewport->OnCommand(ViewCommands::kRightView); }, 5},
      {"bottom", [&] { viewport->OnCommand(ViewCommands::kBottomView); }, 6},
      {"front", [&] { viewport->OnCommand(ViewCommands::kFrontView); }, 7},
      {"back", [&] { viewport->OnCommand(ViewCommands::kBackView); }, 8},
      {"camera_view", [&] { viewport->ViewFromCamera(camera); }, 12},
      {"vector_view", [&] { viewport->ViewFromVector(camera); }, 13},
      {"trackable_view", [&] { viewport->ExecuteChooser(1, 0); }, 14},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    m.enter();
    const uint64_t renders = view->RenderCount();
    Redraw();
    EXPECT_EQ(view->ViewMode(), m.mode);
    EXPECT_GT(view->RenderCount(), renders);
    EXPECT_EQ(viewport->Caption().toStdString(), ViewCaption(m.mode));
    EXPECT_FALSE(ViewSnapshot(window.get(), std::string("views/mode_") + m.name).empty());
    if (m.mode == 0) {
      // The background colour fills the corner; the selected marker is drawn in red over it.
      const QColor corner = Pixel(3, kH - 4);
      EXPECT_EQ(corner, QColor(0x10, 0x20, 0x30)) << corner.name().toStdString();
      const QPoint marker = PixelOf(&kMarkers[0].x);
      const QColor drawn = Pixel(marker.x(), marker.y());
      EXPECT_NE(drawn, corner) << "the marker is drawn over the background";
      EXPECT_GT(drawn.red(), 200) << drawn.name().toStdString();
    }
  }
  EXPECT_EQ(view->ViewTrackable(), body);

  // The preview with the cameras' frames flowing: one tile per camera on the preview's
  // background.
  viewport->OnCommand(ViewCommands::kMultiCamera);
  EXPECT_EQ(viewport->Caption(), "Camera Preview");
  ASSERT_TRUE(WaitFor([&] {
    core->Update(false);
    Redraw();
    for (int i = 0; i < core->CameraCount(); ++i)
      if (!core->CameraByIndex(i)->CurrentFrame()) return false;
    return true;
  }));
  for (int i = 0; i < 5; ++i) core->Update(false), Redraw();
  ViewSnapshot(window.get(), "views/mode_camera_preview");
  const uint32_t background = core->DisplaySettings().cameraViewBackgroundColor;
  EXPECT_EQ(Pixel(1, 1), QColor(background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF));
}

// In the live 3D view: a rigid body made from the selection as its marker pattern, one
// with a model at the pose of the trackable of its index, and the lost-synchronisation
// warning once the cameras stop sending while an external sync mode is chosen.
TEST_F(CubeViewOnSimulatedCameras, RigidBodiesAndTheLostSyncWarningShowInTheLiveView) {
  Discover(3);
  ShowScene(true);
  cTrackable* trackable = core->TrackableByIndex(0);
  ASSERT_TRUE(trackable && trackable->State().tracked);
  cTrackableSettings ts = trackable->Settings();
  ts.displayTracked = false;  // where it stands, only the rigid body's model shows
  ts.displayLabel = false;
  trackable->SetSettings(ts);
  // A second pattern of labelled markers, to the right, for a body without a model.
  const Marker pattern[] = {{0.8f, -0.9f, 0.0f, 0.03f, 11, 0}, {1.2f, -0.9f, 0.0f, 0.03f, 12, 0},
                            {1.0f, -0.6f, 0.1f, 0.03f, 13, 0}};
  std::vector<Marker> frame(std::begin(kMarkers), std::end(kMarkers));
  for (Marker m : kBody) frame.push_back(m), frame.back().label = 20 + static_cast<int>(frame.size());
  frame.insert(frame.end(), std::begin(pattern), std::end(pattern));
  core->SetFrameMarkers(frame.data(), static_cast<int>(frame.size()));
  core->SyncGroupByIndex(0)->SetMarkers(frame.data(), static_cast<int>(frame.size()));
  for (int i = 0; i < 5; ++i) core->SolveTrackables();
  for (int i = 2; i < 5; ++i) core->SelectMarker(i);
  core->CreateRigidBody();
  for (int i = 5; i < 8; ++i) core->SelectMarker(i);
  core->CreateRigidBody();
  ASSERT_EQ(core->RigidBodyCount(), 2);
  core->SetRigidBodyModel(0, std::string(LUMETRA_MODEL_FIXTURES) + "/cube.3ds");
  ASSERT_TRUE(core->RigidBodyHasModel(0));
  core->SetRigidBodyModelScale(0, 40);
  core->SetRigidBodyColor(1, 255, 0, 255);
  OpenViewport();
  viewport->OnCommand(ViewCommands::kPerspective);
  Redraw();
  GuiTesting::SaveSnapshot(window.get(), "views/rigid_bodies");

  auto near = [&](QPoint at, int d, auto test) {
    const QImage image = view->grabFramebuffer();
    for (int dy = -d; dy <= d; ++dy)
      for (int dx = -d; dx <= d; ++dx)
        if (image.rect().contains(at.x() + dx, at.y() + dy) && test(image.pixelColor(at.x() + dx, at.y() + dy)))
          return true;
    return false;
  };
  const float bodyAt[3] = {trackable->X(), trackable->Y(), trackable->Z()};
  const float patternAt[3] = {1.0f, -0.8f, 0.1f / 3};
  EXPECT_TRUE(near(PixelOf(bodyAt), 4, [](QColor c) { return c.blue() > 40 && c.red() < 8 && c.green() < 8; }))
      << "the model in its material's blue";
  EXPECT_TRUE(near(PixelOf(patternAt), 2, [](QColor c) { return c.red() > 200 && c.blue() > 200 && c.green() < 80; }))
      << "the pattern's centre in the body's colour";

  // Lost synchronisation, on a clock the test moves.
  double now = 5000.0;
  core->SetStepClock([&] { return now; });
  Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
  Visorium::SyncSettings sync;
  manager->GetSyncSettings(sync);
  sync.mMode = 1;
  ASSERT_NO_THROW(manager->SetSyncSettings(sync));
  auto warned = [&] {
    Redraw();
    const QImage image = view->grabFramebuffer();
    for (int y = 4; y < 50; ++y)
      for (int x = kW / 2 - 120; x < kW / 2 + 120; ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 60 && c.blue() < 60) return true;
      }
    return false;
  };
  now += 3.0;
  ASSERT_TRUE(WaitFor([&] { return core->Update(false); })) << "the cameras still send";
  EXPECT_FALSE(warned()) << "data arrived just now";
  for (int i = 0; i < core->CameraCount(); ++i) core->CameraByIndex(i)->Camera()->Stop(false);
  ASSERT_TRUE(WaitFor([&] {
    for (int k = 0; k < 5; ++k)
      if (core->Update(false)) return false;
    return true;
  })) << "the stopped cameras fall quiet";
  now += 1.5;
  EXPECT_FALSE(warned()) << "quiet for less than two seconds";
  now += 1.0;
  EXPECT_TRUE(warned()) << "quiet for more than two seconds";
  GuiTesting::SaveSnapshot(window.get(), "views/no_incoming_data");
  sync.mMode = 0;
  manager->SetSyncSettings(sync);
  EXPECT_FALSE(warned()) << "without an external sync mode there is nothing to lose";
}

TEST_F(CubeViewOnSimulatedCameras, MouseSelectsMarkersCamerasAndTrackablesAndOpensTheMenu) {
  Discover(2);
  ShowScene(true);
  OpenViewport();
  const QPoint m0 = PixelOf(&kMarkers[0].x), m1 = PixelOf(&kMarkers[1].x);
  const QPoint cameraPixel = PixelOf(kPositions[1]);
  const QPoint bodyPixel = PixelOf(&kBody[1].x);

  // A rubber band around both markers selects them at the next render.
  QTest::mousePress(view, Qt::LeftButton, {}, m0 - QPoint(12, 12));
  QTest::mouseMove(view, m1 + QPoint(12, 12));
  EXPECT_TRUE(view->State().selection.active);
  QTest::mouseRelease(view, Qt::LeftButton, {}, m1 + QPoint(12, 12));
  EXPECT_EQ(core->SelectedMarkerCount(), 0) << "acted on at the next render";
  Redraw();
  EXPECT_EQ(core->SelectedMarkerCount(), 2);
  ViewSnapshot(window.get(), "views/two_markers_selected");

  // Right click on empty space: marker and view sections, distance in millimetres.
  RightClick(QPoint(8, 8));
  Redraw();
  ASSERT_EQ(host.menus, 1);
  const std::vector<std::string> expected = {
      "Selection: 2 Markers", "Trackables", "  Create Trackable", "  Create Flex Link", "Marker Info",
      "  Marker #0: (0.000000,-0.500000,0.000000)", "  Marker #1: (0.500000,-0.500000,0.000000)",
      "  Distance: 500.000000 mm", "Clear Selection", "Perspective View", "Change View", "  Perspective View",
      "  Camera View", "  -", "  Top View", "  Bottom View", "  Left View", "  Right View", "  Front View",
      "  Back View", "Show Toolbar"};
  EXPECT_EQ(host.Outline(), expected);
  EXPECT_TRUE(host.last->Find(ViewCommands::kShowToolbar)->checked);
  EXPECT_EQ(host.last->owner, viewport);

  // One marker by a band around it alone.
  QTest::mousePress(view, Qt::LeftButton, {}, m0 - QPoint(6, 6));
  QTest::mouseMove(view, m0 + QPoint(6, 6));
  QTest::mouseRelease(view, Qt::LeftButton, {}, m0 + QPoint(6, 6));
  Redraw();
  ASSERT_EQ(core->SelectedMarkerCount(), 1);
  RightClick(QPoint(8, 8));
  Redraw();
  // Label 1 is below ten times the one trackable: the pivot item is offered.
  const std::vector<std::string> single = {"Selection: 1 Marker", "Trackables", "  Set Trackable Pivot Point",
                                           "  Create Trackable",
                                           "  Minimum of 2 markers required for trackable", "Marker Info",
                                           "  Marker #0: (0.000000,-0.500000,0.000000)", "Clear Selection"};
  const std::vector<std::string> outline = host.Outline();
  ASSERT_GE(outline.size(), single.size());
  EXPECT_EQ(std::vector<std::string>(outline.begin(), outline.begin() + single.size()), single);
  EXPECT_FALSE(host.last->Find(ViewCommands::kCreateTrackable)->enabled);

  // Right click on a camera: its camera menu, named by id, without view section.
  RightClick(cameraPixel);
  Redraw();
  TrackerCamera* second = core->CameraByIndex(1);
  EXPECT_EQ(host.last->cameraId, second->Camera()->CameraID());
  EXPECT_EQ(QPoint(host.last->screenX, host.last->screenY), view->mapToGlobal(cameraPixel)) << "opens at the click";
  ASSERT_NE(host.last->Find(ViewCommands::kViewFromCameraMenu), nullptr);
  EXPECT_EQ(host.last->Find(ViewCommands::kMenuPerspective), nullptr);
  EXPECT_EQ(host.last->Find(ViewCommands::kShowToolbar), nullptr);
  // Its command makes the viewport look from the camera it names.
  viewport->OnMenuCommand(*host.last->Find(ViewCommands::kViewFromCameraMenu), host.last->cameraId);
  EXPECT_EQ(view->ViewMode(), 12);
  EXPECT_EQ(view->ViewCamera(), second);
  viewport->OnCommand(ViewCommands::kPerspective);
  Redraw();

  // Right click on the trackable: the trackable's menu instead.
  RightClick(bodyPixel);
  Redraw();
  EXPECT_EQ(host.last->trackableIndex, 0);
  ASSERT_FALSE(host.Outline().empty());
  EXPECT_EQ(host.Outline().front(), "Wand");

  // A release 0.22 s or more after the press is no click.
  double now = 100.0;
  view->SetClock([&] { return now; });
  const int menus = host.menus;
  QTest::mousePress(view, Qt::RightButton, {}, QPoint(8, 8));
  now += 0.25;
  QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(8, 8));
  Redraw();
  EXPECT_EQ(host.menus, menus);
  QTest::mousePress(view, Qt::RightButton, {}, QPoint(8, 8));
  now += 0.1;
  QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(8, 8));
  Redraw();
  EXPECT_EQ(host.menus, menus + 1);

  // A camera removed between the click and the render: no camera section, nothing stale.
  RightClick(cameraPixel);
  core->RemoveCameraAt(1);
  Redraw();
  EXPECT_EQ(host.last->cameraId, -1);
  EXPECT_NE(host.last->Find(ViewCommands::kShowToolbar), nullptr);
}

// Looking from a camera, whose field of view follows the zoom: a band and a right click
// away from the centre select the marker and the trackable drawn there.
TEST_F(CubeViewOnSimulatedCameras, TheCameraViewPicksWhatItDrewAtEveryZoom) {
  Discover(3);
  ShowScene(true);
  TrackerCamera* eye = core->CameraByIndex(2);
  cCameraModel model = eye->CameraModel();
  model.position[0] = 0.1f, model.position[1] = -0.3f, model.position[2] = 4.0f;
  eye->SetCameraModel(model);
  OpenViewport();
  for (const int delta : {0, 240, -240}) {
    SCOPED_TRACE(delta);
    viewport->ViewFromCamera(eye);
    const QPoint centre(view->width() / 2, view->height() / 2);
    QWheelEvent event(QPointF(centre), view->mapToGlobal(QPointF(centre)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
    Redraw();
    ASSERT_EQ(view->ViewMode(), 12);

    const QPoint marker = PixelOf(&kMarkers[1].x);
    QTest::mousePress(view, Qt::LeftButton, {}, marker - QPoint(4, 4));
    QTest::mouseMove(view, marker + QPoint(4, 4));
    QTest::mouseRelease(view, Qt::LeftButton, {}, marker + QPoint(4, 4));
    Redraw();
    ASSERT_EQ(core->SelectedMarkerCount(), 1);
    EXPECT_EQ(core->SelectedMarker(0)->label, kMarkers[1].label);

    RightClick(PixelOf(&kBody[0].x));
    Redraw();
    ASSERT_NE(host.last, nullptr);
    EXPECT_EQ(host.last->trackableIndex, 0);
    host.last.reset();
  }
}

TEST_F(CubeViewOnSimulatedCameras, DragsAndWheelMoveTheOrbitByTheOptions) {
  Discover(1);
  OpenViewport();
  // Right drag rotates in perspective (default right = "Rotate Viewport").
  QTest::mousePress(view, Qt::RightButton, {}, QPoint(100, 100));
  QTest::mouseMove(view, QPoint(140, 90));
  QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(140, 90));
  EXPECT_FLOAT_EQ(view->State().rotate.yaw, 20.0f + 40 * 0.5f);
  EXPECT_FLOAT_EQ(view->State().rotate.pitch, 25.0f - 10 * 0.5f);
  // ... and nothing in an axis view.
  viewport->OnCommand(ViewCommands::kTopView);
  QTest::mousePress(view, Qt::RightButton, {}, QPoint(100, 100));
  QTest::mouseMove(view, QPoint(140, 90));
  QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(140, 90));
  EXPECT_FLOAT_EQ(view->State().rotate.yaw, 20.0f);
  // Middle drag pans.
  QTest::mousePress(view, Qt::MiddleButton, {}, QPoint(100, 100));
  QTest::mouseMove(view, QPoint(120, 100));
  QTest::mouseRelease(view, Qt::MiddleButton, {}, QPoint(120, 100));
  EXPECT_NEAR(view->State().pan.target[0], 1.0f, 1e-5);

  // Two notches of the wheel zoom by 1.44; half a notch by nothing.
  auto wheel = [&](int delta) {
    QWheelEvent event(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
  };
  wheel(60);
  EXPECT_FLOAT_EQ(view->State().zoom, 1.0f);
  wheel(240);
  EXPECT_NEAR(view->State().zoom, 1.44f, 1e-5);
  Redraw();
  ViewSnapshot(window.get(), "views/top_zoomed_panned");
}

TEST_F(CubeViewOnSimulatedCameras, PreviewClicksSelectTilesAndMaskToolsEditTheMask) {
  Discover(2);
  OpenViewport();
  viewport->OnCommand(ViewCommands::kMultiCamera);
  Redraw();
  Redraw();
  ASSERT_EQ(view->ViewMode(), 11);
  TrackerCamera* a = core->CameraByIndex(view->State().displayOrder[0]);
  TrackerCamera* b = core->CameraByIndex(view->State().displayOrder[1]);

  // Toolbar in the preview: zoom and mask buttons on, capture volume off.
  EXPECT_TRUE(viewport->ToolAction(ViewCommands::kDrawRectangularMask)->isEnabled());
  EXPECT_TRUE(viewport->ToolAction(ViewCommands::kFitView)->isEnabled());
  EXPECT_FALSE(viewport->ToolAction(ViewCommands::kToggleCaptureVolume)->isEnabled());

  // A click on a tile selects its camera alone; Ctrl adds the other.
  QTest::mouseClick(view, Qt::LeftButton, {}, TileCentre(0));
  Redraw();
  EXPECT_TRUE(a->IsSelected());
  EXPECT_FALSE(b->IsSelected());
  QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, TileCentre(1));
  Redraw();
  EXPECT_TRUE(a->IsSelected());
  EXPECT_TRUE(b->IsSelected());
  ViewSnapshot(window.get(), "views/preview_two_selected");

  // Right click on a tile with the other selected: only it stays, its camera menu opens.
  RightClick(TileCentre(1));
  Redraw();
  EXPECT_FALSE(a->IsSelected());
  EXPECT_TRUE(b->IsSelected());
  EXPECT_EQ(host.last->cameraId, b->Camera()->CameraID());
  EXPECT_EQ(host.last->Find(ViewCommands::kMenuPerspective), nullptr);
  // Right click on empty space: everything deselected, no menu.
  const int menus = host.menus;
  RightClick(QPoint(2, 2));
  Redraw();
  EXPECT_EQ(host.menus, menus);
  EXPECT_FALSE(b->IsSelected());

  // Rectangular mask: a drag inside tile 0 blocks its middle.
  viewport->OnCommand(ViewCommands::kDrawRectangularMask);
  EXPECT_EQ(view->ToolMode(), 2);
  EXPECT_TRUE(viewport->ToolAction(ViewCommands::kDrawRectangularMask)->isChecked());
  const QPoint c0 = TileCentre(0);
  EXPECT_FALSE(a->IsMaskedAt(0.5f, 0.5f));
  QTest::mousePress(view, Qt::LeftButton, {}, c0 - QPoint(15, 10));
  QTest::mouseMove(view, c0 - QPoint(15, 10));
  QTest::mouseMove(view, c0 + QPoint(15, 10));
  EXPECT_TRUE(view->ToolDragActive());
  Redraw();
  ViewSnapshot(window.get(), "views/preview_rectangle_drag");
  QTest::mouseRelease(view, Qt::LeftButton, {}, c0 + QPoint(15, 10));
  EXPECT_TRUE(a->IsMaskedAt(0.5f, 0.5f));
  EXPECT_FALSE(b->IsMaskedAt(0.5f, 0.5f));
  // The same button again switches the tool off.
  viewport->OnCommand(ViewCommands::kDrawRectangularMask);
  EXPECT_EQ(view->ToolMode(), 0);
  EXPECT_FALSE(viewport->ToolAction(ViewCommands::kDrawRectangularMask)->isChecked());

  // Circular mask along a horizontal line: nothing inside, nothing blocked.
  core->ClearAllMasks();
  viewport->OnCommand(ViewCommands::kDrawCircularMask);
  QTest::mousePress(view, Qt::LeftButton, {}, c0 - QPoint(20, 0));
  QTest::mouseMove(view, c0 - QPoint(20, 0));
  QTest::mouseMove(view, c0 + QPoint(20, 0));
  QTest::mouseRelease(view, Qt::LeftButton, {}, c0 + QPoint(20, 0));
  EXPECT_FALSE(a->IsMaskedAt(0.5f, 0.5f));

  // Camera mask: a stroke from tile 0 into tile 1 paints both. The circle's end is moved
  // by half a camera pixel, so by where the line fell it may have blocked a row: the
  // stroke starts on an open mask.
  core->ClearAllMasks();
  viewport->OnCommand(ViewCommands::kDrawCameraMask);
  const QPoint c1 = TileCentre(1);
  ASSERT_FALSE(MaskedUnder(c0));
  QTest::mousePress(view, Qt::LeftButton, {}, c0);
  EXPECT_TRUE(MaskedUnder(c0)) << "the press paints at once";
  QTest::mouseMove(view, c1);
  QTest::mouseRelease(view, Qt::LeftButton, {}, c1);
  EXPECT_TRUE(MaskedUnder(c1));
  // Every point of the stroke that lies on a tile is blocked, on both cameras.
  int inside = 0;
  for (int step = 0; step <= 20; ++step) {
    const QPoint p = c0 + (c1 - c0) * step / 20;
    if (!InsideATile(p)) continue;
    ++inside;
    EXPECT_TRUE(MaskedUnder(p)) << step;
  }
  EXPECT_GT(inside, 10);
  Redraw();
  ViewSnapshot(window.get(), "views/preview_masks");

  // "Define Window" (its handler, though the button stays disabled here): the release
  // proposes a window symmetric about the sensor centre, which the camera adjusts (the full
  // sensor for a revision without windowing); the next redraw switches the tool off.
  viewport->OnCommand(ViewCommands::kDefineWindow);
  EXPECT_EQ(view->ToolMode(), 3);
  QTest::mousePress(view, Qt::LeftButton, {}, c0 - QPoint(20, 15));
  QTest::mouseMove(view, c0 - QPoint(20, 15));
  QTest::mouseRelease(view, Qt::LeftButton, {}, c0 - QPoint(20, 15));
  Visorium::Camera* device = a->Camera();
  EXPECT_EQ(device->Left() + device->Right(), device->PhysicalWidth() - 1);
  EXPECT_EQ(device->Top() + device->Bottom(), device->PhysicalHeight() - 1);
  if (!device->HasWindowing()) {
    EXPECT_EQ(device->Width(), device->PhysicalWidth());
    EXPECT_EQ(device->Height(), device->PhysicalHeight());
  }
  EXPECT_EQ(viewport->ToolMode(), 3);
  Redraw();
  EXPECT_EQ(viewport->ToolMode(), 0);
  EXPECT_EQ(view->ToolMode(), 0);
  core->ResetCameraWindows();

  // "Remove Windowing" switches any tool off.
  viewport->OnCommand(ViewCommands::kRemoveWindowing);
  EXPECT_EQ(view->ToolMode(), 0);
  EXPECT_FALSE(viewport->ToolAction(ViewCommands::kDrawCameraMask)->isChecked());

  // Back to perspective: the preview's buttons off again.
  viewport->OnCommand(ViewCommands::kPerspective);
  EXPECT_FALSE(viewport->ToolAction(ViewCommands::kDrawRectangularMask)->isEnabled());
  EXPECT_TRUE(viewport->ToolAction(ViewCommands::kToggleCaptureVolume)->isEnabled());
}

TEST_F(CubeViewOnSimulatedCameras, PreviewPanAndWheelFollowTheMouse) {
  Discover(2);
  OpenViewport();
  viewport->OnCommand(ViewCommands::kMultiCamera);
  Redraw();
  Redraw();
  ASSERT_EQ(view->ViewMode(), 11);

  // A middle drag carries the tiles along with the mouse.
  const QPoint before = TileCentre(0);
  QTest::mousePress(view, Qt::MiddleButton, {}, before);
  QTest::mouseMove(view, before + QPoint(30, -20));
  QTest::mouseRelease(view, Qt::MiddleButton, {}, before + QPoint(30, -20));
  Redraw();
  const QPoint moved = TileCentre(0);
  EXPECT_NEAR(moved.x(), before.x() + 30, 1);
  EXPECT_NEAR(moved.y(), before.y() - 20, 1);

  // The wheel zooms about the mouse: the point under it stays there, either way. Across
  // only: the rows are spaced by label bars that keep their height at any zoom.
  for (const int delta : {120, 240, -120}) {
    SCOPED_TRACE(delta);
    const QPoint at = TileCentre(1);
    const float zoom = view->State().zoom;
    QWheelEvent event(QPointF(at), view->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
    Redraw();
    EXPECT_NE(view->State().zoom, zoom);
    const QPoint after = TileCentre(1);
    EXPECT_NEAR(after.x(), at.x(), 1);
  }
}

// The mouse tests again in a child of this program at a display scale of 2 (the factor
// must be set before the QApplication exists): clicks, bands, strokes and drags must land
// where the view drew.
TEST(CubeViewDoubleScale, MouseTestsPassAtTwiceTheScale) {
  if (std::getenv(kScaleChildMark)) GTEST_SKIP() << "already the child";
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer does not follow a child started from this many threads.
  GTEST_SKIP() << "not under ThreadSanitizer";
#endif
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_SCALE_FACTOR", "2");
  environment.insert(kScaleChildMark, "1");
  GuiTesting::ExpectChildPasses(environment,
                                "CubeViewScale.*:CubeViewOnSimulatedCameras.MouseSelects*:"
                                "CubeViewOnSimulatedCameras.Preview*:CubeViewOnSimulatedCameras.EveryMode*:"
                                "CubeViewOnSimulatedCameras.TheCameraView*");
}

// In the child: the scale took effect.
TEST(CubeViewScale, ScreenRunsAtTheRequestedFactor) {
  const char* factor = std::getenv("QT_SCALE_FACTOR");
  EXPECT_DOUBLE_EQ(qApp->devicePixelRatio(), factor ? std::atof(factor) : 1.0);
}

TEST_F(CubeViewOnSimulatedCameras, ViewStateRoundTripsAndAVanishedCameraTurnsTheViewBack) {
  Discover(2);
  ShowScene(true);
  OpenViewport();
  TrackerCamera* camera = core->CameraByIndex(1);
  viewport->ViewFromCamera(camera);
  view->MutableState().dragAngles[0] = 31.5f;
  view->MutableState().pan.target[1] = -2.5f;
  const std::vector<uint8_t> bytes = viewport->SaveViewState();
  ASSERT_EQ(bytes.size(), 572u);
  cViewStateRecord record;
  ASSERT_TRUE(DecodeViewState(bytes.data(), bytes.size(), record));
  EXPECT_EQ(record.mode, 12);
  EXPECT_EQ(record.cameraSerial, camera->Camera()->Serial());
  EXPECT_EQ(record.trackableIndex, -1);
  EXPECT_FLOAT_EQ(record.dragAngles[0], 31.5f);
  EXPECT_FLOAT_EQ(record.target[1], -2.5f);
  EXPECT_FLOAT_EQ(record.zoom, 1.0f);

  // A second viewport takes the state whole and resolves the camera by serial.
  auto second = std::make_unique<CViewportView>(*core);
  ASSERT_TRUE(second->LoadViewState(bytes.data(), bytes.size()));
  EXPECT_EQ(second->View()->ViewMode(), 12);
  EXPECT_EQ(second->View()->ViewCamera(), camera);
  EXPECT_EQ(second->SaveViewState(), bytes);
  EXPECT_FALSE(second->LoadViewState(bytes.data(), 100)) << "a cut record changes nothing";

  // An unknown serial loads as perspective; serial -1 keeps the view camera.
  cViewStateRecord unknown = record;
  unknown.cameraSerial = 99999;
  std::vector<uint8_t> b = EncodeViewState(unknown);
  ASSERT_TRUE(second->LoadViewState(b.data(), b.size()));
  EXPECT_EQ(second->View()->ViewMode(), 0);
  unknown.cameraSerial = -1;
  b = EncodeViewState(unknown);
  ASSERT_TRUE(second->LoadViewState(b.data(), b.size()));
  EXPECT_EQ(second->View()->ViewMode(), 12);
  second.reset();

  // The trackable view: the index is written, and a trackable no longer listed gives -1.
  viewport->ExecuteChooser(1, 0);
  ASSERT_TRUE(DecodeViewState(viewport->SaveViewState().data(), 572, record));
  EXPECT_EQ(record.mode, 14);
  EXPECT_EQ(record.trackableIndex, 0);

  // Removing the viewed camera turns the view to perspective at the next render.
  viewport->ViewFromCamera(camera);
  core->RemoveCameraAt(1);
  EXPECT_EQ(view->ViewMode(), 12);
  Redraw();
  EXPECT_EQ(view->ViewMode(), 0);
  ASSERT_TRUE(DecodeViewState(viewport->SaveViewState().data(), 572, record));
  EXPECT_EQ(record.cameraSerial, -1);
}

TEST_F(CubeViewOnSimulatedCameras, ToolbarChoosersAndTheShownMenu) {
  Discover(0);
  OpenViewport();
  // No camera: the chooser holds only its label.
  viewport->OnCommand(ViewCommands::kViewFromCamera);
  EXPECT_EQ(host.Outline(), std::vector<std::string>{"No Cameras"});
  viewport->OnCommand(ViewCommands::kViewFromTrackable);
  EXPECT_EQ(host.Outline(), std::vector<std::string>{"No Trackables"});
  viewport->OnCommand(ViewCommands::kAdditionalViews);
  EXPECT_EQ(host.Outline().size(), 6u);
  // The mode 11 with no camera: an empty preview at 100%.
  viewport->OnCommand(ViewCommands::kMultiCamera);
  Redraw();
  EXPECT_FLOAT_EQ(view->State().zoom, 1.0f);
  viewport->RefitPreviewZoom();
  EXPECT_FLOAT_EQ(view->State().zoom, 1.0f);

  // The document's caption bar: 28 rows of RGB(66, 66, 66) above the toolbar, the caption
  // drawn in it.
  viewport->SetCaptionBarShown(true);
  QApplication::processEvents();
  EXPECT_EQ(viewport->ToolBar()->y(), CViewportView::kCaptionBarHeight);
  EXPECT_EQ(view->x(), 1);
  const QImage captioned = viewport->grab().toImage();
  EXPECT_EQ(captioned.pixelColor(viewport->width() - 4, 4), QColor(0x42, 0x42, 0x42));
  EXPECT_EQ(captioned.pixelColor(viewport->width() - 4, viewport->height() - 1), QColor(0x69, 0x69, 0x69));
  ViewSnapshot(viewport, "views/document_caption_bar");
  viewport->SetCaptionBarShown(false);

  // A second view in the same window; the first keeps drawing after it is gone.
  {
    auto* other = new CViewportView(*core, window.get());
    window->layout()->addWidget(other);
    QApplication::processEvents();
    other->Redraw();
    Redraw();
    EXPECT_EQ(CViewportView::DocumentView(), viewport) << "the first viewport stays the document's view";
    delete other;
  }
  viewport->OnCommand(ViewCommands::kPerspective);
  const uint64_t renders = view->RenderCount();
  Redraw();
  EXPECT_GT(view->RenderCount(), renders);
  const QColor corner = Pixel(2, view->height() - 3);
  EXPECT_EQ(corner, QColor(0x10, 0x20, 0x30)) << corner.name().toStdString();

  // Without its toolbar the view fills the viewport.
  viewport->ToggleToolbar();
  EXPECT_EQ(view->geometry(), viewport->rect());
  viewport->ToggleToolbar();
  EXPECT_EQ(view->y(), viewport->ToolBar()->height());

  // The built-in host shows the menu as a Qt menu and routes its commands back.
  SetViewHost(nullptr);
  viewport->OnCommand(ViewCommands::kPerspective);
  RightClick(QPoint(20, 20));
  Redraw();
  QMenu* shown = ViewHost().ShownMenu();
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(WaitFor([&] { return shown->isVisible(); }));
  ViewSnapshot(shown, "views/context_menu");
  QAction* toolbarItem = nullptr;
  for (QAction* action : shown->actions())
    if (action->data().toInt() == ViewCommands::kShowToolbar) toolbarItem = action;
  ASSERT_NE(toolbarItem, nullptr);
  toolbarItem->trigger();
  EXPECT_FALSE(viewport->ToolbarShown());
  ViewHost().ShowPopupMenu(nullptr);
  SetViewHost(&host);
}

}  // namespace
