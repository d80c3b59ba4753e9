/*
 * Checks glasses and frame rates, limits register values and passes the manager's settings to a
 * camera. Refusals travel as exceptions; ApplyManagerSyncSettings catches them, like any other
 * std::exception, and posts their text as a status.
 */
#include "camera/devices/stereo_sync.h"

#include "camera/core/camera.h"
#include "camera/core/camera_manager_hooks.h"
#include "camera/manager/sync_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Visorium {

void CheckStereoGlasses(double videoRate, int glassesType) {
  if (videoRate == 60 && glassesType == 1) {
    throw cSyncRefusal("Stereographics goggles not supported at a video frame rate of 60");
  }
  if (videoRate < 90 && glassesType == 3) {
    throw cSyncRefusal("NuVision APG6000 goggles only support video frame rates between 90 and 120");
  }
  // Type 3 is tested twice: a rate of 60 fails above, 130 fails here, and 90 to 120 passes.
  if (videoRate > 120 && (glassesType == 2 || glassesType == 3)) {
    throw cSyncRefusal("NuVision goggles not supported at video frame rates over 120");
  }
}

int RegisterValue(double value) {
  if (!std::isfinite(value)) return 0;
  // Clamping comes before the cast because casting a double outside int's range is undefined; -2.7
  // becomes -2, and 70000 stays 70000, not cut to 16 bits.
  return static_cast<int>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

void ApplyManagerSyncSettings(Camera* camera) {
  SyncSettings settings;
  CameraManagerHooks()->GetSyncSettings(settings);
  try {
    camera->ApplySyncSettings(settings, SyncSettings());
  } catch (const std::exception& refusal) {
    camera->PostStatus(kStatusCommandFailed, 5.0, refusal.what());
  }
}

void RefuseStereoRate() { throw cSyncRefusal("This video frame rate is not supported for this device."); }

void ReportOffsetStep(Camera* camera, int step, double offset) {
  if (step == 1) camera->InputMessage("\r\n");
  char text[80];
  std::snprintf(text, sizeof(text), "Step %d:  offs = %f\r\n", step, offset);
  camera->InputMessage(text);
}

}  // namespace Visorium
