// The USB bus on libusb-1.0: device lists by vendor id, bulk pipes through synchronous
// transfers, and hotplug delivered from an event thread of the bus's own that runs
// while any notification is registered.
#include "platform/usb/usb_bus.h"

#include "platform/device_nodes.h"

#include <libusb.h>
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace Platform {

namespace {

// Busy and access errors share one status, since either way the device cannot be used now. Codes
// without a case here, such as LIBUSB_ERROR_IO, become kUsbError.
int StatusOf(int libusbError) {
  switch (libusbError) {
    case LIBUSB_SUCCESS: return kUsbOk;
    case LIBUSB_ERROR_TIMEOUT: return kUsbTimeout;
    case LIBUSB_ERROR_NO_DEVICE: return kUsbNoDevice;
    case LIBUSB_ERROR_NOT_FOUND: return kUsbNotFound;
    case LIBUSB_ERROR_ACCESS:
    case LIBUSB_ERROR_BUSY: return kUsbAccess;
    case LIBUSB_ERROR_OVERFLOW: return kUsbOverflow;
    case LIBUSB_ERROR_PIPE: return kUsbStall;
    case LIBUSB_ERROR_INTERRUPTED: return kUsbCancelled;
    default: return kUsbError;
  }
}

// The bus location "<bus>-<port>.<port>..."; valid for a device that just left too.
std::string LocationOf(libusb_device* device) {
  // USB allows at most seven ports in a chain, so eight entries hold any path.
  uint8_t ports[8];
  const int depth = libusb_get_port_numbers(device, ports, sizeof(ports));
  char text[64];
  int n = std::snprintf(text, sizeof(text), "%03u-", libusb_get_bus_number(device));
  // The loop goes on only while at least five characters are left, enough for a dot, three digits
  // and the terminating null. Bus 1 with ports 4 and 2 gives "001-4.2".
  for (int i = 0; i < depth && n < static_cast<int>(sizeof(text)) - 4; ++i) {
    n += std::snprintf(text + n, sizeof(text) - static_cast<size_t>(n), i ? ".%u" : "%u", ports[i]);
  }
  // A root hub has no port numbers, so its device address takes their place after the dash.
  if (depth <= 0) std::snprintf(text + n, sizeof(text) - static_cast<size_t>(n), "%u", libusb_get_device_address(device));
  return text;
}

// The device's folder name under /sys/bus/usb/devices ("1-4.2", a root hub "usb1").
std::string SysfsNameOf(libusb_device* device) {
  uint8_t ports[8];
  const int depth = libusb_get_port_numbers(device, ports, sizeof(ports));
  // The bus number is not padded here, unlike in LocationOf: the kernel names the folder "1-4.2",
  // not "001-4.2".
  std::string name = std::to_string(libusb_get_bus_number(device));
  if (depth <= 0) return "usb" + name;
  for (int i = 0; i < depth; ++i) name += (i ? "." : "-") + std::to_string(ports[i]);
  return name;
}

// The serial number the kernel read from the device; empty when it has none.
std::string SerialOf(libusb_device* device) {
  const std::string name = SysfsNameOf(device);
  std::string id;
  SysfsDeviceTree tree("/sys/bus/usb/devices");
  if (!tree.InstanceId("/sys/bus/usb/devices/" + name, id)) return std::string();
  // Only the text after the last backslash is the serial; an id without a backslash is taken
  // whole.
  const size_t slash = id.rfind('\\');
  std::string serial = slash == std::string::npos ? id : id.substr(slash + 1);
  return serial == name ? std::string() : serial;  // no serial: the port path
}

bool DescriptorOf(libusb_device* device, libusb_device_descriptor& descriptor) {
  return libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS;
}

std::string PathOf(libusb_device* device) {
  libusb_device_descriptor descriptor{};
  if (!DescriptorOf(device, descriptor)) return std::string();
  return MakeUsbDevicePath(descriptor.idVendor, descriptor.idProduct, LocationOf(device));
}

// Owns one open libusb handle and at most one claimed interface. The mutex keeps SetConfiguration,
// RemoveConfiguration and Pipes from seeing the interface half changed. Transfers do not take it,
// so a read waiting for data holds up neither a write nor another pipe's read.
class LibusbDevice : public UsbDevice {
 public:
  LibusbDevice(libusb_device_handle* handle) : mHandle(handle) {}
  ~LibusbDevice() override {
    // The interface has to be released while the handle is still open.
    RemoveConfiguration();
    libusb_close(mHandle);
  }

  int SetConfiguration(int configurationIndex, int interfaceNumber, int alternateSetting) override {
    std::lock_guard<std::mutex> lock(mMutex);
    // Lets libusb detach a kernel driver when the interface is claimed and attach it again on
    // release; without it the claim would fail as busy while such a driver is bound.
    libusb_set_auto_detach_kernel_driver(mHandle, 1);
    libusb_config_descriptor* config = nullptr;
    int error = libusb_get_config_descriptor(libusb_get_device(mHandle),
                                             static_cast<uint8_t>(configurationIndex), &config);
    if (error != LIBUSB_SUCCESS) return StatusOf(error);
    // The caller passes an index, but libusb_set_configuration wants the value stored in the
    // descriptor, and the two can differ. It is copied out before the descriptor is freed.
    const int value = config->bConfigurationValue;
    libusb_free_config_descriptor(config);
    int current = -1;
    libusb_get_configuration(mHandle, &current);
    // Setting the active configuration again would act as a light reset of the device, so it is
    // skipped. If the query fails, current stays -1, which matches no value, and the configuration
    // is set.
    if (current != value) {
      error = libusb_set_configuration(mHandle, value);
      if (error != LIBUSB_SUCCESS) return StatusOf(error);
    }
    // Claims only when nothing is held yet; RemoveConfiguration puts mInterface back to -1 so that
    // a later call claims again.
    if (mInterface < 0) {
      error = libusb_claim_interface(mHandle, interfaceNumber);
      if (error != LIBUSB_SUCCESS) return StatusOf(error);
      mInterface = interfaceNumber;
    }
    mAlternate = alternateSetting;
    return StatusOf(libusb_set_interface_alt_setting(mHandle, interfaceNumber, alternateSetting));
  }

  int ResetDevice() override { return StatusOf(libusb_reset_device(mHandle)); }

  int RemoveConfiguration() override {
    std::lock_guard<std::mutex> lock(mMutex);
    // Having nothing claimed counts as success, so the destructor may call this after an explicit
    // removal.
    if (mInterface < 0) return kUsbOk;
    const int error = libusb_release_interface(mHandle, mInterface);
    // Cleared even when the release failed, so the same claim is not released twice.
    mInterface = -1;
    return StatusOf(error);
  }

  int Pipes(std::vector<uint8_t>& endpoints) override {
    endpoints.clear();
    std::lock_guard<std::mutex> lock(mMutex);
    libusb_config_descriptor* config = nullptr;
    const int error = libusb_get_active_config_descriptor(libusb_get_device(mHandle), &config);
    if (error != LIBUSB_SUCCESS) return StatusOf(error);
    // Before an interface is claimed, the first one is listed. A number beyond the configuration's
    // interfaces leaves the list empty and still returns kUsbOk.
    const int number = mInterface < 0 ? 0 : mInterface;
    if (number < config->bNumInterfaces) {
      const libusb_interface& interface = config->interface[number];
      for (int a = 0; a < interface.num_altsetting; ++a) {
        const libusb_interface_descriptor& setting = interface.altsetting[a];
        // An interface can offer different endpoints in each alternate setting; only those of the
        // setting chosen in SetConfiguration are reported.
        if (setting.bAlternateSetting != mAlternate) continue;
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
          endpoints.push_back(setting.endpoint[e].bEndpointAddress);
        }
      }
    }
    libusb_free_config_descriptor(config);
    return kUsbOk;
  }

  int Write(uint8_t endpoint, const uint8_t* data, int length, int timeoutMilliseconds,
            int& transferred) override {
    transferred = 0;
    // libusb uses one function for both directions and therefore takes a non-const buffer; for an
    // OUT endpoint it only reads from it. A time-out of 0 means no limit, and after a time-out
    // transferred may still hold a partial count.
    const int error = libusb_bulk_transfer(mHandle, endpoint, const_cast<uint8_t*>(data), length,
                                           &transferred, static_cast<unsigned>(timeoutMilliseconds));
    return StatusOf(error);
  }

  int Read(uint8_t endpoint, uint8_t* buffer, int size, int timeoutMilliseconds,
           int& transferred) override {
    transferred = 0;
    const int error = libusb_bulk_transfer(mHandle, endpoint, buffer, size, &transferred,
                                           static_cast<unsigned>(timeoutMilliseconds));
    // A transfer the device ended without a short packet is still what it sent.
    if (error == LIBUSB_ERROR_TIMEOUT && transferred > 0) return kUsbOk;
    return StatusOf(error);
  }

  int ResetPipe(uint8_t endpoint) override { return StatusOf(libusb_clear_halt(mHandle, endpoint)); }

  // Synchronous reads end at their own time-out; the reader looks at its stop flag then.
  int AbortPipe(uint8_t endpoint) override {
    (void)endpoint;
    return kUsbOk;
  }

 private:
  libusb_device_handle* mHandle;
  std::mutex mMutex;  // guards the claimed interface
  int mInterface = -1;
  int mAlternate = 0;
};

// Lists and opens devices through ForEachDevice and passes hotplug events to listeners from its
// own thread. Registrations are shared between callers and that thread under mMutex, which is also
// held while a listener runs.
class LibusbBus : public UsbBus {
 public:
  LibusbBus() {
    // A null context turns the bus into an empty one: ForEachDevice visits nothing and
    // RegisterHotplug returns 0.
    if (libusb_init(&mContext) != LIBUSB_SUCCESS) mContext = nullptr;
  }

  ~LibusbBus() override {
    // The thread is stopped and joined first, since it uses the context and the registrations that
    // are torn down next; libusb_exit has to come last.
    mStop = true;
    if (mEvents.joinable()) {
      // Wakes the event thread out of its wait.
      libusb_interrupt_event_handler(mContext);
      mEvents.join();
    }
    for (size_t i = 0; i < mRegistrations.size(); ++i) DeregisterHotplug(static_cast<int>(i + 1));
    if (mContext) libusb_exit(mContext);
  }

  std::vector<std::string> Devices(uint16_t vendorId) override {
    std::vector<std::string> paths;
    ForEachDevice([&](libusb_device* device, const libusb_device_descriptor& descriptor) {
      if (descriptor.idVendor == vendorId) paths.push_back(PathOf(device));
      return false;
    });
    return paths;
  }

  std::unique_ptr<UsbDevice> Open(const std::string& path, int& status) override {
    // Stays the result when no path matches; a match replaces it with the outcome of libusb_open.
    status = kUsbNotFound;
    std::unique_ptr<UsbDevice> opened;
    ForEachDevice([&](libusb_device* device, const libusb_device_descriptor&) {
      if (strcasecmp(PathOf(device).c_str(), path.c_str()) != 0) return false;
      libusb_device_handle* handle = nullptr;
      const int error = libusb_open(device, &handle);
      status = StatusOf(error);
      // The new object takes over the handle and closes it. The handle keeps its own reference to
      // the device, so freeing the device list afterwards does not affect it.
      if (error == LIBUSB_SUCCESS) opened = std::make_unique<LibusbDevice>(handle);
      return true;
    });
    return opened;
  }

  int RegisterHotplug(uint16_t vendorId, UsbHotplugListener* listener) override {
    if (!mContext || !listener || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return 0;
    Registration* registration;
    {
      // The lock is dropped before libusb is called, because OnHotplug takes the same lock from
      // inside libusb's event handling.
      std::lock_guard<std::mutex> lock(mMutex);
      mRegistrations.push_back(std::make_unique<Registration>());
      registration = mRegistrations.back().get();
      registration->bus = this;
      // The handle is the size after the push, so the first is 1 and 0 stays free to mean failure.
      // Entries are not removed while the bus lives, which keeps handle - 1 a valid index.
      registration->handle = static_cast<int>(mRegistrations.size());
      registration->listener = listener;
    }
    // libusb keeps the registration pointer as the callback's data. It stays valid when the vector
    // grows, because only the unique_ptrs move, not the objects they own.
    const int error = libusb_hotplug_register_callback(
        mContext,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                          LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        static_cast<libusb_hotplug_flag>(0), vendorId, LIBUSB_HOTPLUG_MATCH_ANY,
        LIBUSB_HOTPLUG_MATCH_ANY, &LibusbBus::OnHotplug, registration, &registration->libusbHandle);
    std::lock_guard<std::mutex> lock(mMutex);
    if (error != LIBUSB_SUCCESS) {
      // The failed entry stays in the vector without a listener; removing it could shift the
      // handles of later ones.
      registration->listener = nullptr;
      return 0;
    }
    // Set only after libusb has filled in libusbHandle, so DeregisterHotplug does not read it too
    // early.
    registration->registered = true;
    // The first successful registration starts the thread; it then runs until the destructor, even
    // if every listener has been deregistered.
    if (!mEvents.joinable()) mEvents = std::thread([this] { EventLoop(); });
    return registration->handle;
  }

  void DeregisterHotplug(int handle) override {
    libusb_hotplug_callback_handle libusbHandle;
    {
      // A callback in progress holds the lock: it finishes before the listener goes.
      std::lock_guard<std::mutex> lock(mMutex);
      if (handle < 1 || handle > static_cast<int>(mRegistrations.size())) return;
      Registration* registration = mRegistrations[static_cast<size_t>(handle - 1)].get();
      // A second call with the same handle ends here, as does one for an entry whose registration
      // failed.
      if (!registration->registered) return;
      registration->registered = false;
      registration->listener = nullptr;
      libusbHandle = registration->libusbHandle;
    }
    // Called without the lock. An event delivered in between finds a null listener in OnHotplug
    // and is dropped.
    libusb_hotplug_deregister_callback(mContext, libusbHandle);
  }

  bool ParentHub(const std::string& path, UsbParentHub& parent) override {
    bool found = false;
    ForEachDevice([&](libusb_device* device, const libusb_device_descriptor&) {
      if (strcasecmp(PathOf(device).c_str(), path.c_str()) != 0) return false;
      // The parent comes without a reference of its own and is valid only while the device list is
      // held, so everything about it is read inside this visit.
      libusb_device* hub = libusb_get_parent(device);
      libusb_device_descriptor descriptor{};
      if (hub && DescriptorOf(hub, descriptor)) {
        parent.vendorId = descriptor.idVendor;
        parent.productId = descriptor.idProduct;
        parent.path = PathOf(hub);
        parent.serial = SerialOf(hub);
        found = true;
      }
      return true;
    });
    return found;
  }

 private:
  // Kept until the bus ends, so a callback never sees a freed registration.
  struct Registration {
    // The static callback receives only the registration, so this is its way to the bus and its
    // mutex.
    LibusbBus* bus = nullptr;
    int handle = 0;
    UsbHotplugListener* listener = nullptr;  // null once deregistered
    bool registered = false;
    libusb_hotplug_callback_handle libusbHandle = 0;
  };

  // Calls visit for every present device until it returns true.
  template <class Visit>
  void ForEachDevice(Visit visit) {
    if (!mContext) return;
    libusb_device** list = nullptr;
    // On failure the count is negative and list stays null, so both the loop and the freeing are
    // skipped.
    const ssize_t count = libusb_get_device_list(mContext, &list);
    for (ssize_t i = 0; i < count; ++i) {
      libusb_device_descriptor descriptor{};
      if (!DescriptorOf(list[i], descriptor)) continue;
      if (visit(list[i], descriptor)) break;
    }
    // The 1 also drops the list's reference to each device, so a visitor must not keep the pointer
    // it was given.
    if (list) libusb_free_device_list(list, 1);
  }

  static int OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                       void* data) {
    Registration* registration = static_cast<Registration*>(data);
    const std::string path = PathOf(device);
    // Held through the listener's call, which is what makes DeregisterHotplug wait for a callback
    // in progress. The mutex is not recursive, so a listener that registers or deregisters from
    // here would block itself.
    std::lock_guard<std::mutex> lock(registration->bus->mMutex);
    UsbHotplugListener* listener = registration->listener;
    if (!listener) return 0;
    if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
      listener->UsbDeviceArrived(path);
    } else {
      listener->UsbDeviceRemoved(path);
    }
    // Zero keeps the callback registered with libusb; returning 1 would remove it after this
    // event.
    return 0;
  }

  void EventLoop() {
    while (!mStop) {
      timeval wait{0, 100000};  // the stop flag is looked at every 100 ms
      libusb_handle_events_timeout_completed(mContext, &wait, nullptr);
    }
  }

  libusb_context* mContext = nullptr;
  std::mutex mMutex;  // guards the registrations
  std::vector<std::unique_ptr<Registration>> mRegistrations;  // handle = position + 1
  // Atomic because the destructor sets it on one thread while the event thread reads it.
  std::atomic<bool> mStop{false};
  std::thread mEvents;
};

}  // namespace

std::shared_ptr<UsbBus> MakeLibusbBus() { return std::make_shared<LibusbBus>(); }

}  // namespace Platform
