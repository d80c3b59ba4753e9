#pragma once

#include "camera/core/camera.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace Visorium {

// The oldest USB cameras with a 353 x 288 imager: CameraRev4 (device kind 1) and
// CameraRev5 (kind 2) stream their segments in 64-byte blocks, a frame spread over as
// many datagrams as it needs and ended by an all-zero entry; CameraRev6 (kind 3) speaks
// the base packets.
//
// A block: byte 0 the bytes used including bytes 0 and 1 (signed), byte 1 a status
// byte, then 4-byte entries {q0, q1, q2, f}; only entries inside the block and the
// datagram are read.
//
// Threads: as every camera; the frame in progress and the frame counter belong to the
// input's reader thread.

// Calls entry(q) for each 4-byte entry of the blocks of a datagram until it returns
// false; status(byte) for each block's status byte. Entries past a block's 64 bytes or
// the datagram's end are not read.
template <class Status, class Entry>
void WalkStreamedBlocks(const uint8_t* data, int length, Status status, Entry entry) {
  constexpr int kBlock = 64;
  for (int block = 0; block < length; block += kBlock) {
    const int used = static_cast<int8_t>(data[block]);
    if (block + 1 < length) status(data[block + 1]);
    const int entries = (used - 2) / 4;  // toward zero: none for used < 6
    const int limit = std::min(block + kBlock, length);
    for (int k = 0, at = block + 2; k < entries && at + 4 <= limit; ++k, at += 4) {
      if (!entry(data + at)) return;
    }
  }
}

// What the two streaming classes share: the frame in progress over datagrams and its
// finishing.
class CameraStreamed : public Camera {
 public:
  static constexpr int kWidth = 353;
  static constexpr int kHeight = 288;

  CameraStreamed();

  double ImagerWidthMM() override { return 2.2; }
  double ImagerHeightMM() override { return 1.8; }
  void SendStartBytes() override;
  void ApplyNumeric(bool on, int number) override { (void)on, (void)number; }
  void ApplyFrameRate(int rate) override { (void)rate; }
  void ApplyFrameDecimation(int value) override { (void)value; }
  void ApplyGrayscaleDecimation(int value) override { (void)value; }
  void ApplyIlluminationOff() override;
  void ResetWindowFields() override;
  // Status bits of the last block status byte with high nibble 1 (bits 2 and 3).
  int StreamStatusBits() { return mStatusBits; }
  // A pooled frame is being filled (reader thread).
  bool HasFrameInProgress() { return mProgress != nullptr; }

 protected:
  virtual const char* NameFormat() = 0;
  // Settings stored at initialisation; nothing is sent for them.
  void StoreInitialSettings();
  // A pooled frame becomes the frame in progress; false (status posted) when none is free.
  bool BeginFrame();
  // The first steps of every datagram: false when it is ignored (not started, no free
  // frame). A datagram shorter than 4 bytes empties the frame in progress and marks it
  // invalid (tooShort).
  bool TakeDatagram(const uint8_t* data, int length, bool& tooShort);
  // Segments to objects, modules, acceptance and delivery of the frame in progress.
  void FinishFrameInProgress(const uint8_t* data, int length);
  void StoreStatusByte(uint8_t status);

  Frame* mProgress = nullptr;  // the pooled frame being filled (reader thread)
  int32_t mProgressIndex = -1;
  int32_t mFrameCounter = 0;
  std::atomic<int32_t> mStatusBits{0};
};

// Device kind 1: streamed blocks in format A, no FPGA image, no status read.
class CameraRev4 : public CameraStreamed {
 public:
  ~CameraRev4() override { StopCommandThread(); }
  double ImagerConstantMM() override { return 3.7; }
  int DefaultFrameRate() override { return 100; }
  void GetDefaultLens(LensDistortion& lens) override;
  void AttachInput(cInputBase* input) override;
  void ResetWindowFields() override;
  void SetStateInitializingSettings() override;
  void ApplyExposure(int value) override;
  void ApplyIntensity() override;
  void ApplyLED(int led, bool on) override;
  void HandleFrameData(const uint8_t* data, int length) override;
  // Adds the blocks' format-A segments to the frame; true when the frame's end entry
  // came.
  bool DecodeBlocks(Frame* frame, const uint8_t* data, int length);
  void DecodeSegmentPacket(Frame* frame, const uint8_t* data, int length) override;

 protected:
  const char* NameFormat() override;
};

// Device kind 2: streamed blocks in format B, its own FPGA image.
class CameraRev5 : public CameraStreamed {
 public:
  static constexpr int kImageChunk = 60;
  ~CameraRev5() override { StopCommandThread(); }
  double ImagerConstantMM() override { return 2.1; }
  int DefaultFrameRate() override { return 120; }
  void GetDefaultLens(LensDistortion& lens) override;
  void SetStateInitializingSettings() override;
  void UploadEmbeddedImage() override;
  void InitializeFPGA(const uint8_t* status, int length) override;
  void ApplyIntensity() override;
  void ApplyLED(int led, bool on) override;
  void ApplyAllLED(int value) override;
  bool ValidatePacketHeader(const uint8_t* data, int length) override { (void)data, (void)length; return true; }
  void HandleFrameData(const uint8_t* data, int length) override;
  // Recorded frames keep their segments: they are copied back, not decoded.
  bool DecodeRecord(Frame* frame, const CompressedFrame& record) override;
  // The illumination off and the image-start packet, the input closed, the command
  // thread stopped, state Disconnected.
  void Shutdown() override;

 protected:
  const char* NameFormat() override { return "Nodarc4 #%d"; }
};

// Device kind 3: the base packets and the base's FPGA image.
class CameraRev6 : public Camera {
 public:
  ~CameraRev6() override { StopCommandThread(); }
  double ImagerWidthMM() override { return 2.2; }
  double ImagerHeightMM() override { return 1.8; }
  double ImagerConstantMM() override { return 2.6; }
  int DefaultFrameRate() override { return 120; }
  void ResetWindowFields() override;
  void SetStateInitializingSettings() override;
  void ApplyExposure(int value) override;
};

// The two-packet exposure write of the 353 x 288 imagers (revisions 4 and 6).
void SendImagerExposure(Camera* camera, int value);

// What revisions 5, 9 and 18 share. The upload: state 2, the image in 60-byte chunks,
// register 5 = 0x1000, a status request, 0x20, then the settings initialisation.
void UploadImageAndInitialize(Camera* camera, const std::vector<uint8_t>& image);
// The status reply's check value (body bytes 3 and 4) against the built-in image decides
// between initialising the settings and loading the image.
void InitializeByCheckValue(Camera* camera, const uint8_t* status, int length,
                            const std::vector<uint8_t>& builtIn);
// Illumination off, 0x1B, the command thread stopped, the input closed (kept), state 7.
void ShutdownFirstLine(Camera* camera);

}  // namespace Visorium
