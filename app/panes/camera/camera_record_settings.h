#pragma once

#include <string>

// The settings one row of the camera pane carries: what the row shows (names, status,
// the four values, the mode), the ranges the header's sliders take, the two video types
// the mode toggle switches between and the locks that make cells read-only. Plain data,
// owned by its record; camera rows hold a camera's values, group rows the aggregate of
// their cameras (0 where they differ) or the settings applied to cameras dropped on them.
struct CameraRecordSettings {
  // Mode values.
  static constexpr int kModeGreyscale = 0;
  static constexpr int kModeTracking = 1;
  static constexpr int kModeMixed = 2;
  // Frame-rate lock values.
  static constexpr int kRateFree = 0;
  static constexpr int kRateThroughGroup = 1;
  static constexpr int kRateExternalSync = 2;

  int enabled = 1;
  std::string displayName = "Unnamed";
  std::string shortName = "Unnamed";
  int status = 0;
  int frameRate = 0;
  int exposure = 0;
  int threshold = 0;
  int illumination = 0;
  int mode = kModeMixed;
  int mjpegQuality = 100;  // only read after a preset or an adopted camera set it
  int frameRateMin = 0, frameRateMax = 0;
  int exposureMin = 0, exposureMax = 0;
  int thresholdMin = 0, thresholdMax = 0;
  int illuminationMin = 0, illuminationMax = 0;
  int greyFrameRateMin = 0, greyFrameRateMax = 1;
  int greyscaleVideoType = 6;  // 1 raw greyscale, 6 MJPEG
  int trackingVideoType = 4;   // 0 segment, 2 object, 4 precision
  int id = 0;                  // camera id, or kGroupIdBase + group index
  int revision = 0;
  int frameRateLock = kRateFree;
  int aec = 0;
  int thresholdLock = 0;
  int illuminationLock = 0;
  bool settingsSet = false;  // group rows: applied to cameras dropped on the group
  bool master = false;

  // Copies the settings part (values, mode, MJPEG quality, ranges, video types); names,
  // status, id, revision, locks and flags stay.
  void CopySettingsTo(CameraRecordSettings& to) const;
};
