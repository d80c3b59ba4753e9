#pragma once

#include <atomic>
#include <cstdint>

namespace Core {
class cSerializer;
}

namespace Visorium {

class Camera;

// Status key of storage failures on the camera's overlay.
constexpr int kStatusStorageFailed = 15;

// A block of user data in a camera's non-volatile storage. The base is the empty
// storage every camera holds: it reads nothing and stores nothing.
class cDeviceDataStorageBase {
 public:
  explicit cDeviceDataStorageBase(Camera* camera) : mCamera(camera) {}
  virtual ~cDeviceDataStorageBase() = default;
  cDeviceDataStorageBase(const cDeviceDataStorageBase&) = delete;
  cDeviceDataStorageBase& operator=(const cDeviceDataStorageBase&) = delete;

  // Appends the stored user data; returns the serializer's size, or -1 when the data
  // could not be read whole (then nothing is appended).
  virtual int Read(Core::cSerializer& out);
  // Stores the serializer's unread bytes as the user data; false when refused.
  virtual bool Write(Core::cSerializer& in) { (void)in; return false; }
  // The largest user-data length in bytes.
  virtual int Capacity() { return mCapacity; }

 protected:
  Camera* mCamera;  // not owned
  int32_t mCapacity = 0;
};

// Storage carried by camera commands in fixed chunks: reads of 128 bytes from storage
// address 128 i, writes of 32 bytes to address 32 k. Stored layout, little-endian:
// 32-bit 1, 32-bit length L, then the L bytes.
//
// Threads: Read blocks its caller until the camera's command thread has run each read
// command and the device answered; the wait ends early when the camera disconnects and
// never lasts longer than the wait limit, so it must not run on the command thread
// (it would only time out there). Write only queues commands.
class cDeviceDataStorageUSB : public cDeviceDataStorageBase {
 public:
  static constexpr int kReadChunk = 128;
  static constexpr int kWriteChunk = 32;
  static constexpr int kHeaderBytes = 8;
  static constexpr int kDefaultWaitMilliseconds = 10000;

  using cDeviceDataStorageBase::cDeviceDataStorageBase;

  // Fails (-1, nothing appended, a status posted) when a chunk is not answered: the
  // camera has no input or disconnects, or the wait limit passes.
  int Read(Core::cSerializer& out) override;
  // Refuses (false, a status posted) data larger than the capacity.
  bool Write(Core::cSerializer& in) override;
  // The camera's storage size (Camera::StoredDataSize).
  int Capacity() override;

  // Longest wait for one chunk (tests shorten it).
  void SetWaitLimit(int milliseconds) { mWaitLimit = milliseconds; }

 private:
  std::atomic<int32_t> mWaitLimit{kDefaultWaitMilliseconds};
};

}  // namespace Visorium
