// Camera groups of the engine core (removal, moving cameras between them), the ordering
// of cameras by azimuth, camera look-ups, aiming and the camera events handed over from
// the cameras' input threads.
#include "camera/core/camera.h"
#include "camera/input/input_listener.h"
#include "camera/manager/camera_list.h"
#include "camera/manager/camera_manager.h"
#include "core/devices/device_entry.h"
#include "core/app_core.h"
#include "core/firmware_image.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/timeline/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

bool cAppCore::AddSyncGroup(SyncGroup* group, cTimelineTrack* track) {
  if (!group || mGroupCount >= kMaxGroups) return false;
  if (track) {
    group->SetTimelineTrack(track);
  } else if (group->OwnsTimelineTrack()) {
    if (mTimeline->TrackCount() >= cTimeline::kMaxTracks) return false;
    mTimeline->AddTrack(group->ReleaseOwnTrack());
  }
  mGroups[mGroupCount++] = group;
  NotifyModulesGroupsChanged();
  NotifySyncGroupsChanged();
  return true;
}

bool cAppCore::CreateSyncGroup() {
  // Checked first: a refused group must not have taken the synchronisation devices.
  if (mGroupCount >= kMaxGroups || mTimeline->TrackCount() >= cTimeline::kMaxTracks) return false;
  auto* group = new SyncGroup(this);
  for (int i = 0; i < mCameraCount; ++i) {
    Visorium::Camera* device = mCameras[i]->Camera();
    if (device && device->Revision() == kEthernetSyncRevision) group->AddCamera(mCameras[i]);
  }
  // Handed over like any added group, so what it records is part of the take.
  return AddSyncGroup(group);
}

void cAppCore::RemoveSyncGroup(SyncGroup* group, bool force) {
  if (mGroupCount == 1 && !force) return;
  int index = -1;
  for (int i = 0; i < mGroupCount && index < 0; ++i) {
    if (mGroups[i] == group) index = i;
  }
  if (index < 0) return;
  SyncGroup* current = mGroups[mCurrentGroup];
  const int currentIndex = mCurrentGroup;
  // A track the timeline holds goes with it; one the group still owns goes with the group.
  if (!group->OwnsTimelineTrack()) mTimeline->RemoveTrack(group->TimelineTrack());
  std::vector<TrackerCamera*> orphans;
  for (int i = 0; i < group->CameraCount(); ++i) orphans.push_back(group->Camera(i));
  mGroups[index] = mGroups[mGroupCount - 1];
  mGroups[--mGroupCount] = nullptr;
  // The last group moves into the removed one's place: the current group keeps being
  // current where it went, and a removed current group hands over to the first.
  mCurrentGroup = 0;
  for (int i = 0; i < mGroupCount; ++i) {
    if (mGroups[i] == current) mCurrentGroup = i;
  }
  const bool currentChanged = current == group || mCurrentGroup != currentIndex;
  delete group;  // takes its cameras out of its synchroniser and clears their group
  // Cameras must not outlive their group without one: they join the first group left.
  for (TrackerCamera* camera : orphans) {
    if (mGroupCount > 0 && !camera->Group()) {
      try {
        mGroups[0]->AddCamera(camera);
      } catch (const char*) {
        // A full group leaves the camera without one (its pointer is already null).
      }
    }
  }
  NotifyModulesGroupsChanged();
  NotifySyncGroupsChanged();
  if (currentChanged) NotifySyncGroupSettingsChanged();
}

void cAppCore::MoveCameraToSyncGroup(TrackerCamera* camera, int index) {
  if (index < 0 || index >= mGroupCount) throw "Unable to move camera to sync group (sync group out of range)";
  if (!camera || !camera->Group()) throw "Camera not associated with a sync group";
  SyncGroup* target = mGroups[index];
  if (camera->Group() == target) return;
  camera->Group()->RemoveCamera(camera);
  target->AddCamera(camera);
  NotifyModulesGroupsChanged();
  NotifySyncGroupsChanged();
}

