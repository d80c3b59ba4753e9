// Editing the options grid while the solver runs: the pane writes the whole settings
// record back while the solver thread works from it. The edits must reach the solver's
// next pass, and (under ThreadSanitizer) without a data race.
#include "app/kit/property_grid.h"
#include "app/testing/gui_test_support.h"
#include "camera/util/lock.h"
#include "camera/util/persistent_settings.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/settings/default_settings.h"
#include "modules/calibration/testing/wand_rig.h"
#include "modules/spanrigcalibration/calibration_engine2.h"
#include "modules/spanrigcalibration/ui/module_qv_calibration2.h"
#include "modules/spanrigcalibration/ui/spanrig_calibration_dialog.h"

#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr int kSolveWait = 300000;  // ms; only a broken solver comes near it

// Distance between the published first and second cameras (metres).
double PublishedBaseline(cCalibrationEngine2& engine) {
  const Spanrig::cCalibrationResult r = engine.ResultCopy();
  if (r.cameraCount < 2) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double d = r.cameras[0].pose.position[i] - r.cameras[1].pose.position[i];
    sum += d * d;
  }
  return std::sqrt(sum);
}

TEST(SpanrigGridEdit, WandLengthAndApplyResultEditedWhileSolving) {
  LinkModuleQVCalibration2();
  Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
  Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
  cDefaultSettings::Replace(new cDefaultSettings(""));
  CalibrationTesting::WandRigConfig config;
  config.cameras = 4;
  CalibrationTesting::cWandRig rig(config);
  {
    cAppCore* core = cAppCore::Instance();
    auto* module = dynamic_cast<cModuleQVCalibration2*>(core->ModuleByID(cModuleQVCalibration2::kModuleID));
    ASSERT_NE(module, nullptr);
    auto window = std::make_unique<QWidget>();
    module->CreatePane(window.get());
    cQVCalibrationDialog2* pane = module->CalibrationPane();
    ASSERT_NE(pane, nullptr);

    // A custom wand of the rig's size, low quality, results by the button.
    cCalibrationContext2& context = module->Context();
    context.settings.wandType = 3;
    context.settings.wandLength = config.wandLength;
    context.settings.centreOffset = config.centreOffset;
    context.settings.quality = 0;
    context.settings.samplingSpeed = 100;
    context.settings.applyResult = 0;
    pane->BuildOptionsGrid();
    {
      Visorium::cLockGuard guard(context.lock);
      context.engine = std::make_unique<cCalibrationEngine2>(&context.settings);
      rig.Feed(*context.engine, 0, 400);
      context.engine->SetState(Spanrig::kStateWandingComplete);
    }
    cCalibrationEngine2& engine = *context.engine;
    context.ToggleSolver();
    ASSERT_TRUE(GuiTesting::WaitFor(
        [&] { return engine.LMPasses() >= 2 || engine.State() == Spanrig::kStateError; }, kSolveWait));
    ASSERT_NE(engine.State(), Spanrig::kStateError) << engine.ErrorText();
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return PublishedBaseline(engine) > 0.0; }, kSolveWait));
    // The rig's own baseline, not the one published so far: the early passes can be far
    // from it (tens of metres), and which pass the edits meet depends on timing.
    double truth = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double d = rig.Truth(0).position[i] - rig.Truth(1).position[i];
      truth += d * d;
    }
    truth = std::sqrt(truth);

    // The user edits while the solver runs: each edit writes the record back whole.
    PropertyGridItem* length = pane->Grid()->FindItem("Wand Length (mm)");
    PropertyGridItem* apply = pane->Grid()->FindItem("Apply Result");
    ASSERT_NE(length, nullptr);
    ASSERT_NE(apply, nullptr);
    ASSERT_FALSE(length->IsReadOnly());
    const int passes = engine.LMPasses();
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(apply->OnValueChanged(i % 2 ? "Apply Button" : "Continuous"));
      ASSERT_TRUE(length->OnValueChanged(QString::number(config.wandLength * 1000.0 + i)));
    }
    // The last edit: a wand 10% longer than the rig's.
    ASSERT_TRUE(length->OnValueChanged(QString::number(config.wandLength * 1100.0)));
    EXPECT_DOUBLE_EQ(context.settings.wandLength, config.wandLength * 1.1);
    EXPECT_EQ(context.settings.applyResult, 0);
    EXPECT_TRUE(engine.SolverRunning()) << "editing leaves the solver running";

    // The solver's later passes scale the rig to the longer wand.
    ASSERT_TRUE(GuiTesting::WaitFor(
        [&] { return engine.LMPasses() > passes + 1 && PublishedBaseline(engine) > truth * 1.05; }, kSolveWait))
        << PublishedBaseline(engine) << " m against the rig's " << truth << " m";
    context.ToggleSolver();  // stops
    EXPECT_FALSE(engine.SolverRunning());
    window.reset();
    cAppCore::Destroy();
  }
  cDefaultSettings::Replace(nullptr);
}

}  // namespace
