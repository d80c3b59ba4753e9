// A whole wand calibration in the application's pane: an engine core holding the wand
// rig's cameras, the module the core made from its factory, frame groups of a waved
// three-marker wand through the core's module broadcast on a timer tick, and a user who
// presses Start Wanding, Calculate, Apply Result (answering the real report dialog) and
// Set Ground Plane. The cameras' new calibration is then checked through the engine
// core's own triangulation against the rig's truth.
#include "app/kit/markup_static.h"
#include "app/kit/property_grid.h"
#include "app/kit/scripted_answers.h"
#include "app/kit/task_dialog.h"
#include "app/kit/theme.h"
#include "app/testing/gui_test_support.h"
#include "camera/util/persistent_settings.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/settings/default_settings.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/module_interface.h"
#include "modules/calibration/testing/wand_rig.h"
#include "modules/calibration/ui/module_qv_calibration.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using CalibrationTesting::cWandRig;
using CalibrationTesting::Vec3;

struct CameraCalibration {
  Visorium::LensDistortion lens;
  double position[3] = {};
  double orientation[9] = {};
};

class CalibrationSession : public ::testing::Test {
 protected:
  void SetUp() override {
    LinkModuleQVCalibration();
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    cDefaultSettings::Replace(new cDefaultSettings(""));
    Core::cPersistentSettings::Instance()->WriteInt("ActiveMarkerLabeling", 0);
    cModuleInterface* host = cModuleInterface::Instance();
    host->SetPersistentInt("WandexType", 0);
    host->SetPersistentInt("GroundPlaneVertOffset", 55);

    config.cameras = 4;
    rig = std::make_unique<cWandRig>(config);
    core = cAppCore::Instance();
    for (int i = 0; i < rig->CameraCount(); ++i) {
      rig->Device(i)->AddUser();
      core->AddCamera(new TrackerCamera(rig->Device(i)));
    }
    module = dynamic_cast<cModuleQVCalibration*>(core->ModuleByID(7));
    ASSERT_NE(module, nullptr) << "the core makes the module from its factory";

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

    // The main frame's tick: frame groups go to the modules, then the panes refresh.
    connect = QObject::connect(&tick, &QTimer::timeout, [this] { Tick(); });
    tick.start(5);
  }

  void TearDown() override {
    tick.stop();
    window.reset();
    cAppCore::Destroy();
    cDefaultSettings::Replace(nullptr);
    rig.reset();
  }

  void Tick() {
    SyncGroup* group = core->SyncGroupByIndex(0);
    for (int k = 0; k < 25 && next < feedUntil; ++k, ++next) {
      core->NotifyModulesFrameGroup(group, rig->Time(next), rig->CameraCount(), rig->FrameGroup(next));
    }
    core->NotifyModulesUpdatePane();
  }

  cCalibrationEngine* Engine() { return module->Options().engine; }
  std::string Status() { return pane->StatusText(); }

