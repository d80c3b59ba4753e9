#pragma once

#include "modules/calibration/testing/wand_rig.h"

#include <array>
#include <vector>

class cCalibrationEngine;

// The calibration engine's cameras measured against a wand rig's truth, for tests and
// benchmarks of the engine. Engine cameras map to rig cameras by their device.
namespace CalibrationTesting {

// The engine's camera poses against the truth after the best similarity transform. For
// either wand calibration's engine: its cameras carry their device and pose.
template <class Engine>
PoseComparison CompareEngine(cWandRig& rig, Engine& engine) {
  const int cameras = rig.CameraCount();
  std::vector<Vec3> positions(cameras);
  std::vector<std::array<double, 9>> orientations(cameras);
  for (int e = 0; e < engine.CameraCount(); ++e) {
    const auto& camera = *engine.Camera(e);
    for (int i = 0; i < cameras; ++i) {
      if (rig.Device(i) != camera.camera) continue;
      for (int k = 0; k < 3; ++k) positions[i][k] = camera.pose.position[k];
      for (int k = 0; k < 9; ++k) orientations[i][k] = camera.pose.orientation[k];
      break;
    }
  }
  return ComparePoses(rig, positions, orientations);
}

// Gives every engine camera its true lens and pose.
void SetToTruth(cWandRig& rig, cCalibrationEngine& engine);

// What the true calibration scores on the engine's current working sets: the floor the
// noise sets for any solve of the same samples.
struct TruthScores {
  double meanError = 0.0;  // mean reprojection error, pixels
  double wandMean = 0.0;   // mean wand-length error, mm
  double finalCost = 0.0;  // what the final phase minimises
};
// Evaluates the truth, then puts the engine's own cameras back and evaluates them again.
// Only while no solver runs.
TruthScores ScoreTruth(cWandRig& rig, cCalibrationEngine& engine);

}  // namespace CalibrationTesting
