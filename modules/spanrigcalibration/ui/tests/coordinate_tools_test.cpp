// The coordinate-system panel on a real engine core: translations in millimetres move
// camera group 0 in metres and Undo moves it back; bad entries are refused with nothing
// moved and the entry kept; a ground plane without three markers is refused with a notice.
#include "app/kit/scripted_answers.h"
#include "app/kit/theme.h"
#include "app/testing/gui_test_support.h"
#include "camera/util/startup_settings.h"
#include "core/app_core.h"
#include "core/groups/tracker_camera.h"
#include "core/settings/default_settings.h"
#include "modules/calibration/module_interface.h"
#include "modules/calibration/testing/wand_rig.h"
#include "modules/spanrigcalibration/ui/coordinate_system_tools.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Each row gives an entry and the metres expected for it. A blank entry counts as zero, so an axis
// left empty asks for no movement, while 12.5 with spaces around it gives 0.0125. Text after the
// number, a decimal comma, nan and inf are refused, and so are finite values that are too large:
// 1e3 still parses to 1 m, but 2000000 (2 km) does not.
TEST(CoordinateTools, ParsesMillimetresAndRefusesTheRest) {
  const struct {
    const char* text;
    bool ok;
    double metres;
  } cases[] = {{"", true, 0.0},          {"  ", true, 0.0},        {"100", true, 0.1},
               {"-5", true, -0.005},     {" 12.5 ", true, 0.0125}, {"1e3", true, 1.0},
               {"12.5abc", false, 0},    {"abc", false, 0},        {"1,5", false, 0},
               {"nan", false, 0},        {"inf", false, 0},        {"1e300", false, 0},
               {"2000000", false, 0}};
  for (const auto& c : cases) {
    const std::optional<double> value = cQTCoordinateGui::ParseMillimetres(QString::fromLatin1(c.text));
    EXPECT_EQ(value.has_value(), c.ok) << c.text;
    // The result is dereferenced only when it holds a value; a wrong accept or refuse has already
    // failed the check above.
    if (value && c.ok) EXPECT_NEAR(*value, c.metres, 1e-7) << c.text;
  }
}

class CoordinateToolsPane : public ::testing::Test {
 protected:
  // The startup switches and default settings are in place before the first call that fetches the
  // core. The rig comes before the camera loop, which wraps its devices.
  void SetUp() override {
    LinkModuleCoordinateSystemTools();
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    cDefaultSettings::Replace(new cDefaultSettings(""));
    config.cameras = 3;
    rig = std::make_unique<CalibrationTesting::cWandRig>(config);
    core = cAppCore::Instance();
    for (int i = 0; i < rig->CameraCount(); ++i) {
      rig->Device(i)->AddUser();
      core->AddCamera(new TrackerCamera(rig->Device(i)));
    }
    module = dynamic_cast<cModuleCoordinateSystemTools*>(core->ModuleByID(cModuleCoordinateSystemTools::kModuleID));
    // A failure here ends SetUp early and the test body is skipped, but TearDown still runs, with
    // window still null.
    ASSERT_NE(module, nullptr);
    window = std::make_unique<QWidget>();
    window->setPalette(KitTheme::DarkPalette());
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    void* pane = module->CreatePane(window.get());
    EXPECT_EQ(module->CreatePane(window.get()), pane) << "one panel";
    // The layout makes the pane a child of window, so destroying window destroys the panel too.
    layout->addWidget(static_cast<QWidget*>(pane));
    window->resize(module->PaneWidth(), module->PaneHeight());
    window->show();
    panel = module->Panel();
  }
  // The order matters: the panel goes while its module still exists, and the rig goes last because
  // the core's cameras were built on its devices.
  void TearDown() override {
    window.reset();
    cAppCore::Destroy();
    cDefaultSettings::Replace(nullptr);
    rig.reset();
  }
  // Reads the position back through the module interface, in metres, so the test compares stored
  // calibration rather than the panel's text. A failed read is recorded as a failure and gives
  // zeros.
  std::array<double, 3> Position(int camera) {
    Visorium::LensDistortion lens;
    double position[3] = {}, orientation[9] = {};
    EXPECT_TRUE(cModuleInterface::Instance()->GetCameraCalibration(rig->Device(camera), lens, position, orientation));
    return {position[0], position[1], position[2]};
  }

  CalibrationTesting::WandRigConfig config;
  std::unique_ptr<CalibrationTesting::cWandRig> rig;
  cAppCore* core = nullptr;
  cModuleCoordinateSystemTools* module = nullptr;
  std::unique_ptr<QWidget> window;
  cQTCoordinateGui* panel = nullptr;
};

TEST_F(CoordinateToolsPane, TranslateUndoRefuseAndGroundPlaneNotice) {
  std::vector<QString> asked;
  // Each question is answered with 1 at once and its key kept, so the test can check which notices
  // appeared and that none did on success.
  ScriptedAnswers::Scope answers([&](const ScriptedAnswers::Question& q) -> std::optional<ScriptedAnswers::Answer> {
    asked.push_back(q.key);
    return ScriptedAnswers::Answer{1, {}, {}, {}};
  });
  const auto start = Position(0);
  panel->Field(0)->setText("10");
  panel->Field(1)->setText("0");
  panel->Field(2)->setText("-5");
  QTest::mouseClick(panel->ApplyTranslationButton(), Qt::LeftButton);
  auto moved = Position(0);
  // Only the length of the move is compared: 10 mm and -5 mm give sqrt(0.010² + 0.005²), about
  // 0.01118 m.
  const double shift = std::hypot(moved[0] - start[0], moved[1] - start[1], moved[2] - start[2]);
  EXPECT_NEAR(shift, std::hypot(0.010, 0.005), 1e-6);
  EXPECT_TRUE(panel->isVisible());
  GuiTesting::SaveSnapshot(window.get(), "spanrigcalibration/10_coordinate_tools");
  QTest::mouseClick(panel->UndoTranslateButton(), Qt::LeftButton);
  auto back = Position(0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], start[k], 1e-6);
  EXPECT_TRUE(asked.empty());

  // A typo moves nothing and keeps the entry.
  panel->Field(0)->setText("12.5abc");
  QTest::mouseClick(panel->ApplyTranslationButton(), Qt::LeftButton);
  EXPECT_EQ(panel->Field(0)->text(), "12.5abc");
  back = Position(0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], start[k], 1e-6);
  // Fatal on a mismatch, because the next line indexes the first entry.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Unable to translate capture volume.");

  // No markers in view: the ground plane is refused with the notice; nothing moves.
  asked.clear();
  QTest::mouseClick(panel->SetGroundPlaneButton(), Qt::LeftButton);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Unable to set ground plane.");
  back = Position(0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], start[k], 1e-6);
}

}  // namespace
