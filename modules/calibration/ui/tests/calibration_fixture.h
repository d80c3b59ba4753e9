#pragma once

// The three-marker module's stage: the shared wand module fixture with the engine core's
// triangulation of the rig's points.
#include "app/kit/markup_static.h"
#include "app/kit/property_grid.h"
#include "app/kit/task_dialog.h"
#include "app/testing/gui_test_support.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/testing/wand_module_fixture.h"
#include "modules/calibration/ui/module_qv_calibration.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <array>
#include <cmath>

namespace CalibrationUiTesting {

using CalibrationTesting::CameraCalibration;
using CalibrationTesting::cWandRig;
using CalibrationTesting::Vec3;

class CalibrationFixture
    : public CalibrationTesting::WandModuleFixture<cModuleQVCalibration, 7, &LinkModuleQVCalibration> {
 protected:
  CalibrationFixture() : WandModuleFixture(0) {}

  void BeforeCore() override { cModuleInterface::Instance()->SetPersistentInt("GroundPlaneVertOffset", 55); }

  Visorium::cLock& ContextLock() override { return module->Options().lock; }
  bool EngineHalted() override { return Engine() && !Engine()->SolverRunning(); }
  cCalibrationEngine* Engine() { return module->Options().engine; }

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
};

}  // namespace CalibrationUiTesting
