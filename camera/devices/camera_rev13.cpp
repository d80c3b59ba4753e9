// The USB synchronisation hub.
#include "camera/devices/camera_rev13.h"

#include "camera/core/camera_manager_hooks.h"
#include "camera/devices/device_image.h"
#include "camera/devices/stereo_sync.h"
#include "platform/native_thread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Visorium {

namespace {

// A frequency becomes a register value by division: 120 Hz gives 4340 counts.
constexpr double kSyncClock = 520833.0;  // counts per second of register 3

// Stereo offsets: glasses type, video frame rate, offset.
struct StereoRow {
  int glasses;
  int rate;
  int offset;
};
// Lookup needs an exact pair of glasses type and rate, and many pairs are absent, such as type 3
// at 85. Offsets must not be negative, because the search uses -1 for a pair that was not found.
constexpr StereoRow kStereoTable[] = {
    {2, 60, 7310}, {1, 85, 2473}, {2, 85, 2451}, {1, 90, 1820}, {2, 90, 1791}, {3, 90, 1843},
    {1, 96, 1114}, {2, 96, 1101}, {3, 96, 1149}, {1, 100, 704}, {2, 100, 688}, {3, 100, 734},
    {1, 105, 9698}, {1, 120, 7336}, {2, 120, 7336}, {3, 120, 7376}, {1, 166, 2750}, {1, 200, 720},
};

}  // namespace

CameraRev13::CameraRev13() {
  mFrameRate = 100;
}

CameraRev13::~CameraRev13() { StopCommandThread(); }

// Returns a copy made under the lock, so the caller never sees settings half replaced by
// ApplySyncSettings.
SyncSettings CameraRev13::LastAppliedSettings() {
  cLockGuard guard(mSettingsLock);
  return mLastApplied;
}

void CameraRev13::SetFrameRate(int rate) {
  if (rate <= 0) return;
  // Set before the comparison, so that asking for the current rate still counts as giving one.
  mRateGiven = true;
  if (rate == mFrameRate) return;
  mFrameRate = rate;
  QueueCommand(new cCommand_SetFrameRate(rate));
}

void CameraRev13::ApplyFrameRate(int rate) {
  if (rate <= 0) return;
  mFrameRate = rate;
  // The rate matters to the hub only in mode 0. There it goes through the manager's settings
  // rather than straight to a register; in other modes it is just remembered.
  if (LastAppliedSettings().mMode != 0) return;
  SyncSettings settings;
  CameraManagerHooks()->GetSyncSettings(settings);
  settings.mInternalSyncFrequency = static_cast<float>(rate);
  CameraManagerHooks()->SetSyncSettings(settings);
}

void CameraRev13::ApplyHubSyncSettings(SyncSettings& next, const SyncSettings& previous) {
  (void)previous;
  if (next.mMode == 0 && CameraManagerHooks()->HasRevision21Camera()) {
    next.mInternalSyncFrequency = static_cast<float>(mFrameRate.load());
  }
}

