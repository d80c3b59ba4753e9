// Shutter-goggles synchronisation: the checks that the cameras can drive goggles, and
// the hub timing (offset steps and registers) for the goggles' type and video rate.
#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/devices/device_entry.h"
#include "core/groups/tracker_camera.h"

#include <cstdio>

namespace {

// Base offsets by video rate for goggles types 2 and 1; 0 where a type has none.
struct BaseOffset {
  // Compared with the video rate truncated to an integer.
  int rate;
  double nuVision;
  double stereographics;
};
constexpr BaseOffset kBaseOffsets[] = {
    {60, 7310, 0}, {85, 2451, 2473}, {90, 1791, 1820}, {96, 1101, 1114},
    {100, 688, 704}, {120, 7336, 7336}, {200, 0, 720},
};
constexpr double kApgOffset = 7376;
constexpr double kOptionOffset = 470;
// Seconds per offset unit, used to turn a period into offset units in step 4.
constexpr double kTick = 1.01e-6;

}  // namespace

// Only the flag changes here; no register is written until ApplySynchronization runs, and that
// returns at once while the flag is off.
void cAppCore::SetShutterGogglesMode(bool on) { mGoggles.on = on; }

void cAppCore::CheckExposureAndFrameRate(bool option, int type, float rate, double offsetOverride) {
  if (mCameraCount == 0) {
    mGoggles.on = false;
    throw "No connected cameras";
  }
  const int exposure = CommonExposure();
  bool supported = false;
  // The comparison is exact, so 59.94 is refused rather than taken as 60. A refused rate throws
  // before any of the stored settings change.
  for (float r : {60.0f, 85.0f, 90.0f, 96.0f, 100.0f, 120.0f, 200.0f}) supported = supported || rate == r;
  if (!supported) throw "Video frame rates of 60, 85, 90, 96, 100, 120, and 200 are currently supported.";
  mGoggles.type = type;
  mGoggles.on = true;
  mGoggles.rate = rate;
  mGoggles.option = option;
  mGoggles.offsetOverride = offsetOverride;
  // The settings above must be stored first, because this call reads them from mGoggles. If it
  // throws, the listeners are not notified.
  ApplySynchronization(exposure);
  NotifySyncGroupSettingsChanged();
}

void cAppCore::GogglesStepMessage(int step, double offset) {
  char text[64];
  std::snprintf(text, sizeof(text), "Step %d:  offs = %f", step, offset);
  for (int i = 0; i < mDeviceCount; ++i) {
    Visorium::Camera* device = mDevices[i]->Device();
    if (device && device->IsHub()) device->InputMessage(text);
  }
}

double cAppCore::ApplySynchronization(int exposure) {
  if (!mGoggles.on) return 0.0;
  const float r = mGoggles.rate;
  const int R = static_cast<int>(r);
  const float h = r / 2.0f;
  if (mCameraCount == 0) {
    mGoggles.on = false;
    throw "No connected cameras";
  }
  // The camera checks switch the mode off before throwing, so a later call returns 0.0 at the top.
  // This loop also refuses a null camera, which the loops below dereference without a test.
  for (int i = 0; i < mCameraCount; ++i) {
    Visorium::Camera* c = mCameras[i]->Camera();
    if (!c || c->FrameRate() != 100 || c->FrameDecimation() != 0) {
      mGoggles.on = false;
      throw "All cameras must be running at 100 FPS";
    }
  }
  if (!AllCamerasInOneGroupSameModel()) {
    mGoggles.on = false;
    throw "Unable to change synchronization settings.  All cameras must be in a single group and matching model.";
  }
  for (int i = 0; i < mCameraCount; ++i) {
    if (mCameras[i]->Camera()->AEC()) {
      mGoggles.on = false;
      throw "Cameras must disable AEC for Shutter Goggles Mode";
    }
  }
  const int type = mGoggles.type;
  if (R == 60 && type == 1) throw "Stereographics goggles not supported at a video frame rate of 60";
  if (R != 120 && type == 3) throw "NuVision APG6000 goggles only support a video frame rate of 120";
  if (R > 120 && (type == 2 || type == 3)) throw "NuVision goggles not supported at video frame rates over 120";

  const float override = static_cast<float>(mGoggles.offsetOverride);
  // A nonzero override replaces the result of each step, so the base, exposure, option and period
  // terms all drop out. Zero means no override.
  auto overridden = [&](float value) { return override != 0.0f ? override : value; };
  float offset = 0.0f;
  if (type == 3) {
    offset = static_cast<float>(kApgOffset);
  } else {
    for (const BaseOffset& base : kBaseOffsets) {
      if (base.rate != R) continue;
      if (type == 2) offset = static_cast<float>(base.nuVision);
      if (type == 1) offset = static_cast<float>(base.stereographics);
    }
  }
  offset = overridden(offset);
  GogglesStepMessage(1, offset);
  // Each unit of exposure below 48 takes off about 20.33. At rate 100 with type 2, exposure 28
  // turns 688 into about 281.4, and exposure 10 turns it into about -84.5.
  offset = overridden(static_cast<float>(offset - (48 - exposure) * 2.045e-5 / 1.006e-6));
  GogglesStepMessage(2, offset);
  if (mGoggles.option) {
    offset = overridden(static_cast<float>(offset + kOptionOffset));
    GogglesStepMessage(3, offset);
  }
  if (offset < 0.0f) {
    // A negative offset moves on by one period: of the full rate up to 100, of half the rate
    // above. At rate 100 that adds about 9901, so -84.5 becomes about 9816.5.
    const double period = r <= 100.5f ? r : h;
    offset = overridden(static_cast<float>(offset + (1.0 / period) / kTick));
    GogglesStepMessage(4, offset);
  }
  // The last check before the first register write, so a refused setting leaves the camera and hub
  // registers untouched.
  if (h >= 100.5f) throw "vs_freq out of range";
  for (int i = 0; i < mCameraCount; ++i) {
    Visorium::Camera* c = mCameras[i]->Camera();
    if (c->Revision() == 12) c->WriteRegister(23, 16, mGoggles.option ? 0 : 1, nullptr);
  }
  // Rates 60 to 100 have halves of 30 to 50 and give 2; rates 120 and 200 give 4. The option adds
  // 16, so 120 with the option gives 20.
  const int mode = (mGoggles.option ? 16 : 0) + (h > 25.0f && h <= 50.25f ? 2 : 4);
  for (int i = 0; i < mDeviceCount; ++i) {
    Visorium::Camera* hub = mDevices[i]->Device();
    if (!hub || !hub->IsHub()) continue;
    // The hub gets the offset without its fraction, 9816 for 9816.5, while the caller gets the
    // value untruncated.
    hub->WriteRegister(4, 16, static_cast<int>(offset), nullptr);
    hub->WriteRegister(5, 16, 1, nullptr);
    hub->WriteRegister(6, 16, 1, nullptr);
    hub->WriteRegister(9, 16, 2, nullptr);
    hub->WriteRegister(2, 16, mode, nullptr);
  }
  return offset;
}