  std::vector<CameraCalibration> Calibrations() {
    std::vector<CameraCalibration> out(rig->CameraCount());
    for (int i = 0; i < rig->CameraCount(); ++i) {
      EXPECT_TRUE(cModuleInterface::Instance()->GetCameraCalibration(rig->Device(i), out[i].lens, out[i].position,
                                                                       out[i].orientation));
    }
    return out;
  }
  static bool Same(const std::vector<CameraCalibration>& a, const std::vector<CameraCalibration>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
      for (int k = 0; k < 3; ++k) if (a[i].position[k] != b[i].position[k]) return false;
      for (int k = 0; k < 9; ++k) if (a[i].orientation[k] != b[i].orientation[k]) return false;
      if (a[i].lens.fx != b[i].lens.fx) return false;
    }
    return true;
  }

  // The engine core's triangulation of a world point of the rig, from the pixels every
  // camera observes it at.
  bool Triangulate(const Vec3& world, Marker& out) {
    std::vector<int> serials;
    std::vector<float> xs, ys;
    for (int i = 0; i < rig->CameraCount(); ++i) {
      double x = 0, y = 0, depth = 0;
      if (!rig->Truth(i).Observe(world, x, y, depth)) continue;
      serials.push_back(rig->Device(i)->Serial());
      xs.push_back(static_cast<float>(x));
      ys.push_back(static_cast<float>(y));
    }
    out = Marker{};
    return cModuleInterface::Instance()->TriangulatePoint(static_cast<int>(serials.size()), serials.data(), xs.data(),
                                                          ys.data(), &out.x, &out.y, &out.z);
  }

  // Answers a task dialog by key; the report is left to the real dialog.
  std::optional<ScriptedAnswers::Answer> Answer(const ScriptedAnswers::Question& question) {
    asked.push_back(question.key);
    if (question.key == "Report") return std::nullopt;
    if (question.key == "ExtraMarkers") return ScriptedAnswers::Answer{102, {}, {}, {}};
    return ScriptedAnswers::Answer{question.choices.isEmpty() ? 1 : question.choices.front(), {}, {}, {}};
  }

  CalibrationTesting::WandRigConfig config;
  std::unique_ptr<cWandRig> rig;
  cAppCore* core = nullptr;
  cModuleQVCalibration* module = nullptr;
  std::unique_ptr<QWidget> window;
  CRZTabView* tabs = nullptr;
  cQVCalibrationDialog* pane = nullptr;
  cQVGroundPlaneDialog* ground = nullptr;
  QTimer tick;
  QMetaObject::Connection connect;
  int next = 0;
  int feedUntil = 0;
  std::vector<QString> asked;
};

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
  }));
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
  QString reportInstruction;
  QTimer clicker;
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<CRZTaskDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->Button(101) || !dialog->isVisible()) return;
    clicker.stop();
    reportInstruction = dialog->Definition().mainInstruction;
    EXPECT_TRUE(dialog->Verification() && dialog->Verification()->isChecked()) << "Apply Suggested Residual";
    GuiTesting::SaveSnapshot(dialog, "calibration/05_report");
    dialog->Button(101)->click();
  });
  clicker.start(20);
  QTest::mouseClick(pane->ApplyResultButton(), Qt::LeftButton);
  clicker.stop();
  EXPECT_TRUE(reportInstruction.startsWith("Calibration Result: ")) << reportInstruction.toStdString();
  EXPECT_EQ(Engine(), nullptr) << "Apply finishes the calibration";
  EXPECT_EQ(tabs->currentIndex(), 1) << "the Ground Plane tab comes next";
  EXPECT_FALSE(module->ResultSummary().empty());
  EXPECT_TRUE(pane->StartWandingButton()->isEnabled());
  EXPECT_FALSE(pane->CalculateButton()->isEnabled());

  const std::vector<CameraCalibration> applied = Calibrations();
  EXPECT_FALSE(Same(before, applied));
  std::vector<Vec3> positions(rig->CameraCount());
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
  const Vec3 floor[4] = {{0.0, 0.055, 0.0}, {0.3, 0.055, 0.0}, {0.0, 0.055, 0.6}, {-0.5, 0.055, -0.5}};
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
  const Vec3 probes[] = {{0.0, 0.055, 0.0}, {0.3, 0.055, 0.0}, {0.4, 1.2, -0.5}, {-0.6, 0.8, 0.7}};
  double worst = 0.0;
  for (const Vec3& p : probes) {
    Marker m;
    ASSERT_TRUE(Triangulate(p, m));
    const double e = std::sqrt((m.x - p[0]) * (m.x - p[0]) + (m.y - p[1]) * (m.y - p[1]) + (m.z - p[2]) * (m.z - p[2]));
    worst = std::max(worst, e);
  }
  std::printf("tracking with the new calibration: worst probe %.1f mm\n", 1000 * worst);
  EXPECT_LT(worst, 0.05);
}

}  // namespace
