/*
 * Carries hotplug reports from the bus's event thread to the handler through a mutex-guarded queue
 * that one notifier thread empties. Open starts that thread, EnableDeviceNotifications then
 * subscribes to a vendor, and the bus callbacks and Close both add messages through Post. mLock
 * serialises the public operations, while mQueueMutex covers the queue and the two thread flags,
 * so posting a report does not need mLock.
 */
#include "camera/usb/discovery_usb.h"

#include <algorithm>
#include <chrono>

namespace Visorium {

cDiscoveryUSB::~cDiscoveryUSB() { Close(); }

bool cDiscoveryUSB::Open(std::shared_ptr<Platform::UsbBus> bus, cPnPNotifyHandler* handler) {
  if (!bus || !handler) return false;
  cLockGuard guard(mLock);
  if (mOpened) return false;
  mOpened = true;
  mBus = std::move(bus);
  mHandler = handler;
  {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    // Reset before the thread exists, so the wait below cannot be satisfied by a flag left from an
    // earlier run.
    mThreadStarted = mThreadEnded = false;
    mQueue.clear();
  }
  mThread = std::thread([this] { NotifierThread(); });
  std::unique_lock<std::mutex> lock(mQueueMutex);
  return mQueueChanged.wait_for(lock, std::chrono::milliseconds(kStartWaitMilliseconds),
                                [this] { return mThreadStarted; });
}

bool cDiscoveryUSB::EnableDeviceNotifications(uint16_t vendorId) {
  cLockGuard guard(mLock);
  if (!mOpened || !mThread.joinable()) return false;
  const int handle = mBus->RegisterHotplug(vendorId, this);
  if (handle == 0) return false;
  mRegistrations.insert(mRegistrations.begin(), Registration{vendorId, handle});
  return true;
}

bool cDiscoveryUSB::DisableDeviceNotifications(uint16_t vendorId) {
  cLockGuard guard(mLock);
  // Enabling a vendor twice adds two entries, so the loop goes on after a match; finding none
  // still returns true.
  for (auto it = mRegistrations.begin(); it != mRegistrations.end();) {
    if (it->vendorId != vendorId) {
      ++it;
      continue;
    }
    mBus->DeregisterHotplug(it->handle);
    it = mRegistrations.erase(it);
  }
  return true;
}

bool cDiscoveryUSB::Close() {
  cLockGuard guard(mLock);
  bool ended = true;
  if (mOpened) {
    if (mThread.joinable()) {
      // Quit joins the end of the queue, so changes queued earlier reach the handler first. mLock
      // stays held during the wait below, so the handler must not call this object's locking
      // operations.
      Post(Message{true, 0, std::string()});
      {
        std::unique_lock<std::mutex> lock(mQueueMutex);
        ended = mQueueChanged.wait_for(lock, std::chrono::milliseconds(kCloseWaitMilliseconds),
                                       [this] { return mThreadEnded; });
      }
      // A handler that never returns keeps its thread; it is left to end on its own.
      if (ended) {
        mThread.join();
      } else {
        mThread.detach();
      }
    }
    mOpened = false;
  }
  for (const Registration& registration : mRegistrations) mBus->DeregisterHotplug(registration.handle);
  mRegistrations.clear();
  return ended;
}

bool cDiscoveryUSB::IsOpened() {
  cLockGuard guard(mLock);
  return mOpened;
}

int cDiscoveryUSB::RegistrationCount() {
  cLockGuard guard(mLock);
  return static_cast<int>(mRegistrations.size());
}

void cDiscoveryUSB::UsbDeviceArrived(const std::string& path) {
  Post(Message{false, kDeviceArrival, path});
}

void cDiscoveryUSB::UsbDeviceRemoved(const std::string& path) {
  Post(Message{false, kDeviceRemoveComplete, path});
}

void cDiscoveryUSB::Post(Message message) {
  {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    if (!mThreadStarted || mThreadEnded) return;  // nobody would take it
    mQueue.push_back(std::move(message));
  }
  mQueueChanged.notify_all();
}

void cDiscoveryUSB::NotifierThread() {
  std::unique_lock<std::mutex> lock(mQueueMutex);
  mThreadStarted = true;
  mQueueChanged.notify_all();
  for (;;) {
    mQueueChanged.wait(lock, [this] { return !mQueue.empty(); });
    Message message = std::move(mQueue.front());
    mQueue.pop_front();
    if (message.quit) break;
    // Unlocked for the callback, so the bus can queue more reports while the handler works.
    lock.unlock();
    mHandler->HandlePnPMessage(kDeviceChangeMessage, message.event, message.path);
    lock.lock();
  }
  // Set with the mutex held again: Close's wait sees it, and Post drops whatever arrives
  // afterwards.
  mThreadEnded = true;
  mQueueChanged.notify_all();
}

}  // namespace Visorium
