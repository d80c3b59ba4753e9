// A whole span-rig wand calibration in the application's pane: an engine core holding the
// wand rig's cameras, the module the core made from its factory, frame groups of a waved
// three-marker wand through the core's module broadcast on a timer tick, and a user who
// chooses the wand, presses Start Wanding, Calculate, stops and restarts the solver,
// Apply Result (answering the real report dialog), then works the Ground Plane tab. A 3D
// viewport on the same core shows the tool's drawing over the camera views and in 3D.
#include "app/kit/command_bar_theme.h"
#include "app/kit/markup_static.h"
#include "app/kit/property_grid.h"
#include "app/kit/scripted_answers.h"
#include "app/kit/tab_view.h"
#include "app/kit/task_dialog.h"
#include "app/kit/theme.h"
#include "app/testing/gl_views_sanitizer_options.h"
#include "app/testing/gui_test_support.h"
#include "app/views/cube_view.h"
#include "app/views/view_menu.h"
#include "app/views/viewport_view.h"
#include "camera/util/persistent_settings.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/settings/default_settings.h"
#include "modules/calibration/module_interface.h"
#include "modules/calibration/testing/wand_module_fixture.h"
#include "modules/spanrigcalibration/calibration_engine2.h"
#include "modules/spanrigcalibration/ui/module_qv_calibration2.h"
#include "modules/spanrigcalibration/ui/spanrig_calibration_dialog.h"
#include "modules/spanrigcalibration/ui/spanrig_ground_plane_dialog.h"

#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <optional>
#include <vector>

namespace {

using CalibrationTesting::cWandRig;

constexpr int kSolveWait = 300000;  // ms; only a broken solver comes near it
constexpr int kViewW = 640, kViewH = 480;

using CalibrationTesting::CameraCalibration;

class SpanrigSession : public CalibrationTesting::WandModuleFixture<cModuleQVCalibration2, cModuleQVCalibration2::kModuleID,
                                                                    &LinkModuleQVCalibration2> {
 protected:
  SpanrigSession() : WandModuleFixture(4) {}  // no wand chosen yet

  void AfterPane() override {
    EXPECT_STREQ(module->ModuleName(), "Spanrig Calibration");
    EXPECT_FALSE(module->PaneVisibleAtStart());
    EXPECT_FALSE(Spanrig::PlaybackActive()) << "the module asks the core, which runs live";
    // Whatever earlier tests of this process stored: no wand chosen yet.
    module->Context().settings.wandType = 4;
    pane->BuildOptionsGrid();
  }
  void BeforeTearDown() override { views.reset(); }

  // A viewport on the core beside the pane: the camera preview and the perspective view.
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
  }
  QImage Render(int command) {
    if (view->ViewMode() != (command == ViewCommands::kMultiCamera ? 11 : 0)) viewport->OnCommand(command);
    // Two frames, the second read: a first frame can lack the scene's grid, and compared
    // renders must differ by what the calibration draws alone.
    viewport->Redraw();
    viewport->Redraw();
    return view->grabFramebuffer();
  }
  QImage RenderWithContextBusy(int command) {
    return WithContextBusy([&] { return Render(command); });
  }
  Visorium::cLock& ContextLock() override { return module->Context().lock; }
  bool EngineHalted() override { return Engine() && !Engine()->SolverRunning(); }
  cCalibrationEngine2* Engine() { return module->Context().engine.get(); }

  std::unique_ptr<QWidget> views;
  CViewportView* viewport = nullptr;
  CCubeView* view = nullptr;
};

