/*
 * Loads and stores the user's wand settings, fills in the standard wand sizes, and hands the
 * solver a consistent copy of its options.
 */
#include "modules/calibration/calibration_options.h"

#include "modules/calibration/module_interface.h"

namespace {

struct StandardWand {
  double length;
  double offset;
};
// Indexed by wand type, in metres. The offset is 0.35 of the length in each row.
constexpr StandardWand kStandardWands[3] = {{0.5, 0.175}, {0.4, 0.14}, {0.25, 0.0875}};

}  // namespace

cCalibrationOptions::cCalibrationOptions() {
  cModuleInterface* host = cModuleInterface::Instance();
  int type = 0;
  if (host->GetPersistentInt("WandexType", &type)) wandType = type;
  double value = 0.0;
  // The local is assigned only after a successful read, so it can serve both keys.
  if (host->GetPersistentDouble("WandexLength", &value)) wandLength = value;
  if (host->GetPersistentDouble("WandexCenterOffset", &value)) centreOffset = value;
}

// Type 1 sets 0.4 and 0.14. The method takes no lock, so the caller must hold the write lock.
void cCalibrationOptions::ApplyStandardWand() {
  if (wandType < 0 || wandType > 2) return;
  wandLength = kStandardWands[wandType].length;
  centreOffset = kStandardWands[wandType].offset;
}

void cCalibrationOptions::StoreWand() const {
  cModuleInterface* host = cModuleInterface::Instance();
  host->SetPersistentInt("WandexType", wandType);
  host->SetPersistentDouble("WandexLength", wandLength);
  host->SetPersistentDouble("WandexCenterOffset", centreOffset);
}

cSolverOptions cCalibrationOptions::SolverCopy() {
  // Held across all the copies, so the solver cannot get half of an edit. Quality and lens type
  // are left out because they are atomics read directly.
  Visorium::cLockGuard guard(writeLock);
  cSolverOptions copy;
  copy.calibrationType = calibrationType;
  copy.solverScope = solverScope;
  copy.singleFocal = singleFocal;
  copy.wandConstraint = wandConstraint;
  copy.spreadTerm = spreadTerm;
  copy.thirdOrder = thirdOrder;
  copy.lockPrincipalPoint = lockPrincipalPoint;
  copy.solverVisualizations = solverVisualizations;
  copy.showProjectionError = showProjectionError;
  copy.sampleSpacing = sampleSpacing;
  copy.maximumTriangulatedPoints = maximumTriangulatedPoints;
  copy.maximumSolverSet = maximumSolverSet;
  copy.wandLength = wandLength;
  return copy;
}
