#pragma once

#include <cstdint>

namespace Core {
class cSerializer;
}

namespace Visorium {

// The system-wide synchronisation settings: what the user asked of the synchronisation
// device. Held by the camera manager and handed to every device, which turns them into
// its own registers or messages. Frequencies in Hz, offsets in microseconds.
//
// Stream form (little-endian, through Core::cSerializer): an int32 version (1), then the
// fields in order without the recording flag and the timing coefficients.
struct SyncSettings {
  static constexpr int32_t kStreamVersion = 1;
  static constexpr int kCoefficientCount = 9;

  SyncSettings();

  // False for mode 0, true for mode 2; otherwise true when an input source is chosen.
  bool IsActive() const;

  void Write(Core::cSerializer& stream) const;
  // Reads what Write wrote; the recording flag reads false and the coefficients 0.
  void Read(Core::cSerializer& stream);

  int32_t mMode;                    // 0 default, 1 custom, 2 stereo
  int32_t mSyncMode;                // 0 "Quavix", 1 "Wired-Sync"
  int32_t mGlassesType;
  int32_t mVideoFrameRate;
  float mStereoOffset;
  int32_t mReserved1;
  double mFineTune;                 // microseconds
  int32_t mCameraExposure;
  int32_t mCameraFrameRate;
  int32_t mCameraSync;              // 0 auto USB/Ext-Sync, 1 force USB-Sync
  int32_t mInputSource;
  int32_t mInputTrigger;
  int32_t mInputDivider;
  int32_t mInputMultiplier;
  float mInternalSyncFrequency;     // Hz
  float mSyncOffset;                // microseconds
  float mReserved2;
  int32_t mReserved3;
  int32_t mOutput1PulseType;
  int32_t mOutput1Polarity;
  int32_t mReserved4;
  int32_t mOutput2PulseType;
  int32_t mOutput2Polarity;
  int32_t mRecordTriggerSource;
  int32_t mRecordTriggerEdge;
  int32_t mUSBSyncInControl;
  bool mRecording;                  // set only by the manager's recording push
  double mTimingCoefficients[kCoefficientCount];
};

// What the connected synchronisation device can do; the synchronisation pane builds its
// controls from it. Flag bytes are booleans.
struct SyncCapabilities {
  static constexpr int kInputSourceCount = 14;
  static constexpr int kInputTriggerCount = 14;
  static constexpr int kPulseTypeCount = 13;

  SyncCapabilities();

  uint8_t mSyncControl;
  uint8_t mStereoGlasses;
  uint8_t mStereoInput;
  uint8_t mStereoFrameRate;
  int32_t mOutputs;
  float mRate;                      // Hz, reported by the device
  uint8_t mReserved1;
  uint8_t mGlobalOffset;
  uint8_t mInputSources[kInputSourceCount];
  uint8_t mInputTriggers[kInputTriggerCount];
  uint8_t mOutputPulseTypes[kPulseTypeCount];
  uint8_t mOutputPolarity;
  uint8_t mWiredSync;
  uint8_t mInternalFrequency;
  uint8_t mRecordTriggering;
  uint8_t mInputMonitor;
  uint8_t mWideDivider;
  uint8_t mInputMultiplier;
  uint8_t mReserved2[2];
};

}  // namespace Visorium
