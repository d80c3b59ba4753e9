// USB camera revision 12 and its variants 14, 15 and 25.
#include "camera/devices/camera_rev12.h"

#include "camera/core/camera_manager_hooks.h"
#include "camera/decompress/mjpeg_decompressor.h"
#include "camera/devices/device_image.h"
#include "camera/lens/lens_distortion.h"
#include "camera/manager/sync_settings.h"
#include "camera/util/startup_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Visorium {

namespace {

// The LED of these variants: only number 32 exists.
void ApplyVariantLED(Camera* camera, int led, bool on) {
  if (led == 32) camera->WriteRegister(0x21, 16, on ? 1 : 0, "----");
}

// The value is compared as an LED number, not read as a mask: 32 writes 1, and every other value,
// including 0, writes 0 to the same register as the single-LED call.
void ApplyVariantAllLED(Camera* camera, int value) {
  camera->WriteRegister(0x21, 16, value == 32 ? 1 : 0, "----");
}

}  // namespace

CameraRev12::CameraRev12() { mDecompressor = new cModuleIJGDecompressor(); }

CameraRev12::~CameraRev12() {
  // The decoder is used by the receive thread until the input is gone.
  StopCommandThread();
  delete mDecompressor;
}

// The base fills in the whole lens first, and only these four fields are then replaced, so the
// order of the two steps matters.
void CameraRev12::GetDefaultLens(LensDistortion& lens) {
  CameraRev7::GetDefaultLens(lens);
  lens.fx = lens.fy = 740;
  lens.k1 = 0.1429;
  lens.k2 = -0.1577;
}

// The format must hold exactly one %d, which receives the serial as it is at the time of the call.
// A result longer than 63 characters is cut.
void CameraRev12::SetSerialName(const char* format) {
  char name[64];
  std::snprintf(name, sizeof(name), format, mSerial.load());
  SetName(name);
}

void CameraRev12::ResetWindowFields() {
  CameraRev7::ResetWindowFields();
  SetSerialName(HasIRFilterSwitch() ? "Tarvik:R2 FS #%d" : "Tarvik:R2 #%d");
}

// The base parser is Camera's, not CameraRev7's, and it may overwrite mConfigByte19, so the old
// value is saved before the call and put back after it. A reply below kConfigReplyMinimum leaves
// mPowerDefault as it was.
void CameraRev12::ParseConfigData(const uint8_t* body, int length) {
  const int byte19 = mConfigByte19;
  Camera::ParseConfigData(body, length);
  if (length < kConfigReplyMinimum) return;
  // Byte 19 is this line's power default, not the base's field.
  mConfigByte19 = byte19;
  // Byte 19 exists only from a length of 20 upwards; a reply of 19 bytes gives 106 instead.
  mPowerDefault = length >= 20 ? body[19] : kDefaultPower;
}

// --- apply operations ---

void CameraRev12::ApplyHighPowerMode(bool on) {
  // High power is a linear function of the power default, with factors that depend on the
  // hardware. For a default of 106, new hardware gets 47.47, rounded to 47, and older hardware
  // gets 64.90, rounded to 65. With the mode off or unavailable, the default of 106 itself is
  // used.
  const float g = static_cast<float>(mPowerDefault.load());
  const float x = mNewHardware ? g * 0.278f + 18.0f : g * 0.433f + 19.0f;
  int p;
  if (on && HighPowerAvailable()) {
    mHighPowerOn = true;
    p = static_cast<int>(x + 0.5f);
  } else {
    mHighPowerOn = false;
    p = mPowerDefault;
  }
  const uint8_t value = static_cast<uint8_t>(p);
  // An unchanged value sends no packet. mHighPowerOn has already been updated above, so the
  // reported mode is right even when nothing is sent.
  if (value == mLastPotValue) return;
  mLastPotValue = value;
  const uint8_t packet[] = {0x23, 0x5C, value, value};
  SendData(packet, sizeof(packet));
}

void CameraRev12::ApplyIRFilter(bool on) {
  if (FilterSwitchEnabled()) WriteRegister(6, 16, on ? 1 : 0, "----");
}

