#pragma once

#include "platform/usb/usb_bus.h"
#include "tools/usb_sim/simulated_usb_camera.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace UsbSim {

// A USB bus of simulated cameras behind the platform's bus interface: devices are
// plugged in and pulled out by the test or program, which announces them to the
// registered hotplug listeners as the real bus would (on the calling thread, which
// stands for the bus's event thread). Install it with Platform::SetUsbBus before the
// USB transport starts.
class cSimulatedUsbBus : public Platform::UsbBus {
 public:
  cSimulatedUsbBus() = default;
  ~cSimulatedUsbBus() override;

  // The device arrives: it is listed, then the listeners of its vendor hear of it.
  void Plug(std::shared_ptr<cSimulatedUsbCamera> camera);
  // The device goes: reads and writes on it fail from now on, it leaves the list, then
  // the listeners hear of it. False when no plugged device has the path.
  bool Unplug(const std::string& path);
  std::shared_ptr<cSimulatedUsbCamera> Find(const std::string& path);
  // The hub every device hangs on, as ParentHub reports it.
  void SetParentHub(const Platform::UsbParentHub& hub);
  int OpenCount() const;
  int HotplugRegistrations() const;

  // Platform::UsbBus
  std::vector<std::string> Devices(uint16_t vendorId) override;
  std::unique_ptr<Platform::UsbDevice> Open(const std::string& path, int& status) override;
  int RegisterHotplug(uint16_t vendorId, Platform::UsbHotplugListener* listener) override;
  void DeregisterHotplug(int handle) override;
  bool ParentHub(const std::string& path, Platform::UsbParentHub& parent) override;

 private:
  struct Registration {
    int handle;
    uint16_t vendorId;
    Platform::UsbHotplugListener* listener;
  };

  mutable std::mutex mMutex;  // guards the devices and the hub
  std::vector<std::shared_ptr<cSimulatedUsbCamera>> mDevices;
  bool mHasHub = false;
  Platform::UsbParentHub mHub;
  int mOpens = 0;
  // Held while listeners are told, so a deregistered listener is never called after.
  mutable std::mutex mHotplugMutex;
  std::vector<Registration> mRegistrations;
  int mLastHandle = 0;
};

}  // namespace UsbSim
