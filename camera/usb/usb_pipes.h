#pragma once

#include "camera/input/usb_listener.h"
#include "camera/util/thread.h"
#include "platform/usb/usb_bus.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Visorium {

// A pipe object bound to one endpoint of an opened USB device. The pipes of one device
// object share its opened device; the device closes when the last pipe lets it go.
// Bind and Unbind run while nobody else uses the pipe (the owning device object's lock).
class cUsbPipe {
 public:
  cUsbPipe() = default;
  virtual ~cUsbPipe() = default;
  cUsbPipe(const cUsbPipe&) = delete;
  cUsbPipe& operator=(const cUsbPipe&) = delete;

  void Bind(std::shared_ptr<Platform::UsbDevice> device, uint8_t endpoint);
  void Unbind();
  bool IsBound() const { return mDevice != nullptr; }
  uint8_t Endpoint() const { return mEndpoint; }
  int ResetPipe();
  int AbortPipe();

 protected:
  std::shared_ptr<Platform::UsbDevice> mDevice;
  uint8_t mEndpoint = 0;
};

// The command pipe: synchronous writes with a time-out.
class cUsbWriter : public cUsbPipe {
 public:
  // A platform status; a write that moved fewer bytes than asked counts as failed.
  int Write(const uint8_t* data, int length, int timeoutMilliseconds);
};

// The reader thread of one bulk-in pipe. Reads one buffer of its pool at a time and
// hands each completion to its listener on its own thread: data as DataReceived with
// the reader's endpoint, a failed read as DeviceError. A read that fails counts
// toward the error limit (a device powered down does not); a good read clears the
// count; the thread ends after more than limit consecutive counted failures, or when
// shut down.
class CameraUSBIOReader : public cUsbPipe {
 public:
  static constexpr int kBufferCount = 4;
  // How long one read waits before the thread looks at its stop flag again.
  static constexpr int kReadWaitMilliseconds = 100;

  ~CameraUSBIOReader() override;  // shuts the thread down

  void SetTarget(uint32_t endpoint, cUSBListener* listener);
  // Buffers are allocated once and kept while the size stays; false while running.
  bool SetPool(int count, int size);
  // False when the thread runs already, or the pipe is unbound or has no pool.
  bool StartThread(int maxErrors);
  // Aborts the pipe and waits for the thread without limit. Never call it from the
  // listener's callbacks (they run on this thread).
  bool ShutdownThread();
  bool IsRunning() const { return mThread.IsRunning(); }
  int BufferSize() const { return mBufferSize; }

 private:
  static uint32_t Routine(cThread* thread);
  void ReadLoop(cThread* thread);

  uint32_t mTargetEndpoint = 0;
  cUSBListener* mListener = nullptr;
  std::vector<std::vector<uint8_t>> mPool;
  int mBufferSize = 0;
  int mMaxErrors = 3;
  std::atomic<bool> mStopping{false};
  cThread mThread;
};

}  // namespace Visorium
