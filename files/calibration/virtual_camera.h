#pragma once

#include "camera/input/input_listener.h"

namespace Visorium {
class Camera;
}

// Cameras that files name but that are not connected (a calibration or project made on
// another set-up, a take played back without its cameras) become virtual cameras: a
// camera object of the named hardware revision without an input, named after its
// model and serial, with that model's imager size, so settings, calibrations and
// recorded frames apply to it as to a connected one.

struct VirtualCameraModel {
  const char* mNameFormat;   // "%d" takes the serial without its two imager bits; "" unknown
  int mWidth;
  int mHeight;
};

// The model of a hardware revision; revision 0 is taken as 7, unknown ones give an
// empty name and 640 x 480 pixels.
VirtualCameraModel VirtualCameraModelFor(int revision);

// The device description handed to a virtual camera: the name formatted with the
// serial modulo 2^30 (the two high bits number the imager of a multi-imager device),
// the model's size, the serial unmasked and the revision (0 taken as 7).
Visorium::DeviceInformation VirtualCameraInfo(int revision, int serial);

// Creates the camera through the camera manager (the revision's class, or the base
// camera when the camera library has no class for it), hands it the description and
// adds it to the camera manager, which owns it. The engine core then wraps and lists it.
Visorium::Camera* CreateVirtualCamera(int revision, int serial);
