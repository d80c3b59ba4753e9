// A whole span-rig wand calibration in the application's pane: an engine core holding the
// wand rig's cameras, the module the core made from its factory, frame groups of a waved
// three-marker wand through the core's module broadcast on a timer tick, and a user who
// chooses the wand, presses Start Wanding, Calculate, stops and restarts the solver,
// Apply Result (answering the real report dialog), then works the Ground Plane tab.
#include "app/kit/markup_static.h"
#include "app/kit/property_grid.h"
#include "app/kit/scripted_answers.h"
#include "app/kit/tab_view.h"
#include "app/kit/task_dialog.h"
#include "app/kit/theme.h"
#include "app/testing/gui_test_support.h"
#include "camera/util/persistent_settings.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/settings/default_settings.h"
#include "modules/calibration/module_interface.h"
#include "modules/calibration/testing/wand_rig.h"
#include "modules/spanrigcalibration/calibration_engine2.h"
#include "modules/spanrigcalibration/ui/module_qv_calibration2.h"
#include "modules/spanrigcalibration/ui/spanrig_calibration_dialog.h"
#include "modules/spanrigcalibration/ui/spanrig_ground_plane_dialog.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using CalibrationTesting::cWandRig;

constexpr int kSolveWait = 300000;  // ms; only a broken solver comes near it

struct CameraPose {
  double position[3] = {};
  double orientation[9] = {};
};

class SpanrigSession : public ::testing::Test {
 protected:
  void SetUp() override {
    LinkModuleQVCalibration2();
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    cDefaultSettings::Replace(new cDefaultSettings(""));
    Core::cPersistentSettings::Instance()->WriteInt("ActiveMarkerLabeling", 0);
    cModuleInterface* host = cModuleInterface::Instance();
    host->SetPersistentInt("WandexType", 4);  // no wand chosen yet
    config.cameras = 4;
    rig = std::make_unique<cWandRig>(config);
    core = cAppCore::Instance();
    for (int i = 0; i < rig->CameraCount(); ++i) {
      rig->Device(i)->AddUser();
      core->AddCamera(new TrackerCamera(rig->Device(i)));
    }
    module = dynamic_cast<cModuleQVCalibration2*>(core->ModuleByID(cModuleQVCalibration2::kModuleID));
    ASSERT_NE(module, nullptr) << "the core makes the module from its factory";
    EXPECT_STREQ(module->ModuleName(), "Spanrig Calibration");
    EXPECT_FALSE(module->PaneVisibleAtStart());

    window = std::make_unique<QWidget>();
    window->setPalette(KitTheme::DarkPalette());
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    tabs = static_cast<CRZTabView*>(static_cast<QWidget*>(module->CreatePane(window.get())));
    layout->addWidget(tabs);
    window->resize(module->PaneWidth(), 640);
    window->show();
    pane = module->CalibrationPane();
    ground = module->GroundPlanePane();
    pane->SetStatusInterval(0.0);
    // Whatever earlier tests of this process stored: no wand chosen yet.
    module->Context().settings.wandType = 4;
    pane->BuildOptionsGrid();
    QObject::connect(&tick, &QTimer::timeout, [this] { Tick(); });
    tick.start(5);
  }

  void TearDown() override {
    tick.stop();
    window.reset();
    cAppCore::Destroy();
    cDefaultSettings::Replace(nullptr);
    rig.reset();
  }

  // The main frame's tick: frame groups go to the modules, then the panes refresh.
  void Tick() {
    SyncGroup* group = core->SyncGroupByIndex(0);
    for (int k = 0; k < 25 && next < feedUntil; ++k, ++next) {
      core->NotifyModulesFrameGroup(group, rig->Time(next), rig->CameraCount(), rig->FrameGroup(next));
    }
    core->NotifyModulesUpdatePane();
  }

  cCalibrationEngine2* Engine() { return module->Context().engine.get(); }
  std::string Status() { return pane->StatusText(); }

  std::vector<CameraPose> Poses() {
    std::vector<CameraPose> out(rig->CameraCount());
    for (int i = 0; i < rig->CameraCount(); ++i) {
      Visorium::LensDistortion lens;
      EXPECT_TRUE(cModuleInterface::Instance()->GetCameraCalibration(rig->Device(i), lens, out[i].position,
                                                                       out[i].orientation));
    }
    return out;
  }
  static bool Same(const std::vector<CameraPose>& a, const std::vector<CameraPose>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
      for (int k = 0; k < 3; ++k) if (a[i].position[k] != b[i].position[k]) return false;
      for (int k = 0; k < 9; ++k) if (a[i].orientation[k] != b[i].orientation[k]) return false;
    }
    return true;
  }

  std::optional<ScriptedAnswers::Answer> Answer(const ScriptedAnswers::Question& question) {
    asked.push_back(question.key);
    if (answersByKey.count(question.key)) return ScriptedAnswers::Answer{answersByKey[question.key], {}, {}, {}};
    if (question.key == "Report") return std::nullopt;  // the real dialog, clicked by the test
    if (question.key == "ExtraMarkers") return ScriptedAnswers::Answer{102, {}, {}, {}};
    return ScriptedAnswers::Answer{question.choices.isEmpty() ? 1 : question.choices.front(), {}, {}, {}};
  }

  CalibrationTesting::WandRigConfig config;
  std::unique_ptr<cWandRig> rig;
  cAppCore* core = nullptr;
  cModuleQVCalibration2* module = nullptr;
  std::unique_ptr<QWidget> window;
  CRZTabView* tabs = nullptr;
  cQVCalibrationDialog2* pane = nullptr;
  cQVGroundPlaneDialog2* ground = nullptr;
  QTimer tick;
  int next = 0;
  int feedUntil = 0;
  std::vector<QString> asked;
  std::map<QString, int> answersByKey;
};