TEST_F(SpanrigSession, WandChoiceWandingCalculateStopReportApply) {
  ScriptedAnswers::Scope answers([this](const ScriptedAnswers::Question& q) { return Answer(q); });
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return Status().find("Calibration Engine: Ready") != std::string::npos; }))
      << Status();
  EXPECT_FALSE(pane->CalculateButton()->isEnabled());
  EXPECT_FALSE(pane->ApplyResultButton()->isEnabled());
  GuiTesting::SaveSnapshot(window.get(), "spanrigcalibration/01_ready");
  OpenViews();

  // No wand chosen: Start Wanding asks; "Custom Wand" opens the measurements and starts nothing.
  answersByKey["WandSelection"] = 13;
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  EXPECT_EQ(Engine(), nullptr);
  EXPECT_EQ(module->Context().settings.wandType, 3);
  int stored = -1;
  EXPECT_TRUE(cModuleInterface::Instance()->GetPersistentInt("WandexType", &stored));
  EXPECT_EQ(stored, 3);
  PropertyGridItem* length = pane->Grid()->FindItem("Wand Length (mm)");
  ASSERT_NE(length, nullptr);
  EXPECT_FALSE(length->IsReadOnly());
  // The custom measurements are millimetres in the grid, metres in the settings.
  ASSERT_TRUE(length->OnValueChanged(QString::number(config.wandLength * 1000.0)));
  ASSERT_TRUE(pane->Grid()->FindItem("Center Distance (mm)")->OnValueChanged(QString::number(config.centreOffset * 1000.0)));
  EXPECT_DOUBLE_EQ(module->Context().settings.wandLength, config.wandLength);
  EXPECT_DOUBLE_EQ(module->Context().settings.centreOffset, config.centreOffset);
  double storedLength = 0.0;
  EXPECT_TRUE(cModuleInterface::Instance()->GetPersistentDouble("WandexLength", &storedLength));
  EXPECT_DOUBLE_EQ(storedLength, config.wandLength);
  ASSERT_TRUE(pane->Grid()->FindItem("Quality")->OnValueChanged("Low (faster)"));
  EXPECT_EQ(module->Context().settings.quality.Get(), 0);
  ASSERT_TRUE(pane->Grid()->FindItem("Apply Result")->OnValueChanged("Apply Button"));
  module->Context().settings.samplingSpeed = 100;
  const std::vector<CameraCalibration> before = Calibrations();

  // Start Wanding: the stray blobs raise the extraneous-markers warning; "Continue" keeps wanding.
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  ASSERT_NE(Engine(), nullptr);
  Engine()->SetGradeInterval(0.0);
  Engine()->SetStallSeconds(0.5);
  feedUntil = 600;
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return next >= feedUntil && pane->CalculateButton()->isEnabled(); }, kFeedMilliseconds));
  EXPECT_NE(std::find(asked.begin(), asked.end(), "ExtraMarkers"), asked.end());
  EXPECT_EQ(Engine()->State(), Spanrig::kStateWanding) << "Continue keeps wanding";
  GuiTesting::SaveSnapshot(window.get(), "spanrigcalibration/02_wanding");

  // While wanding every camera's tile shows the wand samples it has seen, and the 3D view
  // each camera's newest samples, which "Wanding Projection" turns off.
  const QImage busyTiles = RenderWithContextBusy(ViewCommands::kMultiCamera);
  const QImage wandingTiles = Render(ViewCommands::kMultiCamera);
  EXPECT_TRUE(EveryTileChanged(busyTiles, wandingTiles, 50));
  GuiTesting::SaveSnapshot(views.get(), "spanrigcalibration/07_camera_views_wanding");
  {
    const QImage rays = Render(ViewCommands::kPerspective);
    const Spanrig::cWandCamera& first = *Engine()->Camera(0);
    auto newest = std::find_if(first.samples.rbegin(), first.samples.rend(), [](const auto& s) { return s.valid != 0; });
    ASSERT_NE(newest, first.samples.rend());
    const QPoint end = PixelOf(newest->worldA[0], newest->worldA[1], newest->worldA[2]);
    module->Context().settings.showWandingProjection = 0;
    const QImage noRays = Render(ViewCommands::kPerspective);
    module->Context().settings.showWandingProjection = 1;
    EXPECT_GT(Changed(rays, noRays, rays.rect()), 100);
    EXPECT_GT(ChangedNear(rays, noRays, end, 2), 0) << "the newest sample's A end at " << end.x() << ", " << end.y();
    GuiTesting::SaveSnapshot(views.get(), "spanrigcalibration/08_3d_wanding");
  }

  // Start Wanding again pauses, once more resumes.
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  EXPECT_EQ(Engine()->State(), Spanrig::kStateWandingComplete);
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  EXPECT_EQ(Engine()->State(), Spanrig::kStateWanding);
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return pane->CalculateButton()->isEnabled(); }));

  // Calculate: the solver runs on its own thread while the pane keeps refreshing.
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  EXPECT_TRUE(Engine()->SolverRunning());
  EXPECT_FALSE(pane->StartWandingButton()->isEnabled());
  EXPECT_TRUE(pane->ApplyResultButton()->isEnabled());
  ASSERT_TRUE(GuiTesting::WaitFor(
      [&] { return Engine()->State() == Spanrig::kStateGlobalFinal && Status().find("Overall Result:") != std::string::npos; },
      kSolveWait));
  GuiTesting::SaveSnapshot(window.get(), "spanrigcalibration/03_solving");

  // Calculate while the refinement runs stops it at once; the cameras keep their calibration.
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  EXPECT_FALSE(Engine()->SolverRunning());
  EXPECT_TRUE(Same(before, Calibrations(), false));
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  EXPECT_TRUE(Engine()->SolverRunning());
  ASSERT_TRUE(GuiTesting::WaitFor(
      [&] {
        return Engine()->State() == Spanrig::kStateGlobalFinal && Engine()->LMPasses() >= 1 &&
               Status().find("Elapsed Time:") != std::string::npos;
      },
      kSolveWait));
  EXPECT_TRUE(Same(before, Calibrations(), false)) << "Apply Button: nothing applied while solving";
  GuiTesting::SaveSnapshot(window.get(), "spanrigcalibration/04_final_phase");

  // Solving: in 3D the published cameras' bodies and the wand samples coloured by their
  // ray gaps; over each camera the measured and reprojected wand ends and the lens's grid.
  // "Solver Visualizations" off takes all of it away. A frame drawn while the solver
  // publishes goes without, so the probes are retried.
  Spanrig::cLive<int32_t>& visualise = module->Context().settings.showSolverVisualizations;
  struct Body {
    double position[3], orientation[9];
  };
  std::vector<Body> published;
  std::vector<Spanrig::cDisplayEntry> shown;
  int bodies = 0, samples = 0;
  ASSERT_TRUE(GuiTesting::WaitFor([&] {
    QImage drawn;
    // A frame first outside the lock: frames drawn only while the test holds the result
    // lock came out without the scene's grid.
    Render(ViewCommands::kPerspective);
    {
      // Held across the render, so what is drawn is what is probed.
      Visorium::cLockGuard result(Engine()->ResultLock());
      drawn = Render(ViewCommands::kPerspective);
      const Spanrig::cCalibrationResult& r = Engine()->Result();
      published.clear();
      for (int k = 0; k < r.cameraCount; ++k) {
        Body& b = published.emplace_back();
        std::copy_n(r.cameras[k].pose.position, 3, b.position);
        std::copy_n(r.cameras[k].pose.orientation, 9, b.orientation);
      }
      shown.assign(r.display.begin(), r.display.begin() + std::min(r.displayCount, 40));
    }
    visualise = 0;
    const QImage plain = Render(ViewCommands::kPerspective);
    visualise = 1;
    bodies = samples = 0;
    for (const Body& b : published) {
      // The corners of the body's base and its apex, where its wire lines meet (body
      // point v lands at p + R (0.8 vx, 0.8 vy, -0.8 (vz + 0.04))); the far ones may be culled.
      const double* R = b.orientation;
      const double corners[5][3] = {{0.08, 0.06, -0.032}, {-0.08, 0.06, -0.032}, {0.08, -0.06, -0.032},
                                    {-0.08, -0.06, -0.032}, {0.0, 0.0, 0.128}};
      int seen = 0;
      for (const auto& c : corners) {
        double w[3];
        for (int i = 0; i < 3; ++i) w[i] = b.position[i] + R[3 * i] * c[0] + R[3 * i + 1] * c[1] + R[3 * i + 2] * c[2];
        seen += ChangedNear(drawn, plain, PixelOf(w[0], w[1], w[2]), 2) > 0;
      }
      bodies += seen >= 3;  // a wire body seen from any side shows at least three
    }
    for (const Spanrig::cDisplayEntry& d : shown) samples += ChangedNear(drawn, plain, PixelOf(d.a[0], d.a[1], d.a[2]), 2) > 0;
    return published.size() == static_cast<size_t>(rig->CameraCount()) && bodies == rig->CameraCount() &&
           !shown.empty() && samples * 10 >= static_cast<int>(shown.size()) * 9;
  })) << bodies << " bodies of " << published.size() << ", " << samples << " samples of " << shown.size();
  GuiTesting::SaveSnapshot(views.get(), "spanrigcalibration/09_3d_solving");
  ASSERT_TRUE(GuiTesting::WaitFor([&] {
    const QImage drawn = Render(ViewCommands::kMultiCamera);
    visualise = 0;
    const QImage plain = Render(ViewCommands::kMultiCamera);
    visualise = 1;
    return EveryTileChanged(plain, drawn, 200);
  }));
  GuiTesting::SaveSnapshot(views.get(), "spanrigcalibration/10_camera_views_solving");

  // "Apply Result" Continuous, chosen in the grid while the solver runs: each 3D frame
  // applies the running solution and restarts the apply timer, which holds the tick's own
  // apply back. The timer only counts up between restarts, so a frame that leaves it
  // lower than it was before the frame restarted it; the tick runs only between frames.
  ASSERT_TRUE(pane->Grid()->FindItem("Apply Result")->OnValueChanged("Continuous"));
  EXPECT_EQ(module->Context().settings.applyResult, 1);
  EXPECT_TRUE(Same(before, Calibrations(), false));
  viewport->OnCommand(ViewCommands::kPerspective);
  bool frameApplied = false;
  ASSERT_TRUE(GuiTesting::WaitFor([&] {
    const double sinceApply = Engine()->ApplyTimer().Elapsed();
    viewport->Redraw();
    frameApplied = frameApplied || Engine()->ApplyTimer().Elapsed() < sinceApply;
    return frameApplied && !Same(before, Calibrations(), false);
  })) << (frameApplied ? "a frame restarted the apply timer, but the poses stayed" : "no frame restarted the apply timer");
  ASSERT_TRUE(pane->Grid()->FindItem("Apply Result")->OnValueChanged("Apply Button"));

  // Apply Result: the real report dialog; the user reads it and presses "Apply".
  const QString reportInstruction = ApplyThroughReport("spanrigcalibration/05_report");
  EXPECT_TRUE(reportInstruction.startsWith("Calibration Result: ")) << reportInstruction.toStdString();
  EXPECT_EQ(Engine(), nullptr) << "Apply finishes the calibration";
  EXPECT_EQ(tabs->currentIndex(), 1) << "the Ground Plane tab comes next";
  EXPECT_NE(module->ResultSummary().find(" Quality "), std::string::npos);
  EXPECT_TRUE(pane->StartWandingButton()->isEnabled());
  EXPECT_FALSE(Same(before, Calibrations(), false)) << "the solution was applied";
  GuiTesting::SaveSnapshot(window.get(), "spanrigcalibration/06_ground_plane_tab");

  // Translation: X = 100 mm moves group 0 by 0.1 m; Undo moves it back.
  const std::vector<CameraCalibration> applied = Calibrations();
  ASSERT_TRUE(ground->TranslationGrid()->FindItem("X")->OnValueChanged("100"));
  QTest::mouseClick(ground->ApplyTranslationButton(), Qt::LeftButton);
  const std::vector<CameraCalibration> moved = Calibrations();
  for (size_t i = 0; i < moved.size(); ++i) {
    EXPECT_NEAR(std::abs(moved[i].position[0] - applied[i].position[0]) +
                    std::abs(moved[i].position[1] - applied[i].position[1]) +
                    std::abs(moved[i].position[2] - applied[i].position[2]),
                0.1, 1e-6);
  }
  QTest::mouseClick(ground->UndoButton(), Qt::LeftButton);
  const std::vector<CameraCalibration> back = Calibrations();
  for (size_t i = 0; i < back.size(); ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[i].position[k], applied[i].position[k], 1e-6);  // the core keeps single precision
  }
}

