#pragma once

#include <stdexcept>

namespace Visorium {

class Camera;

// What the USB synchronisation devices (the hub and the multi-imager bars) share when
// they drive shutter glasses: the refusals of glasses and video rates they cannot
// serve, and the offset steps they report to the camera's message hook.

// A refused synchronisation request; what() is the text shown to the user.
class cSyncRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws the refusal of a glasses type at a video frame rate, in the devices' order of
// checks; returns when the combination passes these checks.
void CheckStereoGlasses(double videoRate, int glassesType);
// Throws "This video frame rate is not supported for this device.".
[[noreturn]] void RefuseStereoRate();
// Register values are 16 bits; a non-finite or huge double must not reach an int
// conversion (truncation toward zero otherwise).
int RegisterValue(double value);
// The camera manager's settings applied to the camera on its command thread: a
// refusal is posted as the camera's status, so the initialisation goes on.
void ApplyManagerSyncSettings(Camera* camera);

// "\r\n" then "Step 1:  offs = %f\r\n"; later steps only their line.
void ReportOffsetStep(Camera* camera, int step, double offset);

}  // namespace Visorium
