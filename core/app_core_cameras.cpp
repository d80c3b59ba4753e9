// Cameras, devices and camera groups of the engine core, and the device check. Every
// index is checked: an index outside the lists changes nothing.
#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "camera/manager/camera_list.h"
#include "camera/manager/camera_manager.h"
#include "camera/util/event_queue.h"
#include "core/app_core.h"
#include "core/devices/device_entry.h"
#include "core/engine_messages.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/modules/application_module.h"
#include "core/modules/module_point_cloud.h"
#include "core/timeline/timeline.h"
#include "tracking/reconstruction/marker_reconstructor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <thread>
#include <vector>

bool cAppCore::AddCamera(TrackerCamera* camera) {
  if (!camera || mCameraCount >= kMaxCameras) return false;
  Visorium::Camera* device = camera->Camera();
  if (mUnbrandedNames && device) {
    char name[64];
    std::snprintf(name, sizeof(name), "Camera #%d", device->Serial());
    device->SetName(name);
    camera->RenderLabelSurface();  // drawn with the name the camera had
  }
  mCameras[mCameraCount] = camera;
  ChooseDefaultPosition(camera);
  PlaceInGroup(camera);
  ++mCameraCount;
  UpdateLargestImagerSize();
  NotifyCamerasChanged();
  return true;
}

void cAppCore::FindFreeCameraPosition(float& x, float& y, float& z) const {
  for (int k = 0;; ++k) {
    double s = (k / 2) * 0.4;
    if (k % 2 == 0) s = -s;
    bool taken = false;
    for (int i = 0; i < mCameraCount && !taken; ++i) {
      const float* p = mCameras[i]->CameraModel().position;
      taken = std::fabs(p[0] - s) < 0.2 && std::fabs(p[1]) < 0.2 && std::fabs(p[2]) < 0.2;
    }
    if (taken) continue;
    x = static_cast<float>(s);
    y = 0.0f;
    z = 0.0f;
    return;
  }
}

void cAppCore::ChooseDefaultPosition(TrackerCamera* camera) {
  float x, y, z;
  FindFreeCameraPosition(x, y, z);
  camera->PlaceUncalibrated(x, y, z);
}

SyncGroup* cAppCore::GroupTaking(Visorium::Camera* device) const {
  SyncGroup* current = CurrentSyncGroup();
  if (current && current->AcceptsDevice(device)) return current;
  for (int i = 0; i < mGroupCount; ++i) {
    SyncGroup* group = mGroups[i];
    if ((group->GroupType() == SyncGroup::kTypeEthernet || group->GroupType() == SyncGroup::kTypeUSB) &&
        group->AcceptsDevice(device)) {
      return group;
    }
  }
  return nullptr;
}

void cAppCore::PlaceInGroup(TrackerCamera* camera) {
  if (SyncGroup* group = GroupTaking(camera->Camera())) {
    group->AddCamera(camera);
    return;
  }
  SyncGroup* current = CurrentSyncGroup();
  // A group holds a reconstructor of several megabytes: none is made only to be refused.
  if (mGroupCount < kMaxGroups) {
    SyncGroup* group = new SyncGroup(this);
    if (camera->Camera()) {
      group->SetGroupType(camera->Camera()->IsGroupKind2() ? SyncGroup::kTypeEthernet
                                                            : SyncGroup::kTypeUSB);
    }
    if (AddSyncGroup(group)) {
      group->AddCamera(camera);
      return;
    }
    delete group;
  }
  // No group takes it and no new one can be added: the current group does, so no camera
  // is left without a group.
  if (current) current->AddCamera(camera);
}

TrackerCamera* cAppCore::AddVirtualCamera(Visorium::Camera* camera) {
  if (!camera || mCameraCount >= kMaxCameras) return nullptr;
  auto* tracker = new TrackerCamera(camera);
  tracker->ApplyInitialSettings();
  AddCamera(tracker);
  NotifyCamerasChanged();
  return mCameras[mCameraCount - 1];
}

