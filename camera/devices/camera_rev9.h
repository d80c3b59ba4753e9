#pragma once

#include "camera/core/camera.h"

#include <cstdint>
#include <vector>

namespace Visorium {

// The first USB camera with a 640 x 480 imager (device kind 6; CameraRev18, kind 15,
// differs in its image). One frame per packet: frame id, an unread byte, the frame type
// (0 segments, 3 interleaved grayscale, 4 precision, 5 bit-packed precision), a header
// check, the payload and a big-endian trailer holding the length minus 8.
//
// Threads: as every camera; the interleave image belongs to the input's reader thread.
class CameraRev9 : public Camera {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;
  static constexpr int kTrailerBytes = 4;
  static constexpr int kImageChunk = 60;
  static constexpr int kMaxRefinedObjects = 25;

  CameraRev9();
  ~CameraRev9() override;

  double ImagerWidthMM() override { return 3.84; }
  double ImagerHeightMM() override { return 2.88; }
  double ImagerConstantMM() override { return 3.99; }
  int DefaultFrameRate() override { return 120; }
  int MapPixelValue(int value) override { return mPixelWeights[value & 0xFF]; }
  void GetDefaultLens(LensDistortion& lens) override;

  // --- device programming (command thread) ---
  void ResetWindowFields() override;
  void SetStateInitializingSettings() override;
  void UploadEmbeddedImage() override;
  void InitializeFPGA(const uint8_t* status, int length) override;
  void ApplyExposure(int value) override;
  void ApplyIntensity() override;
  void ApplyIlluminationOff() override;
  void ApplyLED(int led, bool on) override;
  void ApplyAllLED(int value) override;
  void ApplyStatusIntensity(int value) override;
  void ApplyVideoType() override;
  void TurnVideoOff() override;
  void RequestConfigData() override;
  void ApplyNumeric(bool on, int number) override { (void)on, (void)number; }
  void ApplyGrayscaleDecimation(int value) override { (void)value; }
  void ApplyBlockingMaskChunk(int position, int bits) override { (void)position, (void)bits; }
  void ApplyClearBlockingMask() override {}
  void ApplyEnableBlockingMask() override {}
  void ApplyDisableBlockingMask() override {}
  // The illumination off and the image-start packet, the input closed, the command
  // thread stopped, state Disconnected.
  void Shutdown() override;

  // --- packets (reader thread; recorded packets on the caller's) ---
  // Live and recorded packets go through the base handling with these pieces.
  bool ValidatePacketHeader(const uint8_t* data, int length) override;
  int MinimumPacketLength() override { return 8; }
  bool DecodeRecord(Frame* frame, const CompressedFrame& record) override;
  bool DispatchPacket(Frame* frame, const uint8_t* data, int length, bool recorded) override;
  void DecodeSegmentPacket(Frame* frame, const uint8_t* data, int length) override;
  void DecodePrecisionPacket(Frame* frame, const uint8_t* data, int length) override;
  void DecodePrecisionPacket2(Frame* frame, const uint8_t* data, int length) override;
  void DecodeType3Packet(Frame* frame, const uint8_t* data, int length) override;

  int LEDBits() { return mLEDBits; }
  int StatusLEDLevel() { return mStatusLevel; }

 protected:
  virtual const char* ImageFileName() { return "camerarev9.bit"; }
  virtual int ImageSize() { return 36076; }
  void WriteLEDRegister();

  int32_t mPixelWeights[256];
  int mLEDBits = 0;
  int mStatusLevel = 0;
  std::vector<uint8_t> mInterleave;  // physical width x height once a type-3 packet came
};

// Device kind 15: revision 9 with another image.
class CameraRev18 : public CameraRev9 {
 public:
  ~CameraRev18() override { StopCommandThread(); }

 protected:
  const char* ImageFileName() override { return "camerarev18.bit"; }
  int ImageSize() override { return 36145; }
};

}  // namespace Visorium
