/*
 * Takes a snapshot of the manager's cameras, chosen by kind. The constructors all end in Fill,
 * which hands the manager this list and a filter, while Add copies one camera's values into a
 * fixed array. The getters read those copies and not the cameras, so later changes to a camera do
 * not show in an existing list.
 */
#include "camera/manager/camera_list.h"

#include "camera/core/camera.h"
#include "camera/manager/camera_manager.h"

#include <string>

namespace Visorium {

CameraList::CameraList() : CameraList(*CameraManager::Instance(), Kind::kCameras) {}

CameraList::CameraList(CameraManager& manager) : CameraList(manager, Kind::kCameras) {}

CameraList::CameraList(CameraManager& manager, Kind kind) { Fill(manager, kind); }

void CameraList::Fill(CameraManager& manager, Kind kind) {
  switch (kind) {
    case Kind::kCameras:
      // The filters are not exclusive: a hub without its own exposure passes both the device and
      // the hub filter, but not this one.
      manager.FillList(*this, [](Camera* c) { return !c->IsHub() && c->HasOwnExposure(); });
      break;
    case Kind::kDevices:
      manager.FillList(*this, [](Camera* c) { return !c->HasOwnExposure(); });
      break;
    case Kind::kHubs:
      manager.FillList(*this, [](Camera* c) { return c->IsHub(); });
      break;
  }
}

void CameraList::Add(Camera* camera) {
  // Once the array is full, further cameras are dropped without notice.
  if (mCount >= kMaxEntries) return;
  Entry& entry = mEntries[mCount];
  const std::string name = camera->Name();
  const size_t length = name.size() < kMaxNameLength ? name.size() : kMaxNameLength;
  name.copy(entry.mName, length);
  // std::string::copy writes no terminator, so it is added here. mName therefore needs room for
  // kMaxNameLength characters plus one.
  entry.mName[length] = '\0';
  entry.mCameraID = camera->CameraID();
  entry.mSerial = camera->Serial();
  entry.mRevision = camera->Revision();
  entry.mState = camera->State();
  ++mCount;
}

const CameraList::Entry* CameraList::At(int index) const {
  if (index < 0 || index >= mCount) return nullptr;
  return &mEntries[index];
}

const char* CameraList::Name(int index) const {
  const Entry* entry = At(index);
  // A bad index yields the first entry's name rather than null, so the result can be read without
  // a null test but does not reveal the mistake. The pointer refers to storage inside the list and
  // must not outlive it.
  return entry ? entry->mName : mEntries[0].mName;
}

int CameraList::CameraID(int index) const {
  const Entry* entry = At(index);
  // 0 stands for a bad index here and in the getters below, and cannot be told apart from a stored
  // 0.
  return entry ? entry->mCameraID : 0;
}

int CameraList::Serial(int index) const {
  const Entry* entry = At(index);
  return entry ? entry->mSerial : 0;
}

int CameraList::Revision(int index) const {
  const Entry* entry = At(index);
  return entry ? entry->mRevision : 0;
}

int CameraList::State(int index) const {
  const Entry* entry = At(index);
  return entry ? entry->mState : 0;
}

// The derived lists differ just in the kind they pass down; the filling is finished before their
// own constructor bodies run.
DeviceList::DeviceList() : CameraList(*CameraManager::Instance(), Kind::kDevices) {}
DeviceList::DeviceList(CameraManager& manager) : CameraList(manager, Kind::kDevices) {}

HubList::HubList() : CameraList(*CameraManager::Instance(), Kind::kHubs) {}
HubList::HubList(CameraManager& manager) : CameraList(manager, Kind::kHubs) {}

}  // namespace Visorium