void cAppCore::ClearAllMasks() {
  for (int i = 0; i < mCameraCount; ++i) mCameras[i]->ClearMask();
}

void cAppCore::OrderCamerasByAzimuth() {
  std::vector<TrackerCamera*> order(mCameras, mCameras + mCameraCount);
  std::vector<double> azimuth;
  for (TrackerCamera* camera : order) {
    const float* p = camera->CameraModel().position;
    azimuth.push_back(std::atan2(p[2], p[0]) * 180.0 / M_PI);
  }
  // Exchange sort swapping only strictly larger azimuths: equal ones keep their order.
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    for (size_t k = 0; k + 1 < order.size() - i; ++k) {
      if (azimuth[k] > azimuth[k + 1]) {
        std::swap(azimuth[k], azimuth[k + 1]);
        std::swap(order[k], order[k + 1]);
      }
    }
  }
  std::vector<int> serials;
  for (TrackerCamera* camera : order) {
    if (camera->Camera()) serials.push_back(camera->Camera()->Serial());
  }
  if (Visorium::CameraManager* manager = Visorium::CameraManager::Existing()) {
    manager->SetCameraOrder(serials.data(), static_cast<int>(serials.size()));
  }
}

TrackerCamera* cAppCore::CameraByID(int id) const {
  for (int i = 0; i < mCameraCount; ++i) {
    if (mCameras[i]->Camera() && mCameras[i]->Camera()->CameraID() == id) return mCameras[i];
  }
  return nullptr;
}

void cAppCore::DeselectAllCameras() {
  for (int i = 0; i < mCameraCount; ++i) mCameras[i]->SetSelected(false);
}

void cAppCore::RequestAllCameraViews() {
  for (int i = 0; i < mCameraCount; ++i) mCameras[i]->SetViewRequest(true);
}

void cAppCore::SelectCamera(TrackerCamera* camera) {
  if (!camera) return;
  if (mAimActive) {
    TrackerCamera* aimed = mAimedCamera;
    const bool present = std::find(mCameras, mCameras + mCameraCount, aimed) != mCameras + mCameraCount;
    if (present && aimed->Camera()) {
      aimed->Camera()->SetVideoType(mAimSavedVideoType);
      aimed->Camera()->SetExposure(mAimSavedExposure);
    }
    mAimActive = false;
    mAimedCamera = nullptr;
    if (aimed == camera) return;  // the same camera again: aiming off
  }
  Visorium::Camera* device = camera->Camera();
  if (!device) return;
  mAimActive = true;
  mAimedCamera = camera;
  mAimSavedExposure = device->Exposure();
  mAimSavedVideoType = device->VideoType();
  Visorium::CameraManager* manager = Visorium::CameraManager::Existing();
  if (mApplicationSettings.cameraButtonBoostExposure && !(manager && manager->IsSyncExternal())) {
    device->SetExposure(device->MaximumExposure());
  }
  const int revision = device->Revision();
  if ((revision == 11 || revision == 21) && mApplicationSettings.cameraButtonMjpeg && device->FrameRate() <= 125) {
    device->SetVideoType(Visorium::kVideoTypeMJPEG);
  }
}

void cAppCore::HandleCameraEvents() {
  for (int i = 0; i < mCameraCount; ++i) {
    TrackerCamera* camera = mCameras[i];
    if (!camera->TakeCameraEvent()) continue;
    const bool wasSelected = camera->IsSelected();
    DeselectAllCameras();
    if (!wasSelected) camera->SetSelected(true);
    camera->SetViewRequest(true);
    SelectCamera(camera);
    camera->StartBlink();
  }
}

void cAppCore::ResetCameraWindows() {
  for (int i = 0; i < mCameraCount; ++i) {
    if (Visorium::Camera* device = mCameras[i]->Camera()) device->SetFullWindow();
  }
}

void cAppCore::GetSyncStatus(cSyncStatus& out) const {
  out = cSyncStatus();
  if (mGroupCount > 0) mGroups[0]->SyncStatus(out);
}

