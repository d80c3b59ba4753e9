#pragma once

#include "camera/input/input_base.h"
#include "camera/input/input_manager_listener.h"

#include <atomic>

namespace Visorium {

// Finds the devices of one transport and hands out one input per device. The camera
// manager's refresh pass calls Refresh, DeviceCount, DeviceInfo and Device on its own
// thread; the manager reports changes to its listener from its own threads.
class InputManager {
 public:
  InputManager() = default;
  virtual ~InputManager() = default;
  InputManager(const InputManager&) = delete;
  InputManager& operator=(const InputManager&) = delete;

  // Brings the list of inputs up to date with the devices now present.
  virtual void Refresh() {}
  // The input at this position when it is still free (no camera attached); null when
  // it is attached already or the index lies outside the list.
  virtual cInputBase* Device(int index) {
    (void)index;
    return nullptr;
  }
  // Number of inputs in the list, free or not.
  virtual int DeviceCount() { return 0; }
  // Stores in kind the camera factory's device-kind index of input index; leaves it
  // unchanged when the manager does not know.
  virtual void DeviceInfo(int index, int& kind) {
    (void)index;
    (void)kind;
  }
  // Names the transport.
  virtual const char* Name() { return "Input Manager Base Device"; }

  void SetListener(cInputManagerListener* listener) {
    mListener.store(listener, std::memory_order_release);
  }
  cInputManagerListener* Listener() const { return mListener.load(std::memory_order_acquire); }
  // Each tells the listener, when one is set.
  void NotifyDevicesChanged();
  void NotifyDeviceRemoved();

 private:
  std::atomic<cInputManagerListener*> mListener{nullptr};
};

}  // namespace Visorium
