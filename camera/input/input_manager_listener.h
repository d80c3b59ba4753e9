#pragma once

namespace Visorium {

// What an input manager reports to its listener (the camera manager). Calls arrive on
// the manager's own threads (arrival notifier, discovery listeners, receive threads).
class cInputManagerListener {
 public:
  virtual ~cInputManagerListener() = default;
  // The manager's device list changed; another refresh pass is due.
  virtual void DevicesChanged() {}
  // A device went away.
  virtual void DeviceRemoved() {}
};

}  // namespace Visorium
