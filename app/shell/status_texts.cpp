/*
 * Turns engine figures into status-bar strings, the window title and the tick timer's period. The
 * functions keep no state and can be called in any order, except that TickPeriodMilliseconds
 * expects a rate already passed through ClampTickRate.
 */
#include "app/shell/status_texts.h"

#include <algorithm>
#include <cstdio>

namespace StatusTexts {

namespace {

// Text beyond 127 characters is cut off. Argument types must match the format exactly, as variadic
// passing converts nothing to suit it.
template <class... Args>
std::string Format(const char* format, Args... args) {
  char text[128];
  std::snprintf(text, sizeof(text), format, args...);
  return text;
}

// Add a half and truncate, as the panes round their rates; far values saturate.
int Rounded(double value) {
  // 59.5 gives 60, while -2.7 gives -2 because the cast truncates towards zero. Both range checks
  // come before the cast, which is undefined for values an int cannot hold.
  const double shifted = value + 0.5;
  if (!(shifted > -2147483648.0)) return 0;   // NaN and below range read as 0
  if (shifted >= 2147483647.0) return 2147483647;
  return static_cast<int>(shifted);
}

}  // namespace

ColouredText StatusText(int timelineMode, const RecordingArm& arm) {
  switch (timelineMode) {
    case 0: return {"Status: Live", kLightGrey};
    case 1:
      // Armed needs all four conditions; a recording that misses one shows as plain recording.
      if (arm.syncMode == 1 && arm.recordTriggerWord != 13 && arm.firstFlag && !arm.secondFlag) {
        return {"Status: Recording Armed", kYellow};
      }
      return {"Status: Recording", kRed};
    case 2: return {"Status: Paused", kGreen};
    case 3: return {"Status: Recorded Data Playback", kGreen};
    default: return {"Status: Recorded Data Backwards Playback", kGreen};
  }
}

std::string DataRateText(float bytesPerSecond) {
  const float kilobytes = bytesPerSecond / 1024.0f;
  // The switch comes at 1000, not 1024, which keeps the number short: 1000 KB still reads
  // "1000.0KB/s", 1001 KB reads "1.0MB/s".
  if (kilobytes > 1000.0f) return Format("Incoming Data Rate: %3.1fMB/s", static_cast<double>(kilobytes / 1024.0f));
  return Format("Incoming Data Rate: %3.1fKB/s", static_cast<double>(kilobytes));
}

std::string CameraRateText(float rate, bool fromSyncDevice) {
  if (fromSyncDevice) return Format("Cameras: %.2f Frames/Second", static_cast<double>(rate));
  return Format("Cameras: %d Frames/Second", Rounded(rate));
}

std::string DisplayRateText(double rate) { return Format("Display: %d Frames/Second", Rounded(rate)); }

std::string LatencyText(float milliseconds) { return Format("Latency: %.1f ms", static_cast<double>(milliseconds)); }

std::string PointCloudText(float solveSeconds, float residualMetres, int selectedMarkers) {
  const double solveMs = static_cast<double>(solveSeconds) * 1000.0;
  const double residualMm = static_cast<double>(residualMetres) * 1000.0;
  // A zero, negative or NaN residual falls through to the solve time alone, even with markers
  // selected. For 3 markers and 0.0004 m the text is "3 Marker Residual: 0.4 mm/ray".
  if (residualMm > 0.0) {
    if (selectedMarkers != 0) return Format("%d Marker Residual: %.1f mm/ray", selectedMarkers, residualMm);
    return Format("Point Cloud: %.1fms (Residual %.1f mm/ray)", solveMs, residualMm);
  }
  return Format("Point Cloud: %.1fms", solveMs);
}

std::string Title(const std::string& projectPath) {
  return projectPath.empty() ? std::string(kTitle) : projectPath + " - " + kTitle;
}

int ClampTickRate(int rate) { return std::clamp(rate, 5, 200); }

int TickPeriodMilliseconds(int clampedRate) {
  // Truncates: 30 per second gives 33 ms, 200 gives 5 ms. A rate of zero would divide to infinity
  // before the clamp could act, hence the clamped argument.
  const int period = static_cast<int>(1000.0f / static_cast<float>(clampedRate));
  return std::clamp(period, 5, 1000);
}

}  // namespace StatusTexts
