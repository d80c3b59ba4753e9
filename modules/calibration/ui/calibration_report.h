#pragma once

#include "modules/calibration/calibration_records.h"

#include <string>
#include <vector>

// The texts of the calibration result report that "Apply Result" shows: built from a
// private copy of the engine's published result and the pane's "Quality" option.
namespace CalibrationReport {

struct Texts {
  std::string mainInstruction;  // "Calibration Result: <grade of the worst camera>"
  std::string content;
  std::string footer;
  std::string summary;          // kept as the module's result summary (at most 127 chars)
};

// The figures of a result as both wand tools report them, with their grade texts.
struct Figures {
  struct Camera {
    int hardwareId;
    double deviation, meanError;  // pixels
    const char* grade;
  };
  const char* quality = "";  // the result's quality name
  double deviation = 0.0, meanError = 0.0;  // pixels
  const char* meanGrade = "";
  double wandDeviation = 0.0, wandMean = 0.0;  // mm
  const char* wandGrade = "";
  double worstDeviation = 0.0, worstMean = 0.0;  // the worst camera's, pixels
  const char* worstGrade = "";
  double residualDeviation = 0.0, residualMean = 0.0, suggestedResidual = 0.0;  // metres
  std::vector<Camera> cameras;
};

// `quality` is the pane's "Quality" option (it picks the advice at the top of the footer).
Texts Compose(const Figures& figures, int quality);
Texts Build(const cCalibrationResult& result, int quality);

}  // namespace CalibrationReport
