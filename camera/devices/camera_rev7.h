#pragma once

#include "camera/core/camera.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Visorium {

struct DeviceImage;

// The USB camera line with a 640 x 480 imager (device kind 4) and the base of the rest
// of that line. Frame packets carry an 8-byte header (hardware id, type, event bits,
// unused, 24-bit frame id, header check) and a 4-byte trailer holding the packet length
// minus 4; imager registers sit on a two-wire bus behind the FPGA at address 0x90.
//
// Threads: as every camera. Device programming (apply operations, initialisation,
// upload) runs on the command thread; validation and decoding on the input's receive
// thread; HardwareID on the caller's thread, waiting at most 200 ms for the command
// thread.
//
// Wire byte order: register, imager and trailer values big-endian.
class CameraRev7 : public Camera {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;
  static constexpr int kImagerAddress = 0x90;
  static constexpr int kHeaderBytes = 8;
  static constexpr int kTrailerBytes = 4;
  static constexpr int kMaxRuns = 4000;
  static constexpr int kMaxRefinedObjects = 100;
  static constexpr int kOldSerialLimit = 56203;
  static constexpr int kCameraIDPolls = 20;  // of 10 ms

  CameraRev7();
  ~CameraRev7() override;

  // Imager set-up steps the line adds (bracketed imager writes).
  virtual void ImagerSetupA();
  virtual void ImagerSetupB();

  // --- capabilities and limits ---
  bool HasAGC() override { return true; }
  bool HasAEC() override { return true; }
  bool HasContinuousIR() override { return true; }
  double ImagerWidthMM() override { return 3.84; }
  double ImagerHeightMM() override { return 2.88; }
  double ImagerConstantMM() override { return 4.615; }
  int DefaultFrameRate() override { return 100; }
  int MinimumExposure() override { return 1; }
  int MaximumExposure() override { return 480; }
  int FamilyConstant() override { return 8; }
  int MapPixelValue(int value) override { return mPrecisionWeights[value & 0xFF]; }
  void GetDefaultLens(LensDistortion& lens) override;

  // --- camera id ---
  int HardwareID() override;
  void UpdateHardwareID(int id) override;

  // --- frame pacing ---
  int EffectiveFrameRate() override;
  int FrameIDOffset() override;
  bool AcceptsFrameID(int frameId) override;

  // --- settings ---
  void SetContinuousIR(bool on) override;
  // Options by name (case ignored), mapped linearly onto one imager register each.
  bool SetOption(const char* name, float value) override;
  void WriteImagerRegister16(int reg, int value) override;

  // --- apply operations (command thread) ---
  void ApplyGainControl() override;
  void ApplyExposure(int value) override;
  void ApplyIntensity() override;
  void ApplyShutterDelay(int value) override;
  void ApplyPrecisionCap(int value) override;
  void ApplyVideoType() override;
  void SetStateInitializingSettings() override;
  void RequestConfigData() override;
  void UploadEmbeddedImage() override;
  void InitializeFPGA(const uint8_t* status, int length) override;
  bool IsFPGAImageCurrent(const uint8_t* status, int length) override;
  void StartCameraInitialization() override;
  void SendStartBytes() override {}
  void ApplyLED(int led, bool on) override { (void)led, (void)on; }
  void ApplyAllLED(int value) override { (void)value; }
  void ResetWindowFields() override;

  // --- packets (receive thread) ---
  bool ValidatePacketHeader(const uint8_t* data, int length) override;
  bool ValidateGrayscaleSize(const uint8_t* data, int length) override;
  void DecodeSegmentPacket(Frame* frame, const uint8_t* data, int length) override;
  void DecodeGrayscalePacket(Frame* frame, const uint8_t* data, int length) override;
  void DecodeObjectPacket(Frame* frame, const uint8_t* data, int length) override;
  void DecodePrecisionPacket(Frame* frame, const uint8_t* data, int length) override;
  void DecodeSegments(Frame* frame, const uint8_t* payload, int length) override;

  // The image this camera loads: the replacement file of its name when present, else
  // the built-in one; and the built-in one alone (what check values compare with).
  virtual const char* ImageFileName() { return "camerarev7.bit"; }
  virtual const char* BuiltInImageName() { return ImageFileName(); }
  virtual int ImageSize() { return 169289; }
  virtual int ImageChunk() { return 255; }
  const std::vector<uint8_t>& BuiltInImage();

  // The two imager-register writes of the line (not bracketed).
  void WriteImager7(int reg, int value);
  void WriteImager12(int reg, int value);
  // reg(0x14, 15, 1) before, reg(0x14, 15, 0) after.
  void BeginImagerWrites();
  void EndImagerWrites();

 protected:
  // Resets the frame, sets its type and id (offset + 24-bit id of bytes 4..6) and tells
  // the camera id of byte 0; every decoder starts with it.
  void StartFrame(Frame* frame, const uint8_t* data, int type);
  // Sends the image in {0x1C, n, n bytes} packets after the start packet.
  void SendImage(const std::vector<uint8_t>& image, int chunk);
  // Selects the image (replacement or built in) and records whether it is custom.
  DeviceImage SelectImage();
  // Check value of the status reply (body bytes 3 and 4) against the built-in image.
  bool CheckValueMatches(const uint8_t* status, int length);
  // Precision runs: header size 3 (this line) or 4 (revision 21's).
  void DecodePrecisionRuns(Frame* frame, const uint8_t* data, int length, int headerSize);
  // Segment records {b0, b1, b2, flags}; whole pixels relative to the window when
  // windowed (revision 21), else half pixels with weights.
  void DecodeSegmentRecords(Frame* frame, const uint8_t* payload, int length, bool windowed);
  int RateDivisor();
  int DecimationDivisor();

  int32_t mPrecisionWeights[256];
};

// The hands-free mouse device (device kind 5): a revision 7 without auto controls or
// camera id, opened with deferred data reads.
class CameraRev8 : public CameraRev7 {
 public:
  // The command thread makes virtual calls: it stops before this level goes.
  ~CameraRev8() override { StopCommandThread(); }
  bool HasAGC() override { return false; }
  bool HasAEC() override { return false; }
  bool HasHardwareID() override { return false; }
  int HardwareID() override { return 0; }
  double ImagerConstantMM() override { return 4.9; }
  void ApplyGainControl() override {}
  void ImagerSetupA() override {}
  void AttachInput(cInputBase* input) override;
  void SetStateInitializingSettings() override;
  void ResetWindowFields() override;
  const char* ImageFileName() override { return "camerarev8.bit"; }
  const char* BuiltInImageName() override { return "camerarev7.bit"; }  // the same bytes
  int ImageChunk() override { return 60; }
};

}  // namespace Visorium
