/*
 * Keeps the list of plugged cameras and hands out device objects that forward each pipe call to
 * the camera behind them. Plugging and unplugging change the list under one mutex, then tell the
 * listeners of the camera's vendor under a second one. The two are not held together, so a
 * listener can list, find or open devices from within its callback. It must not register or
 * deregister there, because the hotplug mutex is held and is not recursive.
 */
#include "tools/usb_sim/simulated_usb_bus.h"

#include <strings.h>

#include <algorithm>

namespace UsbSim {

namespace {

// An opened simulated device: the interface's configuration is its own, the pipes are
// the camera's.
class SimulatedUsbDevice : public Platform::UsbDevice {
 public:
  // Sharing ownership keeps the camera alive after it is unplugged or the bus is gone; reads and
  // writes then report that the device is missing.
  explicit SimulatedUsbDevice(std::shared_ptr<cSimulatedUsbCamera> camera) : mCamera(std::move(camera)) {}

  int SetConfiguration(int configurationIndex, int interfaceNumber, int alternateSetting) override {
    // Other settings are turned down here and never reach the camera, so they do not add to its
    // configure count.
    if (configurationIndex != 0 || interfaceNumber != 0 || alternateSetting != 0) return Platform::kUsbNotFound;
    return mCamera->Configure();
  }
  int ResetDevice() override { return Platform::kUsbOk; }
  int RemoveConfiguration() override { return Platform::kUsbOk; }
  int Pipes(std::vector<uint8_t>& endpoints) override {
    endpoints = mCamera->Endpoints();
    return Platform::kUsbOk;
  }
  int Write(uint8_t endpoint, const uint8_t* data, int length, int timeoutMilliseconds,
            int& transferred) override {
    (void)timeoutMilliseconds;  // the simulated device takes every write at once
    return mCamera->Write(endpoint, data, length, transferred);
  }
  int Read(uint8_t endpoint, uint8_t* buffer, int size, int timeoutMilliseconds, int& transferred) override {
    return mCamera->Read(endpoint, buffer, size, timeoutMilliseconds, transferred);
  }
  int ResetPipe(uint8_t endpoint) override { return mCamera->ResetPipe(endpoint); }
  int AbortPipe(uint8_t endpoint) override { return mCamera->AbortPipe(endpoint); }

 private:
  std::shared_ptr<cSimulatedUsbCamera> mCamera;
};

}  // namespace

cSimulatedUsbBus::~cSimulatedUsbBus() {
  std::lock_guard<std::mutex> lock(mMutex);
  // Cameras can outlive the bus through other owners. Marking them absent wakes any read still
  // waiting on them.
  for (const auto& device : mDevices) device->SetPresent(false);
}

void cSimulatedUsbBus::Plug(std::shared_ptr<cSimulatedUsbCamera> camera) {
  if (!camera) return;
  // Path and vendor are copied first because the pointer is moved into the list before the
  // listeners are told.
  const std::string path = camera->Path();
  const uint16_t vendor = camera->VendorId();
  // Present before it is listed, so a listener that opens the camera at once can already use it.
  camera->SetPresent(true);
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mDevices.push_back(std::move(camera));
  }
  std::lock_guard<std::mutex> lock(mHotplugMutex);
  for (const Registration& registration : mRegistrations) {
    if (registration.vendorId == vendor) registration.listener->UsbDeviceArrived(path);
  }
}

bool cSimulatedUsbBus::Unplug(const std::string& path) {
  std::shared_ptr<cSimulatedUsbCamera> gone;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = std::find_if(mDevices.begin(), mDevices.end(), [&](const auto& device) {
      return strcasecmp(device->Path().c_str(), path.c_str()) == 0;
    });
    if (it == mDevices.end()) return false;
    // This reference keeps the camera alive past the erase, for SetPresent and for the path given
    // to the listeners.
    gone = *it;
    mDevices.erase(it);
  }
  // Done before the listeners hear of it, so a read blocked on the camera already ends with
  // kUsbNoDevice.
  gone->SetPresent(false);
  std::lock_guard<std::mutex> lock(mHotplugMutex);
  for (const Registration& registration : mRegistrations) {
    if (registration.vendorId == gone->VendorId()) registration.listener->UsbDeviceRemoved(gone->Path());
  }
  return true;
}

std::shared_ptr<cSimulatedUsbCamera> cSimulatedUsbBus::Find(const std::string& path) {
  std::lock_guard<std::mutex> lock(mMutex);
  for (const auto& device : mDevices) {
    // Paths compare without regard to case. If two cameras share a path, the one plugged first is
    // found.
    if (strcasecmp(device->Path().c_str(), path.c_str()) == 0) return device;
  }
  return nullptr;
}

void cSimulatedUsbBus::SetParentHub(const Platform::UsbParentHub& hub) {
  std::lock_guard<std::mutex> lock(mMutex);
  mHub = hub;
  mHasHub = true;
}

int cSimulatedUsbBus::OpenCount() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mOpens;
}

int cSimulatedUsbBus::HotplugRegistrations() const {
  std::lock_guard<std::mutex> lock(mHotplugMutex);
  return static_cast<int>(mRegistrations.size());
}

std::vector<std::string> cSimulatedUsbBus::Devices(uint16_t vendorId) {
  std::vector<std::string> paths;
  std::lock_guard<std::mutex> lock(mMutex);
  for (const auto& device : mDevices) {
    if (device->VendorId() == vendorId) paths.push_back(device->Path());
  }
  return paths;
}

std::unique_ptr<Platform::UsbDevice> cSimulatedUsbBus::Open(const std::string& path, int& status) {
  std::shared_ptr<cSimulatedUsbCamera> camera = Find(path);
  if (!camera) {
    status = Platform::kUsbNotFound;
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Counts successful opens over the bus's lifetime; closing a device does not lower it. Find
    // has released the mutex by now, so it is taken afresh.
    ++mOpens;
  }
  status = Platform::kUsbOk;
  return std::make_unique<SimulatedUsbDevice>(std::move(camera));
}

int cSimulatedUsbBus::RegisterHotplug(uint16_t vendorId, Platform::UsbHotplugListener* listener) {
  if (!listener) return 0;
  std::lock_guard<std::mutex> lock(mHotplugMutex);
  // The handle is incremented before use, so the first one is 1 and 0 can stand for a refused null
  // listener. Cameras already plugged are not announced to a new listener.
  mRegistrations.push_back(Registration{++mLastHandle, vendorId, listener});
  return mLastHandle;
}

void cSimulatedUsbBus::DeregisterHotplug(int handle) {
  std::lock_guard<std::mutex> lock(mHotplugMutex);
  mRegistrations.erase(std::remove_if(mRegistrations.begin(), mRegistrations.end(),
                                      [&](const Registration& r) { return r.handle == handle; }),
                       mRegistrations.end());
}

bool cSimulatedUsbBus::ParentHub(const std::string& path, Platform::UsbParentHub& parent) {
  // Find locks mMutex itself, so it has to run before the lock below. The parent argument is left
  // untouched when the answer is false.
  if (!Find(path)) return false;
  std::lock_guard<std::mutex> lock(mMutex);
  if (!mHasHub) return false;
  parent = mHub;
  return true;
}

}  // namespace UsbSim
