/*
 * Lets one row hand its settings to another through a hand-written field list, so a field added to
 * the struct travels only once it has its own line here; the destination's other fields keep their
 * values.
 */
#include "app/panes/camera/camera_record_settings.h"

void CameraRecordSettings::CopySettingsTo(CameraRecordSettings& to) const {
  to.frameRate = frameRate;
  to.exposure = exposure;
  to.threshold = threshold;
  to.illumination = illumination;
  to.mode = mode;
  to.mjpegQuality = mjpegQuality;
  to.frameRateMin = frameRateMin;
  to.frameRateMax = frameRateMax;
  to.exposureMin = exposureMin;
  to.exposureMax = exposureMax;
  to.thresholdMin = thresholdMin;
  to.thresholdMax = thresholdMax;
  to.illuminationMin = illuminationMin;
  to.illuminationMax = illuminationMax;
  to.greyFrameRateMin = greyFrameRateMin;
  to.greyFrameRateMax = greyFrameRateMax;
  to.greyscaleVideoType = greyscaleVideoType;
  to.trackingVideoType = trackingVideoType;
}
