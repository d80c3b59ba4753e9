#include "tools/usb_sim/device_protocol.h"

namespace UsbSim {

cDeviceProtocol::cDeviceProtocol(const DeviceIdentity& identity) : mIdentity(identity) {
  mReadableRegisters[7] = identity.mHardwareID;
}

void cDeviceProtocol::SetHeldImage(uint16_t check, bool programmed) {
  mHeldImageCheck = check;
  mProgrammed = programmed;
}

void cDeviceProtocol::Handle(const uint8_t* data, int length, const Reply& reply) {
  if (!data || length <= 0) return;
  const uint8_t hw = mIdentity.mHardwareID;
  switch (data[0]) {
    case 0x14:  // video on (0) / off (1)
      if (length >= 2) mVideoOn = (data[1] == 0x00);
      break;
    case 0x17:  // configuration request
      if (length >= 2 && data[1] == 0x01 && mAnswersConfig) reply(MakeConfigReply(mIdentity));
      break;
    case 0x19:  // register write: register, bank, value big-endian
      if (length >= 5) mRegisterWrites.push_back({data[1], data[2], (data[3] << 8) | data[4]});
      break;
    case 0x1B:  // FPGA image follows
      mImageOpen = true;
      mImage.clear();
      mProgrammed = false;
      break;
    case 0x1C:  // image chunk: n, n bytes
      if (mImageOpen && length >= 2) {
        const int n = data[1];
        if (n >= 1 && n + 2 <= length) mImage.insert(mImage.end(), data + 2, data + 2 + n);
      }
      break;
    case 0x1D:  // status request
      if (mAnswersStatus) reply(MakeStatusReply(hw, mHeldImageCheck, mProgrammed ? 2 : 0));
      break;
    case 0x1F:  // register read
      if (length >= 2) {
        auto it = mReadableRegisters.find(data[1]);
        reply(MakeRegisterReply(hw, it == mReadableRegisters.end() ? 0 : it->second));
      }
      break;
    case 0x20:  // image complete
      if (mImageOpen) {
        mImageOpen = false;
        mHeldImageCheck = static_cast<uint16_t>(ImageChecksum(mImage.data(), mImage.size()));
        mProgrammed = true;
      }
      break;
    default:  // start bytes, threshold, numeric display, bus writes: logged only
      break;
  }
}

}  // namespace UsbSim
