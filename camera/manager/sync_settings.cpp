/*
 * Holds the start values and the stream form of the synchronisation settings, and the start values
 * of the device's capabilities. A settings object starts from the defaults and can be saved with
 * Write and restored with Read, which mirror each other call for call. The recording flag and the
 * timing coefficients stay out of the stream, so they do not survive a round trip. Capabilities
 * are never streamed here; they only get a cautious starting state.
 */
#include "camera/manager/sync_settings.h"

#include "camera/util/serializer.h"

#include <cstring>

namespace Visorium {

namespace {

// The synchronisation hub's built-in exposure timing per camera rate (100, 50, 25).
constexpr double kDefaultCoefficients[SyncSettings::kCoefficientCount] = {
    0.000331, -0.00014, 0.00002042, 0.00019, -0.000282, 0.00004084,
    -0.000096, -0.000566, 0.00008168};

}  // namespace

// Mode 0 makes a fresh object inactive, whatever the other defaults say. Divider and multiplier
// start at 1, so neither scales the input.
SyncSettings::SyncSettings()
    : mMode(0),
      mSyncMode(0),
      mGlassesType(1),
      mVideoFrameRate(100),
      mStereoOffset(0.0f),
      mReserved1(100),
      mFineTune(0.0),
      mCameraExposure(55),
      mCameraFrameRate(0),
      mCameraSync(0),
      mInputSource(0),
      mInputTrigger(3),
      mInputDivider(1),
      mInputMultiplier(1),
      mInternalSyncFrequency(100.0f),
      mSyncOffset(0.0f),
      mReserved2(0.0f),
      mReserved3(0),
      mOutput1PulseType(0),
      mOutput1Polarity(0),
      mReserved4(0),
      mOutput2PulseType(0),
      mOutput2Polarity(0),
      mRecordTriggerSource(13),
      mRecordTriggerEdge(3),
      mUSBSyncInControl(0),
      mRecording(false) {
  // Both arrays are sized by kCoefficientCount, so the byte count of the destination also fits the
  // table; keep them tied to that constant.
  std::memcpy(mTimingCoefficients, kDefaultCoefficients, sizeof(mTimingCoefficients));
}

// The mode is tested first, so an input source counts only outside modes 0 and 2: mode 1 with
// source 0 is inactive, mode 1 with source 3 is active.
bool SyncSettings::IsActive() const {
  if (mMode == 0) return false;
  if (mMode == 2) return true;
  return mInputSource != 0;
}

// The stream carries no field names or tags, so order and width are the whole format. A field
// added, moved or retyped here needs the same change in Read, or every later value is misread.
void SyncSettings::Write(Core::cSerializer& stream) const {
  stream.WriteInt(kStreamVersion);
  stream.WriteInt(mMode);
  stream.WriteInt(mSyncMode);
  stream.WriteInt(mGlassesType);
  stream.WriteInt(mVideoFrameRate);
  stream.WriteFloat(mStereoOffset);
  stream.WriteInt(mReserved1);
  stream.WriteDouble(mFineTune);
  stream.WriteInt(mCameraExposure);
  stream.WriteInt(mCameraFrameRate);
  stream.WriteInt(mCameraSync);
  stream.WriteInt(mInputSource);
  stream.WriteInt(mInputTrigger);
  stream.WriteInt(mInputDivider);
  stream.WriteInt(mInputMultiplier);
  stream.WriteFloat(mInternalSyncFrequency);
  stream.WriteFloat(mSyncOffset);
  stream.WriteFloat(mReserved2);
  stream.WriteInt(mReserved3);
  stream.WriteInt(mOutput1PulseType);
  stream.WriteInt(mOutput1Polarity);
  stream.WriteInt(mReserved4);
  stream.WriteInt(mOutput2PulseType);
  stream.WriteInt(mOutput2Polarity);
  stream.WriteInt(mRecordTriggerSource);
  stream.WriteInt(mRecordTriggerEdge);
  stream.WriteInt(mUSBSyncInControl);
}

void SyncSettings::Read(Core::cSerializer& stream) {
  // Consumed so that the next read lands on mMode; the value itself is not used.
  stream.ReadInt();  // version
  mMode = stream.ReadInt();
  mSyncMode = stream.ReadInt();
  mGlassesType = stream.ReadInt();
  mVideoFrameRate = stream.ReadInt();
  mStereoOffset = stream.ReadFloat();
  mReserved1 = stream.ReadInt();
  mFineTune = stream.ReadDouble();
  mCameraExposure = stream.ReadInt();
  mCameraFrameRate = stream.ReadInt();
  mCameraSync = stream.ReadInt();
  mInputSource = stream.ReadInt();
  mInputTrigger = stream.ReadInt();
  mInputDivider = stream.ReadInt();
  mInputMultiplier = stream.ReadInt();
  mInternalSyncFrequency = stream.ReadFloat();
  mSyncOffset = stream.ReadFloat();
  mReserved2 = stream.ReadFloat();
  mReserved3 = stream.ReadInt();
  mOutput1PulseType = stream.ReadInt();
  mOutput1Polarity = stream.ReadInt();
  mReserved4 = stream.ReadInt();
  mOutput2PulseType = stream.ReadInt();
  mOutput2Polarity = stream.ReadInt();
  mRecordTriggerSource = stream.ReadInt();
  mRecordTriggerEdge = stream.ReadInt();
  mUSBSyncInControl = stream.ReadInt();
  // Neither this flag nor the coefficients are in the stream, so they are set here; otherwise an
  // object that is read into twice would keep its old values.
  mRecording = false;
  for (double& coefficient : mTimingCoefficients) coefficient = 0.0;
}

// Starts with one output at 100 Hz, and with global offset, output polarity and internal frequency
// switched on. The empty braces zero the arrays, so no input source, trigger or pulse type is
// offered yet.
SyncCapabilities::SyncCapabilities()
    : mSyncControl(0),
      mStereoGlasses(0),
      mStereoInput(0),
      mStereoFrameRate(0),
      mOutputs(1),
      mRate(100.0f),
      mReserved1(0),
      mGlobalOffset(1),
      mInputSources{},
      mInputTriggers{},
      mOutputPulseTypes{},
      mOutputPolarity(1),
      mWiredSync(0),
      mInternalFrequency(1),
      mRecordTriggering(0),
      mInputMonitor(0),
      mWideDivider(0),
      mInputMultiplier(0),
      mReserved2{} {}

}  // namespace Visorium
