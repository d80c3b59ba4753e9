#pragma once

#include <cstdint>
#include <string>

// The main window's status-bar texts and window title, and the tick's timer period, as
// plain functions of the figures they show, so their formats are checked without a window.
namespace StatusTexts {

// Colours as packed 0x00BBGGRR values.
inline constexpr uint32_t kLightGrey = 0xEBEBEB;
inline constexpr uint32_t kGreen = 0x5AFF5A;
inline constexpr uint32_t kRed = 0x5A5AFF;
inline constexpr uint32_t kYellow = 0x00BBBB;

struct ColouredText {
  std::string text;
  uint32_t colour = kLightGrey;
};

// What arms a recording: the synchronisation settings' mode and record-trigger word, and
// the first camera group's two sync-status flags.
struct RecordingArm {
  int syncMode = 0;
  int32_t recordTriggerWord = 13;
  bool firstFlag = false;
  bool secondFlag = false;
};

// The state pane by timeline mode (0 live, 1 recording, 2 paused, 3 forward, other
// backward).
ColouredText StatusText(int timelineMode, const RecordingArm& arm);

// Sum of the cameras' incoming bytes per second.
std::string DataRateText(float bytesPerSecond);
std::string CameraRateText(float rate, bool fromSyncDevice);
std::string DisplayRateText(double rate);
std::string LatencyText(float milliseconds);
// solveSeconds: the point cloud's solve time; residual in metres per ray;
// selectedMarkers: the markers it was averaged over, 0 for the groups' sum.
std::string PointCloudText(float solveSeconds, float residualMetres, int selectedMarkers);

// "<path> - Helivex - Lumetra", or "Helivex - Lumetra" without a project.
std::string Title(const std::string& projectPath);
inline constexpr const char* kTitle = "Helivex - Lumetra";

// The tick rate kept (5..200 per second) and its timer period in milliseconds (5..1000).
int ClampTickRate(int rate);
int TickPeriodMilliseconds(int clampedRate);

}  // namespace StatusTexts
