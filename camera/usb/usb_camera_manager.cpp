/*
 * Keeps two views of the USB devices, each under its own lock: path lists per vendor, rebuilt from
 * the bus, and numbered records, changed one at a time. The constructor subscribes to changes and
 * then enumerates; later changes arrive through HandlePnPMessage, which updates both views before
 * telling the owner. OpenDevice and BindPipe consult the lists, while GetCamera and CameraCount
 * serve the records.
 */
#include "camera/usb/usb_camera_manager.h"

#include "camera/input/input_manager.h"
#include "camera/usb/input_manager_usb.h"
#include "camera/usb/usb_pipes.h"

#include <strings.h>

namespace Visorium {

cUSBCameraManager::cUSBCameraManager() : mBus(Platform::CurrentUsbBus()) {
  mInterfaceIds = {InputManagerUSB::kVendorA, InputManagerUSB::kVendorB};
  // If the notifier does not open, construction goes on and the devices present now are still
  // enumerated.
  if (mNotifier.Open(mBus, this)) {
    for (uint16_t id : mInterfaceIds) mNotifier.EnableDeviceNotifications(id);
  }
  mReady = true;

  RefreshDeviceLists();
  std::vector<std::vector<std::string>> lists;
  {
    cLockGuard guard(mListsLock);
    // Copied so that the lists lock is not held while devices are opened below.
    lists = mDeviceLists;
  }
  if (lists.empty()) {
    cLockGuard guard(mRecordsLock);
    mRecords.clear();
    return;
  }
  for (const std::vector<std::string>& list : lists) {
    for (const std::string& path : list) {
      // A device that cannot be opened now is skipped silently.
      int status = Platform::kUsbOk;
      // The open is only a probe: the returned device is a temporary, released before AddDevice
      // runs.
      if (mBus->Open(path, status)) AddDevice(path);
    }
  }
}

cUSBCameraManager::~cUSBCameraManager() {
  {
    cLockGuard guard(mListsLock);
    // With the lists empty, OpenDevice reports kUsbNotFound and BindPipe returns false.
    mDeviceLists.clear();
  }
  mReady = false;
  for (uint16_t id : mInterfaceIds) mNotifier.DisableDeviceNotifications(id);
  mNotifier.Close();
  // Taken only after Close, because a handler still running may need this lock in AddDevice or
  // RemoveDevice.
  cLockGuard guard(mRecordsLock);
  mRecords.clear();
}

void cUSBCameraManager::RefreshDeviceLists() {
  cLockGuard guard(mListsLock);
  mDeviceLists.clear();
  for (uint16_t id : mInterfaceIds) {
    std::vector<std::string> present = mBus->Devices(id);
    // A vendor without devices adds no list, so with two ids and devices for only one of them
    // DeviceListCount is 1.
    if (!present.empty()) mDeviceLists.push_back(std::move(present));
  }
}

int cUSBCameraManager::DeviceListCount() {
  cLockGuard guard(mListsLock);
  return static_cast<int>(mDeviceLists.size());
}

void cUSBCameraManager::AddDevice(const std::string& path) {
  cLockGuard guard(mRecordsLock);
  // Incremented first, so the first record gets 4097. Numbers are not reused: a device plugged in
  // again gets a new one, and Refresh does not take its old input for a match.
  ++mLastDeviceNumber;
  mRecords.push_back(std::make_unique<CameraManagerCamera>(mLastDeviceNumber, path));
}

void cUSBCameraManager::RemoveDevice(const std::string& path) {
  // Declared outside the locked block, so the record is destroyed after the lock is released.
  std::unique_ptr<CameraManagerCamera> removed;
  {
    cLockGuard guard(mRecordsLock);
    for (auto it = mRecords.begin(); it != mRecords.end(); ++it) {
      if (strcasecmp((*it)->DevicePath().c_str(), path.c_str()) != 0) continue;
      removed = std::move(*it);
      mRecords.erase(it);
      break;
    }
  }
  // The record owns no pipes: the inputs made from it close their own.
}

bool cUSBCameraManager::GetCamera(int index, CameraManagerCamera& record) {
  cLockGuard guard(mRecordsLock);
  if (index < 0 || index >= static_cast<int>(mRecords.size())) return false;
  record.CopyRecord(*mRecords[static_cast<size_t>(index)]);
  return true;
}

int cUSBCameraManager::CameraCount() {
  cLockGuard guard(mRecordsLock);
  return static_cast<int>(mRecords.size());
}

bool cUSBCameraManager::IsListed(const std::string& path) {
  cLockGuard guard(mListsLock);
  return IsListedLocked(path);
}

// The caller must hold mListsLock, which lets OpenDevice and BindPipe search and act under one
// hold of it.
bool cUSBCameraManager::IsListedLocked(const std::string& path) {
  for (const std::vector<std::string>& list : mDeviceLists) {
    for (const std::string& listed : list) {
      if (strcasecmp(listed.c_str(), path.c_str()) == 0) return true;
    }
  }
  return false;
}

std::unique_ptr<Platform::UsbDevice> cUSBCameraManager::OpenDevice(const std::string& path,
                                                                   int& status) {
  cLockGuard guard(mListsLock);
  if (!IsListedLocked(path)) {
    status = Platform::kUsbNotFound;
    return nullptr;
  }
  return mBus->Open(path, status);
}

bool cUSBCameraManager::BindPipe(const std::string& path, uint8_t endpoint, cUsbPipe& pipe,
                                 const std::shared_ptr<Platform::UsbDevice>& device) {
  cLockGuard guard(mListsLock);
  if (!device || !IsListedLocked(path)) return false;
  pipe.Bind(device, endpoint);
  return true;
}

void cUSBCameraManager::HandlePnPMessage(int message, int event, const std::string& path) {
  if (!mReady || message != kDeviceChangeMessage) return;
  if (event == kDeviceArrival) {
    // Records and lists are updated before the owner is told, so a scan prompted by the report
    // finds the new record.
    AddDevice(path);
    RefreshDeviceLists();
    if (InputManager* owner = mOwner) owner->NotifyDevicesChanged();
  } else if (event == kDeviceRemoveComplete) {
    RemoveDevice(path);
    RefreshDeviceLists();
    if (InputManager* owner = mOwner) owner->NotifyDeviceRemoved();
  }
}

}  // namespace Visorium
