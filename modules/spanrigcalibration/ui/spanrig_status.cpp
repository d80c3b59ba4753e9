/*
 * Turns a calibration result into status markup and report texts, and appends wand errors to a
 * measurement log. SolvingMarkup formats fixed rows and then one row per camera into a
 * size-limited buffer, while BuildReport gathers similar figures and leaves the wording to
 * CalibrationReport. Both read the result by reference, so the caller must hold the result lock or
 * pass a snapshot. Only LogMeasurement keeps changing state between calls.
 */
#include "modules/spanrigcalibration/ui/spanrig_status.h"

#include "app/kit/app_profile.h"
#include "camera/util/timer.h"
#include "core/engine_messages.h"
#include "modules/calibration/ui/calibration_report.h"
#include "modules/calibration/ui/calibration_status.h"
#include "modules/spanrigcalibration/calibration_engine2.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include <QtCore/QSettings>

namespace SpanrigStatus {
namespace {

using Spanrig::cCalibrationResult;
using Spanrig::cCameraResult;

const char* const kReady =
    "<Border Background='#aaffaa' Padding='5'><Border Background='#ddffdd'><StackPanel VerticalAlignment='Center'>"
    "<TextBlock TextAlignment='Center' Foreground='#888888' FontSize='16' Margin='2,2,2,2'>Calibration Engine: Ready"
    "</TextBlock></StackPanel></Border></Border>";
using namespace CalibrationStatus::Markup;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char scratch[4096];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(scratch, sizeof scratch, format, args);
  va_end(args);
  // The return value is the length the full text would need, which can exceed the buffer. A result
  // of 5000 is therefore cut to the 4095 characters really stored, and a formatting error gives an
  // empty string.
  return n > 0 ? std::string(scratch, std::min<size_t>(static_cast<size_t>(n), sizeof scratch - 1)) : std::string();
}

// Appends whole pieces while they fit below the limit less the closing tags' reserve.
class Text {
 public:
  void Append(const std::string& piece) {
    // With a limit of 49152 and a reserve of 512, the text grows to 48640 characters at most. A
    // piece that does not fit is dropped, yet a shorter one after it may still go in.
    if (mText.size() + piece.size() + kReserve <= kStatusTextLimit) mText += piece;
  }
  // Adds without a test, so the tail has to fit into the reserve.
  void Close(const std::string& tail) { mText += tail; }
  std::string Take() { return std::move(mText); }

 private:
  static constexpr size_t kReserve = 512;
  std::string mText;
};

int Count(const cCalibrationResult& result) {
  // Keeps loops inside the camera array even if the published count is negative or too large.
  return std::clamp(result.cameraCount, 0, static_cast<int>(result.cameras.size()));
}

const char* Grade(double value, const double (&limits)[5]) {
  static const char* const kWords[] = {"Exceptional", "Excellent", "Great", "Good", "Fair", "Poor"};
  for (int i = 0; i < 5; ++i) {
    // A value equal to a limit gets the next worse word: a wand error of 0.5 is "Excellent", one
    // of 5.0 is "Poor". NaN fails each comparison and ends as "Poor" too.
    if (value < limits[i]) return kWords[i];
  }
  return kWords[5];
}

}  // namespace

const char* ReprojectionGrade(double pixels) {
  static const double kLimits[5] = {0.15f, 0.2f, 0.3f, 0.4f, 0.5f};
  // The cast puts the value on the same footing as the float limits. As a double, 0.15 lies just
  // below 0.15f and would be "Exceptional"; after rounding to float the two are equal and the
  // grade is "Excellent".
  return Grade(static_cast<float>(pixels), kLimits);
}

const char* WandGrade(double millimetres) {
  static const double kLimits[5] = {0.5, 1.0, 1.5, 2.0, 5.0};
  return Grade(millimetres, kLimits);
}

const char* QualityName(int quality) {
  static const char* const kNames[] = {"Low", "Medium", "High", "Very High"};
  return quality >= 0 && quality <= 3 ? kNames[quality] : "";
}

std::string ReadyMarkup() { return kReady; }

// An empty result also gives 0, so callers check the camera count before they index.
int WorstCamera(const cCalibrationResult& result) {
  int worst = 0;
  float largest = 0.0f;
  for (int i = 0; i < Count(result); ++i) {
    if (result.cameras[i].meanError > largest) {
      largest = result.cameras[i].meanError;
      worst = i;
    }
  }
  return worst;
}

bool ReadyToApply(const cCalibrationResult& result) {
  // Unlike the grade limits, both of these are inclusive: exactly 0.2 pixels and 1.5 mm still
  // pass.
  return result.meanError <= static_cast<double>(0.2f) && result.wandMean <= 1.5;
}

int ContentHeight(const cCalibrationResult& result) {
  // Has to follow the layout of SolvingMarkup, as the scroll offset is worked out from it. Eight
  // cameras and the ready line give 146 + 120 + 20 = 286.
  return 146 + 15 * Count(result) + (ReadyToApply(result) ? 20 : 0);
}

std::string FormatElapsed(double seconds) { return CalibrationStatus::FormatElapsed(seconds); }

