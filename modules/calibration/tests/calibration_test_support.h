#pragma once

#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/module_interface.h"
#include "modules/calibration/testing/engine_truth.h"
#include "modules/calibration/testing/wand_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace CalibrationTesting {

// The application as the calibration sees it: settings in memory, stored calibrations
// handed out on request, and a record of what was applied and recorded.
class cFakeHost : public cModuleInterface {
 public:
  struct Applied {
    Visorium::Camera* camera;
    Visorium::LensDistortion lens;
    float position[3];
    float orientation[9];
    float value;
  };
  struct Stored {
    Visorium::LensDistortion lens;
    double position[3];
    double orientation[9];
  };

  bool GetCameraCalibration(Visorium::Camera* camera, Visorium::LensDistortion& lens, double position[3],
                            double orientation[9]) override {
    auto it = stored.find(camera);
    if (it == stored.end()) return false;
    lens = it->second.lens;
    for (int i = 0; i < 3; ++i) position[i] = it->second.position[i];
    for (int i = 0; i < 9; ++i) orientation[i] = it->second.orientation[i];
    return true;
  }
  bool SetCameraCalibration(Visorium::Camera* camera, const Visorium::LensDistortion& lens, const float position[3],
                            const float orientation[9], float value) override {
    Applied a{camera, lens, {}, {}, value};
    for (int i = 0; i < 3; ++i) a.position[i] = position[i];
    for (int i = 0; i < 9; ++i) a.orientation[i] = orientation[i];
    applied.push_back(a);
    return true;
  }
  // The cameras the test's rig holds (and those with a stored calibration).
  Visorium::Camera* CameraBySerial(int serial) override {
    for (Visorium::Camera* camera : cameras)
      if (camera && camera->Serial() == serial) return camera;
    for (const auto& [camera, unused] : stored)
      if (camera && camera->Serial() == serial) return camera;
    return nullptr;
  }
  void AddCalibrationFrame(double, int, int, Visorium::Frame**) override { ++recorded; }
  bool SyncDeviceActive() override { return syncActive; }
  void NotifyCameraSettingsChanged() override { ++notified; }
  bool GetPersistentInt(const char* name, int* out) override {
    auto it = ints.find(name);
    if (it == ints.end()) return false;
    *out = it->second;
    return true;
  }
  bool GetPersistentDouble(const char* name, double* out) override {
    auto it = doubles.find(name);
    if (it == doubles.end()) return false;
    *out = it->second;
    return true;
  }
  void SetPersistentInt(const char* name, int value) override { ints[name] = value; }
  void SetPersistentDouble(const char* name, double value) override { doubles[name] = value; }

  // A stored calibration equal to the rig's truth for every camera.
  void StoreTruth(cWandRig& rig) {
    for (int i = 0; i < rig.CameraCount(); ++i) {
      const RigCamera& t = rig.Truth(i);
      Stored s{};
      s.lens.enabled = true;
      s.lens.cx = t.cx;
      s.lens.cy = t.cy;
      s.lens.fx = t.fx;
      s.lens.fy = t.fy;
      s.lens.k1 = t.k1;
      s.lens.k2 = t.k2;
      for (int k = 0; k < 3; ++k) s.position[k] = t.position[k];
      for (int k = 0; k < 9; ++k) s.orientation[k] = t.orientation[k];
      stored[rig.Device(i)] = s;
    }
  }

  std::map<Visorium::Camera*, Stored> stored;
  std::vector<Visorium::Camera*> cameras;
  std::vector<Applied> applied;
  int recorded = 0;
  int notified = 0;
  bool syncActive = false;
  std::map<std::string, int> ints;
  std::map<std::string, double> doubles;
};

// Installs a fresh fake host for the test's lifetime.
class HostScope {
 public:
  HostScope() : host(new cFakeHost()) { cModuleInterface::Replace(host); }
  ~HostScope() { cModuleInterface::Replace(nullptr); }
  cFakeHost* host;
};

// A rig, a fake host and an engine whose intake examines every frame group.
class RigTest : public ::testing::Test {
 public:
  // A new rig and engine; `frames` frame groups from 0 on go through the intake.
  void Build(int cameras, int frames, double noise, bool strays) {
    config.cameras = cameras;
    config.noisePixels = noise;
    if (!strays) config.stationaryBlobs = config.strayBlobs = 0;
    rig = std::make_unique<cWandRig>(config);
    for (int i = 0; i < rig->CameraCount(); ++i) scope.host->cameras.push_back(rig->Device(i));
    options.samplingSpeed = 100;
    engine = std::make_unique<cCalibrationEngine>(&options);
    rig->Feed(*engine, 0, frames);
  }

  HostScope scope;
  WandRigConfig config;
  std::unique_ptr<cWandRig> rig;
  cCalibrationOptions options;
  std::unique_ptr<cCalibrationEngine> engine;
};

// Polls (5 ms steps) until the predicate holds or the limit passes; true when it held.
inline bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace CalibrationTesting
