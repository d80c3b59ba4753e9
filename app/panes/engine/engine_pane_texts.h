#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <vector>

// The texts the engine panes show, computed without widgets so tables can pin them down:
// the record-and-playback read-outs and camera-group strip, the trackables statistics and
// the real-time markup of the telemetry and frame information panes. Lengths in metres in,
// millimetres out where the text says so; angles in degrees.
namespace EnginePaneTexts {

// --- record and playback ---
struct TimelineReadouts {
  QString length;     // "%.2fs"
  QString position;   // "%.2fs"
  QString size;       // "%.1f MB"
};
// All zero when the take has no length.
TimelineReadouts FormatTimelineReadouts(double length, double positionFraction, int64_t bytes);

// One cell per camera group: its background (0xRRGGBB) and the frame number it shows.
struct StripCell {
  uint32_t background = 0xffffff;
  int frame = 0;
};
// Width of each cell and of the whole strip for n groups (n > 0).
int StripCellWidth(int groupCount);
// The cell colour of a group whose camera colour is `bgr` (0x00BBGGRR): each channel
// half-way to white; white when there is one group only.
uint32_t StripCellColor(uint32_t bgr, int groupCount);
QString TimelineStripMarkup(const std::vector<StripCell>& cells);
// The label markup above each read-out ("LENGTH", "POS", "SIZE").
QString TimelineLabelMarkup(const QString& caption);

// --- trackables statistics ---
struct TrackableStatisticsRow {
  int markerCount = 0;
  double largestDistanceSquared = 0;   // square metres
  double yaw = 0, pitch = 0, roll = 0;
  double x = 0, y = 0, z = 0;          // metres
  int framesUntracked = 0;
};
struct TrackableStatistics {
  int defined = 0;
  double solveSeconds = 0;
  int batches = 0, partitions = 0, strikeTests = 0, tests = 0;
  std::vector<TrackableStatisticsRow> rows;
};
// Bounded: rows that would pass kStatisticsLimit characters are left out.
inline constexpr int kStatisticsLimit = 8191;
QString TrackableStatisticsMarkup(const TrackableStatistics& statistics);

// --- real-time information ---
struct TrackableTelemetry {
  QString name;
  bool tracked = false;
  int foundMarkers = 0;
  int markerCount = 0;
  int framesUntracked = 0;
  double x = 0, y = 0, z = 0;          // metres
  double yaw = 0, pitch = 0, roll = 0;
  double meanError = 0;                // metres per marker
};
// The "Right Handed System" flip: z and pitch negated.
TrackableTelemetry RightHanded(TrackableTelemetry telemetry, bool on);
QString NoSelectedTrackableMarkup();
QString TrackableTelemetryMarkup(const TrackableTelemetry& telemetry);

struct FrameStatistics {
  double cameraRate = 0;
  double displayRate = 0;
  int markers2D = 0;
  int markers3D = 0;
  int trackedTrackables = 0;
};
// The trackable section is added when `selected` is not null.
QString FrameInformationMarkup(const FrameStatistics& statistics, const TrackableTelemetry* selected);

// A name placed inside a markup attribute or text.
QString EscapeMarkup(const QString& text);

}  // namespace EnginePaneTexts
