// The wand calibration's drawing in the views a user opens beside its pane: a viewport on
// the engine core (the camera preview and the perspective view) and the stage view, while
// the user waves the wand and while the solver runs. Each check compares a render with
// one in which the option that shows the piece is off, at the places the engine put it.
// Snapshots: render-snapshots/calibration/.
#include "app/testing/gl_views_sanitizer_options.h"
#include "app/kit/command_bar_theme.h"
#include "app/views/cube_view.h"
#include "app/views/stage/dx_engine.h"
#include "app/views/stage/dx_viewport.h"
#include "app/views/stage/sets/render_sets.h"
#include "app/views/view_menu.h"
#include "app/views/viewport_view.h"
#include "modules/calibration/ui/tests/calibration_fixture.h"

#include <QtGui/QImage>
#include <QtOpenGLWidgets/QOpenGLWidget>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace CalibrationUiTesting;

constexpr int kSolveWait = 300000;  // ms; only a broken solver comes near it
constexpr int kViewW = 640, kViewH = 480;

class CalibrationDrawing : public CalibrationFixture {
 protected:
  void TearDown() override {
    stageView.reset();
    stage.reset();
    views.reset();
    CalibrationFixture::TearDown();
  }

  void OpenViews() {
    views = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(views.get());
    layout->setContentsMargins(0, 0, 0, 0);
    viewport = new CViewportView(*core, views.get());
    layout->addWidget(viewport);
    views->resize(kViewW, kViewH + viewport->ToolBar()->sizeHint().height());
    views->move(module->PaneWidth() + 10, 0);
    views->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(views.get()));
    view = viewport->View();
    // The stage view as the application makes it: its render sets and the modules' hooks.
    stage = std::make_unique<CDXEngine>();
    StageSets::InstallStageRenderSets(*stage);
    stageView = std::make_unique<CDXViewPort>(*stage);
    stageView->resize(kViewW, kViewH);
    stageView->move(module->PaneWidth() + 10, kViewH + 60);
    stageView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stageView.get()));
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return stage->HasDevice() || stageView->Failed(); }));
    ASSERT_FALSE(stageView->Failed()) << stageView->FailureText().toStdString();
    C3DView& c = stageView->Camera();
    c.eye = ::Vec3(0.0f, 7.0f, 9.0f), c.target = ::Vec3(0.0f, 1.0f, 0.0f), c.up = ::Vec3(0, 1, 0);
    c.perspective = true;
    c.viewKind = kViewKindPerspective;
    c.RebuildMatrices();
  }
  QImage Render(int command) {
    if (view->ViewMode() != (command == ViewCommands::kMultiCamera ? 11 : 0)) viewport->OnCommand(command);
    viewport->Redraw();
    viewport->Redraw();
    return view->grabFramebuffer();
  }
  QImage RenderStage() {
    stage->Update(0.0);
    return stageView->Surface()->grabFramebuffer();
  }
  // The window pixel (y down) of a world point in the stage view.
  QPoint StagePixelOf(double x, double y, double z) {
    float px = 0, py = 0;
    EXPECT_TRUE(stageView->Camera().Project(px, py, ::Vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z))));
    return {static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py))};
  }
  void Save(const QImage& image, const char* name) {
    const QString folder = QString::fromStdString(GuiTesting::SnapshotFolder()) + "/calibration";
    QDir().mkpath(folder);
    image.save(folder + "/" + name + ".png");
  }

  std::unique_ptr<QWidget> views;
  CViewportView* viewport = nullptr;
  CCubeView* view = nullptr;
  std::unique_ptr<CDXEngine> stage;
  std::unique_ptr<CDXViewPort> stageView;
};

