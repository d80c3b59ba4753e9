#pragma once

#include "modules/calibration/ui/calibration_report.h"
#include "modules/spanrigcalibration/spanrig_records.h"

#include <cstdint>
#include <string>

// The span-rig calibration pane's status view and result report as text: pure functions
// of what the pane read from the engine, so a table can pin every line without a window.
namespace SpanrigStatus {

// The status markup's size limit; rows past it are left out whole, so the markup stays
// well formed (about 80 cameras fit).
inline constexpr size_t kStatusTextLimit = 49152;

// Grades of a reprojection error (pixels, compared in single precision) and of a wand
// error (mm): "Exceptional" .. "Poor".
const char* ReprojectionGrade(double pixels);
const char* WandGrade(double millimetres);
// The published quality index as the status view and the report name it ("Low" ..
// "Very High"; empty for anything else).
const char* QualityName(int quality);

std::string ReadyMarkup();
// The first slot with the largest mean error above 0; slot 0 when none is.
int WorstCamera(const Spanrig::cCalibrationResult& result);
bool ReadyToApply(const Spanrig::cCalibrationResult& result);
int ContentHeight(const Spanrig::cCalibrationResult& result);  // 146 + 15 n (+ 20)

struct SolvingInput {
  const char* stateName = "";
  bool solverRunning = false;
  double elapsedSeconds = 0.0;
  int offset = 0;  // the scroll offset (0 or less)
};
std::string SolvingMarkup(const SolvingInput& input, const Spanrig::cCalibrationResult& result);
std::string ErrorMarkup(const char* stateName, const char* errorText);

// Whole seconds as "h:mm:ss", "m:ss" or "0:ss".
std::string FormatElapsed(double seconds);

// The result report's texts, from a snapshot of the published result.
using ReportTexts = CalibrationReport::Texts;
// `paneQuality` is the pane's "Quality" choice (it picks the advice at the top of the footer).
ReportTexts BuildReport(const Spanrig::cCalibrationResult& result, int paneQuality);

// The measurement log of the final phase: one "seconds,wand error (mm)" line at most
// every `interval` seconds, appended to the file that the per-user setting
// kMeasurementLogKey of the application profile names (empty or absent: no log); the
// clock is process-wide and never restarts. A file that cannot be written is reported
// once through the engine's message sink (again only after a write has succeeded).
// Call it without holding the engine's locks: the report may wait for the user.
constexpr const char* kMeasurementLogKey = "Calibration/MeasurementLog";
constexpr double kMeasurementLogInterval = 3.0;
std::string MeasurementLogPath();
void LogMeasurement(double wandMeanError, double interval = kMeasurementLogInterval);

}  // namespace SpanrigStatus
