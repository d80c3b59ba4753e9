#pragma once

// The GUI tests' stage for a wand calibration module: an engine core holding the wand
// rig's cameras, the module the core made from its factory and its pane in a window,
// driven by a tick like the main frame's (frame groups of the waved wand go to the
// modules, then the panes refresh), and a user who answers task dialogs by key.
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

#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace CalibrationTesting {

// A camera's calibration as the engine core holds it.
struct CameraCalibration {
  Visorium::LensDistortion lens;
  double position[3] = {};
  double orientation[9] = {};
};

// `Module` is the tool's module, `kModuleId` its id; `link` links its registration.
template <class Module, int kModuleId, void (*link)()>
class WandModuleFixture : public ::testing::Test {
 protected:
  // The wand type stored before the module is made (4: none chosen yet).
  explicit WandModuleFixture(int storedWandType) : mStoredWandType(storedWandType) {}

  void SetUp() override {
    link();
    Visorium::cVisoriumStartupSettings::Instance()->SetEthernetEnabled(false);
    Visorium::cVisoriumStartupSettings::Instance()->SetUSBEnabled(false);
    cDefaultSettings::Replace(new cDefaultSettings(""));
    Core::cPersistentSettings::Instance()->WriteInt("ActiveMarkerLabeling", 0);
    cModuleInterface::Instance()->SetPersistentInt("WandexType", mStoredWandType);
    BeforeCore();

    config.cameras = 4;
    rig = std::make_unique<cWandRig>(config);
    core = cAppCore::Instance();
    for (int i = 0; i < rig->CameraCount(); ++i) {
      rig->Device(i)->AddUser();
      core->AddCamera(new TrackerCamera(rig->Device(i)));
    }
    module = dynamic_cast<Module*>(core->ModuleByID(kModuleId));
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
    AfterPane();

    QObject::connect(&tick, &QTimer::timeout, [this] { Tick(); });
    tick.start(5);
  }

  void TearDown() override {
    tick.stop();
    BeforeTearDown();
    window.reset();
    cAppCore::Destroy();
    cDefaultSettings::Replace(nullptr);
    rig.reset();
  }

  // The tool's own stage: persistent values before the core exists, checks and settings
  // once the pane is up, and what goes before the window at the end.
  virtual void BeforeCore() {}
  virtual void AfterPane() {}
  virtual void BeforeTearDown() {}
  virtual Visorium::cLock& ContextLock() = 0;
  // An engine exists and its solver does not run.
  virtual bool EngineHalted() = 0;

  // The main frame's tick: frame groups go to the modules, then the panes refresh.
  void Tick() {
    SyncGroup* group = core->SyncGroupByIndex(0);
    for (int k = 0; k < 25 && next < feedUntil; ++k, ++next) {
      core->NotifyModulesFrameGroup(group, rig->Time(next), rig->CameraCount(), rig->FrameGroup(next));
    }
    core->NotifyModulesUpdatePane();
  }

  std::string Status() { return pane->StatusText(); }

  std::vector<CameraCalibration> Calibrations() {
    std::vector<CameraCalibration> out(rig->CameraCount());
    for (int i = 0; i < rig->CameraCount(); ++i) {
      EXPECT_TRUE(cModuleInterface::Instance()->GetCameraCalibration(rig->Device(i), out[i].lens, out[i].position,
                                                                       out[i].orientation));
    }
    return out;
  }
  // The same poses (and, with `lenses`, the same focal lengths).
  static bool Same(const std::vector<CameraCalibration>& a, const std::vector<CameraCalibration>& b,
                   bool lenses = true) {
    for (size_t i = 0; i < a.size(); ++i) {
      for (int k = 0; k < 3; ++k) if (a[i].position[k] != b[i].position[k]) return false;
      for (int k = 0; k < 9; ++k) if (a[i].orientation[k] != b[i].orientation[k]) return false;
      if (lenses && a[i].lens.fx != b[i].lens.fx) return false;
    }
    return true;
  }