// The refusal notice is modal and the tick runs on under it: an engine reset (or reset and
// made anew) meanwhile is not the one the handler stopped, and is not touched after.
TEST_F(SpanrigSession, AGroundPlaneNoticeOutlivingItsEngineStartsNoSolver) {
  ScriptedAnswers::Scope answers([this](const ScriptedAnswers::Question& q) { return Answer(q); });
  answersByKey["WandSelection"] = 13;   // the rig's own wand, as custom measurements
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  ASSERT_TRUE(pane->Grid()->FindItem("Wand Length (mm)")->OnValueChanged(QString::number(config.wandLength * 1000.0)));
  ASSERT_TRUE(pane->Grid()->FindItem("Center Distance (mm)")->OnValueChanged(QString::number(config.centreOffset * 1000.0)));
  module->Context().settings.samplingSpeed = 100;
  ASSERT_EQ(module->Context().settings.applyResult, 1);
  auto solve = [&] {
    QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
    ASSERT_NE(Engine(), nullptr);
    Engine()->SetGradeInterval(0.0);
    Engine()->SetStallSeconds(0.5);
    next = 0;
    feedUntil = 600;
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return next >= feedUntil && pane->CalculateButton()->isEnabled(); }, kFeedMilliseconds));
    QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
    ASSERT_TRUE(Engine()->SolverRunning());
  };
  struct Case { const char* name; bool wandAgain; };
  for (const Case& c : {Case{"reset", false}, Case{"reset and started anew", true}}) {
    SCOPED_TRACE(c.name);
    solve();
    if (HasFatalFailure()) return;
    GroundPlaneRefusedWhileSolving(c.wandAgain);
    if (c.wandAgain) {
      ASSERT_NE(Engine(), nullptr);
      EXPECT_FALSE(Engine()->SolverRunning()) << "the new engine is wanding, not solving";
      EXPECT_EQ(Engine()->State(), Spanrig::kStateWanding);
    } else {
      EXPECT_EQ(Engine(), nullptr);
    }
    QTest::mouseClick(pane->ResetButton(), Qt::LeftButton);
  }
}

