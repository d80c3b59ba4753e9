#pragma once

#include "camera/input/usb_listener.h"
#include "camera/usb/usb_pipes.h"
#include "camera/util/lock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Visorium {

// The device object of one USB camera: opens the device, binds its pipes, writes
// commands and runs the reader threads. The USB device manager keeps one per device it
// has seen as its record (number and path only); every input makes its own from the
// record. The writer and the readers are created by Open and belong to the device
// object that opened them alone, so each pipe is closed and freed exactly once (by
// Close or the destructor), and a device whose input was closed can be opened again
// by a fresh input.
//
// Threads: Open, Write and the data-pipe operations run on the camera's command thread,
// Close on whichever thread shuts the camera down; the lock serialises them. Data and
// errors reach the listener on the reader threads.
class CameraManagerCamera {
 public:
  static constexpr int kMaxPathLength = 256;
  static constexpr int kReplyBufferSize = 16384;
  static constexpr int kLargeBufferSize = 1311232;  // 1280 x 1024 + 512
  static constexpr int kSmallBufferSize = 32768;
  static constexpr int kMaxReadErrors = 3;
  static constexpr int kWriteTimeoutMilliseconds = 1000;

  CameraManagerCamera(int32_t deviceNumber = 0, const std::string& devicePath = std::string());
  ~CameraManagerCamera();  // closes what it opened
  CameraManagerCamera(const CameraManagerCamera&) = delete;
  CameraManagerCamera& operator=(const CameraManagerCamera&) = delete;

  // Takes the number and path of a record.
  void CopyRecord(const CameraManagerCamera& record);

  // Opens the device and starts its readers; any failure goes to the listener's
  // DeviceError. A device object that is open already is closed first.
  void Open(bool deferDataReads);
  // Stops the readers, closes the pipes and releases them; returns 0.
  int Close();
  // 0 without a writer; else length, whether or not the write succeeded (a failed
  // write resets the command pipe and reports DeviceError).
  int Write(const uint8_t* data, int length);
  bool AbortDataPipe();
  bool ResetDataPipe();
  // Large or small data transfers, and starts the data readers; a reader that runs
  // already is restarted with the new size.
  void SetLargeTransfers(bool on);

  int32_t DeviceNumber() const { return mDeviceNumber; }
  const std::string& DevicePath() const { return mDevicePath; }
  void SetListener(cUSBListener* listener) { mListener = listener; }
  uint32_t CommandEndpoint() const { return mCommandEndpoint; }
  uint32_t ReplyEndpoint() const { return mReplyEndpoint; }
  uint32_t DataEndpoint() const { return mDataEndpoint; }
  bool HasImagerPipes() const { return mHasImagerPipes; }
  // -1 when the reader does not exist.
  int ImagerEndpoint1() const { return mImagerReader1Endpoint; }
  int ImagerEndpoint2() const { return mImagerReader2Endpoint; }
  bool IsOpen() const { return mOpen; }

 private:
  void DeviceError();
  void CloseLocked();
  bool StartDataReaders(int size);

  int32_t mDeviceNumber = 0;
  std::string mDevicePath;
  cUSBListener* mListener = nullptr;

  cLock mLock;  // guards the pipe objects
  std::unique_ptr<cUsbWriter> mWriter;
  std::unique_ptr<CameraUSBIOReader> mReplyReader;
  std::unique_ptr<CameraUSBIOReader> mDataReader;
  std::unique_ptr<CameraUSBIOReader> mImagerReader1;
  std::unique_ptr<CameraUSBIOReader> mImagerReader2;
  std::atomic<bool> mOpen{false};

  // Read by the input's routing on the reader threads, hence atomic.
  std::atomic<bool> mHasImagerPipes{false};
  std::atomic<uint32_t> mCommandEndpoint{0};
  std::atomic<uint32_t> mReplyEndpoint{0};
  std::atomic<uint32_t> mDataEndpoint{0};
  std::atomic<uint32_t> mImagerEndpoint1{0};
  std::atomic<uint32_t> mImagerEndpoint2{0};
  std::atomic<int> mImagerReader1Endpoint{-1};
  std::atomic<int> mImagerReader2Endpoint{-1};
};

}  // namespace Visorium
