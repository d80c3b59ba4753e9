/*
 * Turns a hardware revision and a serial into a camera object registered with the camera manager.
 * The model table gives a name pattern and an imager size, the description combines these with the
 * serial, and the creation step requests a matching camera object, describes it and registers it.
 * Revision 0 is resolved before the object is requested, so the manager and the description see
 * the same number.
 */
#include "files/calibration/virtual_camera.h"

#include "camera/core/camera.h"
#include "camera/manager/camera_factory.h"
#include "camera/manager/camera_manager.h"

#include <cstdio>

VirtualCameraModel VirtualCameraModelFor(int revision) {
  switch (revision == 0 ? 7 : revision) {
    case 4: return {"Virtual Nodarc3 #%d", 353, 288};
    case 5: return {"Virtual Nodarc4 #%d", 355, 290};
    case 6: return {"Virtual Ruskan #%d", 640, 480};
    case 7: return {"Virtual Tarvik #%d", 640, 480};
    case 8: return {"Virtual Pointrel4 #%d", 640, 480};
    case 9:
    case 18: return {"Virtual Nodarc5 #%d", 640, 480};
    case 11: return {"Virtual Oskalt #%d", 832, 832};
    case 12: return {"Virtual Tarvik:R2 #%d", 640, 480};
    case 14: return {"Virtual Drevan:TAVNO #%d", 640, 480};
    case 15: return {"Virtual Drevan:R2 #%d", 640, 480};
    case 16: return {"Virtual Spanrig:Morvid #%d", 640, 480};
    case 17: return {"Virtual Spanrig:Bexal #%d", 640, 480};
    case 21: return {"Virtual Pelquin #%d", 1280, 1024};
    case 23: return {"Virtual Ludrin #%d", 640, 480};
    case 25: return {"Virtual Vopal #%d", 640, 480};
    case 26: return {"Virtual Fendrel #%d", 2048, 2048};
    default: return {"", 640, 480};
  }
}

Visorium::DeviceInformation VirtualCameraInfo(int revision, int serial) {
  if (revision == 0) revision = 7;
  const VirtualCameraModel model = VirtualCameraModelFor(revision);
  Visorium::DeviceInformation info;
  char name[Visorium::Camera::kMaxNameLength] = {};
  if (model.mNameFormat[0] != '\0') {
    // The mask drops the two high bits through an unsigned value, so the number is never negative:
    // serial 0x40000005 is named #5, while mSerial keeps the full value.
    std::snprintf(name, sizeof(name), model.mNameFormat, static_cast<int>(static_cast<uint32_t>(serial) & 0x3FFFFFFFu));
  }
  info.mName = name;
  info.mWidth = model.mWidth;
  info.mHeight = model.mHeight;
  info.mSerial = serial;
  info.mRevision = revision;
  return info;
}

Visorium::Camera* CreateVirtualCamera(int revision, int serial) {
  const Visorium::DeviceInformation info = VirtualCameraInfo(revision, serial);
  Visorium::CameraManager* manager = Visorium::CameraManager::Instance();
  Visorium::Camera* camera = manager->CreateCameraByRevision(info.mRevision, false, serial);
  if (!camera) {
    camera = Visorium::cCameraFactory::Instance()->CreateForDeviceKind(Visorium::cCameraFactory::kBaseDeviceKind, false);
  }
  if (!camera) return nullptr;
  // The description goes in before registration, so the manager receives a camera that already has
  // its name, size and serial.
  camera->SetDeviceInfo(info);
  manager->AddCamera(camera);
  return camera;
}
