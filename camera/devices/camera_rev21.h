#pragma once

#include "camera/devices/camera_rev12.h"
#include "camera/util/lock.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Visorium {

// The USB camera with a 1280 x 1024 imager (device kind 16). Its FPGA is loaded at every
// start; imager registers take 16-bit numbers (command 0x21); the window moves in steps
// of 8 pixels; the frame rate is a period in microseconds; frames add an interlaced
// grayscale type (3) and MJPEG in four quality bands. Segment and run coordinates come
// relative to the window.
//
// Threads: as CameraRev12. The interlaced image is filled by the receive thread and
// zeroed by window changes on the command thread, under its own lock.
//
// Wire byte order: commands big-endian; precision run headers and object records
// little-endian.
class CameraRev21 : public CameraRev12 {
 public:
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 1024;
  static constexpr int kObjectRecordBytes = 20;
  static constexpr double kStaleFrameSeconds = 2.0;   // a longer gap drops queued frames
  static constexpr double kFrameIDWindowSeconds = 0.05;

  CameraRev21();
  ~CameraRev21() override;

  // Lights the illumination (reg 0x27, bank 16).
  virtual void IlluminationOn();

  // --- capabilities and limits ---
  double ImagerWidthMM() override { return 6.144; }
  double ImagerHeightMM() override { return 4.9152; }
  int DefaultFrameRate() override { return 120; }
  int MinimumFrameRate() override { return 30; }
  int MaximumFrameRate() override { return 120; }
  int MaximumExposure() override;
  bool HasAGC() override { return false; }
  bool HasAEC() override { return false; }
  bool HasHighPowerMode() override { return false; }
  bool HighPowerAvailable() override { return false; }
  bool HasSelectableGain() override { return true; }
  bool HasWindowing() override { return true; }
  int FrameIDOffset() override { return 0; }
  int MJPEGQualityLevel() override { return mMJPEGLevel; }
  int EffectiveFrameRate() override;
  bool AcceptsFrameID(int frameId) override;
  // A = byte sum, B = sum of A after each byte, both modulo 256; B * 256 + A.
  uint32_t Checksum(const uint8_t* data, int length) override;

  // --- settings ---
  void SetIntensity(int value) override;
  void SetWindow(int left, int top, int right, int bottom) override;
  // Orders, clamps and widens the window to whole blocks of 8 pixels.
  void GetFullWindow(int& left, int& top, int& right, int& bottom) override;

  // --- commands (command thread) ---
  void WriteRegister(int reg, int bank, int value, const char* text) override;
  void WriteImagerRegister16(int reg, int value) override;
  void RequestConfigData() override;
  void StartCameraInitialization() override;
  void ValidateImagerConfig(const uint8_t* status, int length) override;
  void Shutdown() override;
  void TurnVideoOn() override;
  void TurnVideoOff() override;
  void ApplyIlluminationOff() override;
  void ApplyIntensity() override;
  void ApplyExposure(int value) override;
  void ApplyPrecisionCap(int value) override { (void)value; }
  void ApplyImagerGain() override;
  void ApplyMJPEGQuality(int quality) override;
  void ApplyVideoType() override;
  void ApplyFrameRate(int rate) override;
  void ApplyFrameDecimation(int value) override;
  void ApplyWindow(int left, int top, int right, int bottom) override;
  void ApplyIRFilter(bool on) override;
  void ApplyClearBlockingMask() override;
  void ApplyEnableBlockingMask() override;
  void ApplyDisableBlockingMask() override;
  void ApplyBlockingUpdateChunk(int first, const uint8_t* data, int length, bool flag) override;
  void ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) override;
  void UploadEmbeddedImage() override;
  void InitializeFPGA(const uint8_t* status, int length) override;
  void SetStateInitializingSettings() override;
  void ResetWindowFields() override;
  const char* ImageFileName() override { return "camerarev21.sbit"; }
  int ImageSize() override { return 1486171; }

  // --- packets (receive thread) ---
  void HandleFrameData(const uint8_t* data, int length) override;
  bool ValidatePacketHeader(const uint8_t* data, int length) override;
  bool ValidateGrayscaleSize(const uint8_t* data, int length) override;
  void DecodeSegments(Frame* frame, const uint8_t* payload, int length) override;
  void DecodeGrayscalePacket(Frame* frame, const uint8_t* data, int length) override;
  void DecodeObjects(Frame* frame, const uint8_t* payload, int length) override;
  void DecodeType3Packet(Frame* frame, const uint8_t* data, int length) override;
  void DecodePrecisionPacket(Frame* frame, const uint8_t* data, int length) override;
  void DecodePreparsedFrame(Frame* frame, const CompressedFrame& record) override;
  bool DecodesLiveType7() override { return true; }

 protected:
  // The FPGA start packet and the pause before the first chunk.
  virtual void SendImageStart();
  // The state after an upload on a running camera: 5, neither up nor gone.
  virtual int StateAfterRunningUpload() { return 5; }
  int MJPEGImageWidth() override { return Window::Width(); }
  int MJPEGImageHeight() override { return Window::Height(); }
  int MJPEGPacketQuality(const uint8_t* data) override { return 25 * (((data[1] >> 6) & 3) + 1); }
  int DecimationDivisorOf(int decimation);
  void ApplyManagerSyncSettings();
  void ZeroType3Image();

  std::atomic<int32_t> mMJPEGLevel{3};
  std::atomic<bool> mLastEventBit{false};
  cLock mType3Lock;  // guards mType3Image
  std::vector<uint8_t> mType3Image;
};

// Its variant with another FPGA image, loaded only when the device does not hold it.
class CameraRev27 : public CameraRev21 {
 public:
  // The command thread makes virtual calls: it stops before this level goes.
  ~CameraRev27() override { StopCommandThread(); }
  void InitializeFPGA(const uint8_t* status, int length) override;
  void ResetWindowFields() override;
  const char* ImageFileName() override { return "camerarev27.bit"; }
  int ImageSize() override { return 880236; }

 protected:
  void SendImageStart() override;
  int StateAfterRunningUpload() override { return kStateInitialized; }
};

}  // namespace Visorium
