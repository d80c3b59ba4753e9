#pragma once

// An engine core holding the wand rig's cameras, the calibration module the core made
// from its factory, and its pane in a window, driven by a tick like the main frame's:
// frame groups of the waved wand go to the modules, then the panes refresh.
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

#include <algorithm>
#include <map>
#include <optional>

namespace CalibrationUiTesting {

using CalibrationTesting::cWandRig;
using CalibrationTesting::Vec3;

struct CameraCalibration {
  Visorium::LensDistortion lens;
  double position[3] = {};
  double orientation[9] = {};
};

class CalibrationFixture : public ::testing::Test {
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
    if (answersByKey.count(question.key)) return ScriptedAnswers::Answer{answersByKey[question.key], {}, {}, {}};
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
  std::map<QString, int> answersByKey;  // answers that replace the defaults above
};

}  // namespace CalibrationUiTesting