void cAppCore::RemoveCameraAt(int index) {
  if (index < 0 || index >= mCameraCount) return;
  TrackerCamera* camera = mCameras[index];
  for (int i = 0; i < mGroupCount; ++i) mGroups[i]->RemoveCamera(camera);
  delete camera;
  for (int i = index + 1; i < mCameraCount; ++i) mCameras[i - 1] = mCameras[i];
  mCameras[--mCameraCount] = nullptr;
  if (mCameraCount == 0) {
    Visorium::cLockGuard guard(mDeviceCheckLock);
    mDeviceCheckStart = 0.0;
  }
  UpdateLargestImagerSize();
  NotifyCamerasChanged();
}

void cAppCore::RemoveCameraByID(int id) {
  for (int i = 0; i < mCameraCount; ++i) {
    Visorium::Camera* device = mCameras[i]->Camera();
    if (device && device->CameraID() == id) {
      RemoveCameraAt(i);
      return;
    }
  }
}

bool cAppCore::AddDevice(DeviceEntry* entry) {
  if (!entry || mDeviceCount >= kMaxDevices) return false;
  if (IsTimelineRecording()) GoLive();
  Visorium::Camera* device = entry->Device();
  if (device && mUnbrandedNames && device->IsHub()) {
    char name[64];
    std::snprintf(name, sizeof(name), "Hub #%d", device->Serial());
    device->SetName(name);
  }
  if (device && device->Revision() == kEthernetSyncRevision) {
    device->Start();
    for (int i = 0; i < mGroupCount; ++i) {
      try {
        mGroups[i]->AddDevice(entry);
      } catch (...) {
        // This group's synchroniser is full: it goes without the device, the others keep
        // it, and the entry is ours like any other.
      }
    }
  }
  mDevices[mDeviceCount++] = entry;
  NotifyCamerasChanged();
  return true;
}

void cAppCore::RemoveDeviceAt(int index) {
  if (index < 0 || index >= mDeviceCount) return;
  DeviceEntry* entry = mDevices[index];
  for (int i = 0; i < mGroupCount; ++i) mGroups[i]->RemoveDevice(entry);
  for (int i = index + 1; i < mDeviceCount; ++i) mDevices[i - 1] = mDevices[i];
  mDevices[--mDeviceCount] = nullptr;
  delete entry;
  NotifyCamerasChanged();
}

DeviceEntry* cAppCore::DeviceByID(int id) {
  for (int i = 0; i < mDeviceCount; ++i) {
    if (mDevices[i]->Device() && mDevices[i]->Device()->Serial() == id) return mDevices[i];
  }
  return nullptr;
}

DeviceEntry* cAppCore::DeviceEntryByID(int id) const {
  for (int i = 0; i < mDeviceCount; ++i) {
    if (mDevices[i]->Device() && mDevices[i]->Device()->CameraID() == id) return mDevices[i];
  }
  return nullptr;
}

template <class Apply>
void cAppCore::ForCameras(int index, Apply apply) {
  if (index == -1) {
    for (int i = 0; i < mCameraCount; ++i) {
      if (Visorium::Camera* device = mCameras[i]->Camera()) apply(*device);
    }
    return;
  }
  if (index < 0 || index >= mCameraCount) return;
  if (Visorium::Camera* device = mCameras[index]->Camera()) apply(*device);
}

void cAppCore::SetCameraIntensity(int index, int value) {
  ForCameras(index, [value](Visorium::Camera& c) { c.SetIntensity(value); });
}

void cAppCore::SetCameraThreshold(int index, int value) {
  ForCameras(index, [value](Visorium::Camera& c) { c.SetThreshold(value); });
}

void cAppCore::SetCameraExposure(int index, int value) {
  ForCameras(index, [value](Visorium::Camera& c) { c.SetExposure(value); });
}

