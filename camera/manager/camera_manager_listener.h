#pragma once

namespace Visorium {

class Camera;

// Notifications of the camera manager. Called after the manager has released its list
// lock; a listener must not call back into the manager from them.
class CameraManagerListener {
 public:
  virtual ~CameraManagerListener() = default;

  virtual void CameraListChanged() {}
  virtual void CameraRemoved() {}
  virtual void SyncSettingsChanged() {}
  // Never raised.
  virtual void ReservedNotification() {}
  // Camera of a device kind the library does not know; null by default.
  virtual Camera* CreateCamera(int deviceKind) {
    (void)deviceKind;
    return nullptr;
  }
};

}  // namespace Visorium
