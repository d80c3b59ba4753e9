// The calibration pane's and the ground-plane pane's commands one by one: the wand
// choice, the option grid's wand, group and lens items, the module's frame intake under
// a held lock, Reset during a solve, and the capture-volume translation.
#include "modules/calibration/ui/tests/calibration_fixture.h"

#include <atomic>
#include <thread>

namespace {

using namespace CalibrationUiTesting;
using CalibrationPane = CalibrationFixture;

QStringList Choices(PropertyGridItem* item) { return item ? item->Choices() : QStringList(); }

TEST_F(CalibrationPane, AStoredWandTypeOfFourAsksForTheWandFirst) {
  ScriptedAnswers::Scope scope([this](const ScriptedAnswers::Question& q) { return Answer(q); });
  module->Options().wandType = 4;
  answersByKey["WandSelection"] = 13;  // "Custom Wand": measurements first, nothing starts
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  EXPECT_EQ(asked, std::vector<QString>{"WandSelection"});
  EXPECT_EQ(Engine(), nullptr);
  EXPECT_EQ(module->Options().wandType, 3);

  module->Options().wandType = 4;
  answersByKey["WandSelection"] = 10;  // "Large (500mm)"
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  ASSERT_NE(Engine(), nullptr);
  EXPECT_EQ(Engine()->State(), kCalibrationWanding);
  EXPECT_EQ(module->Options().wandType, 0);
  EXPECT_DOUBLE_EQ(module->Options().wandLength, 0.5);
  EXPECT_DOUBLE_EQ(module->Options().centreOffset, 0.175);
  int stored = -1;
  EXPECT_TRUE(cModuleInterface::Instance()->GetPersistentInt("WandexType", &stored));
  EXPECT_EQ(stored, 0);
}

TEST_F(CalibrationPane, WandTypeOpensTheCustomSizeAndShowsTheStandardOnes) {
  auto wand = [&] { return pane->Grid()->FindItem("Wandex"); };
  auto length = [&] { return dynamic_cast<PropertyGridItemDouble*>(pane->Grid()->FindItem("Wand Length (mm)")); };
  auto centre = [&] { return dynamic_cast<PropertyGridItemDouble*>(pane->Grid()->FindItem("Center Distance (mm)")); };
  ASSERT_TRUE(wand()->OnValueChanged("Custom"));
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return wand()->IsExpanded(); }));
  EXPECT_FALSE(length()->IsReadOnly());
  EXPECT_FALSE(centre()->IsReadOnly());
  ASSERT_TRUE(length()->OnValueChanged("600"));
  EXPECT_DOUBLE_EQ(module->Options().wandLength, 0.6) << "a custom wand keeps what was entered";

  ASSERT_TRUE(wand()->OnValueChanged("Small (250mm)"));
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return !wand()->IsExpanded(); }));
  EXPECT_TRUE(length()->IsReadOnly());
  EXPECT_TRUE(centre()->IsReadOnly());
  EXPECT_DOUBLE_EQ(length()->GetDouble(), 250.0);
  EXPECT_DOUBLE_EQ(centre()->GetDouble(), 87.5);
  EXPECT_DOUBLE_EQ(module->Options().centreOffset, 0.0875);
}

TEST_F(CalibrationPane, CameraGroupBeyondTheGroupsIsShownAsTheLastAndLensChoicesFollowTheFirstCamera) {
  const int groups = cModuleInterface::Instance()->CameraGroupCount();
  ASSERT_GE(groups, 1);
  module->Options().cameraGroup = groups + 3;
  pane->BuildOptionsGrid();
  PropertyGridItem* group = pane->Grid()->FindItem("Camera Group");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetValue(), QStringLiteral("Group #%1").arg(groups));
  EXPECT_EQ(pane->OptionValues().cameraGroup, groups - 1);

  module->Options().cameraGroup = 0;  // the group that holds the rig's cameras
  pane->BuildOptionsGrid();

  EXPECT_EQ(Choices(pane->Grid()->FindItem("Lens Type")),
            QStringList({"Auto Select", "5.5mm (Narrow)", "4.5mm", "3.5mm (Wide)", "2.1mm (Very Wide)"}));
  rig->Device(0)->SetRigRevision(21);
  pane->BuildOptionsGrid();
  EXPECT_EQ(Choices(pane->Grid()->FindItem("Lens Type")), QStringList({"Auto Select", "5.5mm (Standard)", "8.0mm"}));
}

