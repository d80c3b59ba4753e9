/*
 * Lays out the ground-plane tab and gives the wand ground-plane base its access to the module's
 * engine and settings. HasEngine and SolverRunning cope with a missing module or engine; the other
 * overrides use them directly, so the base has to ask first.
 */
#include "modules/spanrigcalibration/ui/spanrig_ground_plane_dialog.h"

#include "app/kit/property_grid.h"
#include "modules/spanrigcalibration/calibration_engine2.h"
#include "modules/spanrigcalibration/ui/module_qv_calibration2.h"
#include "modules/spanrigcalibration/ui/spanrig_catalogue.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>

cQVGroundPlaneDialog2::cQVGroundPlaneDialog2(QWidget* parent)
    : cWandGroundPlanePane(QSize(168, 150), kSpanrigTaskDialogs, parent) {
  RegisterSpanrigTaskDialogs();
  Layout().Add(mPlaneGroup, QRect(3, 3, 160, 31), 0, 0, 1, 0);
  Layout().Add(mSetGroundPlane, QRect(82, 14, 76, 15), 1, 0, 1, 0);
  Layout().Add(mVolumeGroup, QRect(3, 38, 160, 105), 0, 0, 1, 0);
  Layout().Add(mGrid, QRect(8, 50, 149, 74), 0, 0, 1, 0);
  Layout().Add(mApplyTranslation, QRect(86, 125, 71, 14), 1, 0, 1, 0);
  Layout().Add(mUndo, QRect(8, 125, 71, 14), 0, 0, 0, 0);
  setTabOrder(mApplyTranslation, mUndo);  // the template's order
  FitTemplate();
  FillTranslationFields();
}

cQVGroundPlaneDialog2::~cQVGroundPlaneDialog2() = default;

void cQVGroundPlaneDialog2::SetModule(cModuleQVCalibration2* module) {
  mModule = module;
  AttachModule(module);
}

cWandGroundPlanePane::PlaneSettings cQVGroundPlaneDialog2::Settings() {
  // Reads the published settings, so an edit in the calibration tab counts once it has been
  // stored.
  const cCalibrationSettings2& settings = mModule->Context().settings;
  return {settings.applyResult, settings.cameraGroup};
}

bool cQVGroundPlaneDialog2::HasEngine() { return mModule && mModule->Context().engine != nullptr; }

// Tells a replaced engine from its predecessor even when both were allocated at the same address.
uint64_t cQVGroundPlaneDialog2::EngineSerial() { return mModule->Context().engine->Serial(); }

bool cQVGroundPlaneDialog2::SolverRunning() { return HasEngine() && mModule->Context().engine->SolverRunning(); }

void cQVGroundPlaneDialog2::StopSolver() { mModule->Context().engine->StopSolver(); }

void cQVGroundPlaneDialog2::CamerasMoved() {
  cCalibrationEngine2* engine = mModule->Context().engine.get();
  // Each camera takes over its moved calibration before the ground plane is marked as set. This
  // belongs between StopSolver and StartSolver, so that no pass mixes the old and the new frame.
  for (int i = 0; i < engine->CameraCount(); ++i) engine->Camera(i)->ReloadCalibration();
  engine->SetGroundPlaneSet(true);
}

void cQVGroundPlaneDialog2::StartSolver() {
  cCalibrationContext2& context = mModule->Context();
  context.engine->StartSolver(context.settings.solverPriority);
}