// Translates the settings into registers 2 to 9. It works on a copy, and the corrections made to
// that copy are what mLastApplied stores at the end. A cSyncRefusal leaves mLastApplied as it was.
void CameraRev13::ApplySyncSettings(const SyncSettings& settings, const SyncSettings& previous) {
  (void)previous;
  SyncSettings next = settings;
  const bool rev21 = CameraManagerHooks()->HasRevision21Camera();
  const bool alternate = CameraManagerHooks()->AlternateFirmware();
  auto reg = [this](int r, int v) { WriteRegister(r, 16, v, "----"); };

  if (next.mMode == 0) {
    reg(2, 0);
    // Revision 21 cameras follow the hub's own frame rate, and the lower bound of 1 prevents a
    // division by zero. Otherwise the period is fixed: 4340 counts is about 120 Hz and 5210 is
    // just under 100 Hz.
    if (rev21) {
      reg(3, static_cast<int>(kSyncClock) / std::max(mFrameRate.load(), 1));
    } else {
      reg(3, alternate ? 4340 : 5210);
    }
    reg(4, 0);
    reg(5, 1);
    reg(6, 1);
    reg(9, 0);
  } else if (next.mMode == 1) {
    // Source 2 means that the trigger number is used in place of the source number. With mSyncMode
    // 1 and trigger 3, register 2 receives 19.
    const int input = next.mInputSource == 2 ? next.mInputTrigger : next.mInputSource;
    reg(2, (next.mSyncMode << 4) | input);
    if (next.mInternalSyncFrequency <= 0) next.mInternalSyncFrequency = 100.0f;
    reg(3, RegisterValue(520833.0f / next.mInternalSyncFrequency));
    reg(4, RegisterValue(next.mSyncOffset / 1.005f));
    next.mInputDivider = std::clamp(next.mInputDivider, 1, 15);
    reg(5, next.mInputDivider);
    const int rate = next.mCameraFrameRate;
    const int code = rate == 25 ? 2 : rate == 50 ? 1 : 0;
    // Bits 5 and 6 hold the rate code, bit 4 the polarity, the low bits the pulse type and bit 8
    // recording. Rate 50, polarity 1, type 2 and recording give 0x132.
    const int w = (((code * 2) | next.mOutput1Polarity) << 4) | next.mOutput1PulseType | (next.mRecording ? 0x100 : 0);
    reg(6, w);
    const int t = next.mSyncMode == 0 ? 1 : 0;
    const int o = next.mSyncMode == 0 ? 0 : 1;
    const int exposure = next.mCameraExposure;
    if (rev21) {
      reg(7, 373);
      reg(8, RegisterValue(exposure / 1.005));
    } else {
      const SyncSettings defaults;
      // The caller's coefficients are always replaced by the defaults. They form three triples,
      // for 100, 50 and 25 frames per second; the alternate firmware changes only the last value
      // of the first triple.
      std::memcpy(next.mTimingCoefficients, defaults.mTimingCoefficients, sizeof(next.mTimingCoefficients));
      if (alternate) next.mTimingCoefficients[2] = 0.0000172;
      const int triple = rate == 25 ? 6 : rate == 50 ? 3 : 0;
      const double a = next.mTimingCoefficients[triple];
      const double b = next.mTimingCoefficients[triple + 1];
      const double c = next.mTimingCoefficients[triple + 2];
      const double period = rate == 25 ? 0.04 : rate == 50 ? 0.02 : 0.01;
      // Times are in seconds and the registers count steps of 1.005 microseconds, so a period of
      // 0.01 alone is about 9950 steps. Exactly one of t and o is 1, which selects either a or b.
      double start = period - exposure * c + a * t + b * o;
      if (triple == 0 && alternate) start -= 0.00164;
      reg(7, RegisterValue(start / 0.000001005));
      // The pulse grows with the frame period, so an exposure value keeps the same share of it.
      // Exposure 50 at 100 frames without the alternate firmware is 0.001021 seconds, about 1016
      // steps; at 25 frames it is four times that.
      float length = static_cast<float>(exposure) * (alternate ? 0.0000172f : 0.00002042f);
      if (rate == 25) length *= 4.0f;
      if (rate == 50) length *= 2.0f;
      reg(8, RegisterValue(static_cast<double>(length) / 0.000001005));
    }
    reg(9, next.mUSBSyncInControl * 2);
  } else if (next.mMode == 2 && !rev21) {
    const float r = static_cast<float>(next.mVideoFrameRate);
    const float h = r * 0.5f;
    const int g = next.mGlassesType;
    CheckStereoGlasses(r, g);
    int d = -1;
    for (const StereoRow& row : kStereoTable) {
      if (row.glasses == g && row.rate == next.mVideoFrameRate) d = row.offset;
    }
    if (d < 0) RefuseStereoRate();
    // An explicit offset replaces the table value, but the pair was still looked up above.
    float offs = next.mStereoOffset != 0.0f ? next.mStereoOffset : static_cast<float>(d);
    ReportOffsetStep(this, 1, offs);
    // The table offsets hold for exposure 48. Each unit below that takes off about 20.3 steps, so
    // exposure 40 subtracts about 163.
    offs = static_cast<float>(offs - (48 - next.mCameraExposure) * 0.00002045 / 0.000001006);
    ReportOffsetStep(this, 2, offs);
    if (next.mSyncMode == 1) offs += 470.0f;
    ReportOffsetStep(this, 3, offs);
    // A negative offset is moved forward by one video period up to 100.5 Hz and by two periods
    // above. At 100 Hz, -68 becomes about 9833.
    if (offs < 0) offs = static_cast<float>(offs + (r <= 100.5f ? 1.0 / r : 1.0 / h) / 0.00000101);
    ReportOffsetStep(this, 4, offs);
    if (h >= 100.5f) throw cSyncRefusal("vs_freq out of range");
    reg(4, RegisterValue(offs));
    reg(5, 1);
    reg(6, 1);
    reg(9, 2);
    const int band = (h > 25.0f && h <= 50.25f) ? 2 : 4;
    reg(2, band | (next.mSyncMode == 1 ? 16 : 0));
  } else if (next.mMode == 2) {
    const double r = next.mVideoFrameRate;
    reg(4, RegisterValue((1000000.0 / r - 280.0 + std::trunc(next.mFineTune)) / 1.005));
    reg(5, 1);
    reg(6, 1);
    reg(9, 2);
    const double h = r * 0.5;
    int band;
    // This range reaches 60, unlike the 50.25 of the branch above, so a 120 Hz video rate gets
    // band 2 here and 4 there.
    if (h > 25 && h <= 60) {
      band = 2;
    } else if (h < 100.5) {
      band = 4;
    } else {
      throw cSyncRefusal("vs_freq out of range");
    }
    reg(2, band | (next.mSyncMode == 1 ? 16 : 0));
  }
  // The lock covers only the store, so readers do not wait for the register writes.
  cLockGuard guard(mSettingsLock);
  mLastApplied = next;
}

