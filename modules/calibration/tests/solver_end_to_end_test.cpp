#include "modules/calibration/tests/calibration_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace CalibrationTesting;

TEST(CalibrationSolver, ExploratoryFullSolve) {
  HostScope scope;
  WandRigConfig config;
  config.cameras = 4;
  cWandRig rig(config);
  cCalibrationOptions options;
  options.samplingSpeed = 100;
  cCalibrationEngine engine(&options);
  engine.SetStallSeconds(1.0);
  rig.Feed(engine, 0, 1500);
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
    return (engine.State() == kCalibrationGlobalFinal && engine.PassCounter() >= 3) || engine.State() >= 8;
  }, 300);
  engine.StopSolver();
  PoseComparison c = CompareEngine(rig, engine);
  printf("scale %.6f pos max %.4f mean %.4f ang max %.4f mean %.4f\n", c.scale, c.maxPositionError,
         c.meanPositionError, c.maxAngleError, c.meanAngleError);
  printf("mean err %.4f wand mean %.4f mm lens in use %d\n", engine.MeanError(), engine.WandMean(), engine.LensTypeInUse());
  for (int i = 0; i < engine.CameraCount(); ++i) {
    auto& in = engine.Camera(i)->intrinsics;
    printf("cam %d f %.2f %.2f c %.2f %.2f k %.4f %.4f %.4f\n", i, in.fx, in.fy, in.cx, in.cy, in.k1, in.k2, in.k3);
  }
  printf("solve time %.2f\n", engine.SolveTime());
}