// The register knows only two levels, so 50 writes 0 and 51 writes 1, while mMJPEGQuality keeps
// the number that was asked for.
void CameraRev12::ApplyMJPEGQuality(int quality) {
  mMJPEGQuality = quality;
  WriteRegister(5, 16, quality > 50 ? 1 : 0, "----");
}

void CameraRev12::ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) {
  (void)previous;
  // Mode 0, and mode 2 with mSyncMode 1, write 0. Mode 1 writes 1 whatever its mSyncMode is.
  const bool free = next.mMode == 0 || (next.mMode == 2 && next.mSyncMode == 1);
  WriteRegister(0x17, 16, free ? 0 : 1, "----");
}

void CameraRev12::ApplyGainControl() {
  BeginImagerWrites();
  // Gain control is bit 1 and exposure control is bit 0, so both are rewritten together: both on
  // gives 3, gain alone gives 2.
  WriteImager12(0xAF, (mAGC ? 2 : 0) | (mAEC ? 1 : 0));
  EndImagerWrites();
}

void CameraRev12::ApplyExposure(int value) {
  BeginImagerWrites();
  WriteImager12(0x0B, value);
  EndImagerWrites();
}

void CameraRev12::ApplyIntensity() {
  // The clamp keeps the intensity in the low four bits, because bit 4 carries the IR mode. An
  // intensity of 10 is written as 10 with continuous IR and as 26 without it.
  const int i = std::clamp(mIntensity.load(), 0, 15);
  WriteRegister(4, 15, mContinuousIR ? i : (i | 16), "----");
}

// Rates are rounded up to 25, 50 or 100: 30 becomes 50, 51 becomes 100, and zero or less becomes
// 25. Anything above 100 is held at 100, so the variants' default of 120 is also written as 100.
// mFrameRate is not changed here.
void CameraRev12::ApplyFrameRate(int rate) {
  if (rate > 100) {
    rate = 100;
  } else if (rate <= 25) {
    rate = 25;
  } else if (rate <= 50) {
    rate = 50;
  } else {
    rate = 100;
  }
  WriteRegister(0x20, 16, rate, "----");
}

void CameraRev12::ImagerSetupA() {
  BeginImagerWrites();
  WriteImager12(0x04, 0x02F0);
  WriteImager12(0x01, 0x0002);
  EndImagerWrites();
}

void CameraRev12::ImagerSetupB() {
  BeginImagerWrites();
  WriteImager12(0x2B, 0x0001);
  EndImagerWrites();
}

void CameraRev12::SetStateInitializingSettings() {
  // This must be known before ApplyHighPowerMode picks its formula. Serial 142897 itself still
  // counts as old hardware.
  mNewHardware = static_cast<uint32_t>(mSerial.load()) > kNewHardwareSerial;
  DetectHub();
  ApplyHighPowerMode(HighPowerAvailable());
  mExposure = 50;
  CameraRev7::SetStateInitializingSettings();
  mIRFilter = true;
  ApplyIRFilter(true);
  ApplyContinuousIR(false);
  ApplyMJPEGQuality(50);
  ApplyThreshold(200);
  SyncSettings settings;
  CameraManagerHooks()->GetSyncSettings(settings);
  ApplySyncSettings(settings, SyncSettings());
  // In this mode the exposure and frame rate of the synchronisation settings replace the values
  // set earlier in the start-up, so this has to come last.
  if (settings.mMode == 2 && settings.mOutput1PulseType == 0) {
    mExposure = settings.mCameraExposure;
    mFrameRate = settings.mCameraFrameRate;
    ApplyExposure(mExposure);
    ApplyFrameRate(mFrameRate);
  }
}

// --- image ---

void CameraRev12::UploadEmbeddedImage() {
  // The state is read before SetState overwrites it, since it decides below whether the upload
  // ends in the running state or goes on to validation.
  const int previous = mState;
  SetState(kStateInitializingFPGA);
  const uint8_t begin[] = {0x1B};
  SendData(begin, sizeof(begin));
  SendImage(SelectImage().bytes, ImageChunk());
  if (previous == kStateInitialized) {
    SetState(kStateInitialized);  // a user's upload on a running camera
  } else {
    QueueCommand(new cCommand_ValidateFPGA());
  }
}

