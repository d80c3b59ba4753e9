#pragma once

#include "camera/input/input_base.h"
#include "camera/input/usb_listener.h"
#include "camera/usb/camera_manager_camera.h"
#include "camera/util/lock.h"

#include <atomic>
#include <string>

namespace Visorium {

// The input of one USB camera: routes what the device's pipes deliver to its camera
// (replies to PacketReceived, data to RawDataReceived) and, for multi-imager devices,
// the extra imager pipes to the imagers that registered. Closed by Close or by a device
// error; a closed input writes nothing and is never opened again.
//
// Threads: Start, Write and the data-pipe operations on the camera's command thread;
// DataReceived and DeviceError on the device's reader threads, one buffer at a time.
class cInputUSB : public cInputBase, public cUSBListener {
 public:
  // Start waits this long for the device to settle before opening it.
  static constexpr int kStartDelayMilliseconds = 200;

  // A fresh input for the device of this record, its device object a copy of it.
  explicit cInputUSB(const CameraManagerCamera& record);
  ~cInputUSB() override;  // closes the device object

  void Start() override;
  void Close() override;
  int Write(const uint8_t* data, int length) override;
  bool NoReplies() override { return false; }
  void AbortDataPipe() override { mDevice.AbortDataPipe(); }
  void ResetDataPipe() override { mDevice.ResetDataPipe(); }
  void SetDeferDataReads(bool defer) override { mDeferDataReads = defer; }
  void SetLargeTransfers(bool large) override { mDevice.SetLargeTransfers(large); }
  int InputType() override { return kInputTypeUSB; }
  std::string Path() override { return mPath; }

  // Imager 1 or 2 of a multi-imager camera; other indices are ignored.
  void SetImagerListener(int index, cInputListener* listener);
  bool IsClosed() const { return mClosed; }
  CameraManagerCamera& Device() { return mDevice; }

  // cUSBListener (reader threads)
  void DataReceived(uint32_t endpoint, const uint8_t* data, int length) override;
  void DeviceError() override;
  void HostControllerError() override;

  // Tests shorten the settling wait of Start.
  static void SetStartDelay(int milliseconds) { sStartDelay = milliseconds; }

 private:
  static inline std::atomic<int> sStartDelay{kStartDelayMilliseconds};

  std::atomic<bool> mClosed{false};
  CameraManagerCamera mDevice;
  std::string mPath;
  std::atomic<bool> mDeferDataReads{false};
  cLock mLock;  // held while a received buffer is routed
  std::atomic<cInputListener*> mImagerListener1{nullptr};
  std::atomic<cInputListener*> mImagerListener2{nullptr};
};

}  // namespace Visorium
