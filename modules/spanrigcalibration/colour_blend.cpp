// The error colour ramp is the first wand calibration's, shared by both tools' views.
#include "modules/calibration/calibration_engine.h"
#include "modules/spanrigcalibration/colour_blend.h"

namespace Spanrig {

uint32_t BlendColour(double value, double low, double high, uint32_t atLow, uint32_t atHigh) {
  return cCalibrationEngine::BlendColour(value, low, high, atLow, atHigh);
}

}  // namespace Spanrig
