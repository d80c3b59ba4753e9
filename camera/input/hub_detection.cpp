// Which of the system's USB hubs a camera hangs on, as the USB bus reports the device's
// parent.
#include "camera/core/camera.h"
#include "camera/input/usb_vendor_ids.h"
#include "platform/usb/usb_bus.h"

#include <cstdlib>
#include <string>

namespace Visorium {

namespace {

constexpr size_t kMaxSerialText = 512;
// Vendor A hub serials carry a six-character prefix before their hex instance number.
constexpr size_t kHubSerialPrefix = 6;

}  // namespace

void Camera::DetectHub() {
  if (InputType() != kInputTypeUSB) return;
  const std::string path = DevicePath();
  if (path.empty()) return;
  Platform::UsbParentHub hub;
  if (!Platform::CurrentUsbBus()->ParentHub(path, hub)) return;

  if (hub.vendorId == kUSBVendorA && hub.productId == kHubProductA) {
    mHubType = 1;
    std::string serial = hub.serial.substr(0, kMaxSerialText);
    if (serial.size() > kHubSerialPrefix) {
      const std::string digits = serial.substr(kHubSerialPrefix, 79);
      char* end = nullptr;
      const unsigned long number = std::strtoul(digits.c_str(), &end, 16);
      if (end != digits.c_str() && number >= kHubSecondKindInstance) mHubType = 2;
    }
  }
  if (hub.vendorId == kUSBVendorB && hub.productId == kHubProductB) mHubType = 1;
}

}  // namespace Visorium