  // A draw while another thread holds the context lock (as a pane command would): the
  // calibration's drawing is skipped rather than waited for. The tick, which waits for
  // the lock, is off meanwhile.
  template <class Draw>
  QImage WithContextBusy(Draw draw) {
    tick.stop();
    std::promise<void> held, release;
    std::thread holder([&] {
      Visorium::cLockGuard guard(ContextLock());
      held.set_value();
      release.get_future().wait();
    });
    held.get_future().wait();
    QImage image = draw();
    release.set_value();
    holder.join();
    tick.start(5);
    return image;
  }
  // Pixels that differ between two renders, within `radius` of a point or in a rectangle.
  static int Changed(const QImage& a, const QImage& b, QRect area) {
    area = area.intersected(a.rect()).intersected(b.rect());
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
  }
  static int ChangedNear(const QImage& a, const QImage& b, QPoint at, int radius) {
    return Changed(a, b, QRect(at.x() - radius, at.y() - radius, 2 * radius + 1, 2 * radius + 1));
  }
  // Each quarter of the 2 x 2 camera preview changed: every camera's tile shows drawing.
  static bool EveryTileChanged(const QImage& a, const QImage& b, int least) {
    const int w = a.width() / 2, h = a.height() / 2;
    for (int q = 0; q < 4; ++q) {
      if (Changed(a, b, QRect((q % 2) * w, (q / 2) * h, w, h)) < least) return false;
    }
    return true;
  }
  // The window pixel (y down) of a world point the calibration drew, from the last 3D render.
  QPoint PixelOf(double x, double y, double z) {
    const float scene[3] = {5 * static_cast<float>(x), 5 * static_cast<float>(y), -5 * static_cast<float>(z)};
    float w[4] = {};
    EXPECT_TRUE(core->ProjectToWindow(scene, w));
    return {static_cast<int>(std::lround(w[0])), static_cast<int>(std::lround(w[1]))};
  }

  // "Apply Result" through the real report dialog: the user reads it (a snapshot under
  // `snapshot`) and presses "Apply". Returns the report's main instruction.
  QString ApplyThroughReport(const char* snapshot) {
    QString instruction;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<CRZTaskDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->Button(101) || !dialog->isVisible()) return;
      clicker.stop();
      instruction = dialog->Definition().mainInstruction;
      EXPECT_TRUE(dialog->Verification() && dialog->Verification()->isChecked()) << "Apply Suggested Residual";
      GuiTesting::SaveSnapshot(dialog, snapshot);
      dialog->Button(101)->click();
    });
    clicker.start(20);
    QTest::mouseClick(pane->ApplyResultButton(), Qt::LeftButton);
    clicker.stop();
    return instruction;
  }

  // "Set Ground Plane" without markers while the solver runs: refused with its notice,
  // under which the user resets (and, with `wandAgain`, starts wanding anew).
  void GroundPlaneRefusedWhileSolving(bool wandAgain) {
    bool stoppedUnderNotice = false;
    ScriptedAnswers::Scope inner([&](const ScriptedAnswers::Question& q) -> std::optional<ScriptedAnswers::Answer> {
      if (q.key != "SetQVGroundPlaneError") return Answer(q);
      asked.push_back(q.key);
      stoppedUnderNotice = EngineHalted();
      pane->OnReset();
      if (wandAgain) QTest::mouseClick(pane->StartWandingButton(), Qt::LeftButton);
      return ScriptedAnswers::Answer{1, {}, {}, {}};
    });
    asked.clear();
    QTest::mouseClick(ground->SetGroundPlaneButton(), Qt::LeftButton);
    EXPECT_EQ(asked, std::vector<QString>{"SetQVGroundPlaneError"});
    EXPECT_TRUE(stoppedUnderNotice) << "the solver was stopped for the ground plane";
  }

  // Answers a task dialog by key; the report is left to the real dialog, which the test
  // clicks.
  std::optional<ScriptedAnswers::Answer> Answer(const ScriptedAnswers::Question& question) {
    asked.push_back(question.key);
    if (answersByKey.count(question.key)) return ScriptedAnswers::Answer{answersByKey[question.key], {}, {}, {}};
    if (question.key == "Report") return std::nullopt;
    if (question.key == "ExtraMarkers") return ScriptedAnswers::Answer{102, {}, {}, {}};
    return ScriptedAnswers::Answer{question.choices.isEmpty() ? 1 : question.choices.front(), {}, {}, {}};
  }

  WandRigConfig config;
  std::unique_ptr<cWandRig> rig;
  cAppCore* core = nullptr;
  Module* module = nullptr;
  std::unique_ptr<QWidget> window;
  CRZTabView* tabs = nullptr;
  decltype(std::declval<Module&>().CalibrationPane()) pane = nullptr;
  decltype(std::declval<Module&>().GroundPlanePane()) ground = nullptr;
  QTimer tick;
  int next = 0;
  int feedUntil = 0;
  // Feeding a few hundred frame groups to the wand engine, grading after each, is
  // CPU-bound: about 10 s on one idle core under AddressSanitizer, several times that
  // on a loaded one. Waits for the feed's end allow for that.
  static constexpr int kFeedMilliseconds = 10 * GuiTesting::kWaitMilliseconds;
  std::vector<QString> asked;
  std::map<QString, int> answersByKey;  // answers that replace the defaults above

 private:
  int mStoredWandType;
};

}  // namespace CalibrationTesting
