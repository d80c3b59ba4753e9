#pragma once

#include "modules/calibration/tests/calibration_test_support.h"
#include "modules/spanrigcalibration/calibration_engine2.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace SpanrigTesting {

using CalibrationTesting::cFakeHost;
using CalibrationTesting::cWandRig;
using CalibrationTesting::HostScope;
using CalibrationTesting::WandRigConfig;

// Polls (5 ms) until the condition holds or the limit passes; true when it held.
inline bool WaitFor(const std::function<bool()>& condition, double seconds = 120.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A rig, a fake host and an engine whose intake takes every frame group of the rig's
// wand (settings for the rig's wand, whatever the stored ones say).
class SpanrigTest : public ::testing::Test {
 public:
  void Build(int cameras, int frames, double noise = 0.1, bool strays = true, uint32_t seed = 1) {
    config.cameras = cameras;
    config.noisePixels = noise;
    config.seed = seed;
    if (!strays) config.stationaryBlobs = config.strayBlobs = 0;
    rig = std::make_unique<cWandRig>(config);
    for (int i = 0; i < rig->CameraCount(); ++i) scope.host->cameras.push_back(rig->Device(i));
    settings = std::make_unique<cCalibrationSettings2>();
    settings->samplingSpeed = 100;
    settings->wandType = 3;
    settings->wandLength = config.wandLength;
    settings->centreOffset = config.centreOffset;
    settings->quality = 0;
    engine = std::make_unique<cCalibrationEngine2>(settings.get());
    rig->Feed(*engine, 0, frames);
  }

  // From wanding to `passes` refinement passes of the final phase, then stopped.
  void SolveUntilPasses(int passes) {
    engine->SetState(Spanrig::kStateWandingComplete);
    engine->StartSolver();
    WaitFor([&] { return engine->LMPasses() >= passes || engine->State() == Spanrig::kStateError; });
    engine->StopSolver();
  }

  CalibrationTesting::PoseComparison CompareWithTruth() { return CalibrationTesting::CompareEngine(*rig, *engine); }

  HostScope scope;
  WandRigConfig config;
  std::unique_ptr<cWandRig> rig;
  std::unique_ptr<cCalibrationSettings2> settings;
  std::unique_ptr<cCalibrationEngine2> engine;
};

}  // namespace SpanrigTesting