// The status view's scrolling: a dragged thumb shifts the content, arrow clicks come with
// position 0, and after Reset the next engine's status starts at the top.
TEST_F(SpanrigSession, StatusScrollingStartsAtTheTopAfterReset) {
  constexpr int kThumbTrack = 5;
  QScrollBar* bar = pane->StatusScrollBar();
  EXPECT_EQ(pane->StatusScrollOffset(100, 300), 0);
  EXPECT_TRUE(bar->isEnabled());
  pane->OnVScroll(kThumbTrack, 500);
  EXPECT_EQ(bar->value(), 500);
  EXPECT_EQ(pane->StatusScrollOffset(100, 300), -100);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(pane->StatusScrollOffset(100, 300), 0);

  pane->OnVScroll(kThumbTrack, 500);
  QTest::mouseClick(pane->ResetButton(), Qt::LeftButton);
  EXPECT_FALSE(bar->isEnabled());
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(pane->StatusScrollOffset(100, 300), 0) << "the thumb of the engine before is forgotten";
  EXPECT_TRUE(bar->isEnabled());
  EXPECT_EQ(pane->StatusScrollOffset(300, 100), 0);
  EXPECT_FALSE(bar->isEnabled());
}

TEST_F(SpanrigSession, ResetStopsTheSolverAndFreesTheEngine) {
  ScriptedAnswers::Scope answers([this](const ScriptedAnswers::Question& q) { return Answer(q); });
  // The template's hidden controls: "Visualize", "Extend" and the engine output list.
  for (QPushButton* hidden : {pane->VisualizeButton(), pane->ExtendButton()}) {
    EXPECT_TRUE(hidden->isHidden()) << hidden->text().toStdString();
    EXPECT_FALSE(hidden->isEnabled()) << hidden->text().toStdString();
  }
  QTreeWidget* output = pane->EngineOutputList();
  EXPECT_TRUE(output->isHidden());
  EXPECT_EQ(output->headerItem()->text(0), "Calibration Engine Output");
  ASSERT_EQ(output->topLevelItemCount(), 2);
  EXPECT_EQ(output->topLevelItem(0)->text(0), "3-Marker Calibration Engine");
  EXPECT_EQ(output->topLevelItem(1)->text(0), "Ready");
  answersByKey["WandSelection"] = 10;  // Large
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  ASSERT_NE(Engine(), nullptr);
  EXPECT_EQ(module->Context().settings.wandType, 0);
  EXPECT_DOUBLE_EQ(module->Context().settings.wandLength, 0.5);
  EXPECT_DOUBLE_EQ(module->Context().settings.centreOffset, 0.175);
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);  // disabled: nothing happens
  EXPECT_FALSE(Engine()->SolverRunning());
  QTest::mouseClick(pane->ResetButton(), Qt::LeftButton);
  EXPECT_EQ(Engine(), nullptr);
  EXPECT_TRUE(pane->StartWandingButton()->isEnabled());
  EXPECT_FALSE(pane->StatusScrollBar()->isEnabled());
  // Apply Translation with no engine acts at once; no dialog.
  asked.clear();
  QTest::mouseClick(ground->ApplyTranslationButton(), Qt::LeftButton);
  EXPECT_TRUE(asked.empty());
  // No markers in view: the ground plane is refused with its task dialog; the summary stays.
  module->ResultSummary() = "High Quality Exceptional (MeanErr 0.100)";
  QTest::mouseClick(ground->SetGroundPlaneButton(), Qt::LeftButton);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "SetQVGroundPlaneError");
  EXPECT_FALSE(module->ResultSummary().empty());
}

}  // namespace
