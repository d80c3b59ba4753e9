// The volume accuracy tool on a real engine core with the first calibration tool's
// module: a simulated wand 501 mm long (the tool expects the 500 mm wand) is waved in
// front of it; the panel converges on 501.0 mm and 0.20 %, the sample ring stops at 250
// and wraps, a short loss keeps the samples and a long one empties them.
#include "app/kit/theme.h"
#include "app/testing/gui_test_support.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/settings/default_settings.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/module_interface.h"
#include "modules/calibration/ui/module_qv_calibration.h"
#include "modules/spanrigcalibration/ui/accuracy_wand.h"
#include "tracking/trackables/trackable.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

class AccuracyWand : public ::testing::Test {
 protected:
  void SetUp() override {
    LinkModuleAccuracyWand();
    LinkModuleQVCalibration();
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    cDefaultSettings::Replace(new cDefaultSettings(""));
    cModuleInterface::Instance()->SetPersistentInt("WandexType", 0);
    core = cAppCore::Instance();
    module = dynamic_cast<cModuleAccuracyWand*>(core->ModuleByID(cModuleAccuracyWand::kModuleID));
    ASSERT_NE(module, nullptr);
    module->SetIntervals(0.0, 3600.0);
    module->SetSolveClock([] { return 0.0; });
    window = std::make_unique<QWidget>();
    window->setPalette(KitTheme::DarkPalette());
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(static_cast<QWidget*>(module->CreatePane(window.get())));
    window->resize(260, 360);
  }
  void TearDown() override {
    window.reset();
    cAppCore::Destroy();
    cDefaultSettings::Replace(nullptr);
  }

  // Frame k: the wand's three markers (the middle one at 35 % of its length), swung about.
  void Frame(int k, double length = 0.501) {
    const double a = 0.05 * k, b = 0.03 * k;
    const double d[3] = {std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)};
    const double origin[3] = {0.2 * std::sin(0.01 * k), 1.0, -0.1};
    Marker markers[3] = {};
    const double at[3] = {0.0, 0.35 * length, length};
    for (int m = 0; m < 3; ++m) {
      markers[m].x = static_cast<float>(origin[0] + at[m] * d[0]);
      markers[m].y = static_cast<float>(origin[1] + at[m] * d[1]);
      markers[m].z = static_cast<float>(origin[2] + at[m] * d[2]);
    }
    module->FrameUpdate(k / 100.0, 3, markers);
  }

  cAppCore* core = nullptr;
  cModuleAccuracyWand* module = nullptr;
  std::unique_ptr<QWidget> window;
};

TEST_F(AccuracyWand, HiddenPaneTracksNothing) {
  for (int k = 0; k < 10; ++k) Frame(k);
  EXPECT_EQ(module->SampleCount(), 0);
  EXPECT_EQ(module->Wand(), nullptr);
}

TEST_F(AccuracyWand, ConvergesOnAKnownWandAndItsRingWraps) {
  window->show();
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return module->PaneVisible(); }));
  module->UpdatePane();
  EXPECT_TRUE(module->Panel()->WandLengthLabel()->text().contains("Searching for 1000mm")) << "before module 7 is read";
  Frame(0, 0.0);  // builds the wand from the first calibration tool's 500 mm wand
  ASSERT_NE(module->Wand(), nullptr);
  EXPECT_FLOAT_EQ(module->WandLength(), 0.5f);
  EXPECT_FLOAT_EQ(module->Tolerance(), 0.008f);
  module->UpdatePane();
  EXPECT_TRUE(module->Panel()->WandLengthLabel()->text().contains("Searching for 500mm"));
  GuiTesting::SaveSnapshot(window.get(), "spanrigcalibration/20_accuracy_searching");

  for (int k = 1; k <= 300; ++k) Frame(k);
  ASSERT_TRUE(module->Wand()->State().tracked);
  EXPECT_EQ(module->SampleCount(), 250);
  EXPECT_EQ(module->WriteIndex(), 50);
  EXPECT_NEAR(std::hypot(module->SampleA(49).x - module->SampleB(49).x, module->SampleA(49).y - module->SampleB(49).y,
                         module->SampleA(49).z - module->SampleB(49).z),
              0.501, 1e-5);
  EXPECT_NEAR(cModuleAccuracyWand::FilteredLength(), 0.501f, 1e-5f);
  EXPECT_TRUE(module->Panel()->WandLengthLabel()->text().contains(">501.0 mm<")) << module->Panel()->WandLengthLabel()->text().toStdString();
  EXPECT_TRUE(module->Panel()->WandErrorLabel()->text().contains(">0.20 %<")) << module->Panel()->WandErrorLabel()->text().toStdString();
  GuiTesting::SaveSnapshot(window.get(), "spanrigcalibration/21_accuracy_measuring");

  // The figures keep 36 points where they fit and shrink to the panel where they would not:
  // never wider than the panel that shows them.
  struct Width {
    int width;
    bool full;
  };
  for (const Width w : {Width{420, true}, Width{260, false}, Width{170, false}}) {
    window->resize(w.width, 360);
    QApplication::processEvents();
    cQTAccuracyWandGui* panel = module->Panel();
    EXPECT_LE(panel->width(), w.width);
    EXPECT_EQ(panel->FigurePointSize() == 36.0, w.full) << w.width << ": " << panel->FigurePointSize() << " points";
    for (QLabel* figure : {panel->WandLengthLabel(), panel->WandErrorLabel()}) {
      EXPECT_LE(figure->sizeHint().width(), panel->width()) << w.width << ": " << figure->text().toStdString();
    }
  }
  GuiTesting::SaveSnapshot(window.get(), "spanrigcalibration/22_accuracy_measuring_narrow");
  window->resize(260, 360);

  // Lost, but not for long: the samples stay; past the loss limit they go.
  Marker none[1] = {};
  module->FrameUpdate(4.0, 0, none);
  EXPECT_EQ(module->SampleCount(), 250);
  module->SetIntervals(0.0, 0.0);
  module->FrameUpdate(4.1, 0, none);
  EXPECT_EQ(module->SampleCount(), 0);
  EXPECT_EQ(module->WriteIndex(), 0);
}

}  // namespace
