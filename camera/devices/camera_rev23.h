#pragma once

#include "camera/devices/camera_rev11.h"

#include <atomic>

namespace Visorium {

// The synchronisation device of the Ethernet line (device kind 18): no imager; it takes
// the system's synchronisation settings (command 51), the cameras' common exposure and
// frame rate and the engine's recording state (command 52), and reports 64-byte frames
// (kind 0x3000) with a frame id, a timecode, six sync values and the sync rate.
//
// Threads as CameraRev11; ApplySyncSettings and SetSyncOption send on the calling
// thread (the camera manager's, under its list lock, or the command thread).
class CameraRev23 : public CameraRev11 {
 public:
  static constexpr int kSyncDatagramLength = 64;
  static constexpr int kSyncSettingsLength = 60;
  static constexpr uint32_t kSerialFlags = 0xC0000000u;

  CameraRev23() = default;
  ~CameraRev23() override;

  bool HasOwnExposure() override { return false; }
  bool IsFollowerDevice() override { return true; }
  bool IsOrderedDevice() override { return false; }
  bool IgnoresRatePropagation() override { return mRateGiven.load(); }
  void SetFrameRate(int rate) override;
  void GetSyncCapabilities(SyncCapabilities& capabilities) override;
  void ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) override;
  void SetSyncOption(bool recording) override;
  void SendCameraSettings() override;
  void SetStateInitializingSettings() override;
  void HandleFrameData(const uint8_t* data, int length) override;
  Frame* ParsePacket(const CompressedFrame& record, bool pooled) override;
  void DecodeSyncPacket(Frame* frame, const uint8_t* data, int length) override;
  bool AcceptFrame(Frame* frame) override;

  // The 60 bytes of command 51 for these settings (bytes 2 and 3 left 0).
  static void BuildSyncSettingsPacket(const SyncSettings& settings, uint8_t* packet);
  static int OutputCode(int pulseType);

 protected:
  const char* ProcessorImageName() override { return "camerarev23.ebin"; }
  int ProcessorImageSize() override { return 41088; }
  const char* FPGAImageName() override { return "camerarev23.ebit"; }
  int FPGAImageSize() override { return 284928; }

 private:
  std::atomic<bool> mRateGiven{false};
};

}  // namespace Visorium
