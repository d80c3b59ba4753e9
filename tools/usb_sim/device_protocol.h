#pragma once

#include "tools/usb_sim/device_packets.h"
#include "tools/usb_sim/line_frames.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace UsbSim {

// A register write as the device saw it (0x19, register, bank, value high, low).
struct RegisterWrite {
  int mRegister = 0;
  int mBank = 0;
  int mValue = 0;
  bool operator==(const RegisterWrite& other) const = default;
};

// The device side of the base command conversation: answers the configuration, status
// and register-read requests, keeps the FPGA image it is sent and reports its check
// value, follows video on and off and logs register writes. Not thread-safe: its
// device calls it under its own lock.
class cDeviceProtocol {
 public:
  using Reply = std::function<void(std::vector<uint8_t>)>;

  // The line decides the device's own registers (video, frame kind, MJPEG quality,
  // window) and how it checks an image.
  explicit cDeviceProtocol(const DeviceIdentity& identity, DeviceLine line = DeviceLine::kBase);

  // One command packet; the replies it causes go to reply, in order.
  void Handle(const uint8_t* data, int length, const Reply& reply);

  const DeviceIdentity& Identity() const { return mIdentity; }
  // Whether the device answers these requests at all.
  void SetAnswersConfig(bool answers) { mAnswersConfig = answers; }
  void SetAnswersStatus(bool answers) { mAnswersStatus = answers; }
  // The image the device holds at power-up: its check value and whether it runs.
  void SetHeldImage(uint16_t check, bool programmed);
  // Value of register reads of reg (register 7, the hardware id, reads the identity's).
  void SetReadableRegister(int reg, uint16_t value) { mReadableRegisters[reg] = value; }

  bool VideoOn() const { return mVideoOn; }
  void SetVideoOn(bool on) { mVideoOn = on; }
  uint16_t HeldImageCheck() const { return mHeldImageCheck; }
  bool Programmed() const { return mProgrammed; }
  size_t ImageBytesReceived() const { return mImage.size(); }
  const std::vector<RegisterWrite>& RegisterWrites() const { return mRegisterWrites; }
  DeviceLine Line() const { return mLine; }
  // The frame kind the host asked for (video type register), the MJPEG setting (the
  // 640 line's high-quality flag, the 1280 line's band 0..3), the threshold and the
  // window's right and bottom edges.
  int VideoType() const { return mVideoType; }
  int MJPEGSetting() const { return mMJPEGSetting; }
  int Threshold() const { return mThreshold; }
  int WindowRight() const { return mWindowRight; }
  int WindowBottom() const { return mWindowBottom; }

  // Multi-imager bars (revisions 16 and 17): each imager streams when its bit of
  // register 16 is set and sends the frame kind of its field of register 3 (positions
  // 0, 1, 2 at bits 4, 8, 0), both written by masked writes {0x28, r, 16, value, mask}.
  bool IsBar() const { return mIdentity.mRevision == 16 || mIdentity.mRevision == 17; }
  bool ImagerStreaming(int position) const;
  int ImagerVideoType(int position) const;
  // The bar's non-volatile storage, read in chunks {0x2A, index, count, index} answered
  // with reply class 0x70 and written in 32-byte chunks {0x2B, index, 32 bytes}.
  static constexpr size_t kStorageBytes = 8192;
  const std::vector<uint8_t>& Storage() const { return mStorage; }
  void SetStorage(const std::vector<uint8_t>& bytes);

 private:
  void WriteRegister(int reg, int bank, int value);
  void FinishImage();

  DeviceIdentity mIdentity;
  DeviceLine mLine;
  int mVideoType = 0;
  int mMJPEGSetting = 0;
  int mThreshold = 150;
  int mWindowRight = 0;
  int mWindowBottom = 0;
  bool mAnswersConfig = true;
  bool mAnswersStatus = true;
  bool mVideoOn = false;
  uint16_t mHeldImageCheck = 0;
  bool mProgrammed = false;
  bool mImageOpen = false;
  std::vector<uint8_t> mImage;
  std::map<int, uint16_t> mReadableRegisters;
  std::map<int, int> mBarRegisters;  // bank 16, masked writes
  std::vector<uint8_t> mStorage = std::vector<uint8_t>(kStorageBytes, 0);
  std::vector<RegisterWrite> mRegisterWrites;
};

}  // namespace UsbSim
