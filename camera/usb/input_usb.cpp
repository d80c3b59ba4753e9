/*
 * Connects one device object to the listeners of its camera. The constructor copies the record and
 * makes this input the device's listener, Start opens the device after a settling delay, and
 * received buffers are then routed by endpoint. mClosed is shared by both ways of ending, Close
 * and DeviceError, and makes Write return 0.
 */
#include "camera/usb/input_usb.h"

#include "platform/native_thread.h"

namespace Visorium {

cInputUSB::cInputUSB(const CameraManagerCamera& record) {
  mDevice.CopyRecord(record);
  mDevice.SetListener(this);
  SetDeviceNumber(record.DeviceNumber());
  mPath = record.DevicePath();
}

cInputUSB::~cInputUSB() { mDevice.Close(); }

void cInputUSB::Start() {
  Platform::SleepMilliseconds(sStartDelay.load());
  mDevice.Open(mDeferDataReads);
}

void cInputUSB::Close() {
  mDevice.Close();
  mClosed = true;
}

int cInputUSB::Write(const uint8_t* data, int length) {
  if (mClosed) return 0;
  return mDevice.Write(data, length);
}

void cInputUSB::SetImagerListener(int index, cInputListener* listener) {
  if (index == 1) mImagerListener1 = listener;
  if (index == 2) mImagerListener2 = listener;
}

void cInputUSB::DataReceived(uint32_t endpoint, const uint8_t* data, int length) {
  cLockGuard guard(mLock);
  cInputListener* camera = Listener();
  if (endpoint == mDevice.ReplyEndpoint()) {
    if (camera) camera->PacketReceived(data, length);
    return;
  }
  cInputListener* imager1 = mImagerListener1;
  cInputListener* imager2 = mImagerListener2;
  // The camera is the fallback for data: with only imager 1 registered, a buffer from imager
  // endpoint 2 still goes to the camera.
  cInputListener* target = camera;
  if (imager1 || imager2) {
    if (static_cast<int>(endpoint) == mDevice.ImagerEndpoint1()) {
      if (imager1) target = imager1;
    } else if (static_cast<int>(endpoint) == mDevice.ImagerEndpoint2() && imager2) {
      target = imager2;
    }
  }
  if (target) target->RawDataReceived(data, length);
}

void cInputUSB::DeviceError() {
  // The camera hears of the loss before mClosed is set, so IsClosed can still be false during this
  // call.
  if (cInputListener* camera = Listener()) camera->InputDisconnected();
  mClosed = true;
}

void cInputUSB::HostControllerError() {
  if (cInputListener* camera = Listener()) camera->HostControllerError();
}

}  // namespace Visorium
