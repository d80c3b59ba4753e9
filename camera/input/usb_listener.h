#pragma once

#include <cstdint>

namespace Visorium {

// What a USB device object reports to its input. Called on the device's reader threads.
class cUSBListener {
 public:
  virtual ~cUSBListener() = default;
  // A read on the pipe with this endpoint address completed with length bytes at data.
  virtual void DataReceived(uint32_t endpoint, const uint8_t* data, int length) {
    (void)endpoint;
    (void)data;
    (void)length;
  }
  // An operation on the device failed or the device is gone.
  virtual void DeviceError() {}
  // The USB host controller reported an error.
  virtual void HostControllerError() {}
};

}  // namespace Visorium
