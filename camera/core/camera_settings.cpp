// Camera settings: setters (caller's thread: store the mirror where needed and queue a
// command) and the base apply operations (command thread: send the device its
// packets). Setters never wait for the device.
#include "camera/core/camera.h"

#include "camera/core/camera_command.h"
#include "camera/core/camera_manager_hooks.h"
#include "platform/native_thread.h"

#include <algorithm>

namespace Visorium {

// --- setters ---

void Camera::SetExposure(int value) {
  if (value == mExposure) return;
  // Stored before the command runs, so a second call with the same value returns at once and
  // queues nothing.
  mExposure = value;
  if (HasOwnExposure()) CameraManagerHooks()->PropagateExposure(this, value);
  QueueCommand(new cCommand_SetExposure(value));
}

void Camera::SetThreshold(int value) {
  // Compares with the value last applied, not the one last asked for: while a command is still
  // waiting, a second call with the same value queues another.
  if (value == mThreshold) return;
  QueueCommand(new cCommand_SetThreshold(value));  // the apply stores it
}

void Camera::SetIntensity(int value) {
  if (value == mIntensity) return;
  // Values come from project files and callers; the revisions' register arithmetic holds
  // only the limits' range.
  value = std::clamp(value, MinimumIntensity(), MaximumIntensity());
  mIntensity = value;
  QueueCommand(new cCommand_SetIntensity(value));
}

void Camera::SetFrameRate(int rate) {
  if (rate == mFrameRate) return;
  mFrameRate = rate;
  if (HasOwnExposure()) CameraManagerHooks()->PropagateFrameRate(this, rate, false);
  QueueCommand(new cCommand_SetFrameRate(rate));
}

void Camera::SetFrameDecimation(int value) { QueueCommand(new cCommand_SetFrameDecimation(value)); }

void Camera::SetGrayscaleDecimation(int value) {
  QueueCommand(new cCommand_SetGrayscaleDecimation(value));
}

void Camera::SetVideoType(int value) {
  // There is no comparison here, so setting the same type again queues it again.
  mVideoType = value;
  QueueCommand(new cCommand_SetVideoType(value));
}

void Camera::SetPrecisionCap(int value) {
  if (value == mPrecisionCap) return;
  QueueCommand(new cCommand_SetPrecisionCap(value));
}

void Camera::SetShutterDelay(int value) {
  if (value == mShutterDelay) return;
  QueueCommand(new cCommand_SetShutterDelay(value));
}

void Camera::SetImagerGain(int value) {
  if (value == mImagerGain) return;
  mImagerGain = value;
  QueueCommand(new cCommand_SetImagerGain(value));
}

void Camera::SetMJPEGQuality(int value) { QueueCommand(new cCommand_SetMJPEGQuality(value)); }

void Camera::SetAGC(bool on) { QueueCommand(new cCommand_SetAGC(on)); }

void Camera::SetAEC(bool on) { QueueCommand(new cCommand_SetAEC(on)); }

void Camera::SetIRFilter(bool on) {
  mIRFilter = on;
  QueueCommand(new cCommand_SetIRFilter(on));
}

void Camera::SetWindow(int left, int top, int right, int bottom) {
  // The command takes both horizontal edges first, unlike this method's order of left, top, right,
  // bottom. The edges are inclusive, hence the -1 in SetFullWindow().
  QueueCommand(new cCommand_SetWindow(left, right, top, bottom));
}

void Camera::SetFullWindow() {
  QueueCommand(new cCommand_SetWindow(0, PhysicalWidth() - 1, 0, PhysicalHeight() - 1));
}

void Camera::SetObjectModeSettings(int a, int b, int c, int d, int e, int f) {
  const int values[cCommand_SetObjectModeSettings::kCount] = {a, b, c, d, e, f};
  for (int i = 0; i < cCommand_SetObjectModeSettings::kCount; ++i) mObjectModeSettings[i] = values[i];
  QueueCommand(new cCommand_SetObjectModeSettings(values));
}

void Camera::GetObjectModeSettings(int& a, int& b, int& c, int& d, int& e, int& f) {
  a = mObjectModeSettings[0];
  b = mObjectModeSettings[1];
  c = mObjectModeSettings[2];
  d = mObjectModeSettings[3];
  e = mObjectModeSettings[4];
  f = mObjectModeSettings[5];
}

void Camera::SetLED(int led, bool on) { QueueCommand(new cCommand_SetLED(on, led)); }

void Camera::SetAllLED(int value) { QueueCommand(new cCommand_SetAllLED(value)); }

void Camera::SetStatusIntensity(int value) { QueueCommand(new cCommand_SetStatusIntensity(value)); }

void Camera::SetNumeric(bool on, int number) { QueueCommand(new cCommand_SetNumeric(on, number)); }

void Camera::QueueFirmwareCommand(const char* path) {
  QueueCommand(new cCommand_FlashFirmware(path));
}

// --- apply operations (command thread) ---

void Camera::ApplyOpen(bool flag) {
  cInputBase* input = Input();
  if (!input) return;
  // Set before Start(), so that the mode is in place when the input begins to run.
  input->SetDeferDataReads(flag);
  input->Start();
}

void Camera::ApplyStart() {
  SendStartBytes();
  ApplyIntensity();
  TurnVideoOn();
  // HandleFrameData() drops packets while this is false, so on a first start frames are taken in
  // only after the start bytes, the intensity and the video command have gone out.
  mStarted = true;
  RestartStartTimer();
}

void Camera::ApplyStop(bool flag) {
  TurnVideoOff();
  ApplyIlluminationOff();
  if (flag) ApplyNumeric(false, 0);
  SendStartBytes();
}

void Camera::ApplyThreshold(int value) {
  mThreshold = value;
  // The two flags go out in opposite senses: mThresholdFlag1 set sends 0, mThresholdFlag2 set
  // sends 1. Value 200 with the first clear and the second set gives 0x15, 0xC8, 0x01, 0x01.
  const uint8_t packet[] = {0x15, static_cast<uint8_t>(value),
                            static_cast<uint8_t>(mThresholdFlag1 ? 0 : 1),
                            static_cast<uint8_t>(mThresholdFlag2 ? 1 : 0)};
  SendData(packet, sizeof(packet));
}

void Camera::ApplyIntensity() { WriteRegister(4, 15, std::clamp(mIntensity.load(), 0, 15), "----"); }

void Camera::ApplyIlluminationOff() { WriteRegister(4, 15, 0, "----"); }

void Camera::ApplyVideoType() {
  WriteRegister(3, 3, mVideoType, "----");
  UpdateWindow();
}

void Camera::ApplyFrameRate(int rate) {
  // The device knows 25, 50 and 100 frames per second; the mirror keeps the value set.
  int mapped = rate;
  // Rates above 25 are rounded up to the next step, with 100 as the ceiling: 30 becomes 50 and 60
  // becomes 100. A negative rate becomes 25, and 0 to 25 goes out unchanged.
  if (rate < 0) {
    mapped = 25;
  } else if (rate > 25 && rate <= 50) {
    mapped = 50;
  } else if (rate > 50) {
    mapped = 100;
  }
  WriteRegister(0x20, 16, mapped, "----");
}

void Camera::ApplyFrameDecimation(int value) {
  // The mirror takes the clamped value, so it agrees with what is written to the device: 12 is
  // stored and sent as 8.
  value = std::clamp(value, 0, 8);
  mFrameDecimation = value;
  WriteRegister(12, 15, value, "----");
}

void Camera::ApplyGrayscaleDecimation(int value) {
  value = std::clamp(value, 0, 4);
  mGrayscaleDecimation = value;
  WriteRegister(24, 15, value, "----");
  UpdateWindow();
}

void Camera::ApplyWindow(int left, int top, int right, int bottom) {
  // Left and top are settled first, because right and bottom are raised to them if they fall
  // short; the window is thus at least one pixel wide and high. The registers count from 1: on an
  // imager 640 pixels wide, -5..700 becomes 0..639 and is written as 1 and 640.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::max(std::min(right, PhysicalWidth() - 1), left);
  bottom = std::max(std::min(bottom, PhysicalHeight() - 1), top);
  mImagerWindow.Set(left, top, right, bottom);
  WriteRegister(8, 15, left + 1, "----");
  WriteRegister(9, 15, right + 1, "----");
  WriteRegister(10, 15, top + 1, "----");
  WriteRegister(11, 15, bottom + 1, "----");
  UpdateWindow();
}

void Camera::ApplyAGC(bool on) {
  mAGC = on;
  // The flag must be stored before this call, since ApplyGainControl() gets no argument;
  // ApplyAEC() works the same way.
  ApplyGainControl();
}

void Camera::ApplyAEC(bool on) {
  mAEC = on;
  ApplyGainControl();
}

void Camera::ApplyBlockingMaskChunk(int position, int bits) {
  // An 18-bit piece does not fit one register, so its top two bits travel with the position. For
  // position 5 and bits 0x2ABCD with the mask enabled, the control word is 0x8000 | 0x2000 |
  // 0x0005 = 0xA005, followed by 0xABCD. Bits beyond these ranges are cut off.
  int control = (position & 0x7FF) | (((bits >> 16) & 3) << 12) | (mBlockingMaskEnabled ? 0x8000 : 0);
  WriteRegister(0x15, 16, control, "----");
  WriteRegister(0x16, 16, bits & 0xFFFF, "----");
}

void Camera::ApplyClearBlockingMask() {
  WriteRegister(0x15, 16, 0x4000, "----");
  Platform::SleepMilliseconds(20);  // the device clears its mask meanwhile
}

void Camera::ApplyEnableBlockingMask() { WriteRegister(0x15, 16, 0x8000, "----"); }

void Camera::ApplyDisableBlockingMask() { WriteRegister(0x15, 16, 0, "----"); }

void Camera::SetStateInitializingSettings() {
  mState = kStateInitializingSettings;
  ResetFramePool();
}

}  // namespace Visorium