TEST_F(CalibrationPane, FrameGroupsArriveOnlyWhileNoPaneCommandHoldsTheLock) {
  // Before the first Start Wanding the hooks only take and release the lock.
  module->Draw3D();
  module->DrawOverlay(10, 10);
  module->ProcessFrameGroup(rig->Time(0), 0, rig->CameraCount(), rig->FrameGroup(0));
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  ASSERT_NE(Engine(), nullptr);
  module->ProcessFrameGroup(rig->Time(1), 0, rig->CameraCount(), rig->FrameGroup(1));
  EXPECT_EQ(Engine()->FrameGroupsSeen(), 1);

  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    Visorium::cLockGuard guard(module->Options().lock);
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  module->ProcessFrameGroup(rig->Time(2), 0, rig->CameraCount(), rig->FrameGroup(2));
  release = true;
  holder.join();
  EXPECT_EQ(Engine()->FrameGroupsSeen(), 1) << "skipped, never waited for";
  module->ProcessFrameGroup(rig->Time(3), 0, rig->CameraCount(), rig->FrameGroup(3));
  EXPECT_EQ(Engine()->FrameGroupsSeen(), 2);
}

TEST_F(CalibrationPane, ResetDuringASolveStopsTheSolverBeforeTheEngineGoes) {
  ScriptedAnswers::Scope scope([this](const ScriptedAnswers::Question& q) { return Answer(q); });
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  Engine()->SetGradeInterval(0.0);
  feedUntil = 400;
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return next >= feedUntil && pane->CalculateButton()->isEnabled(); }, kFeedMilliseconds));
  const std::vector<CameraCalibration> before = Calibrations();
  module->Options().applyResult = 0;
  // "Apply Result" before the solver's refinement has anything to report does nothing;
  // a solver quick enough to have reported brings the report, whose Cancel lets the
  // calculation go on (left to the real dialog, the report would wait for a user).
  answersByKey["Report"] = Kit::kIdCancel;
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  EXPECT_TRUE(Engine()->SolverRunning());
  QTest::mouseClick(pane->ApplyResultButton(), Qt::LeftButton);
  QTest::mouseClick(pane->ResetButton(), Qt::LeftButton);
  EXPECT_EQ(Engine(), nullptr);
  EXPECT_TRUE(pane->StartWandingButton()->isEnabled());
  EXPECT_FALSE(pane->CalculateButton()->isEnabled());
  EXPECT_FALSE(pane->ApplyResultButton()->isEnabled());
  EXPECT_TRUE(Same(before, Calibrations()));
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return Status().find("Calibration Engine: Ready") != std::string::npos; }));
}

// The grid writes the options back while the solver thread works from them (under
// ThreadSanitizer this raced the solver's reads of the wand length); the edits reach the
// solver's later passes and leave it running.
TEST_F(CalibrationPane, GridEditsWhileSolvingReachTheSolver) {
  ScriptedAnswers::Scope scope([this](const ScriptedAnswers::Question& q) { return Answer(q); });
  ASSERT_TRUE(pane->Grid()->FindItem("Wandex")->OnValueChanged("Custom"));
  QCoreApplication::processEvents();  // the grid rebuilds once the item's notification returns
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  ASSERT_NE(Engine(), nullptr);
  Engine()->SetGradeInterval(0.0);
  feedUntil = 400;
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return next >= feedUntil && pane->CalculateButton()->isEnabled(); }, kFeedMilliseconds));
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  ASSERT_TRUE(Engine()->SolverRunning());
  ASSERT_TRUE(GuiTesting::WaitFor(
      [&] { return Engine()->State() >= kCalibrationGlobalInitial || Engine()->State() == kCalibrationError; },
      300000));
  ASSERT_NE(Engine()->State(), kCalibrationError);

  PropertyGridItem* length = pane->Grid()->FindItem("Wand Length (mm)");
  PropertyGridItem* apply = pane->Grid()->FindItem("Apply Result");
  ASSERT_NE(length, nullptr);
  ASSERT_NE(apply, nullptr);
  ASSERT_FALSE(length->IsReadOnly());
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(apply->OnValueChanged(i % 2 ? "Continuous" : "Apply Button"));
    ASSERT_TRUE(length->OnValueChanged(QString::number(config.wandLength * 1000.0 + (i % 3))));
  }
  EXPECT_DOUBLE_EQ(module->Options().wandLength, config.wandLength + 0.001);
  EXPECT_EQ(module->Options().applyResult, 1);
  EXPECT_TRUE(Engine()->SolverRunning()) << "editing leaves the solver running";
  // A sample-spacing edit asks for a refresh, which the solver's next pass takes.
  ASSERT_TRUE(pane->Grid()->FindItem("Sample Spacing")->OnValueChanged("2"));
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return module->Options().refreshRequest.load() == 0; }, 300000));
  EXPECT_TRUE(Engine()->SolverRunning());
  QTest::mouseClick(pane->ResetButton(), Qt::LeftButton);
  EXPECT_EQ(Engine(), nullptr);
}

