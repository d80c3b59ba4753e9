#pragma once

#include "camera/devices/camera_rev7.h"

#include <atomic>
#include <cstdint>

namespace Visorium {

class cModuleIJGDecompressor;

// The second 640 x 480 USB camera (device kind 9) and the base of its variants, the
// multi-imager bars and revision 21: imager registers in one 0x26 packet, MJPEG video,
// the IR filter switch, the high-power mode and the synchronisation register.
//
// Threads: as CameraRev7. The high-power potentiometer value is kept without a lock: only
// the command thread applies the mode.
class CameraRev12 : public CameraRev7 {
 public:
  static constexpr int kNewHardwareSerial = 142897;
  static constexpr int kDefaultPower = 106;  // configuration data without byte 19

  CameraRev12();
  ~CameraRev12() override;

  // --- capabilities ---
  bool HasIRFilterSwitch() override { return mVariant == 3; }
  bool HasMJPEGQuality() override { return true; }
  bool HasHighPowerMode() override { return true; }
  bool HighPowerAvailable() override { return mHubType > 0; }
  void SetHighPowerMode(bool on) override { QueueCommand(new cCommand_SetHighPowerMode(on)); }
  bool HighPowerMode() override { return mHighPowerOn; }
  bool NewHardware() const { return mNewHardware; }
  void GetDefaultLens(LensDistortion& lens) override;

  // --- apply operations (command thread) ---
  void ApplyHighPowerMode(bool on) override;
  void ApplyIRFilter(bool on) override;
  void ApplyMJPEGQuality(int quality) override;
  void ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) override;
  void ApplyGainControl() override;
  void ApplyExposure(int value) override;
  void ApplyIntensity() override;
  void ApplyFrameRate(int rate) override;
  void ImagerSetupA() override;
  void ImagerSetupB() override;
  void ParseConfigData(const uint8_t* body, int length) override;
  void SetStateInitializingSettings() override;
  void UploadEmbeddedImage() override;
  void InitializeFPGA(const uint8_t* status, int length) override;
  void ResetWindowFields() override;
  const char* ImageFileName() override { return "camerarev12.bit"; }
  int ImageSize() override { return 153859; }

  // --- packets (receive thread) ---
  void DecodeMJPEGPacket(Frame* frame, const uint8_t* data, int length) override;
  void DecompressMJPEG(Frame* frame) override;

 protected:
  // The MJPEG image's size and the quality of a packet's byte 1 (revision 21 differ).
  virtual int MJPEGImageWidth() { return PhysicalWidth(); }
  virtual int MJPEGImageHeight() { return kHeight; }
  virtual int MJPEGPacketQuality(const uint8_t* data) { return (data[1] & 0x80) ? 100 : 50; }
  // Offers the data to the modules, then to the camera's own decoder; a frame nobody
  // decoded is marked invalid. The size is the one the frame's image was allocated for.
  void DecodeMJPEGData(Frame* frame, const uint8_t* data, int length, int width, int height);
  // Names of the variants: the name of the first format with the serial.
  void SetSerialName(const char* format);

  cModuleIJGDecompressor* mDecompressor = nullptr;  // owned
  std::atomic<bool> mHighPowerOn{false};
  uint8_t mLastPotValue = 0;
  std::atomic<bool> mNewHardware{false};
};

// Variant of device kind 11; variant 5 is the one built for Ombrelis.
class CameraRev14 : public CameraRev12 {
 public:
  // The command thread makes virtual calls: it stops before this level goes.
  ~CameraRev14() override { StopCommandThread(); }
  bool HasIRFilterSwitch() override { return mVariant != 5; }
  int DefaultFrameRate() override { return 120; }
  void ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) override;
  void ApplyLED(int led, bool on) override;
  void ApplyAllLED(int value) override;
  void ResetWindowFields() override;
  const char* ImageFileName() override { return mVariant == 5 ? "camerarev14om.bit" : "camerarev14.bit"; }
  int ImageSize() override { return mVariant == 5 ? 152353 : 151613; }
};

// Device kind 12 (and 9 with the alternate firmware present at start-up).
class CameraRev15 : public CameraRev12 {
 public:
  // The command thread makes virtual calls: it stops before this level goes.
  ~CameraRev15() override { StopCommandThread(); }
  int DefaultFrameRate() override { return 120; }
  void ResetWindowFields() override;
  const char* ImageFileName() override { return "camerarev15.bit"; }
  int ImageSize() override { return 154955; }
};

// Device kind 20, built for Ombrelis: the variant-5 revision 14 image, no filter switch
// and no high power.
class CameraRev25 : public CameraRev12 {
 public:
  // The command thread makes virtual calls: it stops before this level goes.
  ~CameraRev25() override { StopCommandThread(); }
  bool HasIRFilterSwitch() override { return false; }
  bool HasHighPowerMode() override { return false; }
  bool HighPowerAvailable() override { return false; }
  int DefaultFrameRate() override { return 120; }
  void ApplyLED(int led, bool on) override;
  void ApplyAllLED(int value) override;
  void ResetWindowFields() override;
  const char* ImageFileName() override { return "camerarev14om.bit"; }
  int ImageSize() override { return 152353; }
};

}  // namespace Visorium
