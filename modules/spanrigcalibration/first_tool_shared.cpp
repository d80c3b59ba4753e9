/*
 * Passes the colour blend and the state names on to cCalibrationEngine, keeping that engine's
 * header out of this one's interface.
 */
#include "modules/spanrigcalibration/first_tool_shared.h"

#include "modules/calibration/calibration_engine.h"

namespace Spanrig {

uint32_t BlendColour(double value, double low, double high, uint32_t atLow, uint32_t atHigh) {
  return cCalibrationEngine::BlendColour(value, low, high, atLow, atHigh);
}

const char* EngineStateName(int state) { return cCalibrationEngine::StateName(state); }

}  // namespace Spanrig
