#pragma once

#include <cstdint>

namespace Visorium {

class Camera;
class CameraManager;

// A snapshot of the camera manager's devices, filled by the constructor: at most 64
// entries of name, camera id, serial, hardware revision and state. Taking a snapshot
// also drops the devices that have become Disconnected from the manager's list.
// CameraList takes imaging cameras (not hubs, with their own exposure), DeviceList the
// devices without own exposure, HubList the hubs. The entries own nothing.
class CameraList {
 public:
  static constexpr int kMaxEntries = 64;
  static constexpr int kNameField = 1024;
  static constexpr int kMaxNameLength = 127;

  struct Entry {
    char mName[kNameField] = {};
    int32_t mCameraID = 0;
    int32_t mSerial = 0;
    int32_t mRevision = 0;
    int32_t mState = 0;
  };

  CameraList();   // from the CameraManager instance
  explicit CameraList(CameraManager& manager);
  virtual ~CameraList() = default;

  int Count() const { return mCount; }
  // Entry index's name, or entry 0's when the index is outside the list.
  const char* Name(int index) const;
  // Entry index's values; 0 outside the list.
  int CameraID(int index) const;
  int Serial(int index) const;
  int Revision(int index) const;
  int State(int index) const;

 protected:
  enum class Kind { kCameras, kDevices, kHubs };
  CameraList(CameraManager& manager, Kind kind);
  void Fill(CameraManager& manager, Kind kind);
  void Add(Camera* camera);   // ignored once 64 entries are held
  const Entry* At(int index) const;

 private:
  friend class CameraManager;

  int32_t mCount = 0;
  int32_t mReserved = 0;
  Entry mEntries[kMaxEntries];
};

class DeviceList : public CameraList {
 public:
  DeviceList();
  explicit DeviceList(CameraManager& manager);
};

class HubList : public CameraList {
 public:
  HubList();
  explicit HubList(CameraManager& manager);
};

}  // namespace Visorium
