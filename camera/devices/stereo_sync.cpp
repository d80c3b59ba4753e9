#include "camera/devices/stereo_sync.h"

#include "camera/core/camera.h"

#include <cstdio>

namespace Visorium {

void CheckStereoGlasses(double videoRate, int glassesType) {
  if (videoRate == 60 && glassesType == 1) {
    throw cSyncRefusal("Stereographics goggles not supported at a video frame rate of 60");
  }
  if (videoRate < 90 && glassesType == 3) {
    throw cSyncRefusal("NuVision APG6000 goggles only support video frame rates between 90 and 120");
  }
  if (videoRate > 120 && (glassesType == 2 || glassesType == 3)) {
    throw cSyncRefusal("NuVision goggles not supported at video frame rates over 120");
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