void CameraRev13::GetSyncCapabilities(SyncCapabilities& capabilities) {
  capabilities = SyncCapabilities();
  capabilities.mSyncControl = 1;
  capabilities.mStereoFrameRate = 1;
  capabilities.mInternalFrequency = 1;
  capabilities.mRate = 120.0f;
  capabilities.mRecordTriggering = 0;
  capabilities.mInputMonitor = 0;
  capabilities.mWideDivider = 0;
  capabilities.mInputMultiplier = 0;
  std::memset(capabilities.mInputSources, 0, sizeof(capabilities.mInputSources));
  capabilities.mInputSources[0] = capabilities.mInputSources[2] = capabilities.mInputSources[7] = 1;
  std::memset(capabilities.mInputTriggers, 0, sizeof(capabilities.mInputTriggers));
  for (int i = 2; i <= 6; ++i) capabilities.mInputTriggers[i] = 1;
  std::memset(capabilities.mOutputPulseTypes, 0, sizeof(capabilities.mOutputPulseTypes));
  for (int i = 0; i <= 3; ++i) capabilities.mOutputPulseTypes[i] = 1;
  capabilities.mOutputPolarity = 1;
  const bool rev21 = CameraManagerHooks()->HasRevision21Camera();
  // Stereo input is offered only with a revision 21 camera, while glasses and wired
  // synchronisation are offered only without one, matching the two stereo branches of
  // ApplySyncSettings.
  capabilities.mStereoInput = rev21 ? 1 : 0;
  capabilities.mStereoGlasses = rev21 ? 0 : 1;
  capabilities.mWiredSync = rev21 ? 0 : 1;
}

void CameraRev13::TakeSnapshot(const SyncSettings& settings) {
  (void)settings;
  // Bit 0 of register 9 is the snapshot's own: the values ApplySyncSettings writes there are even.
  WriteRegister(9, 16, 1, "----");
}

void CameraRev13::UploadEmbeddedImage() {
  SetState(kStateInitializingFPGA);
  const uint8_t begin[] = {0x1B};
  SendData(begin, sizeof(begin));
  const DeviceImage image = SelectDeviceImage(kImageFile, kImageSize);
  // Kept for IsFPGAImageCurrent, which cannot compare a custom image with the built-in checksum.
  mCustomFPGAImage = image.custom;
  mCustomImageMismatch = image.mismatch;
  SendDeviceImage(this, image.bytes, kImageChunk);
  Platform::SleepMilliseconds(1);
  QueueCommand(new cCommand_ValidateFPGA());
}

// The caller must have checked the reply's length. Bytes 3 and 4 are joined high byte first, so
// 0x12 and 0x34 make 0x1234, and compared with the low 16 bits of the built-in image's checksum.
bool CameraRev13::CheckValueMatches(const uint8_t* status) {
  const int check = (status[3] << 8) | status[4];
  mFPGACheckValue = check;
  const std::vector<uint8_t>& image = BuiltInDeviceImage(kImageFile, kImageSize);
  return check == static_cast<int>(Checksum(image.data(), static_cast<int>(image.size())) & 0xFFFF);
}

void CameraRev13::InitializeFPGA(const uint8_t* status, int length) {
  if (length < kStatusReplyMinimum) return;
  // Computed before the condition, so that mFPGACheckValue is stored even when a replacement file
  // decides the outcome.
  const bool matches = CheckValueMatches(status);
  if (ReplacementImageExists(kImageFile) || !matches || status[2] != 1) {
    QueueCommand(new cCommand_InitializeFPGA());
  } else {
    QueueCommand(new cCommand_InitializeCamera());
  }
}

bool CameraRev13::IsFPGAImageCurrent(const uint8_t* status, int length) {
  if (length < kStatusReplyMinimum) return false;
  if (mCustomFPGAImage) return status[2] == 1;
  return CheckValueMatches(status) && status[2] == 1;
}

void CameraRev13::SetStateInitializingSettings() { ApplyManagerSyncSettings(this); }

void CameraRev13::ResetWindowFields() {
  mPhysicalWidth = 640;
  mPhysicalHeight = 480;
  Window::Set(0, 0, 639, 479);
  char name[kMaxNameLength];
  std::snprintf(name, sizeof(name), mVariant == 1 ? "Metronel v2 #%d" : "Metronel v1 #%d", mSerial.load());
  SetName(name);
}

// No stop and no mask: the hub only needs the current settings again.
void CameraRev13::PrepareForNextUser() { mRateGiven = false; }

void CameraRev24::ResetWindowFields() {
  // The base sets the window and a name of its own, so it must run before the name is replaced
  // here.
  CameraRev13::ResetWindowFields();
  char name[kMaxNameLength];
  std::snprintf(name, sizeof(name), "Ombrelis Hub #%d", mSerial.load());
  SetName(name);
}

}  // namespace Visorium