std::string SolvingMarkup(const SolvingInput& input, const cCalibrationResult& result) {
  const int cameras = Count(result);
  // Before the global phase the grades read "Estimating", while the figures beside them are shown
  // as they are.
  const bool estimating = result.state < Spanrig::kStateGlobalInitial;
  const auto grade = [&](double pixels) { return estimating ? "Estimating" : ReprojectionGrade(pixels); };
  const std::string outer = CalibrationStatus::MarkupColour(result.colours[0]);
  const std::string inner = CalibrationStatus::MarkupColour(result.colours[1]);
  const int worst = WorstCamera(result);
  const double worstError = cameras > 0 ? result.cameras[worst].meanError : 0.0;
  Text text;
  text.Append(Format(kSolving, outer.c_str(), inner.c_str(), input.offset, input.stateName, grade(worstError),
                     QualityName(result.quality), ReadyToApply(result) ? kReadyLine : "",
                     input.solverRunning ? "" : kSolvingStandby));
  std::string rows;
  // The three extra rows are the header, the average and the wand. Four cameras need seven
  // definitions and occupy rows 3 to 6.
  for (int i = 0; i < cameras + 3; ++i) rows += "<RowDefinition/>";
  text.Append(rows + "</Grid.RowDefinitions>");
  text.Append(kSolvingHeader);
  text.Append(Format(kAverageRow, 1, 1, grade(result.meanError), 1, result.deviation, 1, result.meanError));
  text.Append(Format(kWandRow, 2, 2, estimating ? "Estimating" : WandGrade(result.wandMean), 2,
                     result.wandDeviation, 2, result.wandMean));
  for (int i = 0; i < cameras; ++i) {
    const Spanrig::cCameraResult& slot = result.cameras[i];
    const int row = i + 3;
    // The row number is repeated for each cell, and the arguments must keep the order of the
    // placeholders in the format. The focal length shown is the mean of both axes: 1000 and 1010
    // give 1005.
    text.Append(Format(kCameraRow, slot.highlight ? "Background='#d0d0d0'" : "", row, slot.hardwareId, row,
                       static_cast<double>(slot.drawnCount), row, grade(slot.meanError), row,
                       (static_cast<double>(slot.focalX) + slot.focalY) / 2.0, row, static_cast<double>(slot.deviation),
                       CalibrationStatus::MarkupColour(slot.colour).c_str(), row, static_cast<double>(slot.meanError)));
  }
  text.Close("</Grid>" + Format(kElapsedLine, FormatElapsed(input.elapsedSeconds).c_str()) +
             "</StackPanel></Border></Border>");
  return text.Take();
}

std::string ErrorMarkup(const char* stateName, const char* errorText) {
  return CalibrationStatus::ErrorMarkup(stateName, errorText);
}

ReportTexts BuildReport(const cCalibrationResult& result, int paneQuality) {
  const int cameras = Count(result);
  // Null without cameras; the worst-camera figures below are then zero.
  const Spanrig::cCameraResult* w = cameras > 0 ? &result.cameras[WorstCamera(result)] : nullptr;
  CalibrationReport::Figures f;
  f.quality = QualityName(result.quality);
  f.deviation = result.deviation, f.meanError = result.meanError;
  f.meanGrade = ReprojectionGrade(result.meanError);
  f.wandDeviation = result.wandDeviation, f.wandMean = result.wandMean;
  f.wandGrade = WandGrade(result.wandMean);
  f.worstDeviation = w ? w->deviation : 0.0, f.worstMean = w ? w->meanError : 0.0;
  f.worstGrade = ReprojectionGrade(f.worstMean);
  f.residualDeviation = result.residualDeviation, f.residualMean = result.residualMean;
  f.suggestedResidual = result.suggestedResidual;
  for (int i = 0; i < cameras; ++i) {
    const Spanrig::cCameraResult& slot = result.cameras[i];
    f.cameras.push_back({slot.hardwareId, slot.deviation, slot.meanError, ReprojectionGrade(slot.meanError)});
  }
  return CalibrationReport::Compose(f, paneQuality);
}

std::string MeasurementLogPath() {
  // Opened afresh on each call, so a changed path takes effect while the program runs.
  const std::unique_ptr<QSettings> profile = OpenApplicationProfile();
  return profile->value(QString::fromLatin1(kMeasurementLogKey)).toString().toStdString();
}

void LogMeasurement(double wandMeanError, double interval) {
  static Visorium::cTimer logTimer;
  static Visorium::cTimer logClock;
  static bool started = false;
  static std::string reported;  // the path whose failure the user has been told of
  // The first call starts both timers, so with the default interval it writes nothing and the
  // first line follows more than three seconds later.
  if (!started) {
    started = true;
    logTimer.Start();
    logClock.Start();
  }
  if (logTimer.Elapsed() <= interval) return;
  // Restarted before the path is looked up, so a missing setting or a failed write also waits a
  // full interval before the next attempt.
  logTimer.Start();
  const std::string path = MeasurementLogPath();
  if (path.empty()) return;
  bool written = false;
  if (FILE* file = std::fopen(path.c_str(), "a")) {
    written = std::fprintf(file, "%.3f,%.3f\n", logClock.Elapsed(), wandMeanError) > 0;
    // The close comes first in the expression, so it happens even after a failed print. Its result
    // counts because buffered data may reach the disk only then.
    written = std::fclose(file) == 0 && written;
  }
  if (written) {
    reported.clear();
  } else if (reported != path) {
    // Noted before the message goes out, so a call made while the user is still reading it stays
    // silent. A different failing path gets its own message.
    reported = path;
    ReportEngineMessage("Calibration Measurement Log", "The measurement log \"" + path + "\" cannot be written.");
  }
}

}  // namespace SpanrigStatus
