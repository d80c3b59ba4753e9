/*
 * Turns a calibration result into the texts of the result report. Build gathers the figures and
 * their grade names into a Figures record, and Compose formats that record without touching the
 * engine's result type, so another tool can fill the same record and get the same wording. Grades
 * are carried as plain pointers, so their strings must outlive the Compose call.
 */
#include "modules/calibration/ui/calibration_report.h"

#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/ui/calibration_status.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace CalibrationReport {
namespace {

// Declared separately because GCC does not accept the attribute after the declarator of a
// definition. It lets the compiler check the arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char scratch[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(scratch, sizeof scratch, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, so it is capped at the 1023
  // characters that fit. An error or empty output gives an empty string.
  return n > 0 ? std::string(scratch, std::min<size_t>(static_cast<size_t>(n), sizeof scratch - 1)) : std::string();
}

}  // namespace

Texts Compose(const Figures& f, int quality) {
  Texts texts;
  // Picks the advice: quality 2 suggests refining at a higher setting, quality 3 with a mean error
  // of 0.15 suggests carrying on, and quality 3 with 0.10 adds no advice.
  if (quality != 3) {
    texts.footer +=
        "The best calibration results are achieved by allowing the calibration calculation to continue.\n"
        "Select Apply and Refine to continue calculating at a higher quality setting.\n\n";
  } else if (f.meanError > 0.12) {
    texts.footer +=
        "Allowing the calculation to continue may yield additional result improvements.  Select\n"
        "Apply and Refine to continue calculating.\n\n";
  }
  texts.footer += "Camera Calibration Result Summary\n\n";
  for (const Figures::Camera& camera : f.cameras) {
    texts.footer += Format("       Camera #%d:  Std Dev:%.3f pixels  Mean 2D Error:%.3f pixels (%s)\n", camera.hardwareId,
                           camera.deviation, camera.meanError, camera.grade);
  }
  texts.footer +=
      "\nAll results are in the context of the wanding data.  Ensure even and comprehensive wanding\n"
      "through the entire volume and the calibration wand is in good working order.";

  texts.mainInstruction = std::string("Calibration Result: ") + f.worstGrade;
  texts.summary = Format("%s Quality %s (MeanErr %.3f)", f.quality, f.worstGrade, f.meanError).substr(0, 127);
  texts.content = Format("Calibration Quality: %s\n\n", f.quality);
  texts.content += Format("Overall Reprojection       Std Dev: %.3f pixels  Mean Error: %.3f pixels (%s)\n",
                          f.deviation, f.meanError, f.meanGrade);
  texts.content += Format("Overall Wand Error         Std Dev: %.3f mm      Mean Error: %.3f mm     (%s)\n",
                          f.wandDeviation, f.wandMean, f.wandGrade);
  texts.content += Format("Worst Camera                 Std Dev: %.3f pixels  Mean Error: %.3f pixels (%s)\n",
                          f.worstDeviation, f.worstMean, f.worstGrade);
  // Residuals are held in metres and shown in millimetres, so 0.0012 prints as 1.2.
  texts.content += Format("Triangulation Residual     Std Dev: %.3f mm  Mean: %.1f mm  Suggested: %.1f mm",
                          f.residualDeviation * 1000.0, f.residualMean * 1000.0, f.suggestedResidual * 1000.0);
  return texts;
}

Texts Build(const cCalibrationResult& result, int quality) {
  const int cameras = std::clamp(result.cameraCount, 0, kMaxCalibrationCameras);
  // WorstCamera returns 0 when no camera has an error above zero, so entry 0 is read even for a
  // result without cameras.
  const cCalibrationResult::CameraEntry& w = result.cameras[CalibrationStatus::WorstCamera(result)];
  Figures f;
  f.quality = cCalibrationEngine::QualityName(result.quality);
  f.deviation = result.cameraSpread, f.meanError = result.meanError;
  f.meanGrade = cCalibrationEngine::ErrorGrade(result.meanError);
  f.wandDeviation = result.wandSpread, f.wandMean = result.wandMean;
  f.wandGrade = cCalibrationEngine::WandGrade(result.wandMean);
  f.worstDeviation = w.errorSd, f.worstMean = w.meanError;
  f.worstGrade = cCalibrationEngine::ErrorGrade(w.meanError);
  f.residualDeviation = result.residualSd, f.residualMean = result.residualMean;
  f.suggestedResidual = result.suggestedResidual;
  for (int i = 0; i < cameras; ++i) {
    const cCalibrationResult::CameraEntry& entry = result.cameras[i];
    f.cameras.push_back({entry.hardwareId, entry.errorSd, entry.meanError, cCalibrationEngine::ErrorGrade(entry.meanError)});
  }
  return Compose(f, quality);
}

}  // namespace CalibrationReport
