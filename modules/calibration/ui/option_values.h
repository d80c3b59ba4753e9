#pragma once

#include <cstdint>

class cCalibrationOptions;

// The calibration pane's own copy of the option fields the options grid edits: the grid's
// items are bound to these plain fields, and the pane copies them to and from the
// module's options record (whose shared fields are atomics the solver reads live).
struct cCalibrationOptionValues {
  int quality = 1;
  int calibrationType = 0;
  int lensType = -2;
  int solverScope = 0;
  int wandType = 0;
  int samplingSpeed = 80;
  int solverThreadPriority = 2;
  int singleFocal = 0;
  int wandConstraint = 2;
  int thirdOrder = 0;
  int lockPrincipalPoint = 0;
  int applyResult = 1;
  int solverVisualizations = 1;
  int showCameras = 1;
  int showProjectionError = 1;
  int showLensDistortion = 1;
  int sampleSpacing = 1;
  int wandingProjection = 1;
  double wandErrorDisplayLimit = 8.0;
  double residualDisplayLimit = 6.0;
  int minimumCoverage = 20;
  int stationaryMarkers = 1;
  int cameraGroup = 0;
  int minimumObjectSize = 2;
  int maximumObjectSize = 500;
  int imagerBorder = 16;
  double minimumRoundness = 0.8;
  double wandLength = 0.5;
  double centreOffset = 0.175;
  int minimumFeatureSize = 28;
  int minimumCameraDistance = 300;

  void Load(const cCalibrationOptions& options);
  // Into the options under their write lock; a standard wand type brings its own size.
  void Store(cCalibrationOptions& options) const;
};
