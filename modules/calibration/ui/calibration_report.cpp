#include "modules/calibration/ui/calibration_report.h"

#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/ui/calibration_status.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace CalibrationReport {
namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char scratch[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(scratch, sizeof scratch, format, args);
  va_end(args);
  return n > 0 ? std::string(scratch, std::min<size_t>(static_cast<size_t>(n), sizeof scratch - 1)) : std::string();
}

}  // namespace

Texts Build(const cCalibrationResult& result, int quality) {
  Texts texts;
  const int cameras = std::clamp(result.cameraCount, 0, kMaxCalibrationCameras);
  const int worst = CalibrationStatus::WorstCamera(result);
  const cCalibrationResult::CameraEntry& w = result.cameras[worst];
  const char* worstGrade = cCalibrationEngine::ErrorGrade(w.meanError);

  if (quality != 3) {
    texts.footer +=
        "The best calibration results are achieved by allowing the calibration calculation to continue.\n"
        "Select Apply and Refine to continue calculating at a higher quality setting.\n\n";
  } else if (result.meanError > 0.12) {
    texts.footer +=
        "Allowing the calculation to continue may yield additional result improvements.  Select\n"
        "Apply and Refine to continue calculating.\n\n";
  }
  texts.footer += "Camera Calibration Result Summary\n\n";
  for (int i = 0; i < cameras; ++i) {
    const cCalibrationResult::CameraEntry& entry = result.cameras[i];
    texts.footer += Format("       Camera #%d:  Std Dev:%.3f pixels  Mean 2D Error:%.3f pixels (%s)\n",
                           entry.hardwareId, static_cast<double>(entry.errorSd),
                           static_cast<double>(entry.meanError), cCalibrationEngine::ErrorGrade(entry.meanError));
  }
  texts.footer +=
      "\nAll results are in the context of the wanding data.  Ensure even and comprehensive wanding\n"
      "through the entire volume and the calibration wand is in good working order.";

  texts.mainInstruction = std::string("Calibration Result: ") + worstGrade;
  texts.summary = Format("%s Quality %s (MeanErr %.3f)", cCalibrationEngine::QualityName(result.quality), worstGrade,
                         result.meanError)
                      .substr(0, 127);
  texts.content = Format("Calibration Quality: %s\n\n", cCalibrationEngine::QualityName(result.quality));
  texts.content += Format("Overall Reprojection       Std Dev: %.3f pixels  Mean Error: %.3f pixels (%s)\n",
                          result.cameraSpread, result.meanError, cCalibrationEngine::ErrorGrade(result.meanError));
  texts.content += Format("Overall Wand Error         Std Dev: %.3f mm      Mean Error: %.3f mm     (%s)\n",
                          result.wandSpread, result.wandMean, cCalibrationEngine::WandGrade(result.wandMean));
  texts.content += Format("Worst Camera                 Std Dev: %.3f pixels  Mean Error: %.3f pixels (%s)\n",
                          static_cast<double>(w.errorSd), static_cast<double>(w.meanError), worstGrade);
  texts.content += Format("Triangulation Residual     Std Dev: %.3f mm  Mean: %.1f mm  Suggested: %.1f mm",
                          result.residualSd * 1000.0, result.residualMean * 1000.0, result.suggestedResidual * 1000.0);
  return texts;
}

}  // namespace CalibrationReport
