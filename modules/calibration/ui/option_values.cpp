/*
 * Copies the option fields between the pane's plain values and the shared options record, with one
 * field list driving both directions so that they cannot drift apart.
 */
#include "modules/calibration/ui/option_values.h"

#include "modules/calibration/calibration_options.h"

// A field added to the struct must be listed here too, or it compiles but is never copied either
// way.
#define LM_OPTION_FIELDS(X)                                                                                          \
  X(quality) X(calibrationType) X(lensType) X(solverScope) X(wandType) X(samplingSpeed) X(solverThreadPriority)      \
  X(singleFocal) X(wandConstraint) X(thirdOrder) X(lockPrincipalPoint) X(applyResult) X(solverVisualizations)        \
  X(showCameras) X(showProjectionError) X(showLensDistortion) X(sampleSpacing) X(wandingProjection)                  \
  X(wandErrorDisplayLimit) X(residualDisplayLimit) X(minimumCoverage) X(stationaryMarkers) X(cameraGroup)            \
  X(minimumObjectSize) X(maximumObjectSize) X(imagerBorder) X(minimumRoundness) X(wandLength) X(centreOffset)        \
  X(minimumFeatureSize) X(minimumCameraDistance)

void cCalibrationOptionValues::Load(const cCalibrationOptions& options) {
#define LM_LOAD(field) field = options.field;
  LM_OPTION_FIELDS(LM_LOAD)
#undef LM_LOAD
}

// The standard wand is applied last, under the same lock, so its size replaces the one just
// stored. This object keeps its old wandLength and centreOffset until the next Load.
void cCalibrationOptionValues::Store(cCalibrationOptions& options) const {
  // The running solver copies its options between passes; never half of a write.
  Visorium::cLockGuard guard(options.writeLock);
#define LM_STORE(field) options.field = field;
  LM_OPTION_FIELDS(LM_STORE)
#undef LM_STORE
  options.ApplyStandardWand();
}
