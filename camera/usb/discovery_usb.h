#pragma once

#include "camera/util/lock.h"
#include "platform/usb/usb_bus.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Visorium {

// Device-change notifications as the USB device manager receives them.
constexpr int kDeviceChangeMessage = 0x219;
constexpr int kDeviceArrival = 0x8000;
constexpr int kDeviceRemoveComplete = 0x8004;

// Receives device-change notifications on the notifier thread.
class cPnPNotifyHandler {
 public:
  virtual ~cPnPNotifyHandler() = default;
  // message is kDeviceChangeMessage; event kDeviceArrival or kDeviceRemoveComplete.
  virtual void HandlePnPMessage(int message, int event, const std::string& path) = 0;
};

// Delivers USB arrivals and removals on a notifier thread of its own: the bus reports
// them on its event thread, they are queued, and the notifier thread hands them to the
// handler in order, so a handler may take as long as it needs and call the bus.
//
// Threads: every operation takes the object's lock; the handler runs on the notifier
// thread. Close (also from the destructor) stops the thread and drops every
// registration, after which the handler is never called again.
class cDiscoveryUSB : public Platform::UsbHotplugListener {
 public:
  static constexpr int kStartWaitMilliseconds = 10000;
  static constexpr int kCloseWaitMilliseconds = 10000;

  cDiscoveryUSB() = default;
  ~cDiscoveryUSB() override;
  cDiscoveryUSB(const cDiscoveryUSB&) = delete;
  cDiscoveryUSB& operator=(const cDiscoveryUSB&) = delete;

  // False at once without a bus or handler; starts the notifier thread and waits for
  // it; a second Open returns false and starts nothing.
  bool Open(std::shared_ptr<Platform::UsbBus> bus, cPnPNotifyHandler* handler);
  // Registers for arrivals and removals of this vendor's devices; false when not
  // opened, without a notifier thread, or when the bus delivers no notifications.
  bool EnableDeviceNotifications(uint16_t vendorId);
  bool DisableDeviceNotifications(uint16_t vendorId);
  // Stops the thread (waiting at most kCloseWaitMilliseconds) and drops every
  // registration; false when the thread did not end in time.
  bool Close();
  bool IsOpened();
  int RegistrationCount();

  // Platform::UsbHotplugListener (the bus's event thread): queued for the thread.
  void UsbDeviceArrived(const std::string& path) override;
  void UsbDeviceRemoved(const std::string& path) override;

 private:
  struct Registration {
    uint16_t vendorId;
    int handle;
  };
  struct Message {
    bool quit;
    int event;
    std::string path;
  };

  void Post(Message message);
  void NotifierThread();

  cLock mLock;  // guards the object
  bool mOpened = false;
  std::vector<Registration> mRegistrations;  // newest first
  std::shared_ptr<Platform::UsbBus> mBus;
  cPnPNotifyHandler* mHandler = nullptr;
  std::thread mThread;

  std::mutex mQueueMutex;  // guards the queue and the thread's state
  std::condition_variable mQueueChanged;
  std::deque<Message> mQueue;
  bool mThreadStarted = false;
  bool mThreadEnded = false;
};

}  // namespace Visorium
