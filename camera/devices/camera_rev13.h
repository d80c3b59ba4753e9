#pragma once

#include "camera/core/camera.h"
#include "camera/manager/sync_settings.h"

#include <atomic>

namespace Visorium {

// The USB synchronisation hub (device kind 10; kind 19 is CameraRev24, the same hub
// built for Ombrelis): no imager; it turns the system's synchronisation settings, the
// cameras' common exposure and frame rate and snapshots into writes of register bank 16.
// Listed as a hub and a device without own exposure, never as a camera.
//
// Threads: the synchronisation passes run on the caller of CameraManager::SetSyncSettings
// under the manager's list lock, and on the hub's command thread (initialisation, frame
// rate). The last applied settings are written only by those passes.
class CameraRev13 : public Camera {
 public:
  static constexpr int kImageSize = 36884;
  static constexpr int kImageChunk = 60;
  static constexpr const char* kImageFile = "camerarev13.bit";

  CameraRev13();
  ~CameraRev13() override;

  bool IsHub() override { return true; }
  bool HasOwnExposure() override { return false; }
  bool IsFollowerDevice() override { return true; }
  bool IgnoresRatePropagation() override { return mRateGiven; }
  // A rate of 0 or less is refused: the hub divides by its rate.
  void SetFrameRate(int rate) override;
  void ApplyFrameRate(int rate) override;
  void ApplyHubSyncSettings(SyncSettings& next, const SyncSettings& previous) override;
  void ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) override;
  void GetSyncCapabilities(SyncCapabilities& capabilities) override;
  void TakeSnapshot(const SyncSettings& settings) override;
  void UploadEmbeddedImage() override;
  void InitializeFPGA(const uint8_t* status, int length) override;
  bool IsFPGAImageCurrent(const uint8_t* status, int length) override;
  void SetStateInitializingSettings() override;
  void ResetWindowFields() override;
  void PrepareForNextUser() override;
  void ApplyExposure(int value) override { (void)value; }
  void ApplyIntensity() override {}
  void ApplyIlluminationOff() override {}

  SyncSettings LastAppliedSettings();
  bool RateGiven() { return mRateGiven; }

 private:
  // Check value of a status reply (body bytes 3 and 4), stored; and whether it is the
  // built-in image's.
  bool CheckValueMatches(const uint8_t* status);

  cLock mSettingsLock;  // guards mLastApplied
  SyncSettings mLastApplied;
  std::atomic<bool> mRateGiven{false};
};

// Device kind 19: the hub under another name.
class CameraRev24 : public CameraRev13 {
 public:
  // The command thread makes virtual calls: it stops before this level goes.
  ~CameraRev24() override { StopCommandThread(); }
  void ResetWindowFields() override;
};

}  // namespace Visorium
