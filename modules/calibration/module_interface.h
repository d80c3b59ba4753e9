#pragma once

#include "camera/lens/lens_distortion.h"
#include "camera/util/singleton.h"

namespace Visorium {
class Camera;
class Frame;
}  // namespace Visorium

// What a calibration tool asks of the application around it: the cameras' current
// calibration, writing a solved calibration back, the wanding recording, the
// synchronisation device and the per-user settings. The application installs its own
// (Singleton::Replace); the default answers as a program without an engine core would:
// no camera is known, nothing is recorded, settings go to the per-user settings file.
class cModuleInterface : public Visorium::Singleton<cModuleInterface> {
 public:
  cModuleInterface() = default;
  virtual ~cModuleInterface() = default;

  // False (outputs untouched) when the camera is not known.
  virtual bool GetCameraCalibration(Visorium::Camera* camera, Visorium::LensDistortion& lens,
                                    double position[3], double orientation[9]);
  // Position metres, orientation row-major; value > 0 is stored with the group (x 1000).
  virtual bool SetCameraCalibration(Visorium::Camera* camera, const Visorium::LensDistortion& lens,
                                    const float position[3], const float orientation[9], float value);
  virtual void AddCalibrationFrame(double time, int group, int count, Visorium::Frame** frames);
  virtual bool SyncDeviceActive() { return false; }
  virtual void NotifyCameraSettingsChanged() {}

  virtual bool GetPersistentInt(const char* name, int* out);
  virtual bool GetPersistentDouble(const char* name, double* out);
  virtual void SetPersistentInt(const char* name, int value);
  virtual void SetPersistentDouble(const char* name, double value);
};