bool cAppCore::GetSyncInputRates(float rates[6], bool flagsA[6], bool flagsB[6]) {
  cSyncStatus status;
  GetSyncStatus(status);
  if (!status.hasSyncValues) return false;
  for (int i = 0; i < 6; ++i) {
    const uint32_t v = static_cast<uint32_t>(status.syncValues[i]);
    const uint32_t period = v & 0x3FFFFFFFu;
    rates[i] = period ? static_cast<float>(1e8 / period) : 0.0f;
    flagsA[i] = (v >> 30) & 1u;
    flagsB[i] = (v >> 31) & 1u;
  }
  return true;
}

void cAppCore::BuildCalibrationBlock(std::vector<uint8_t>& block) const {
  SyncGroup::BuildCalibrationBlockOf(mCameras, mCameraCount, block);
}

bool cAppCore::CheckFirmwareFlashTarget() {
  if (mCameraCount == 0) throw "No camera detected for flashing.";
  if (mCameraCount > 1) throw "Multiple cameras detected for flashing.";
  Visorium::Camera* device = mCameras[0]->Camera();
  if (!device || !device->IsGroupKind2()) throw "Non-ethernet camera detected";
  const std::string folder = mFirmwareFolder.empty() ? FirmwareImage::DefaultFolder() : mFirmwareFolder;
  const std::vector<uint8_t> image = FirmwareImage::Verify(folder, kFirmwareFile);
  // The camera reads the checked bytes from a private copy: the file in the folder may
  // change after the check.
  char path[] = "/tmp/lumetra-firmware-XXXXXX";
  const int fd = mkostemp(path, O_CLOEXEC);
  if (fd < 0) throw "Unable to stage the firmware image";
  FILE* copy = fdopen(fd, "wb");
  const bool written = copy && std::fwrite(image.data(), 1, image.size(), copy) == image.size();
  if (copy) std::fclose(copy);
  bool flashed = false;
  if (written) flashed = device->FlashFirmware(path);
  std::remove(path);
  if (!written) throw "Unable to stage the firmware image";
  return flashed;
}

void cAppCore::ReattachCameras() {
  Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
  const Visorium::CameraList cameras(*manager);
  for (int i = 0; i < cameras.Count(); ++i) {
    Visorium::Camera* fresh = manager->GetCameraByID(cameras.CameraID(i));
    if (!fresh) continue;
    const std::string path = fresh->DevicePath();
    TrackerCamera* lost = nullptr;
    for (int k = 0; k < mCameraCount && !lost; ++k) {
      Visorium::Camera* old = mCameras[k]->Camera();
      if (old && old != fresh && old->IsDisconnected() && strcasecmp(old->DevicePath().c_str(), path.c_str()) == 0) {
        lost = mCameras[k];
      }
    }
    if (!lost || !lost->Group()) {
      fresh->Release();
      continue;
    }
    lost->Group()->ReplaceCamera(lost, fresh);  // the tracker camera keeps the use taken above
    fresh->Start();
  }
}

DeviceEntry* cAppCore::CreateVirtualDevice(int revision, int serial) {
  Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
  Visorium::Camera* camera = manager->CreateCameraByRevision(revision, false, serial);
  if (!camera) return nullptr;
  Visorium::DeviceInformation info;
  char name[64];
  std::snprintf(name, sizeof(name), revision == kEthernetSyncRevision ? "Virtual Ludrin #%d" : "Virtual Device #%d",
                serial & 0x3FFFFFFF);
  info.mName = name;
  info.mWidth = revision == 5 ? 355 : 1;
  info.mHeight = revision == 5 ? 290 : 1;
  info.mRate = 120;
  info.mRevision = revision;
  info.mSerial = serial;
  camera->SetDeviceInfo(info);
  manager->AddCamera(camera);
  camera->AddUser();  // the entry's use
  return new DeviceEntry(camera);
}

void cAppCore::RemoveDeviceEntry(int index) { RemoveDeviceAt(index); }