TEST_F(CalibrationPane, TranslationAndUndoMoveTheVolumeAndBackAndAreRefusedWhileSolving) {
  ScriptedAnswers::Scope scope([this](const ScriptedAnswers::Question& q) { return Answer(q); });
  // Give the cameras a calibration to move.
  for (int i = 0; i < rig->CameraCount(); ++i) {
    const CalibrationTesting::RigCamera& t = rig->Truth(i);
    Visorium::LensDistortion lens;
    lens.cx = t.cx, lens.cy = t.cy, lens.fx = t.fx, lens.fy = t.fy;
    float p[3], o[9];
    for (int k = 0; k < 3; ++k) p[k] = static_cast<float>(t.position[k]);
    for (int k = 0; k < 9; ++k) o[k] = static_cast<float>(t.orientation[k]);
    ASSERT_TRUE(cModuleInterface::Instance()->SetCameraCalibration(rig->Device(i), lens, p, o, 0.0f));
  }
  tabs->setCurrentIndex(1);
  const std::vector<CameraCalibration> start = Calibrations();
  PropertyGridItem* x = ground->TranslationGrid()->FindItem("X");
  ASSERT_TRUE(x->OnValueChanged("10"));
  QTest::mouseClick(ground->ApplyTranslationButton(), Qt::LeftButton);
  const std::vector<CameraCalibration> moved = Calibrations();
  EXPECT_NEAR(moved[0].position[0] - start[0].position[0], 0.010, 1e-6);
  QTest::mouseClick(ground->UndoButton(), Qt::LeftButton);
  EXPECT_NEAR(Calibrations()[0].position[0], start[0].position[0], 1e-6);
  GuiTesting::SaveSnapshot(window.get(), "calibration/ground_plane_translation");

  // While the solver runs the volume stays where it is.
  tabs->setCurrentIndex(0);
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  Engine()->SetGradeInterval(0.0);
  feedUntil = 400;
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return next >= feedUntil && pane->CalculateButton()->isEnabled(); }, kFeedMilliseconds));
  module->Options().applyResult = 0;
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  ASSERT_TRUE(Engine()->SolverRunning());
  asked.clear();
  const std::vector<CameraCalibration> held = Calibrations();
  QTest::mouseClick(ground->ApplyTranslationButton(), Qt::LeftButton);
  QTest::mouseClick(ground->UndoButton(), Qt::LeftButton);
  EXPECT_EQ(asked, std::vector<QString>({"SetQVTranslateError", "SetQVTranslateError"}));
  EXPECT_TRUE(Same(held, Calibrations()));
  QTest::mouseClick(pane->ResetButton(), Qt::LeftButton);
}

// The refusal notice is modal and the tick runs on under it: an engine reset (or reset and
// made anew) meanwhile is not the one the handler stopped, and is not touched after.
TEST_F(CalibrationPane, AGroundPlaneNoticeOutlivingItsEngineStartsNoSolver) {
  ScriptedAnswers::Scope scope([this](const ScriptedAnswers::Question& q) { return Answer(q); });
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  Engine()->SetGradeInterval(0.0);
  feedUntil = 400;
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return next >= feedUntil && pane->CalculateButton()->isEnabled(); }, kFeedMilliseconds));
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  ASSERT_TRUE(Engine()->SolverRunning());
  struct Case { const char* name; bool wandAgain; };
  for (const Case& c : {Case{"reset", false}, Case{"reset and started anew", true}}) {
    SCOPED_TRACE(c.name);
    if (!Engine()) {
      QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
      Engine()->SetGradeInterval(0.0);
      next = 0;   // the same wand recording for the new engine
      feedUntil = 400;
      ASSERT_TRUE(GuiTesting::WaitFor([&] { return next >= feedUntil && pane->CalculateButton()->isEnabled(); }, kFeedMilliseconds));
      QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
    }
    ASSERT_TRUE(Engine()->SolverRunning());
    GroundPlaneRefusedWhileSolving(c.wandAgain);
    if (c.wandAgain) {
      ASSERT_NE(Engine(), nullptr);
      EXPECT_FALSE(Engine()->SolverRunning()) << "the new engine is wanding, not solving";
      EXPECT_EQ(Engine()->State(), kCalibrationWanding);
      QTest::mouseClick(pane->ResetButton(), Qt::LeftButton);
    } else {
      EXPECT_EQ(Engine(), nullptr);
    }
  }
}

