/*
 * Shifts all of the core's cameras by one common offset, so their distances from each other stay
 * the same. The offset is settled first, and each early return comes before any camera has been
 * changed. Then each model is copied, moved and handed back, and the camera's group, if it has
 * one, is updated.
 */
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {
constexpr int kThreeImagerBar = 16;
constexpr uint32_t kImagerBits = 0xC0000000u;  // the imager's index within its bar
}  // namespace

void cAppCore::ReorientSpanrigDevice(TrackerCamera* device) {
  cAppCore& core = *this;
  Visorium::Camera* camera = device ? device->Camera() : nullptr;
  if (!camera || !camera->IsMultiImager()) return;
  const int count = core.CameraCount();
  // Held as a copy because the loop below also moves the cameras it comes from; reading their
  // models there would give later cameras a different offset.
  float centre[3];
  if (camera->Revision() == kThreeImagerBar) {
    // Serials 0x40000012 and 0x80000012 both reduce to 0x12, the serial searched for.
    const uint32_t own = static_cast<uint32_t>(camera->Serial()) & ~kImagerBits;
    TrackerCamera* parent = nullptr;
    for (int i = 0; i < count && !parent; ++i) {
      TrackerCamera* other = core.CameraByIndex(i);
      Visorium::Camera* imager = other ? other->Camera() : nullptr;
      if (imager && imager->Revision() == kThreeImagerBar && static_cast<uint32_t>(imager->Serial()) == own) parent = other;
    }
    if (!parent) return;
    const cCameraModel& model = parent->CameraModel();
    std::copy(std::begin(model.position), std::end(model.position), centre);
  } else {
    if (count < 2 || !core.CameraByIndex(0) || !core.CameraByIndex(1)) return;
    const cCameraModel& a = core.CameraByIndex(0)->CameraModel();
    const cCameraModel& b = core.CameraByIndex(1)->CameraModel();
    // With x at 1 and 3 the centre is 2, and the two cameras end at -1 and 1.
    for (int k = 0; k < 3; ++k) centre[k] = (a.position[k] + b.position[k]) * 0.5f;
  }
  for (int i = 0; i < count; ++i) {
    TrackerCamera* moved = core.CameraByIndex(i);
    if (!moved) continue;
    cCameraModel model = moved->CameraModel();
    for (int k = 0; k < 3; ++k) model.position[k] -= centre[k];
    moved->SetCameraModel(model);
    if (SyncGroup* group = moved->Group()) group->UpdateCameraInReconstruction(moved, 0.0);
  }
}
