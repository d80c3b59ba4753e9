#pragma once

#include "camera/input/input_manager.h"
#include "camera/input/usb_vendor_ids.h"
#include "camera/util/lock.h"
#include "camera/util/singleton.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Visorium {

class cInputUSB;
class cUSBCameraManager;

// The input manager of USB cameras, process-wide: turns the USB device manager's
// device records into inputs, one open input per present device, and tells the camera
// manager which camera class each device needs (by the vendor and product ids in its
// path). Inputs are only appended; a closed input stays listed, and the next Refresh
// makes a fresh one while the device is still present.
//
// Threads: Refresh, Device, DeviceCount and DeviceInfo on the camera manager's scan
// (one at a time); the USB device manager reports changes from its notifier thread.
class InputManagerUSB : public InputManager, public Singleton<InputManagerUSB> {
 public:
  // The maker's two USB vendor ids. Placeholders until the devices' own ids are known:
  // they must be set to what the cameras announce.
  static constexpr uint16_t kVendorA = kUSBVendorA;
  static constexpr uint16_t kVendorB = kUSBVendorB;

  InputManagerUSB() = default;
  // Destroys the USB device manager it started, then deletes its inputs (by now the
  // camera manager has closed them).
  ~InputManagerUSB() override;

  void Refresh() override;
  cInputBase* Device(int index) override;
  int DeviceCount() override;
  void DeviceInfo(int index, int& kind) override;
  const char* Name() override { return "USB Device"; }

  // The camera factory's device kind for a device path; 0 when no row matches.
  static int DeviceKindForPath(const std::string& path);
  // The input at index, attached or not; null past the end.
  cInputUSB* Input(int index);

 private:
  cUSBCameraManager* UsbManager();  // fetched (and told its owner) on first use

  cUSBCameraManager* mUsbManager = nullptr;
  cLock mInputsLock;  // guards mInputs
  std::vector<cInputUSB*> mInputs;  // owned, in creation order
};

// Registers the USB transport with the camera manager (done at load time; tests that
// replaced the registration call it again).
void RegisterUSBTransport();

}  // namespace Visorium