TEST_F(CalibrationDrawing, CoverageRaysBodiesHypothesesAndSamples) {
  ScriptedAnswers::Scope answers([this](const ScriptedAnswers::Question& q) { return Answer(q); });
  ASSERT_TRUE(pane->Grid()->FindItem("Apply Result")->OnValueChanged("Apply Button"));
  OpenViews();
  cCalibrationOptions& options = module->Options();

  // Before the first Start Wanding nothing is drawn.
  const QImage emptyTiles = Render(ViewCommands::kMultiCamera);

  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  ASSERT_NE(Engine(), nullptr);
  Engine()->SetGradeInterval(0.0);
  Engine()->SetStallSteps(20);
  feedUntil = 400;
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return next >= feedUntil && pane->CalculateButton()->isEnabled(); }, kFeedMilliseconds));

  // Wanding: every camera's tile shows the samples it has seen; a render while a pane
  // command holds the options lock leaves them out rather than wait.
  const QImage busyTiles = WithContextBusy([&] { return Render(ViewCommands::kMultiCamera); });
  const QImage wandingTiles = Render(ViewCommands::kMultiCamera);
  EXPECT_TRUE(EveryTileChanged(busyTiles, wandingTiles, 50));
  EXPECT_FALSE(EveryTileChanged(emptyTiles, busyTiles, 50)) << "the busy render has no samples";
  Save(wandingTiles, "drawing_01_camera_views_wanding");

  // The newest sample of the first camera, its A end in 3D and in the stage view; the
  // fading lines go with "Wanding Projection".
  const cCalibrationCamera& first = *Engine()->Camera(0);
  auto newest = std::find_if(first.samples.rbegin(), first.samples.rend(), [](const auto& s) { return s.found != 0; });
  ASSERT_NE(newest, first.samples.rend());
  const double* endA = newest->EstimateA();
  {
    const QImage rays = Render(ViewCommands::kPerspective);
    const QImage stageRays = RenderStage();
    options.wandingProjection = 0;
    const QImage noRays = Render(ViewCommands::kPerspective);
    const QImage stageNoRays = RenderStage();
    options.wandingProjection = 1;
    EXPECT_GT(Changed(rays, noRays, rays.rect()), 100);
    EXPECT_GT(ChangedNear(rays, noRays, PixelOf(endA[0], endA[1], endA[2]), 2), 0);
    EXPECT_GT(Changed(stageRays, stageNoRays, stageRays.rect()), 100);
    const QPoint at = StagePixelOf(endA[0], endA[1], endA[2]);
    EXPECT_GT(ChangedNear(stageRays, stageNoRays, at, 2), 0) << at.x() << ", " << at.y();
    const QImage stageBusy = WithContextBusy([&] { return RenderStage(); });
    EXPECT_GT(ChangedNear(stageRays, stageBusy, at, 2), 0) << "left out while the options lock is busy";
    Save(rays, "drawing_02_3d_wanding");
    Save(stageRays, "drawing_03_stage_wanding");
  }

  // Solving: the refinement publishes each camera's pose hypotheses. A watcher stops the
  // solver as soon as they are out (the refinement keeps them until it ends, many search
  // steps later), so they stay to be drawn: violet quads around each camera in 3D and in
  // the stage view, which "Cameras" takes away.
  std::atomic<bool> stopped{false};
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  ASSERT_TRUE(Engine()->SolverRunning());
  std::thread watcher([&] {
    cCalibrationEngine& engine = *Engine();
    while (engine.SolverRunning() && engine.State() <= kCalibrationRefineInitial) {
      if (engine.State() == kCalibrationRefineInitial) {
        Visorium::cLockGuard guard(engine.EngineLock());
        const cCalibrationResult& r = engine.PublishedResult();
        if (r.cameraCount > 0 && !r.cameras[0].hypotheses.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    engine.StopSolver();
    stopped = true;
  });
  const bool watched = GuiTesting::WaitFor([&] { return stopped.load(); }, kSolveWait);
  watcher.join();
  ASSERT_TRUE(watched);
  ASSERT_EQ(Engine()->State(), kCalibrationRefineInitial) << Engine()->StateName();
  Engine()->EngineLock().Enter();
  {
    const cCalibrationResult& r = Engine()->PublishedResult();
    std::vector<std::array<double, 3>> hypotheses;
    for (int i = 0; i < r.cameraCount; ++i)
      for (const auto& h : r.cameras[i].hypotheses)
        hypotheses.push_back({r.cameras[i].pose.position[0] + h[0], r.cameras[i].pose.position[1] + h[1],
                              r.cameras[i].pose.position[2] + h[2]});
    const QImage drawn = Render(ViewCommands::kPerspective);
    const QImage stageDrawn = RenderStage();
    options.showCameras = 0;
    const QImage plain = Render(ViewCommands::kPerspective);
    const QImage stagePlain = RenderStage();
    options.showCameras = 1;
    // Hypotheses scatter widely; only those inside each view can show there.
    const QRect inside3D = drawn.rect().adjusted(2, 2, -2, -2), insideStage = stageDrawn.rect().adjusted(2, 2, -2, -2);
    int seen = 0, stageSeen = 0, in3D = 0, inStage = 0;
    for (const auto& h : hypotheses) {
      const QPoint at = PixelOf(h[0], h[1], h[2]), stageAt = StagePixelOf(h[0], h[1], h[2]);
      if (inside3D.contains(at)) ++in3D, seen += ChangedNear(drawn, plain, at, 1) > 0;
      if (insideStage.contains(stageAt)) ++inStage, stageSeen += ChangedNear(stageDrawn, stagePlain, stageAt, 1) > 0;
    }
    Engine()->EngineLock().Leave();
    ASSERT_GT(in3D, 0);
    ASSERT_GT(inStage, 0);
    EXPECT_GE(seen * 10, in3D * 9) << seen << " of " << in3D << " in the 3D view";
    EXPECT_GE(stageSeen * 10, inStage * 9) << stageSeen << " of " << inStage << " in the stage view";
    Save(drawn, "drawing_04_3d_hypotheses");
    Save(stageDrawn, "drawing_05_stage_hypotheses");
  }

  // The final phase, stopped: the published bodies and the wand samples coloured by
  // their ray gaps, in 3D, in the stage view and over each camera; "Solver
  // Visualizations" takes all of it away.
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  ASSERT_TRUE(Engine()->SolverRunning());
  ASSERT_TRUE(GuiTesting::WaitFor(
      [&] { return Engine()->State() == kCalibrationGlobalFinal && Engine()->PassCounter() > 2; }, kSolveWait));
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  ASSERT_FALSE(Engine()->SolverRunning());
  const cCalibrationResult result = Engine()->ResultCopy();
  const QImage tiles = Render(ViewCommands::kMultiCamera);
  const QImage drawn = Render(ViewCommands::kPerspective);
  const QImage stageDrawn = RenderStage();
  options.solverVisualizations = 0;
  const QImage plainTiles = Render(ViewCommands::kMultiCamera);
  const QImage plain = Render(ViewCommands::kPerspective);  // last: PixelOf reads its projection
  const QImage stagePlain = RenderStage();
  options.solverVisualizations = 1;
  Save(drawn, "drawing_06_3d_solved");
  Save(stageDrawn, "drawing_07_stage_solved");
  Save(tiles, "drawing_08_camera_views_solved");
  EXPECT_TRUE(EveryTileChanged(plainTiles, tiles, 200));
  ASSERT_EQ(result.cameraCount, rig->CameraCount());
  for (int i = 0; i < result.cameraCount; ++i) {
    // The apex of the body (body point (0, 0, -0.2) scaled by 0.8 after the 0.04 lift):
    // p + R (0, 0, 0.128) in 3D, p + R (0, 0, 0.128) in the stage view too.
    const double* p = result.cameras[i].pose.position;
    const double* R = result.cameras[i].pose.orientation;
    double apex[3];
    for (int k = 0; k < 3; ++k) apex[k] = p[k] + R[3 * k + 2] * 0.128;
    EXPECT_GT(ChangedNear(drawn, plain, PixelOf(apex[0], apex[1], apex[2]), 2), 0) << "camera " << i;
    EXPECT_GT(ChangedNear(stageDrawn, stagePlain, StagePixelOf(apex[0], apex[1], apex[2]), 2), 0) << "camera " << i;
  }
  ASSERT_FALSE(result.display.empty());
  int samples = 0, stageSamples = 0;
  const int probes = std::min<int>(40, static_cast<int>(result.display.size()));
  for (int k = 0; k < probes; ++k) {
    const auto& d = result.display[static_cast<size_t>(k)];
    samples += ChangedNear(drawn, plain, PixelOf(d.a[0], d.a[1], d.a[2]), 2) > 0;
    stageSamples += ChangedNear(stageDrawn, stagePlain, StagePixelOf(d.a[0], d.a[1], d.a[2]), 2) > 0;
  }
  EXPECT_GE(samples * 10, probes * 9) << samples << " of " << probes;
  EXPECT_GE(stageSamples * 10, probes * 9) << stageSamples << " of " << probes;
}

}  // namespace
