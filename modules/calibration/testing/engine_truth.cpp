/*
 * Scores the rig's known cameras with the engine's own error evaluation. Engine cameras are paired
 * with rig cameras by device pointer, and the truth is written into the live engine. Scoring
 * therefore has to save the cameras, overwrite, evaluate, copy the results out and restore, in
 * that order.
 */
#include "modules/calibration/testing/engine_truth.h"

#include "modules/calibration/calibration_engine.h"

#include <vector>

namespace CalibrationTesting {

namespace {

// The rig camera whose device the engine camera calibrates, or -1.
int RigIndex(cWandRig& rig, const cCalibrationCamera& camera) {
  for (int i = 0; i < rig.CameraCount(); ++i) {
    if (rig.Device(i) == camera.camera) return i;
  }
  return -1;
}

}  // namespace

void SetToTruth(cWandRig& rig, cCalibrationEngine& engine) {
  for (int e = 0; e < engine.CameraCount(); ++e) {
    cCalibrationCamera& camera = *engine.Camera(e);
    const int i = RigIndex(rig, camera);
    // An engine camera whose device is not in the rig keeps its current lens and pose.
    if (i < 0) continue;
    const RigCamera& t = rig.Truth(i);
    camera.intrinsics.fx = t.fx;
    camera.intrinsics.fy = t.fy;
    camera.intrinsics.cx = t.cx;
    camera.intrinsics.cy = t.cy;
    camera.intrinsics.k1 = t.k1;
    camera.intrinsics.k2 = t.k2;
    // The truth has two radial terms only; a k3 left from a solve would distort it.
    camera.intrinsics.k3 = 0.0;
    for (int k = 0; k < 3; ++k) camera.pose.position[k] = t.position[k];
    for (int k = 0; k < 9; ++k) camera.pose.orientation[k] = t.orientation[k];
  }
}

TruthScores ScoreTruth(cWandRig& rig, cCalibrationEngine& engine) {
  std::vector<cCameraPose> poses;
  std::vector<cIntrinsics> lenses;
  for (int e = 0; e < engine.CameraCount(); ++e) {
    poses.push_back(engine.Camera(e)->pose);
    lenses.push_back(engine.Camera(e)->intrinsics);
  }
  SetToTruth(rig, engine);
  engine.EvaluateError(false);
  TruthScores scores;
  scores.meanError = engine.MeanError();
  scores.wandMean = engine.WandMean();
  scores.finalCost = engine.FinalCost();
  for (int e = 0; e < engine.CameraCount(); ++e) {
    engine.Camera(e)->pose = poses[e];
    engine.Camera(e)->intrinsics = lenses[e];
  }
  // The engine's error figures still describe the truth here, so they are recomputed for the
  // restored cameras.
  engine.EvaluateError(false);
  return scores;
}

}  // namespace CalibrationTesting
