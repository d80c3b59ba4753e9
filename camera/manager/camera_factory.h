#pragma once

#include "camera/util/lock.h"
#include "camera/util/singleton.h"

#include <functional>
#include <map>

namespace Visorium {

class Camera;

// Which camera class a device gets. Two tables: the device kind (factory index) that an
// input manager reports for a device, and the hardware revision number of
// CameraManager::CreateCameraByRevision. Each revision family registers a creator for
// its entries; the base Camera answers device kind 0. Registration and creation may
// happen on any thread.
class cCameraFactory : public Singleton<cCameraFactory> {
 public:
  using Creator = std::function<Camera*()>;

  static constexpr int kBaseDeviceKind = 0;
  // Device kind 9 becomes the class of kind 12 when the alternate firmware file was
  // present at start-up.
  static constexpr int kAlternateFirmwareKind = 9;
  static constexpr int kAlternateFirmwareTarget = 12;
  // Devices of this kind come from the camera manager listener's factory, asked with
  // kExternalDeviceType.
  static constexpr int kExternalDeviceKind = 17;
  static constexpr int kExternalDeviceType = 22;

  cCameraFactory();

  // An empty creator removes the entry.
  void RegisterDeviceKind(int kind, Creator creator);
  void RegisterRevision(int revision, Creator creator);
  // The class of a multi-imager device's further imagers; an empty creator restores the
  // default.
  void RegisterImager(Creator creator);

  // A new object for the kind with its command thread started, or null when no class
  // is registered for it (the external kind always gives null here).
  Camera* CreateForDeviceKind(int kind, bool alternateFirmware);
  Camera* CreateForRevision(int revision);
  // A further imager of a multi-imager device, its command thread started.
  Camera* CreateImager();

 private:
  cLock mLock;   // guards both tables
  std::map<int, Creator> mDeviceKinds;
  std::map<int, Creator> mRevisions;
  Creator mImager;
};

}  // namespace Visorium
