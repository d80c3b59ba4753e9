/*
 * Supplies the timeline's default clock from the camera manager's time.
 */
#include "camera/manager/camera_manager.h"
#include "core/timeline/timeline.h"

double cTimeline::CameraManagerTime() { return Visorium::CameraManager::Instance()->TimeStamp(); }