TEST_F(CalibrationPane, ACameraOutsidePrecisionModeIsWarnedAboutOnce) {
  ScriptedAnswers::Scope scope([this](const ScriptedAnswers::Question& q) { return Answer(q); });
  rig->Device(1)->SetRigVideoType(Visorium::kVideoTypeObject);
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  feedUntil = 50;
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return next >= feedUntil && !asked.empty(); }, kFeedMilliseconds));
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "PrecisionMode"), 1);
  EXPECT_GT(Engine()->FrameGroupsSeen(), 0) << "once warned, wanding goes on";
}

TEST_F(CalibrationPane, ContinuousApplyHandsTheRunningSolutionToTheCameras) {
  ScriptedAnswers::Scope scope([this](const ScriptedAnswers::Question& q) { return Answer(q); });
  ASSERT_EQ(module->Options().applyResult, 1) << "Continuous is the default";
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  Engine()->SetGradeInterval(0.0);
  feedUntil = 400;
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return next >= feedUntil && pane->CalculateButton()->isEnabled(); }, kFeedMilliseconds));
  const std::vector<CameraCalibration> before = Calibrations();
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return !Same(before, Calibrations()); }, 300000));
  EXPECT_GE(Engine()->State(), kCalibrationInitialPosition);
  QTest::mouseClick(pane->ResetButton(), Qt::LeftButton);
}

// Continuous apply with the solver running: the solver is stopped for the ground plane,
// the engine's cameras take the moved calibration, and the solver runs on in the new frame.
TEST_F(CalibrationPane, GroundPlaneDuringAContinuousSolveRestartsTheSolverInTheNewFrame) {
  ScriptedAnswers::Scope scope([this](const ScriptedAnswers::Question& q) { return Answer(q); });
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  Engine()->SetGradeInterval(0.0);
  feedUntil = 400;
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return next >= feedUntil && pane->CalculateButton()->isEnabled(); }, kFeedMilliseconds));
  const std::vector<CameraCalibration> before = Calibrations();
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  // Until the applied solution reconstructs the floor markers.
  Marker markers[3];
  const CalibrationTesting::Vec3 floor[3] = {{0.0, 0.055, 0.0}, {0.3, 0.055, 0.0}, {0.0, 0.055, 0.6}};
  ASSERT_TRUE(GuiTesting::WaitFor([&] {
    return Engine()->State() >= kCalibrationGlobalInitial && !Same(before, Calibrations()) &&
           Triangulate(floor[0], markers[0]) && Triangulate(floor[1], markers[1]) && Triangulate(floor[2], markers[2]);
  }, 300000));
  SyncGroup* group = core->SyncGroupByIndex(0);

  // Refused (two markers): the error is shown and the solver runs again.
  group->SetMarkers(markers, 2);
  asked.clear();
  QTest::mouseClick(ground->SetGroundPlaneButton(), Qt::LeftButton);
  EXPECT_EQ(asked, std::vector<QString>{"SetQVGroundPlaneError"});
  EXPECT_TRUE(Engine()->SolverRunning());
  EXPECT_FALSE(Engine()->GroundPlaneSet());

  group->SetMarkers(markers, 3);
  asked.clear();
  tick.stop();  // no continuous apply between the click and the comparison below
  QTest::mouseClick(ground->SetGroundPlaneButton(), Qt::LeftButton);
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(Engine()->SolverRunning());
  EXPECT_TRUE(Engine()->GroundPlaneSet());
  Engine()->StopSolver();
  // The engine core's cameras now put the floor triangle's corner at the origin, lifted by
  // the offset, and its long side along +z (whatever the solve's own frame was).
  Marker corner, far;
  ASSERT_TRUE(Triangulate(floor[0], corner));
  ASSERT_TRUE(Triangulate(floor[2], far));
  EXPECT_NEAR(corner.x, 0.0, 1e-3);
  EXPECT_NEAR(corner.y, 0.055, 1e-3);
  EXPECT_NEAR(corner.z, 0.0, 1e-3);
  EXPECT_NEAR(far.x, 0.0, 1e-3);
  EXPECT_NEAR(far.y, 0.055, 1e-3);
  EXPECT_GT(far.z, 0.4);
  QTest::mouseClick(pane->ResetButton(), Qt::LeftButton);
}

}  // namespace
