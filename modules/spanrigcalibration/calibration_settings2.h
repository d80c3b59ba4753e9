#pragma once

#include "camera/util/lock.h"

#include <atomic>
#include <cstdint>
#include <memory>

class cCalibrationEngine2;

namespace Spanrig {

// A setting the solver thread reads while the pane writes it: whole-value loads and
// stores, and the record stays copyable as the pane copies it.
template <class T>
class cLive {
 public:
  cLive(T value = T()) : mValue(value) {}
  cLive(const cLive& other) : mValue(other.Get()) {}
  cLive& operator=(const cLive& other) {
    mValue.store(other.Get(), std::memory_order_relaxed);
    return *this;
  }
  cLive& operator=(T value) {
    mValue.store(value, std::memory_order_relaxed);
    return *this;
  }
  operator T() const { return Get(); }
  T Get() const { return mValue.load(std::memory_order_relaxed); }

 private:
  std::atomic<T> mValue;
};

// Guards a settings record's whole-record writes against the solver's copy of it. A
// copied record gets its own lock.
class cRecordLock {
 public:
  cRecordLock() = default;
  cRecordLock(const cRecordLock&) {}
  cRecordLock& operator=(const cRecordLock&) { return *this; }
  Visorium::cLock& Lock() { return mLock; }

 private:
  Visorium::cLock mLock;
};

}  // namespace Spanrig

// Solver, wand and display options of the span-rig calibration. The pane edits a copy
// and copies it back whole under `writeLock`; the engine reads the module's copy through
// a pointer on the user-interface thread, and its solver thread works from its own copy
// taken under `writeLock` at the start of each pass (the live fields and the two
// requests it reads and clears in place).
struct cCalibrationSettings2 {
  // Defaults, then the stored "WandexType", "WandexLength" and "WandexCenterOffset".
  cCalibrationSettings2();
  // Lengths of the wand presets 0..2; "Custom" (3) and "not chosen" (4) keep them.
  void ApplyWandPreset();

  Spanrig::cLive<int32_t> quality = 2;  // 0 "Low (faster)" .. 3 "2x Very High"
  int32_t calibrationType = 0;
  int32_t lensType = -2;
  int32_t parameterScope = 0;
  int32_t wandType = 4;
  int32_t samplingSpeed = 80;  // percent, 10..100
  int32_t solverPriority = 2;
  int32_t tieFocalLengths = 0;
  int32_t wandTerm = 2;
  int32_t deviationTerm = 0;
  int32_t thirdRadialInDescent = 0;
  int32_t centrePrincipalPoint = 0;
  int32_t applyResult = 1;
  Spanrig::cLive<int32_t> showSolverVisualizations = 1;
  int32_t showCameras = 1;
  Spanrig::cLive<int32_t> showProjectionError = 1;
  int32_t showLensDistortion = 1;
  Spanrig::cLive<int32_t> sampleSpacing = 1;  // 1..10
  Spanrig::cLive<int32_t> refreshRequest = 0;
  int32_t showWandingProjection = 1;
  double wandErrorScale = 8.0;      // mm
  double residualErrorScale = 6.0;  // mm
  Spanrig::cLive<int32_t> settingsChanged = 0;
  int32_t reserved1[3] = {10, 60, 1};
  int32_t minimumCoverage = 20;  // percent
  int32_t blockStationaryMarkers = 1;
  int32_t reserved2[6] = {};
  int32_t cameraGroup = 0;
  int32_t minimumObjectSize = 2;    // pixels of area
  int32_t maximumObjectSize = 500;
  int32_t imagerBorder = 16;        // pixels
  double minimumRoundness = 0.8;
  int32_t maximumWandTilt = 40;     // degrees
  int32_t fullListCap = 30000;
  int32_t reserved3 = 1;
  int32_t markerListCap = 10000;
  double wandLength = 0.5;     // metres
  double centreOffset = 0.175;  // metres, end A to the middle marker
  int32_t reserved4 = 10;
  int32_t workingListCap = 500;
  int32_t minimumFeatureSize = 28;      // pixels
  int32_t minimumCameraDistance = 300;  // mm

  Spanrig::cRecordLock writeLock;
};

// What the module owns for its whole life: the settings, the current engine (none while
// no wanding calibration exists) and the context lock, which guards the engine pointer,
// the engine's creation and destruction, intake, drawing and the solver's start and stop.
struct cCalibrationContext2 {
  cCalibrationContext2();
  ~cCalibrationContext2();

  // "Calculate": stops a running solver (state 2) or starts one at the set priority.
  void ToggleSolver();

  cCalibrationSettings2 settings;
  std::unique_ptr<cCalibrationEngine2> engine;
  Visorium::cLock lock;
};
