#pragma once

#include <cstdint>
#include <string>

namespace Visorium {

class Frame;

// Identity of a device, handed to the camera by an input (or the camera manager) that
// identifies the device itself instead of sending a configuration reply. Sizes are in
// pixels; a hardware id of 0 means the device carries none.
struct DeviceInformation {
  std::string mName;      // the camera keeps at most 128 characters of it
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mRate = 0;      // frame rate of the device; the base camera does not read it
  int32_t mRevision = 0;  // hardware revision number
  int32_t mSerial = 0;
  int32_t mHardwareID = 0;
};

// What an input delivers to the camera it is attached to. Every operation is called on
// the input's own receive thread, concurrently with the camera's command thread, so an
// implementation must accept them at any time. Buffers belong to the input and are
// valid only for the duration of the call. The defaults do nothing.
class cInputListener {
 public:
  virtual ~cInputListener() = default;

  // Bytes from the device's data channel (frame data).
  virtual void RawDataReceived(const uint8_t* data, int length) {
    (void)data;
    (void)length;
  }
  // One buffer from the device's reply channel (command replies, some frame data).
  virtual void PacketReceived(const uint8_t* data, int length) {
    (void)data;
    (void)length;
  }
  // A finished frame from an input that decodes on its own; the input keeps it.
  virtual void FrameReceived(Frame* frame) { (void)frame; }
  // A text for the camera's modules.
  virtual void InputMessage(const char* text) { (void)text; }
  // The device failed or disappeared.
  virtual void InputDisconnected() {}
  // Identity from an input that identifies the device itself.
  virtual void SetDeviceInfo(const DeviceInformation& info) { (void)info; }
  // The USB host controller reported an error.
  virtual void HostControllerError() {}
  virtual void SetFanSpeed(float speed) { (void)speed; }
  // 0 means the device reports no temperature.
  virtual void SetTemperature(float temperature) { (void)temperature; }
};

}  // namespace Visorium
