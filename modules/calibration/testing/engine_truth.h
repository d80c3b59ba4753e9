#pragma once

#include "modules/calibration/testing/wand_rig.h"

class cCalibrationEngine;

// The calibration engine's cameras measured against a wand rig's truth, for tests and
// benchmarks of the engine. Engine cameras map to rig cameras by their device.
namespace CalibrationTesting {

// The engine's camera poses against the truth after the best similarity transform.
PoseComparison CompareEngine(cWandRig& rig, cCalibrationEngine& engine);

// Gives every engine camera its true lens and pose.
void SetToTruth(cWandRig& rig, cCalibrationEngine& engine);

// What the true calibration scores on the engine's current working sets: the floor the
// noise sets for any solve of the same samples.
struct TruthScores {
  double meanError = 0.0;  // mean reprojection error, pixels
  double wandMean = 0.0;   // mean wand-length error, mm
};
// Evaluates the truth, then puts the engine's own cameras back and evaluates them again.
// Only while no solver runs.
TruthScores ScoreTruth(cWandRig& rig, cCalibrationEngine& engine);

}  // namespace CalibrationTesting
