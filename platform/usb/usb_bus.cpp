/*
 * Keeps the one bus the process shares and supplies the status texts and device paths that buses
 * use. The bus is created on first request or replaced by an installed one, and callers share
 * ownership, so a replaced bus lives on until its last user lets go.
 */
#include "platform/usb/usb_bus.h"

#include <cstdio>
#include <mutex>

namespace Platform {

namespace {
std::mutex gBusMutex;
std::shared_ptr<UsbBus> gBus;  // guarded by gBusMutex
}  // namespace

const char* UsbStatusText(int status) {
  switch (status) {
    case kUsbOk: return "success";
    case kUsbTimeout: return "timed out";
    case kUsbNoDevice: return "device gone";
    case kUsbNotFound: return "device not found";
    case kUsbAlreadyConfigured: return "device already configured";
    case kUsbPoweredDown: return "device powered down";
    case kUsbCancelled: return "transfer cancelled";
    case kUsbOverflow: return "transfer overflow";
    case kUsbStall: return "endpoint stalled";
    case kUsbAccess: return "access denied or device busy";
    default: return "USB error";
  }
}

std::shared_ptr<UsbBus> CurrentUsbBus() {
  std::lock_guard<std::mutex> lock(gBusMutex);
  if (!gBus) gBus = MakeLibusbBus();
  return gBus;
}

void SetUsbBus(std::shared_ptr<UsbBus> bus) {
  std::shared_ptr<UsbBus> old;
  {
    std::lock_guard<std::mutex> lock(gBusMutex);
    old = std::move(gBus);
    gBus = std::move(bus);
  }
  // The old bus (and its threads) ends here, outside the lock, once nobody holds it.
}

std::string MakeUsbDevicePath(uint16_t vendorId, uint16_t productId, const std::string& location) {
  char head[32];
  // The head is 22 characters for any pair of ids: 0x1234 and 0x00ab with location "001-4.2" give
  // "usb#vid_1234&pid_00ab#001-4.2".
  std::snprintf(head, sizeof(head), "usb#vid_%04x&pid_%04x#", vendorId, productId);
  return head + location;
}

}  // namespace Platform