void cAppCore::RestartCameras() {
  ForCameras(-1, [](Visorium::Camera& c) { c.Stop(false); });
  Update(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ForCameras(-1, [](Visorium::Camera& c) { c.ResetFramePool(); });
  ForCameras(-1, [](Visorium::Camera& c) { c.Start(); });
}

void cAppCore::BlockVisibleMarkers() {
  for (int i = 0; i < mCameraCount; ++i) mCameras[i]->StartMaskCapture(6, 6);
}

void cAppCore::SendBlockingMasks() {
  for (int i = 0; i < mCameraCount; ++i) {
    if (mCameras[i]->IsCapturingMask()) mCameras[i]->SendCapturedMask();
  }
}

int cAppCore::CommonExposure() const {
  int exposure = 0;
  bool first = true;
  for (int i = 0; i < mCameraCount; ++i) {
    Visorium::Camera* camera = mCameras[i]->Camera();
    if (!camera) continue;
    if (first) {
      exposure = camera->Exposure();
      first = false;
    } else if (camera->Exposure() != exposure) {
      throw "Camera must all be set to the same exposure";
    }
  }
  return exposure;
}

int cAppCore::CheckShutterGogglesCameras() {
  if (mCameraCount == 0) return 0;
  const int exposure = CommonExposure();
  Visorium::Camera* first = mCameras[0]->Camera();
  for (int i = 0; i < mCameraCount; ++i) {
    Visorium::Camera* c = mCameras[i]->Camera();
    if (c->FrameRate() != first->FrameRate() || c->FrameDecimation() != first->FrameDecimation()) {
      SetShutterGogglesMode(false);
      throw "All cameras must be running at the same frame rate and frame decimation values";
    }
  }
  if (!AllCamerasInOneGroupSameModel()) {
    SetShutterGogglesMode(false);
    throw "You may not have more than one camera group when using Shutter Goggles Mode";
  }
  for (int i = 0; i < mCameraCount; ++i) {
    if (mCameras[i]->Camera()->AEC()) {
      SetShutterGogglesMode(false);
      throw "Cameras must disable AEC for Shutter Goggles Mode";
    }
  }
  return exposure;
}

int cAppCore::CommonFrameRate() {
  if (mCameraCount == 0) return 0;
  const int rate = mCameras[0]->Camera()->FrameRate();
  for (int i = 1; i < mCameraCount; ++i) {
    if (mCameras[i]->Camera()->FrameRate() != rate) throw "Camera must all be set to the same frame rate";
  }
  return rate;
}

bool cAppCore::AllCamerasInOneGroupSameModel() const {
  for (int i = 1; i < mCameraCount; ++i) {
    if (mCameras[i]->Camera()->Revision() != mCameras[0]->Camera()->Revision() ||
        mCameras[i]->Group() != mCameras[0]->Group()) {
      return false;
    }
  }
  return true;
}

void cAppCore::ToggleCaptureVolumes() {
  for (int i = 0; i < mGroupCount; ++i) {
    cCameraGroupSettings settings = mGroups[i]->GetSettings();
    if (settings.volumeCameraOverlap > mGroups[i]->CameraCount()) settings.volumeCameraOverlap = mGroups[i]->CameraCount();
    settings.volumeVisible = settings.volumeVisible ? 0 : 1;
    mGroups[i]->SetSettings(settings);
  }
  NotifySyncGroupSettingsChanged();
}

void cAppCore::UpdateLargestImagerSize() {
  mLargestSensorWidth = 0;
  mLargestSensorHeight = 0;
  for (int i = 0; i < mCameraCount; ++i) {
    if (Visorium::Camera* c = mCameras[i]->Camera()) {
      mLargestSensorWidth = std::max(mLargestSensorWidth, c->PhysicalWidth());
      mLargestSensorHeight = std::max(mLargestSensorHeight, c->PhysicalHeight());
    }
  }
}

namespace {

cModulePointCloud* PointCloudModule(const cAppCore& core) {
  return dynamic_cast<cModulePointCloud*>(core.ModuleByID(cModulePointCloud::kID));
}

}  // namespace

// Tracker cameras of new devices, made on a thread of their own: each takes over the use
// of its device, and one that cannot be made gives it back (the check then tries again).
// With them the storage their frames need in the marker reconstructors of the "Point Cloud
// Engine" module (every camera) and of the engine-2 camera groups they will join (the
// first solve's too, where wanted), which the frame step would otherwise allocate when
// their first frames come, and in the point cloud of the group each will join, which
// the step would otherwise allocate when the cameras are calibrated.
struct cAppCore::TrackerPreparation {
  // One group's storage, or the module's (no group).
  struct Order {
    SyncGroup* group = nullptr;
    bool wanted = false;         // by the devices being made
    bool reconstructor = false;  // the marker reconstructor's storage too
    bool solve = false;
    std::vector<cMarkerReconstructor::Stock> stock;
    std::vector<CPointCloud::Stock> cloudStock;
  };
  std::thread thread;
  std::atomic<bool> ready{false};
  uint32_t generation = 0;
  std::vector<Visorium::Camera*> devices;  // to be made
  std::vector<int> deviceOrders;           // each device's group order, or -1
  int moduleOrder = -1;
  std::vector<TrackerCamera*> made;
  std::vector<Order> orders;

  // reconstructor: the one whose storage is wanted too, or null.
  int OrderFor(SyncGroup* group, const cMarkerReconstructor* reconstructor) {
    size_t k = 0;
    while (k < orders.size() && orders[k].group != group) ++k;
    if (k == orders.size()) {
      orders.emplace_back();
      orders.back().group = group;
    }
    Order& order = orders[k];
    if (!order.wanted) {
      order.wanted = true;
      order.reconstructor = false;
    }
    if (reconstructor && !order.reconstructor) {
      order.reconstructor = true;
      order.solve = order.stock.empty() && !reconstructor->HasSolveStorage();
    }
    return static_cast<int>(k);
  }

  void Start() {
    thread = std::thread([this] {
      std::vector<int> counts(orders.size(), 0);
      {
        Visorium::cEventQueue::SignalHold wakeOnce;  // as in CheckConnectedDevices
        for (size_t i = 0; i < devices.size(); ++i) {
          try {
            made.push_back(new TrackerCamera(devices[i]));
          } catch (...) {
            devices[i]->Release();
            continue;
          }
          if (moduleOrder >= 0) ++counts[static_cast<size_t>(moduleOrder)];
          if (deviceOrders[i] >= 0) ++counts[static_cast<size_t>(deviceOrders[i])];
        }
      }
      devices.clear();
      try {
        for (size_t k = 0; k < orders.size(); ++k) {
          if (!orders[k].wanted) continue;
          if (orders[k].reconstructor) orders[k].stock.emplace_back(counts[k], orders[k].solve);
          if (orders[k].group) orders[k].cloudStock.emplace_back(counts[k]);
        }
      } catch (const std::bad_alloc&) {
        // The reconstructors allocate their own, as without a stock.
      }
      ready.store(true, std::memory_order_release);
    });
  }
  ~TrackerPreparation() {
    if (thread.joinable()) thread.join();
    for (TrackerCamera* tracker : made) delete tracker;
  }
};

void cAppCore::PreparationEnd::operator()(TrackerPreparation* preparation) const { delete preparation; }

// True when the device check can run now: the tracker cameras of the devices the engine
// does not hold yet are made, or there are none. Otherwise their making starts (or goes
// on) and the frame step carries on without the check.
bool cAppCore::HoldsDisconnected() const {
  for (int i = 0; i < mCameraCount; ++i) {
    Visorium::Camera* device = mCameras[i]->Camera();
    if (!device || device->IsDisconnected()) return true;
  }
  for (int i = 0; i < mDeviceCount; ++i) {
    Visorium::Camera* device = mDevices[i]->Device();
    if (!device || device->IsDisconnected()) return true;
  }
  return false;
}

bool cAppCore::TrackersPrepared() {
  if (mPreparation) {
    if (!mPreparation->ready.load(std::memory_order_acquire)) return false;
    if (mPreparation->thread.joinable()) mPreparation->thread.join();
    if (mPreparation->generation == mCameraListGeneration.load()) return true;
  }
  // A snapshot drops disconnected devices from the manager: the check removes the
  // engine's own first.
  std::vector<Visorium::Camera*> held;
  for (int i = 0; i < mCameraCount; ++i) {
    Visorium::Camera* device = mCameras[i]->Camera();
    if (!device || device->IsDisconnected()) return true;
    held.push_back(device);
  }
  if (mPreparation) {
    for (TrackerCamera* tracker : mPreparation->made) held.push_back(tracker->Camera());
  }
  const uint32_t generation = mCameraListGeneration.load();
  Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
  const Visorium::CameraList cameras(*manager);
  std::vector<Visorium::Camera*> fresh;
  for (int i = 0; i < cameras.Count(); ++i) {
    Visorium::Camera* device = manager->GetCameraByID(cameras.CameraID(i));
    if (!device) continue;
    if (device->IsDisconnected() || std::find(held.begin(), held.end(), device) != held.end()) {
      device->Release();
      continue;
    }
    fresh.push_back(device);
  }
  if (fresh.empty()) {
    if (mPreparation) mPreparation->generation = generation;
    return true;
  }
  std::unique_ptr<TrackerPreparation, PreparationEnd> next(new TrackerPreparation());
  if (mPreparation) {
    next->made.swap(mPreparation->made);
    next->orders.swap(mPreparation->orders);
    for (TrackerPreparation::Order& order : next->orders) order.wanted = false;
  }
  // The first solve's storage once per reconstructor that has none.
  if (cModulePointCloud* module = PointCloudModule(*this)) {
    next->moduleOrder = next->OrderFor(nullptr, &module->Reconstructor());
  }
  for (Visorium::Camera* device : fresh) {
    // Every group builds a point cloud once its cameras are calibrated; an engine-2 group
    // solves with its marker reconstructor.
    SyncGroup* group = GroupTaking(device);
    const bool solver = group && group->GetSettings().pointCloudEngine == 2;
    next->deviceOrders.push_back(
        group ? next->OrderFor(group, solver ? &group->Reconstructor() : nullptr) : -1);
  }
  next->generation = generation;
  next->devices = std::move(fresh);
  mPreparation = std::move(next);
  mPreparation->Start();
  return false;
}

TrackerCamera* cAppCore::TakePreparedTracker(Visorium::Camera* device) {
  if (!mPreparation) return nullptr;
  std::vector<TrackerCamera*>& made = mPreparation->made;
  auto found = std::find_if(made.begin(), made.end(), [device](TrackerCamera* t) { return t->Camera() == device; });
  if (found == made.end()) return nullptr;
  TrackerCamera* tracker = *found;
  made.erase(found);
  return tracker;
}

bool cAppCore::CheckConnectedDevices() {
  // Tracker cameras still being made are waited for and taken.
  if (mPreparation && mPreparation->thread.joinable()) mPreparation->thread.join();
  if (mPreparation) {
    // The reconstructors' storage made with them, for their first frames; a group gone
    // meanwhile takes none.
    cModulePointCloud* module = PointCloudModule(*this);
    for (TrackerPreparation::Order& order : mPreparation->orders) {
      cMarkerReconstructor* reconstructor = nullptr;
      if (!order.group) {
        if (module) reconstructor = &module->Reconstructor();
      } else if (std::find(mGroups, mGroups + mGroupCount, order.group) != mGroups + mGroupCount) {
        reconstructor = &order.group->Reconstructor();
      }
      if (!reconstructor) continue;
      for (cMarkerReconstructor::Stock& stock : order.stock) reconstructor->AddStock(std::move(stock));
      for (CPointCloud::Stock& stock : order.cloudStock)
        order.group->AddPointCloudStock(std::move(stock));
    }
    mPreparation->orders.clear();
  }
  CamerasChangedHold hold(*this);
  const int before = mCameraCount;
  mDeviceCheckDone = true;
  bool changed = false;
  Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
  manager->UpdateCameras();
  // Disconnected cameras go before the snapshot: taking it drops unused disconnected
  // devices from the manager, which then frees them.
  for (int i = mCameraCount - 1; i >= 0; --i) {
    Visorium::Camera* device = mCameras[i]->Camera();
    if (!device || device->IsDisconnected()) {
      RemoveCameraAt(i);
      changed = true;
    }
  }
  // Listed cameras the look-up does not give (not up) and the engine does not hold: they
  // may still be coming up. One the engine holds is briefly not up while it re-initialises
  // (a video mode change, an image upload on a running camera); it neither arrives nor
  // leaves, and goes only once disconnected.
  std::vector<int> missedCameras, missedDevices;
  auto held = [this](int id) { return CameraByID(id) || DeviceEntryByID(id); };
  const Visorium::CameraList cameras(*manager);
  {
    // Every command queued signals the one event all camera command threads wait on: the
    // new cameras' set-up commands wake them once, after the loop, instead of each time.
    Visorium::cEventQueue::SignalHold wakeOnce;
    for (int i = 0; i < cameras.Count(); ++i) {
      Visorium::Camera* device = manager->GetCameraByID(cameras.CameraID(i));
      if (!device) {
        if (!held(cameras.CameraID(i))) missedCameras.push_back(cameras.CameraID(i));
        continue;
      }
      if (TrackerCameraOf(device)) {
        device->Release();
        continue;
      }
      TrackerCamera* tracker = TakePreparedTracker(device);
      if (tracker) {
        device->Release();  // the prepared tracker camera holds its own use
        // Frames queued since it was made would hold pool slots for good.
        while (Visorium::Frame* frame = device->GetFrame()) frame->Release();
      } else {
        tracker = new TrackerCamera(device);
      }
      if (!AddCamera(tracker)) {
        delete tracker;  // gives the use back
        continue;
      }
      tracker->ApplyInitialSettings();
      changed = true;
    }
  }

  bool deviceRemoved = false;
  for (int i = mDeviceCount - 1; i >= 0; --i) {
    Visorium::Camera* device = mDevices[i]->Device();
    if (!device || device->IsDisconnected()) {
      RemoveDeviceAt(i);
      deviceRemoved = changed = true;
    }
  }
  const Visorium::DeviceList devices(*manager);
  for (int i = 0; i < devices.Count(); ++i) {
    Visorium::Camera* device = manager->GetCameraByID(devices.CameraID(i));
    if (!device) {
      if (!held(devices.CameraID(i))) missedDevices.push_back(devices.CameraID(i));
      continue;
    }
    bool taken = false;
    for (int k = 0; k < mDeviceCount && !taken; ++k) taken = mDevices[k]->Device() == device;
    if (taken) {
      device->Release();
      continue;
    }
    auto* entry = new DeviceEntry(device);
    if (!AddDevice(entry)) {
      delete entry;
      continue;
    }
    changed = true;
  }

  // A camera that arrived after the check was found due (its notification came before the
  // check was marked done, or this check's rescan made it) was skipped above, and no
  // further notification brings it: the check stays pending while it is still listed, as
  // a pending check waits, but not past the time a check waits for settling. One that has
  // dropped meanwhile is no longer listed and holds nothing up.
  auto stillListed = [](const Visorium::CameraList& now, const std::vector<int>& ids) {
    for (int i = 0; i < now.Count(); ++i) {
      if (std::find(ids.begin(), ids.end(), now.CameraID(i)) != ids.end()) return true;
    }
    return false;
  };
  if ((!missedCameras.empty() && stillListed(Visorium::CameraList(*manager), missedCameras)) ||
      (!missedDevices.empty() && stillListed(Visorium::DeviceList(*manager), missedDevices))) {
    Visorium::cLockGuard guard(mDeviceCheckLock);
    if (mDeviceCheckTimer.Elapsed() <= kDeviceCheckLimit) mDeviceCheckDone = false;
  }

  if (deviceRemoved && !mLibraryMode) {
    bool source = false;
    for (int i = 0; i < mDeviceCount && !source; ++i) {
      Visorium::Camera* device = mDevices[i]->Device();
      source = device && device->IsFollowerDevice();
    }
    Visorium::SyncSettings settings;
    manager->GetSyncSettings(settings);
    if (!source && settings.mMode != 0) {
      ReportEngineMessage("Synchronization Device Removal Warning", "Reverting system to default synchronization settings.");
      settings.mMode = 0;
      try {
        manager->SetSyncSettings(settings);
      } catch (...) {
        // A refusal keeps the settings; the next check tries again.
      }
    }
  }

  if (mCameraCount > 1 && mCameraCount != before) {
    for (int i = mCameraCount - 1; i >= 0; --i) {
      Visorium::Camera* device = mCameras[i]->Camera();
      if (device && device->ImagerPosition() == 0) {
        if ((device->Revision() == 17 && mCameraCount == 2) || (device->Revision() == 16 && mCameraCount == 3)) {
          LoadDeviceCalibration(mCameras[i]);
        }
        break;
      }
    }
  }
  mPreparation.reset();  // what was made for devices gone meanwhile
  return changed;
}
