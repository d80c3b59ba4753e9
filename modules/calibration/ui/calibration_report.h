#pragma once

#include "modules/calibration/calibration_records.h"

#include <string>

// The texts of the calibration result report that "Apply Result" shows: built from a
// private copy of the engine's published result and the pane's "Quality" option.
namespace CalibrationReport {

struct Texts {
  std::string mainInstruction;  // "Calibration Result: <grade of the worst camera>"
  std::string content;
  std::string footer;
  std::string summary;          // kept as the module's result summary (at most 127 chars)
};

// `quality` is the pane's "Quality" option (it picks the advice at the top of the footer).
Texts Build(const cCalibrationResult& result, int quality);

}  // namespace CalibrationReport