void CameraRev12::InitializeFPGA(const uint8_t* status, int length) {
  if (length < kStatusReplyMinimum) return;
  // A replacement file forces an upload even when the check value matches. A reply that is too
  // short queues nothing.
  if (!CheckValueMatches(status, length) || ReplacementImageExists(ImageFileName())) {
    QueueCommand(new cCommand_InitializeFPGA());
  } else {
    QueueCommand(new cCommand_InitializeCamera());
  }
}

// --- MJPEG ---

void CameraRev12::DecodeMJPEGPacket(Frame* frame, const uint8_t* data, int length) {
  StartFrame(frame, data, kVideoTypeMJPEG);
  frame->SetMJPEGQuality(MJPEGPacketQuality(data));
  const int width = MJPEGImageWidth();
  const int height = MJPEGImageHeight();
  if (width <= 0 || height <= 0) {
    frame->SetInvalid(true);
    return;
  }
  frame->AllocateImage(width * height, false);
  // A packet the frame's buffer cannot keep is decoded now.
  if (mDeferredDecompression && frame->SetCompressedData(data, length)) return;
  DecodeMJPEGData(frame, data + kHeaderBytes, length - kHeaderBytes - kTrailerBytes, width, height);
  frame->SetImageDecompressed(true);  // a later ImageData must not decode other bytes
}

// Second half of the deferred path of DecodeMJPEGPacket. The image size is asked for again here,
// and each early return leaves the frame's decompressed flag untouched.
void CameraRev12::DecompressMJPEG(Frame* frame) {
  if (!frame) return;
  const int length = frame->CompressedDataSize();
  if (!frame->CompressedData() || length < kHeaderBytes + kTrailerBytes) return;
  const int width = MJPEGImageWidth();
  const int height = MJPEGImageHeight();
  if (width <= 0 || height <= 0) return;
  frame->AllocateImage(width * height, false);
  DecodeMJPEGData(frame, frame->CompressedData() + kHeaderBytes, length - kHeaderBytes - kTrailerBytes, width,
                  height);
  frame->SetImageDecompressed(true);
}

void CameraRev12::DecodeMJPEGData(Frame* frame, const uint8_t* data, int length, int width, int height) {
  if (ModulesProcessPacket(data, length, frame, width, height)) return;
  mDecompressor->ProcessPacket(this, data, length, frame, width, height);
}

// --- variants ---

void CameraRev14::ApplySyncSettings(const SyncSettings& next, const SyncSettings& previous) {
  // Only variant 5 writes the synchronisation register; the others ignore the settings.
  if (mVariant == 5) CameraRev12::ApplySyncSettings(next, previous);
}

void CameraRev14::ApplyLED(int led, bool on) { ApplyVariantLED(this, led, on); }

void CameraRev14::ApplyAllLED(int value) { ApplyVariantAllLED(this, value); }

void CameraRev14::ResetWindowFields() {
  // The call goes past CameraRev12 to CameraRev7, because CameraRev12's version would first set a
  // name of its own.
  CameraRev7::ResetWindowFields();
  SetSerialName(mVariant == 5 ? "Ombrelis Drevan #%d" : "Drevan:TAVNO #%d");
}

void CameraRev15::ResetWindowFields() {
  CameraRev7::ResetWindowFields();
  SetSerialName(HasIRFilterSwitch() ? "Drevan:R2 FS #%d" : "Drevan:R2 #%d");
}

void CameraRev25::ApplyLED(int led, bool on) { ApplyVariantLED(this, led, on); }

void CameraRev25::ApplyAllLED(int value) { ApplyVariantAllLED(this, value); }

void CameraRev25::ResetWindowFields() {
  CameraRev7::ResetWindowFields();
  SetSerialName("Ombrelis Drevan #%d");
}

}  // namespace Visorium
