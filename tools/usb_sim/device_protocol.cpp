/*
 * Plays the device's end of the command conversation. Handle picks a command by its first byte,
 * updates the state and calls reply before it returns; packets too short for their command change
 * nothing. An image is opened by 0x1B, grown by 0x1C chunks and closed by 0x20 or, on lines other
 * than kBase, by a status request. Plain register writes are logged and interpreted by line, while
 * masked writes go to a separate map that the imager queries read.
 */
#include "tools/usb_sim/device_protocol.h"

#include <algorithm>

namespace UsbSim {

cDeviceProtocol::cDeviceProtocol(const DeviceIdentity& identity, DeviceLine line)
    : mIdentity(identity), mLine(line) {
  mReadableRegisters[7] = identity.mHardwareID;
  // The edges are inclusive, so the window starts out as the full picture.
  mWindowRight = LineWidth(line) - 1;
  mWindowBottom = LineHeight(line) - 1;
}

void cDeviceProtocol::WriteRegister(int reg, int bank, int value) {
  // Logged before the line is looked at, so writes that no branch acts on are recorded as well.
  mRegisterWrites.push_back({reg, bank, value});
  if (mLine == DeviceLine::k640) {
    if (reg == 3 && bank == 3) mVideoType = value;
    if (reg == 5 && bank == 16) mMJPEGSetting = value;
  } else if (mLine == DeviceLine::k1280) {
    if (reg == 0x10 && bank == 16) mVideoOn = value == 1;
    if (reg == 3 && bank == 16) mVideoType = value;
    if (reg == 5 && bank == 16) mMJPEGSetting = value;
    // Bit 15 is dropped before the limit is applied: 0x8064 counts as column 100.
    if (reg == 14 && bank == 16) mWindowRight = std::min(value & 0x7FFF, LineWidth(mLine) - 1);
    if (reg == 15 && bank == 16) mWindowBottom = std::min(value, LineHeight(mLine) - 1);
  }
}

void cDeviceProtocol::FinishImage() {
  // Closing the image keeps a later 0x20 or status request from computing the check again. The
  // bytes themselves stay until the next 0x1B, so ImageBytesReceived still counts them.
  mImageOpen = false;
  mHeldImageCheck = static_cast<uint16_t>(LineImageChecksum(mLine, mImage.data(), mImage.size()));
  mProgrammed = true;
}

void cDeviceProtocol::SetHeldImage(uint16_t check, bool programmed) {
  mHeldImageCheck = check;
  mProgrammed = programmed;
}

namespace {
// Indexed by imager position, which must be 0, 1 or 2.
constexpr int kBarFieldShift[3] = {4, 8, 0};
}  // namespace

bool cDeviceProtocol::ImagerStreaming(int position) const {
  auto it = mBarRegisters.find(16);
  // A register 16 of 0x0110 means positions 0 and 1 stream and 2 does not. Before the first masked
  // write no imager streams.
  return it != mBarRegisters.end() && ((it->second >> kBarFieldShift[position]) & 1) != 0;
}

int cDeviceProtocol::ImagerVideoType(int position) const {
  auto it = mBarRegisters.find(3);
  // Each field is three bits wide: 0x0120 gives kind 2 for position 0, kind 1 for position 1 and
  // kind 0 for position 2.
  return it == mBarRegisters.end() ? 0 : (it->second >> kBarFieldShift[position]) & 7;
}

void cDeviceProtocol::SetStorage(const std::vector<uint8_t>& bytes) {
  // Shorter input leaves zeros behind it and longer input is cut, so the size stays at
  // kStorageBytes.
  mStorage.assign(kStorageBytes, 0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), kStorageBytes), mStorage.begin());
}

void cDeviceProtocol::Handle(const uint8_t* data, int length, const Reply& reply) {
  if (!data || length <= 0) return;
  const uint8_t hw = mIdentity.mHardwareID;
  switch (data[0]) {
    case 0x14:  // video on (0) / off (1)
      if (length >= 2) mVideoOn = (data[1] == 0x00);
      break;
    case 0x17:  // configuration request
      // Revisions 9 and 18 ask with the bare byte.
      if (((length >= 2 && data[1] == 0x01) || (length == 1 && mLine == DeviceLine::kFramed)) && mAnswersConfig) {
        reply(MakeConfigReply(mIdentity));
      }
      break;
    case 0x19:  // register write: register, bank, value big-endian
      if (length >= 5) WriteRegister(data[1], data[2], (data[3] << 8) | data[4]);
      break;
    case 0x1B:  // FPGA image follows
      // Until the new image is finished the device counts as unprogrammed, but mHeldImageCheck
      // keeps the previous value.
      mImageOpen = true;
      mImage.clear();
      mProgrammed = false;
      break;
    case 0x1C:  // image chunk: n, n bytes
      if (mImageOpen && length >= 2) {
        // The chunk states its own size and is dropped unless it fits the packet: n = 60 needs at
        // least 62 bytes. Bytes after the n are ignored.
        const int n = data[1];
        if (n >= 1 && n + 2 <= length) mImage.insert(mImage.end(), data + 2, data + 2 + n);
      }
      break;
    case 0x15:  // threshold
      if (length >= 2) mThreshold = data[1];
      break;
    case 0x1D:  // status request
      // The lines with an 8-byte frame header load the image as it arrives.
      if (mImageOpen && mLine != DeviceLine::kBase) FinishImage();
      if (mAnswersStatus) {
        const uint8_t running = mLine == DeviceLine::kHub && mProgrammed ? 1 : 0;
        reply(MakeStatusReply(hw, mHeldImageCheck, mProgrammed ? 2 : 0, running));
      }
      break;
    case 0x1F:  // register read
      if (length >= 2) {
        auto it = mReadableRegisters.find(data[1]);
        reply(MakeRegisterReply(hw, it == mReadableRegisters.end() ? 0 : it->second));
      }
      break;
    case 0x20:  // image complete
      if (mImageOpen) FinishImage();
      break;
    case 0x28:  // masked register write: register, bank, value, mask (big-endian)
      if (length >= 7 && data[2] == 16) {
        const int value = (data[3] << 8) | data[4];
        const int mask = (data[5] << 8) | data[6];
        int& reg = mBarRegisters[data[1]];
        // Only bits set in the mask change. With 0x0110 held, value 0 and mask 0x0010 leave
        // 0x0100, which stops imager 0 and keeps imager 1 running. A register not written before
        // starts from 0.
        reg = (reg & ~mask) | (value & mask);
      }
      break;
    case 0x2A:  // storage read: index, count, index
      if (length >= 4) {
        const size_t index = static_cast<size_t>((data[1] << 8) | data[2]);
        std::vector<uint8_t> body(3, 0);
        // Positions past the end read as 0, so the reply has the requested count of bytes after
        // its three leading zeros.
        for (size_t i = 0; i < data[3]; ++i) body.push_back(index + i < mStorage.size() ? mStorage[index + i] : 0);
        reply(MakeReplyPacket(hw, 0x70, body));
      }
      break;
    case 0x2B:  // storage write: index, 32 bytes
      if (length >= 3) {
        const size_t index = static_cast<size_t>((data[1] << 8) | data[2]);
        // Takes as many bytes as the packet holds and drops those that would land past the end of
        // storage.
        for (int i = 3; i < length && index + static_cast<size_t>(i - 3) < mStorage.size(); ++i) {
          mStorage[index + static_cast<size_t>(i - 3)] = data[i];
        }
      }
      break;
    default:  // start bytes, threshold, numeric display, bus writes: logged only
      break;
  }
}

}  // namespace UsbSim
