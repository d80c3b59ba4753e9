#pragma once

#include "camera/devices/camera_rev12.h"
#include "camera/util/lock.h"

#include <atomic>
#include <cstdint>

namespace Visorium {

class CameraRev16Child;
class cDeviceDataStorageUSB;

// The multi-imager bars (device kinds 13 and 14): one USB device with three (CameraRev16)
// or two (CameraRev17) 640 x 480 imagers behind one FPGA, one command channel and one
// illumination. The device object is imager a (position 0) and owns the channel; each
// further imager is a CameraRev16Child at position 1 or 2 that forwards its settings
// here, where they become that position's share of the device registers. The device is
// also the system's synchronisation device and holds the bar's non-volatile storage.
//
// Threads: SendImagerSettings runs on the device's and every child's command thread,
// serialised by the imager lock; the per-position fields are atomics written by the
// children's command threads. Stored data is read and written on a user's thread (never
// the command thread: the storage waits for it). Registers are big-endian on the wire.
class CameraRev16 : public CameraRev12 {
 public:
  static constexpr int kStoredDataSize = 5628;
  static constexpr int kPositions = 3;
  // Bus address, threshold register and blocking-mask command register per position.
  static constexpr int kImagerAddress[kPositions] = {0xB0, 0x90, 0xB8};
  static constexpr int kThresholdRegister[kPositions] = {6, 5, 0x0D};
  static constexpr int kMaskRegister[kPositions] = {0x1E, 0x26, 0x15};
  // Where a position's three bits sit in registers 3, 16 and 24.
  static constexpr int kFieldShift[kPositions] = {4, 8, 0};

  CameraRev16();
  ~CameraRev16() override;

  virtual bool IsThreeImager() { return true; }

  // The manager hands over the imagers it created (the two-imager bar has one, at
  // position 2, given as first). They stay the manager's.
  void SetChildren(CameraRev16Child* first, CameraRev16Child* second);
  CameraRev16Child* Child1() { return mChild1.load(); }
  CameraRev16Child* Child2() { return mChild2.load(); }

  // --- per-position state the children write (positions 1 and 2; 0 is this camera's) ---
  void SetPositionExposure(int position, int value);
  void SetPositionThreshold(int position, int value) { mPositionThreshold[position] = value; }
  void SetPositionVideoType(int position, int value) { mPositionVideoType[position] = value; }
  void SetPositionDecimation(int position, int value) { mPositionDecimation[position] = value; }
  void SetPositionIntensity(int position, int value) { mPositionIntensity[position] = value; }
  void SetPositionStarted(int position, bool on) { mPositionStarted[position] = on; }
  void SetDeviceIntensity(int value) { mIntensity = value; }
  int PositionExposure(int position);
  int PositionVideoType(int position);
  bool PositionStarted(int position);
  bool MaskEnabled() { return mBlockingMaskEnabled; }

  // Illumination drive, exposures and register 4 from every imager's state.
  void SendImagerSettings();
  // The masked write {0x28, r, 16, value, mask}: only the bits of mask change.
  void WriteMaskedRegister(int reg, int value, int mask);
  // Switches the automatic gain of the imager at a position.
  void SendAGC(int position, bool on);
  // Number of imagers streaming MJPEG, and the interleave rule for one of them.
  int MJPEGImagerCount();
  bool AcceptsInterleavedID(int position, int frameId, int lastFrameId);

  // --- cInputListener ---
  void InputDisconnected() override;

  // --- capabilities ---
  bool HasIRFilterSwitch() override { return false; }
  bool HasAGC() override { return true; }
  bool HasAEC() override { return false; }
  bool HasHighPowerMode() override { return false; }
  bool SetOption(const char* name, float value) override { (void)name, (void)value; return false; }
  int DefaultFrameRate() override { return 120; }
  bool IsMultiImager() override { return true; }
  bool IsFollowerDevice() override { return true; }
  int ImagerPosition() override { return 0; }
  void GetSyncCapabilities(SyncCapabilities& capabilities) override;
  bool AcceptsFrameID(int frameId) override;

  // --- stored data (the bar's storage: a zip archive, or an old raw calibration) ---
  int StoredDataSize() override { return kStoredDataSize; }
  int ReadStoredData(const char* name, Core::cSerializer& out) override;
  int ReadStoredDataToBuffer(const char* name, uint8_t* buffer, int length) override;
  bool WriteStoredData(const char* name, Core::cSerializer& in) override;
  bool WriteStoredDataFromBuffer(const char* name, const uint8_t* data, int length) override;
  void ApplyStorageWriteChunk(int index, const uint8_t* data, int length) override;
  void RequestStorageChunk(int index, int length) override;
  cDeviceDataStorageUSB* DeviceStorage() { return mDeviceStorage; }

