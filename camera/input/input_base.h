#pragma once

#include "camera/input/input_listener.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Visorium {

// Input type values.
constexpr int kInputTypeNone = 0;
constexpr int kInputTypeUSB = 1;
constexpr int kInputTypeEthernet = 4;

// One camera input: the transport through which one camera exchanges bytes with its
// device. An input is created free by its manager, becomes attached when a camera
// makes itself the listener, and is never reused after Close. The base accepts writes
// without sending anything; transports override what they carry.
//
// Threads: the listener is set on the camera manager's thread and read on the input's
// receive threads, hence atomic. Buffers passed to Write/SendRaw stay the caller's.
class cInputBase {
 public:
  cInputBase() = default;
  virtual ~cInputBase() = default;
  cInputBase(const cInputBase&) = delete;
  cInputBase& operator=(const cInputBase&) = delete;

  // Open the device and begin receiving.
  virtual void Start() {}
  // Stop receiving and close the device.
  virtual void Close() {}
  // Sends one command packet; returns the count of bytes accepted.
  virtual int Write(const uint8_t* data, int length) {
    (void)data;
    return length;
  }
  // Sends bytes outside the command channel; returns the count accepted.
  virtual int SendRaw(const uint8_t* data, int length) {
    (void)data;
    return length;
  }
  // True when the transport delivers no replies to commands: the camera's command
  // thread then neither keeps commands for a reply nor waits on blocking ones.
  virtual bool NoReplies() = 0;
  // Stop the device's data stream.
  virtual void AbortDataPipe() {}
  // Reset the device's data stream and start receiving again.
  virtual void ResetDataPipe() {}
  // When true, the next Start opens the data channels without reading them; reading
  // begins with the first SetLargeTransfers.
  virtual void SetDeferDataReads(bool defer) { (void)defer; }
  // Large (true) or small (false) receive transfers; starts reading the data channels.
  virtual void SetLargeTransfers(bool large) { (void)large; }
  // kInputTypeNone, kInputTypeUSB or kInputTypeEthernet.
  virtual int InputType() { return kInputTypeNone; }
  // Identifying text of the input (the camera's device path); empty in the base.
  virtual std::string Path() { return std::string(); }
  // The computer suspends / resumes.
  virtual void Suspend() {}
  virtual void Resume() {}
  // Model code, variant flag and a further variant byte as the device announced them.
  virtual uint8_t DeviceModel() { return 0; }
  virtual uint8_t DeviceVariant() { return 0; }
  virtual uint8_t DeviceExtra() { return 0; }
  // The device's identification text as announced; empty in the base.
  virtual std::string DeviceID() { return std::string(); }
  virtual bool AddressCheck() { return false; }

  // The camera receiving this input's data; null while the input is free.
  cInputListener* Listener() const { return mListener.load(std::memory_order_acquire); }
  void SetListener(cInputListener* listener) {
    mListener.store(listener, std::memory_order_release);
  }
  bool IsFree() const { return Listener() == nullptr; }

  // Identifies the device within its transport (0 in the base).
  int32_t DeviceNumber() const { return mDeviceNumber; }
  void SetDeviceNumber(int32_t number) { mDeviceNumber = number; }

 private:
  std::atomic<cInputListener*> mListener{nullptr};
  int32_t mDeviceNumber = 0;
};

}  // namespace Visorium
