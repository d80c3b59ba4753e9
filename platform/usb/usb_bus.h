#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

// Stand-in for the USB driver's class library and the device notifications: a bus that
// lists the present devices of a vendor, opens one by its path, moves bytes on its bulk
// pipes and reports arrivals and removals. The process uses one bus: libusb by default;
// tests and demonstrations install a simulated one before the USB transport starts.
//
// Device paths are texts "usb#vid_VVVV&pid_PPPP#<bus>-<ports>" (hex ids, lower case),
// so the transport's device table matches them by their vendor and product ids.

// Status of a bus operation; 0 is success.
enum UsbStatus : int {
  kUsbOk = 0,
  kUsbTimeout,            // nothing completed within the wait
  kUsbNoDevice,           // the device is gone
  kUsbNotFound,           // no present device has this path
  kUsbAlreadyConfigured,  // the device refused a configuration it already holds
  kUsbPoweredDown,        // the device is powered down (readers do not count it)
  kUsbCancelled,          // the pipe was aborted
  kUsbOverflow,           // the device sent more than the buffer holds
  kUsbStall,              // the endpoint halted
  kUsbAccess,             // no permission, or another program holds the device
  kUsbError,              // anything else
};

// The text of a status, for logs and tests.
const char* UsbStatusText(int status);

// One opened device. Thread-safe: the transport writes on one thread and reads each
// pipe on its own thread; AbortPipe may come from any thread and ends a read that is
// waiting on that endpoint with kUsbCancelled.
class UsbDevice {
 public:
  virtual ~UsbDevice() = default;  // releases the interface and closes the device

  // Selects the configuration of this index and the interface's alternate setting.
  virtual int SetConfiguration(int configurationIndex, int interfaceNumber,
                               int alternateSetting) = 0;
  virtual int ResetDevice() = 0;
  virtual int RemoveConfiguration() = 0;
  // The endpoint addresses of the configured interface's pipes, in its order.
  virtual int Pipes(std::vector<uint8_t>& endpoints) = 0;
  virtual int Write(uint8_t endpoint, const uint8_t* data, int length, int timeoutMilliseconds,
                    int& transferred) = 0;
  // One bulk read of at most size bytes; kUsbTimeout when nothing came in the wait.
  virtual int Read(uint8_t endpoint, uint8_t* buffer, int size, int timeoutMilliseconds,
                   int& transferred) = 0;
  virtual int ResetPipe(uint8_t endpoint) = 0;
  virtual int AbortPipe(uint8_t endpoint) = 0;
};

// Told of arrivals and removals of devices of a registered vendor, on the bus's own
// event thread. A listener must return promptly and must not call back into the bus.
class UsbHotplugListener {
 public:
  virtual ~UsbHotplugListener() = default;
  virtual void UsbDeviceArrived(const std::string& path) = 0;
  virtual void UsbDeviceRemoved(const std::string& path) = 0;
};

// What the bus knows of the hub a device hangs on.
struct UsbParentHub {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string path;    // the hub's own device path
  std::string serial;  // the hub's serial number text; empty when it has none
};

class UsbBus {
 public:
  virtual ~UsbBus() = default;

  // Paths of the present devices with this vendor id, in the bus's order.
  virtual std::vector<std::string> Devices(uint16_t vendorId) = 0;
  // Opens the present device whose path equals path (ASCII case ignored); null with
  // status when it cannot.
  virtual std::unique_ptr<UsbDevice> Open(const std::string& path, int& status) = 0;
  // Registers for arrivals and removals of this vendor's devices; returns a handle
  // above 0, or 0 when the bus delivers no notifications.
  virtual int RegisterHotplug(uint16_t vendorId, UsbHotplugListener* listener) = 0;
  // After it returns the listener of that handle is never called again.
  virtual void DeregisterHotplug(int handle) = 0;
  // The hub the device hangs on; false when the bus cannot tell.
  virtual bool ParentHub(const std::string& path, UsbParentHub& parent) {
    (void)path, (void)parent;
    return false;
  }
};

// The bus of the process: the installed one, else libusb (made on first use).
std::shared_ptr<UsbBus> CurrentUsbBus();
// Installs a bus for everything that asks afterwards; null goes back to libusb.
void SetUsbBus(std::shared_ptr<UsbBus> bus);
// The libusb bus itself. When libusb cannot start (no USB file system, no permission)
// it lists no devices and delivers no notifications.
std::shared_ptr<UsbBus> MakeLibusbBus();

// "usb#vid_VVVV&pid_PPPP#<location>", the form every bus gives its paths.
std::string MakeUsbDevicePath(uint16_t vendorId, uint16_t productId, const std::string& location);

}  // namespace Platform
