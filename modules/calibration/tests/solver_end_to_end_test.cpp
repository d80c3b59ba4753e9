/*
 * Solves a synthetic wand rig from start to finish and prints the outcome without asserting on it.
 * Environment variables set the rig's size and the length of the run. The samples are fed before
 * the solver starts, and once it stops the same engine is scored twice: with its own solution,
 * then with the rig's true cameras.
 */
#include "modules/calibration/tests/calibration_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
// An unset variable gives the default; text that does not start with a number gives 0.
static int Env(const char* n, int d) { const char* v = getenv(n); return v ? atoi(v) : d; }

using namespace CalibrationTesting;

TEST(CalibrationSolver, ExploratoryFullSolve) {
  HostScope scope;
  WandRigConfig config;
  // Env reads whole numbers only, so lengths are passed in hundredths: 105 becomes 1.05.
  config.cameras = Env("CAMS", 4); config.ringRadius = Env("RING", 400) / 100.0; config.volumeHalfWidth = Env("VOL", 105) / 100.0;
  cWandRig rig(config);
  cCalibrationOptions options;
  options.samplingSpeed = 100; options.quality = Env("Q", 1);
  cCalibrationEngine engine(&options);
  engine.SetStallSeconds(Env("STALL", 1));
  rig.Feed(engine, 0, Env("FRAMES", 1500));
  for (int i = 0; i < engine.CameraCount(); ++i) {
    int found = 0;
    for (auto& s : engine.Camera(i)->samples) found += s.found;
    printf("camera %d samples %zu found %d\n", i, engine.Camera(i)->samples.size(), found);
  }
  engine.SetState(kCalibrationWandingComplete);
  engine.StartSolver();
  int lastState = -1;
  WaitFor([&] {
    if (engine.State() != lastState) {
      lastState = engine.State();
      printf("state %d %s error %d\n", lastState, engine.StateName(), engine.ErrorCode());
    }
    // Passes count only in the final global phase; a state of 8 or more ends the wait whatever the
    // count.
    return (engine.State() == kCalibrationGlobalFinal && engine.PassCounter() >= Env("PASSES", 3)) || engine.State() >= 8;
  }, 300);
  // Also reached when the wait times out, so the figures below may describe an unfinished solve.
  engine.StopSolver();
  engine.EvaluateError(false);
  PoseComparison c = CompareEngine(rig, engine);
  printf("scale %.6f pos max %.4f mean %.4f ang max %.4f mean %.4f\n", c.scale, c.maxPositionError,
         c.meanPositionError, c.maxAngleError, c.meanAngleError);
  engine.UpdateReconstruction(); printf("mean err %.4f wand mean %.4f mm wms %.4f lens in use %d\n", engine.MeanError(), engine.WandMean(), engine.WandMeanSquare(), engine.LensTypeInUse());
  for (int i = 0; i < engine.CameraCount(); ++i) {
    auto& in = engine.Camera(i)->intrinsics;
    printf("cam %d f %.2f %.2f c %.2f %.2f k %.4f %.4f %.4f\n", i, in.fx, in.fy, in.cx, in.cy, in.k1, in.k2, in.k3);
  }
  printf("solve time %.2f\n", engine.SolveTime());
  // Only poses and lenses are replaced; the working sets stay, so both scores rest on the same
  // samples.
  for (int i = 0; i < engine.CameraCount(); ++i) {
    auto* cam = engine.Camera(i);
    const RigCamera& t = rig.Truth(i);
    cam->intrinsics.fx = t.fx; cam->intrinsics.fy = t.fy; cam->intrinsics.cx = t.cx; cam->intrinsics.cy = t.cy;
    cam->intrinsics.k1 = t.k1; cam->intrinsics.k2 = t.k2; cam->intrinsics.k3 = 0;
    for (int k = 0; k < 3; ++k) cam->pose.position[k] = t.position[k];
    for (int k = 0; k < 9; ++k) cam->pose.orientation[k] = t.orientation[k];
  }
  engine.EvaluateError(false);
  engine.UpdateReconstruction(); printf("truth: mean err %.4f wand mean %.4f mm wms %.4f\n", engine.MeanError(), engine.WandMean(), engine.WandMeanSquare());
}
