/*
 * Restores the wand settings from the host's persistent store and switches the solver on and off.
 * Construction reads the stored values first; the preset for types 0..2 then replaces both
 * lengths, so a stored length survives just for other types. Destruction and toggling take the
 * context lock because both touch the engine pointer.
 */
#include "modules/spanrigcalibration/calibration_settings2.h"

#include "modules/calibration/module_interface.h"
#include "modules/spanrigcalibration/calibration_engine2.h"


cCalibrationSettings2::cCalibrationSettings2() {
  cModuleInterface* host = cModuleInterface::Instance();
  int type = 0;
  double value = 0.0;
  // A failed read leaves the member's default in place, since the local is copied on success
  // alone.
  if (host->GetPersistentInt("WandexType", &type)) wandType = type;
  if (host->GetPersistentDouble("WandexLength", &value)) wandLength = value;
  if (host->GetPersistentDouble("WandexCenterOffset", &value)) centreOffset = value;
}

void cCalibrationSettings2::ApplyWandPreset() {
  switch (wandType) {
    case 0:
      wandLength = 0.5;
      centreOffset = 0.175;
      break;
    case 1:
      wandLength = 0.4;
      centreOffset = 0.14;
      break;
    case 2:
      wandLength = 0.25;
      centreOffset = 0.0875;
      break;
    default:
      break;
  }
}

cCalibrationContext2::cCalibrationContext2() { settings.ApplyWandPreset(); }

cCalibrationContext2::~cCalibrationContext2() {
  Visorium::cLockGuard guard(lock);
  engine.reset();
}

void cCalibrationContext2::ToggleSolver() {
  Visorium::cLockGuard guard(lock);
  if (!engine) return;
  if (engine->SolverRunning()) {
    engine->StopSolver();
    engine->SetState(Spanrig::kStateWandingComplete);
  } else {
    engine->StartSolver(settings.solverPriority);
  }
}
