#pragma once

#include "camera/util/lock.h"

#include <atomic>
#include <cstdint>

class cCalibrationEngine;

// The options the solver thread reads, as one copy taken under the options' write lock
// (see cCalibrationOptions::SolverCopy).
struct cSolverOptions {
  int32_t calibrationType = 0;
  int32_t solverScope = 0;
  int32_t singleFocal = 0;
  int32_t wandConstraint = 2;
  int32_t spreadTerm = 0;
  int32_t thirdOrder = 0;
  int32_t lockPrincipalPoint = 0;
  int32_t solverVisualizations = 1;
  int32_t showProjectionError = 1;
  int32_t sampleSpacing = 1;
  int32_t maximumTriangulatedPoints = 10000;
  int32_t maximumSolverSet = 500;
  double wandLength = 0.5;
};

// The three-marker calibration's options, owned by the calibration module and edited by
// its pane; the engine keeps a pointer and reads them on the user-interface thread. The
// solver thread works from SolverCopy, taken before each pass, and reads only the atomics
// here (quality, lens type and the two requests it clears); the pane writes the other
// fields under `writeLock`. Lengths in metres unless a field says otherwise; the wand
// type, length and centre offset are the per-user settings "WandexType", "WandexLength"
// and "WandexCenterOffset".
class cCalibrationOptions {
 public:
  // Defaults, then the stored wand settings (an absent key keeps its default).
  cCalibrationOptions();
  cCalibrationOptions(const cCalibrationOptions&) = delete;
  cCalibrationOptions& operator=(const cCalibrationOptions&) = delete;

  // Fields 44 and 45 of a standard wand type (0 large, 1 medium, 2 small); 3 (custom)
  // and other values keep the stored ones.
  void ApplyStandardWand();
  // Stores the wand type, length and centre offset in the per-user settings.
  void StoreWand() const;
  // The solver's fields, copied under `writeLock`.
  cSolverOptions SolverCopy();

  std::atomic<int32_t> quality{1};   // 0 low .. 3 very high; may change while solving
  int32_t calibrationType = 0;       // 0 full, 1 refine, 2 visualize only
  std::atomic<int32_t> lensType{-2}; // -2 automatic, 0..4 fixed; may change while solving
  int32_t solverScope = 0;           // 0 all, 1 extrinsics, 2 intrinsics, 3 extrinsics + focal
  int32_t wandType = 0;              // 0 large, 1 medium, 2 small, 3 custom
  int32_t samplingSpeed = 80;        // 10..100 percent
  int32_t solverThreadPriority = 2;  // 0 normal, 1 above normal, 2 highest
  int32_t singleFocal = 0;
  int32_t wandConstraint = 2;        // 0 disabled, 1 initial fit, 2 always
  int32_t spreadTerm = 0;
  int32_t thirdOrder = 0;            // 0 never, 1 always, 2 final phase
  int32_t lockPrincipalPoint = 0;
  int32_t applyResult = 1;           // 1 continuous, 0 by the button
  int32_t solverVisualizations = 1;
  int32_t showCameras = 1;
  int32_t showProjectionError = 1;
  int32_t showLensDistortion = 1;
  int32_t sampleSpacing = 1;         // 1..10
  std::atomic<int32_t> refreshRequest{0};
  int32_t wandingProjection = 1;
  double wandErrorDisplayLimit = 8.0;      // mm
  double residualDisplayLimit = 6.0;       // mm
  std::atomic<int32_t> restartRequest{0};
  int32_t reserved24 = 10;
  int32_t reserved25 = 60;
  int32_t reserved26 = 1;
  int32_t minimumCoverage = 20;      // percent of the cameras
  int32_t stationaryMarkers = 1;     // 1 block
  int32_t reserved29to34[6] = {};
  int32_t cameraGroup = 0;
  int32_t minimumObjectSize = 2;     // pixels of area, exclusive
  int32_t maximumObjectSize = 500;   // pixels of area, exclusive
  int32_t imagerBorder = 16;         // pixels
  double minimumRoundness = 0.8;
  int32_t maximumWandTilt = 40;      // degrees
  int32_t maximumSamplesPerCamera = 30000;
  int32_t reserved42 = 1;
  int32_t maximumTriangulatedPoints = 10000;
  double wandLength = 0.5;           // metres
  double centreOffset = 0.175;       // metres, middle marker to near end
  int32_t reserved46 = 10;
  int32_t maximumSolverSet = 500;    // frame groups per working set
  int32_t minimumFeatureSize = 28;   // pixels between the outer markers
  int32_t minimumCameraDistance = 300;  // millimetres

  cCalibrationEngine* engine = nullptr;  // null until the first "Start Wanding"
  Visorium::cLock lock;                  // guards engine and every call into it from the UI
  Visorium::cLock writeLock;             // guards the pane's writes against SolverCopy
};
