/*
 * Serves the calibration tool's calls on the module facade. Integer and double settings pass
 * straight through to the one shared persistent settings store, so nothing is cached here. The
 * camera calibration getter and setter answer false without touching their arguments.
 */
#include "modules/calibration/module_interface.h"

#include "camera/util/persistent_settings.h"

bool cModuleInterface::GetCameraCalibration(Visorium::Camera*, Visorium::LensDistortion&, double[3],
                                            double[9]) {
  return false;
}

bool cModuleInterface::SetCameraCalibration(Visorium::Camera*, const Visorium::LensDistortion&,
                                            const float[3], const float[9], float) {
  return false;
}

void cModuleInterface::AddCalibrationFrame(double, int, int, Visorium::Frame**) {}

bool cModuleInterface::GetPersistentInt(const char* name, int* out) {
  // The read goes into a local first, so when it fails the caller's *out keeps whatever it held.
  int32_t value = 0;
  if (!Core::cPersistentSettings::Instance()->ReadInt(name, value)) return false;
  *out = value;
  return true;
}

bool cModuleInterface::GetPersistentDouble(const char* name, double* out) {
  double value = 0.0;
  if (!Core::cPersistentSettings::Instance()->ReadDouble(name, value)) return false;
  *out = value;
  return true;
}

void cModuleInterface::SetPersistentInt(const char* name, int value) {
  Core::cPersistentSettings::Instance()->WriteInt(name, value);
}

void cModuleInterface::SetPersistentDouble(const char* name, double value) {
  Core::cPersistentSettings::Instance()->WriteDouble(name, value);
}
