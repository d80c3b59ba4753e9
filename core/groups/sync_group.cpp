#include "core/groups/sync_group.h"

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "camera/manager/frame_group.h"
#include "core/app_core.h"
#include "core/groups/tracker_camera.h"
#include "core/settings/default_settings.h"

#include <algorithm>

SyncGroup::SyncGroup(cAppCore* core) : mCore(core) {
  cDefaultSettings* defaults = cDefaultSettings::Instance();
  if (defaults->PrecisionPacketCap.IsSpecified()) mSettings.precisionPacketCap = defaults->PrecisionPacketCap.Value();
  mSync.SetAllowPartialGroups(true);
  mSync.AddListener(this);
}

SyncGroup::~SyncGroup() {
  mSync.RemoveAllCameras();
  mSync.RemoveListener(this);
  mSync.ReleaseAllGroups();
  for (TrackerCamera* camera : mCameras) {
    if (camera->Group() == this) camera->SetGroup(nullptr);
  }
}

bool SyncGroup::Accepts(TrackerCamera* camera) const {
  Visorium::Camera* device = camera ? camera->Camera() : nullptr;
  if (!device) return false;
  switch (mType) {
    case kTypeAny: return true;
    case kTypeKind1: return device->IsGroupKind1();
    case kTypeKind2: return device->IsGroupKind2();
    default: return false;
  }
}

void SyncGroup::AddCamera(TrackerCamera* camera) {
  if (!camera || std::find(mCameras.begin(), mCameras.end(), camera) != mCameras.end()) return;
  mCameras.push_back(camera);
  camera->SetGroup(this);
  if (camera->Camera()) mSync.AddCamera(camera->Camera(), static_cast<int>(mCameras.size()) - 1);
}

bool SyncGroup::RemoveCamera(TrackerCamera* camera) {
  auto it = std::find(mCameras.begin(), mCameras.end(), camera);
  if (it == mCameras.end()) return false;
  mCameras.erase(it);
  if (camera->Camera()) mSync.RemoveCamera(camera->Camera());
  if (camera->Group() == this) camera->SetGroup(nullptr);
  // Tags follow the positions.
  for (size_t i = 0; i < mCameras.size(); ++i) {
    if (mCameras[i]->Camera()) mSync.SetCameraTag(mCameras[i]->Camera(), static_cast<int>(i));
  }
  return true;
}

void SyncGroup::RemoveAllCameras() {
  while (!mCameras.empty()) RemoveCamera(mCameras.back());
}

TrackerCamera* SyncGroup::CameraAt(int index) const {
  if (index < 0 || index >= CameraCount()) return nullptr;
  return mCameras[static_cast<size_t>(index)];
}

void SyncGroup::AddDevice(Visorium::Camera* device) {
  if (device && std::find(mDevices.begin(), mDevices.end(), device) == mDevices.end()) mDevices.push_back(device);
}

void SyncGroup::RemoveDevice(Visorium::Camera* device) {
  mDevices.erase(std::remove(mDevices.begin(), mDevices.end(), device), mDevices.end());
}

int SyncGroup::ProcessFrameGroup() {
  Visorium::FrameGroup* group = mSync.NextFrameGroup();
  if (!group) return 0;
  Visorium::Frame* frames[Visorium::cModuleSync::kMaxCameras];
  const int count = std::min(group->FrameCount(), Visorium::cModuleSync::kMaxCameras);
  for (int i = 0; i < count; ++i) frames[i] = group->Frame(i);
  mLastTimeStamp = group->TimeStamp();
  mCore->NotifyModulesFrameGroup(this, mLastTimeStamp, count, frames);
  // Each camera keeps its frame as its current one; the group's reference passes to it.
  for (int i = 0; i < count; ++i) {
    if (!frames[i]) continue;
    TrackerCamera* camera = CameraAt(group->CameraTag(i));
    if (camera && camera->Camera() == frames[i]->Camera()) camera->ProcessFrame(frames[i]);
    else frames[i]->Release();
  }
  group->Release();
  return 1;
}

void SyncGroup::FrameGroupAvailable() { mCore->OnFrameGroupAvailable(); }

void SyncGroup::UpdateCameraCalibration(TrackerCamera* camera, float residual) { (void)camera, (void)residual; }

bool SyncGroup::SetGroundPlane(const Marker* markers, int count) {
  (void)markers, (void)count;
  return false;
}

void SyncGroup::StartMaskCapture() {}

void SyncGroup::TranslateCaptureVolume(double x, double y, double z) { (void)x, (void)y, (void)z; }

bool SyncGroup::TriangulateSingleMarker(int count, const int* serials, const float* xs, const float* ys, float* x,
                                        float* y, float* z) {
  (void)count, (void)serials, (void)xs, (void)ys, (void)x, (void)y, (void)z;
  return false;
}
