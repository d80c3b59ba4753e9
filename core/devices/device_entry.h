#pragma once

namespace Visorium {
class Camera;
class cModuleConsole;
}  // namespace Visorium

// A connected device without an image of its own (a synchronisation hub, a virtual
// synchronisation device) as the engine core keeps it, with its optional debug console.
// Holds one use of the device, given back when the entry goes. Frame-step thread.
class DeviceEntry {
 public:
  explicit DeviceEntry(Visorium::Camera* device);  // takes over one use
  ~DeviceEntry();
  DeviceEntry(const DeviceEntry&) = delete;
  DeviceEntry& operator=(const DeviceEntry&) = delete;

  Visorium::Camera* Device() const { return mDevice; }
  void AttachConsole();
  void DetachConsole();
  // The attached console; one whose connection has ended is detached and dropped first.
  Visorium::cModuleConsole* ActiveConsole();

 private:
  Visorium::Camera* mDevice;
  Visorium::cModuleConsole* mConsole = nullptr;
};