  // --- apply operations (command thread) ---
  void UploadEmbeddedImage() override;
  void ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) override;
  void ApplyContinuousIR(bool on) override;
  void ApplyStart() override;
  void ApplyStop(bool flag) override;
  void ApplyBlockingMaskChunk(int position, int bits) override;
  void ApplyClearBlockingMask() override;
  void ApplyEnableBlockingMask() override;
  void ApplyDisableBlockingMask() override;
  void ApplyAGC(bool on) override;
  void ApplyMJPEGQuality(int quality) override;
  void ApplyExposure(int value) override;
  void ApplyThreshold(int value) override;
  void ApplyIntensity() override;
  void ApplyIlluminationOff() override;
  void ApplyShutterDelay(int value) override { (void)value; }
  void ApplyFrameRate(int rate) override { (void)rate; }
  void ApplyVideoType() override;
  void ApplyGrayscaleDecimation(int value) override;
  void ApplyIRFilter(bool on) override;
  void ResetWindowFields() override;
  void SetStateInitializingSettings() override;
  const char* ImageFileName() override { return "camerarev16.bit"; }
  int ImageSize() override { return 267788; }
  int ImageChunk() override { return 60; }

 private:
  cLock mImagerLock;  // held by SendImagerSettings
  std::atomic<CameraRev16Child*> mChild1{nullptr};
  std::atomic<CameraRev16Child*> mChild2{nullptr};
  std::atomic<int32_t> mPositionExposure[kPositions] = {50, 50, 50};
  std::atomic<int32_t> mPositionThreshold[kPositions] = {0, 0, 0};
  std::atomic<int32_t> mPositionVideoType[kPositions] = {0, 0, 0};
  std::atomic<int32_t> mPositionDecimation[kPositions] = {0, 0, 0};
  std::atomic<int32_t> mPositionIntensity[kPositions] = {0, 0, 0};
  std::atomic<bool> mPositionStarted[kPositions] = {false, false, false};
  // Last values sent (imager lock).
  int mLastExposure[kPositions] = {-1, -1, -1};
  int mLastU = -1;
  int mLastW = -1;
  bool mLastIlluminationOn = false;
  bool mLastMiddleVisible = false;
  bool mLastContinuousIR = false;
  cDeviceDataStorageUSB* mDeviceStorage = nullptr;  // owned
};

// The two-imager bar: imager a and one child at position 2.
class CameraRev17 : public CameraRev16 {
 public:
  // The command thread makes virtual calls: it stops before this level goes.
  ~CameraRev17() override { StopCommandThread(); }
  bool IsThreeImager() override { return false; }
};

// A further imager of a bar: no command channel of its own (every packet it would send
// is dropped); its settings go to the device object, its frames come from its own
// imager pipe of the device's input. Owned by the camera manager's list, like the device.
class CameraRev16Child : public CameraRev12 {
 public:
  ~CameraRev16Child() override;

  // Binds the imager to its device and position and registers it as the listener of
  // that imager pipe of the input. Uninitialised until the device initialises it.
  void SetupImager(CameraRev16* device, int position, cInputBase* input);
  CameraRev16* Device() { return mDevice.load(); }

  // --- forwarded to the device ---
  void SetFrameDecimation(int value) override;
  int FrameDecimation() override;
  int Intensity() override;
  int MJPEGQuality() override;
  void SetContinuousIR(bool on) override;
  bool ContinuousIR() override;
  void ApplyContinuousIR(bool on) override;
  void ApplyMJPEGQuality(int quality) override;

  void SendData(const uint8_t* data, int length) override { (void)data, (void)length; }
  void SetDeviceInfo(const DeviceInformation& info) override;

  // --- capabilities ---
  bool HasIRFilterSwitch() override;
  bool HasAGC() override { return true; }
  bool HasAEC() override { return false; }
  bool HasHighPowerMode() override { return false; }
  bool SetOption(const char* name, float value) override { (void)name, (void)value; return false; }
  int DefaultFrameRate() override { return 120; }
  bool IsMultiImager() override { return true; }
  int ImagerPosition() override { return mPosition; }
  bool AcceptsFrameID(int frameId) override;

  // --- apply operations (the child's command thread, or the device's initialisation) ---
  void ApplyStart() override;
  void ApplyStop(bool flag) override;
  void ApplyBlockingMaskChunk(int position, int bits) override;
  void ApplyClearBlockingMask() override;
  void ApplyEnableBlockingMask() override;
  void ApplyDisableBlockingMask() override;
  void ApplyAGC(bool on) override;
  void ApplyExposure(int value) override;
  void ApplyThreshold(int value) override;
  void ApplyIntensity() override;
  void ApplyIlluminationOff() override;
  void ApplyShutterDelay(int value) override { (void)value; }
  void ApplyVideoType() override;
  void ApplyGrayscaleDecimation(int value) override;
  void ApplyIRFilter(bool on) override;
  void ResetWindowFields() override;
  void SetStateInitializingSettings() override;

 private:
  std::atomic<CameraRev16*> mDevice{nullptr};
  std::atomic<int32_t> mPosition{2};
  std::atomic<cInputBase*> mDeviceHandle{nullptr};
};

}  // namespace Visorium