TEST_F(SpanrigSession, WandChoiceWandingCalculateStopReportApply) {
  ScriptedAnswers::Scope answers([this](const ScriptedAnswers::Question& q) { return Answer(q); });
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return Status().find("Calibration Engine: Ready") != std::string::npos; }));
  EXPECT_FALSE(pane->CalculateButton()->isEnabled());
  EXPECT_FALSE(pane->ApplyResultButton()->isEnabled());
  GuiTesting::SaveSnapshot(window.get(), "spanrigcalibration/01_ready");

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
  const std::vector<CameraPose> before = Poses();

  // Start Wanding: the stray blobs raise the extraneous-markers warning; "Continue" keeps wanding.
  QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
  ASSERT_NE(Engine(), nullptr);
  Engine()->SetGradeInterval(0.0);
  Engine()->SetStallSeconds(0.5);
  feedUntil = 600;
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return next >= feedUntil && pane->CalculateButton()->isEnabled(); }));
  EXPECT_NE(std::find(asked.begin(), asked.end(), "ExtraMarkers"), asked.end());
  EXPECT_EQ(Engine()->State(), Spanrig::kStateWanding) << "Continue keeps wanding";
  GuiTesting::SaveSnapshot(window.get(), "spanrigcalibration/02_wanding");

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
  EXPECT_TRUE(Same(before, Poses()));
  QTest::mouseClick(pane->CalculateButton(), Qt::LeftButton);
  EXPECT_TRUE(Engine()->SolverRunning());
  ASSERT_TRUE(GuiTesting::WaitFor(
      [&] {
        return Engine()->State() == Spanrig::kStateGlobalFinal && Engine()->LMPasses() >= 1 &&
               Status().find("Elapsed Time:") != std::string::npos;
      },
      kSolveWait));
  EXPECT_TRUE(Same(before, Poses())) << "Apply Button: nothing applied while solving";
  GuiTesting::SaveSnapshot(window.get(), "spanrigcalibration/04_final_phase");

  // Apply Result: the real report dialog; the user reads it and presses "Apply".
  QString reportInstruction;
  QTimer clicker;
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<CRZTaskDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->Button(101) || !dialog->isVisible()) return;
    clicker.stop();
    reportInstruction = dialog->Definition().mainInstruction;
    EXPECT_TRUE(dialog->Verification() && dialog->Verification()->isChecked()) << "Apply Suggested Residual";
    GuiTesting::SaveSnapshot(dialog, "spanrigcalibration/05_report");
    dialog->Button(101)->click();
  });
  clicker.start(20);
  QTest::mouseClick(pane->ApplyResultButton(), Qt::LeftButton);
  clicker.stop();
  EXPECT_TRUE(reportInstruction.startsWith("Calibration Result: ")) << reportInstruction.toStdString();
  EXPECT_EQ(Engine(), nullptr) << "Apply finishes the calibration";
  EXPECT_EQ(tabs->currentIndex(), 1) << "the Ground Plane tab comes next";
  EXPECT_NE(module->ResultSummary().find(" Quality "), std::string::npos);
  EXPECT_TRUE(pane->StartWandingButton()->isEnabled());
  EXPECT_FALSE(Same(before, Poses())) << "the solution was applied";
  GuiTesting::SaveSnapshot(window.get(), "spanrigcalibration/06_ground_plane_tab");

  // Translation: X = 100 mm moves group 0 by 0.1 m; Undo moves it back.
  const std::vector<CameraPose> applied = Poses();
  ASSERT_TRUE(ground->TranslationGrid()->FindItem("X")->OnValueChanged("100"));
  QTest::mouseClick(ground->ApplyTranslationButton(), Qt::LeftButton);
  const std::vector<CameraPose> moved = Poses();
  for (size_t i = 0; i < moved.size(); ++i) {
    EXPECT_NEAR(std::abs(moved[i].position[0] - applied[i].position[0]) +
                    std::abs(moved[i].position[1] - applied[i].position[1]) +
                    std::abs(moved[i].position[2] - applied[i].position[2]),
                0.1, 1e-6);
  }
  QTest::mouseClick(ground->UndoButton(), Qt::LeftButton);
  const std::vector<CameraPose> back = Poses();
  for (size_t i = 0; i < back.size(); ++i) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[i].position[k], applied[i].position[k], 1e-6);  // the core keeps single precision
  }
}

TEST_F(SpanrigSession, ResetStopsTheSolverAndFreesTheEngine) {
  ScriptedAnswers::Scope answers([this](const ScriptedAnswers::Question& q) { return Answer(q); });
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
