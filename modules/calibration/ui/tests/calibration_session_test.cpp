// A whole wand calibration in the application's pane: an engine core holding the wand
// rig's cameras, the module the core made from its factory, frame groups of a waved
// three-marker wand through the core's module broadcast on a timer tick, and a user who
// presses Start Wanding, Calculate, Apply Result (answering the real report dialog) and
// Set Ground Plane. The cameras' new calibration is then checked through the engine
// core's own triangulation against the rig's truth.
#include "modules/calibration/ui/tests/calibration_fixture.h"

namespace {

using namespace CalibrationUiTesting;
using CalibrationSession = CalibrationFixture;

constexpr int kSolveWait = 300000;  // ms; only a broken solver comes near it

TEST_F(CalibrationSession, WandingCalculateReportApplyAndGroundPlane) {
  ScriptedAnswers::Scope answers([this](const ScriptedAnswers::Question& q) { return Answer(q); });
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return Status().find("Calibration Engine: Ready") != std::string::npos; }));
  EXPECT_FALSE(pane->CalculateButton()->isEnabled());
  EXPECT_FALSE(pane->ApplyResultButton()->isEnabled());
  GuiTesting::SaveSnapshot(window.get(), "calibration/01_ready");

  // The engine's calibration must change only when the user applies the result.
  PropertyGridItem* apply = pane->Grid()->FindItem("Apply Result");
  ASSERT_NE(apply, nullptr);
  ASSERT_TRUE(apply->OnValueChanged("Apply Button"));
  EXPECT_EQ(module->Options().applyResult, 0);
  const std::vector<CameraCalibration> before = Calibrations();

  // Start Wanding: the stray blobs raise the extraneous-markers warning; "Continue" keeps wanding.
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  ASSERT_NE(Engine(), nullptr);
  Engine()->SetGradeInterval(0.0);
  Engine()->SetStallSteps(20);
  feedUntil = 400;
  ASSERT_TRUE(GuiTesting::WaitFor([&] {
    return next >= feedUntil && pane->CalculateButton()->isEnabled() &&
           Status().find("Sufficient for Quality") != std::string::npos;
  }, kFeedMilliseconds));
  EXPECT_NE(std::find(asked.begin(), asked.end(), "ExtraMarkers"), asked.end());
  EXPECT_EQ(Engine()->State(), kCalibrationWanding) << "Continue keeps wanding";
  EXPECT_NE(Status().find(">" + std::to_string(rig->Device(3)->Serial()) + "<"), std::string::npos);
  GuiTesting::SaveSnapshot(window.get(), "calibration/02_wanding");

  // Start Wanding again pauses ("Wanding Complete", on standby) and once more resumes.
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  EXPECT_EQ(Engine()->State(), kCalibrationWandingComplete);
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return Status().find("On Standby") != std::string::npos; }));
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  EXPECT_EQ(Engine()->State(), kCalibrationWanding);
  EXPECT_FALSE(pane->CalculateButton()->isEnabled()) << "until the status view sees the grade again";
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return pane->CalculateButton()->isEnabled(); }));

  // Calculate: the solver runs on its own thread while the pane keeps refreshing.
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  EXPECT_TRUE(Engine()->SolverRunning());
  EXPECT_FALSE(pane->StartWandingButton()->isEnabled());
  EXPECT_TRUE(pane->ApplyResultButton()->isEnabled());
  ASSERT_TRUE(GuiTesting::WaitFor(
      [&] { return Engine()->State() >= kCalibrationGlobalInitial && Status().find("Overall Result:") != std::string::npos; },
      kSolveWait));
  ASSERT_NE(Engine()->State(), kCalibrationError) << Engine()->ErrorText();
  GuiTesting::SaveSnapshot(window.get(), "calibration/03_solving");

  // Calculate while it runs stops the solver (and waits for it); nothing was applied.
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  EXPECT_FALSE(Engine()->SolverRunning());
  EXPECT_TRUE(Same(before, Calibrations())) << "stopping leaves the engine's calibration untouched";
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return Status().find("... On Standby ...") != std::string::npos; }));
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  EXPECT_TRUE(Engine()->SolverRunning());
  ASSERT_TRUE(GuiTesting::WaitFor(
      [&] { return Engine()->State() == kCalibrationGlobalFinal && Engine()->PassCounter() > 8; }, kSolveWait));
  EXPECT_TRUE(Same(before, Calibrations()));
  GuiTesting::SaveSnapshot(window.get(), "calibration/04_final_phase");

  // Apply Result: the real report dialog; the user reads it and presses "Apply".
  const QString reportInstruction = ApplyThroughReport("calibration/05_report");
  EXPECT_TRUE(reportInstruction.startsWith("Calibration Result: ")) << reportInstruction.toStdString();
  EXPECT_EQ(Engine(), nullptr) << "Apply finishes the calibration";
  EXPECT_EQ(tabs->currentIndex(), 1) << "the Ground Plane tab comes next";
  EXPECT_FALSE(module->ResultSummary().empty());
  EXPECT_TRUE(pane->StartWandingButton()->isEnabled());
  EXPECT_FALSE(pane->CalculateButton()->isEnabled());

  const std::vector<CameraCalibration> applied = Calibrations();
  EXPECT_FALSE(Same(before, applied));
  std::vector<CalibrationTesting::Vec3> positions(rig->CameraCount());
  std::vector<std::array<double, 9>> orientations(rig->CameraCount());
  for (int i = 0; i < rig->CameraCount(); ++i) {
    for (int k = 0; k < 3; ++k) positions[i][k] = applied[i].position[k];
    for (int k = 0; k < 9; ++k) orientations[i][k] = applied[i].orientation[k];
  }
  const CalibrationTesting::PoseComparison c = CalibrationTesting::ComparePoses(*rig, positions, orientations);
  std::printf("applied: scale %.4f, cameras max %.1f mm mean %.1f mm, %.2f deg\n", c.scale, 1000 * c.maxPositionError,
              1000 * c.meanPositionError, c.maxAngleError);
  EXPECT_NEAR(c.scale, 1.0, 0.02);
  EXPECT_LT(c.maxPositionError, 0.07);
  EXPECT_LT(c.maxAngleError, 1.0);
  GuiTesting::SaveSnapshot(window.get(), "calibration/06_ground_plane_tab");

  // Set Ground Plane with four markers in view (none selected) is refused; the offset is kept.
  const CalibrationTesting::Vec3 floor[4] = {{0.0, 0.055, 0.0}, {0.3, 0.055, 0.0}, {0.0, 0.055, 0.6}, {-0.5, 0.055, -0.5}};
  Marker markers[4];
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Triangulate(floor[i], markers[i])) << i;
  SyncGroup* group = core->SyncGroupByIndex(0);
  group->SetMarkers(markers, 4);
  asked.clear();
  ground->OffsetEdit()->setText("55");
  QTest::mouseClick(ground->SetGroundPlaneButton(), Qt::LeftButton);
  EXPECT_EQ(asked, std::vector<QString>{"SetQVGroundPlaneError"});
  EXPECT_TRUE(Same(applied, Calibrations()));

  // Three markers on the floor: the volume takes their plane, lifted by the 55 mm offset.
  // In "Continuous" mode with no solver left, the finished calibration is offered for saving.
  ASSERT_TRUE(pane->Grid()->FindItem("Apply Result")->OnValueChanged("Continuous"));
  group->SetMarkers(markers, 3);
  asked.clear();
  QTest::mouseClick(ground->SetGroundPlaneButton(), Qt::LeftButton);
  EXPECT_TRUE(asked.empty());
  int stored = 0;
  EXPECT_TRUE(cModuleInterface::Instance()->GetPersistentInt("GroundPlaneVertOffset", &stored));
  EXPECT_EQ(stored, 55);
  EXPECT_TRUE(module->ResultSummary().empty()) << "handed to the save offer";
  GuiTesting::SaveSnapshot(window.get(), "calibration/07_ground_plane_set");

  // The engine core now reconstructs in the rig's own world frame.
  const CalibrationTesting::Vec3 probes[] = {{0.0, 0.055, 0.0}, {0.3, 0.055, 0.0}, {0.4, 1.2, -0.5}, {-0.6, 0.8, 0.7}};
  double worst = 0.0;
  for (const CalibrationTesting::Vec3& p : probes) {
    Marker m;
    ASSERT_TRUE(Triangulate(p, m));
    const double e = std::sqrt((m.x - p[0]) * (m.x - p[0]) + (m.y - p[1]) * (m.y - p[1]) + (m.z - p[2]) * (m.z - p[2]));
    worst = std::max(worst, e);
  }
  std::printf("tracking with the new calibration: worst probe %.1f mm\n", 1000 * worst);
  EXPECT_LT(worst, 0.05);
}

}  // namespace
