#pragma once

#include "camera/usb/camera_manager_camera.h"
#include "camera/usb/discovery_usb.h"
#include "camera/util/lock.h"
#include "camera/util/singleton.h"
#include "platform/usb/usb_bus.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Visorium {

class InputManager;
class cUsbPipe;

// The process-wide owner of the system's view of USB camera devices: the lists of
// present devices of the camera vendors, one device record per device path seen (in
// arrival order, numbered from 4097), opening devices and binding pipes by path for
// the USB input, and the reaction to arrivals and removals, which it reports to its
// owner, the USB input manager.
//
// Threads: notifications are handled on the notifier thread; OpenDevice and BindPipe
// run on cameras' command threads and hold the lists lock for the whole search; the
// records are read, appended and removed only under the records lock.
class cUSBCameraManager : public Singleton<cUSBCameraManager>, public cPnPNotifyHandler {
 public:
  static constexpr int32_t kFirstDeviceNumber = 4096;  // the first device is 4097

  // Uses the bus of the process; starts notifications and enumerates the devices.
  cUSBCameraManager();
  // Stops notifications and frees the records (which own no pipe objects).
  ~cUSBCameraManager() override;

  void RefreshDeviceLists();
  void AddDevice(const std::string& path);
  void RemoveDevice(const std::string& path);
  // Copies record index (number and path) into record; false when there is no such
  // record any more.
  bool GetCamera(int index, CameraManagerCamera& record);
  int CameraCount();
  // Opens a present device by path (ASCII case ignored); null with kUsbNotFound when
  // it is in no device list.
  std::unique_ptr<Platform::UsbDevice> OpenDevice(const std::string& path, int& status);
  // Binds the pipe to the endpoint of the opened device while the device is present.
  bool BindPipe(const std::string& path, uint8_t endpoint, cUsbPipe& pipe,
                const std::shared_ptr<Platform::UsbDevice>& device);

  // The input manager that hears about changes. It outlives the notifications: its
  // destructor destroys this manager, which stops the notifier thread first.
  void SetOwner(InputManager* owner) { mOwner = owner; }
  // cPnPNotifyHandler (notifier thread)
  void HandlePnPMessage(int message, int event, const std::string& path) override;

  // True while the device is in a device list.
  bool IsListed(const std::string& path);
  bool NotificationsRunning() { return mNotifier.RegistrationCount() > 0; }
  int DeviceListCount();

 private:
  bool IsListedLocked(const std::string& path);

  std::shared_ptr<Platform::UsbBus> mBus;
  cDiscoveryUSB mNotifier;
  std::atomic<bool> mReady{false};
  cLock mRecordsLock;  // guards mRecords and mLastDeviceNumber
  std::vector<std::unique_ptr<CameraManagerCamera>> mRecords;
  int32_t mLastDeviceNumber = kFirstDeviceNumber;
  cLock mListsLock;  // guards mDeviceLists
  std::vector<std::vector<std::string>> mDeviceLists;  // one per vendor with devices
  std::vector<uint16_t> mInterfaceIds;
  std::atomic<InputManager*> mOwner{nullptr};
};

}  // namespace Visorium
