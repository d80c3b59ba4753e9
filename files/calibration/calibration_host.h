#pragma once

#include "files/calibration/calibration_profile.h"

#include <array>
#include <cstdint>
#include <string>

namespace Visorium {
class Camera;
}

// The values a calibration carries for a camera group, in the group settings' units
// (millimetres for residual and the two distances, whole degrees for the angle, metres
// for ray lengths and bounds). Names follow the camera-group settings record.
struct CalibrationGroupSettings {
  bool reconstructionEnabled = false;
  double residual = 10.0;
  int minimumAngle = 5;
  int minimumRays = 2;
  double minimumRayLength = 0.2;
  double maximumRayLength = 10.0;
  int pixelGutter = 0;
  int maximum2DObjects = 512;
  int maximumCalculationTime = 50;
  double distance1 = 8.0;
  double distance2 = 22.0;
  bool rayRanking = false;
  int minimumRayCount = 4;
  bool boundReconstruction = false;
  std::array<double, 6> bounds{-6.0, 6.0, -6.0, 6.0, -6.0, 6.0};
  bool interleaveGroup = false;
  int shutterOffset = 0;
  int precisionPacketCap = 20000;
};

// The fields of a camera model a calibration replaces; the model's other fields keep
// their values. Position and orientation are held in the model's 32-bit floats.
struct CalibrationCameraModel {
  double principalX = 0, principalY = 0;
  double focalX = 0, focalY = 0;
  std::array<double, 3> radial{};
  std::array<double, 2> tangential{};
  std::array<float, 3> position{};      // metres
  std::array<float, 9> orientation{};   // row-major, camera to world
};

// What loading and saving a calibration needs of the engine core: its cameras (the
// camera library's objects, in the engine's order), their wrappers' calibration state,
// and its camera groups. The engine core implements it; everything runs on the thread
// that drives the engine core. Camera settings (exposure, masks ...) go to the camera
// objects directly; what lives in the wrappers and groups goes through here.
class cCalibrationHost {
 public:
  virtual ~cCalibrationHost() = default;

  // --- cameras ---
  virtual int CameraCount() = 0;
  virtual Visorium::Camera* CameraByIndex(int index) = 0;   // null out of range
  virtual Visorium::Camera* CameraBySerial(int serial) = 0; // null when none
  // Wraps and lists a virtual camera that is already in the camera manager.
  virtual void AddVirtualCamera(Visorium::Camera* camera) = 0;
  virtual int CameraGroupIndex(Visorium::Camera* camera) = 0;   // -1 in no group
  virtual void MoveCameraToSyncGroup(Visorium::Camera* camera, int group) = 0;
  virtual float HorizonAngle(Visorium::Camera* camera) = 0;    // degrees
  virtual void SetHorizonAngle(Visorium::Camera* camera, float degrees) = 0;
  // Redraws the camera's mask picture after its mask changed.
  virtual void RefreshMaskImage(Visorium::Camera* camera) = 0;
  // True and the model when the camera is calibrated by a camera model (it has one, or
  // no calibration result record); false when its calibration is a result record.
  virtual bool CameraModel(Visorium::Camera* camera, CalibrationCameraModel& out) = 0;
  // Copies the camera's model, replaces the given fields and stores it.
  virtual void SetCameraModel(Visorium::Camera* camera, const CalibrationCameraModel& model) = 0;
  // The 176-byte calibration result record; false when the camera has none.
  virtual bool PoseOverride(Visorium::Camera* camera, CalibrationResultBytes& out) = 0;
  virtual void SetPoseOverride(Visorium::Camera* camera, const CalibrationResultBytes& record) = 0;

  // --- camera groups ---
  virtual int SyncGroupCount() = 0;
  virtual void AddSyncGroup() = 0;   // appends a new, empty group
  virtual void GroupSettings(int group, CalibrationGroupSettings& out) = 0;
  // Applies the values to the group and tells the listener its settings changed.
  virtual void SetGroupSettings(int group, const CalibrationGroupSettings& settings) = 0;

  // Re-orders the cameras by their calibrated positions, after a calibration applied.
  virtual void OrderCamerasByPosition() = 0;
};

// Fills the profile from the engine's cameras and groups (rectangle count 0, the mask
// when the camera has one).
void BuildCalibrationProfile(cCalibrationHost& host, cCalibrationProfile& profile);

// The camera model a form-1 record carries (tangential terms 0 when absent); throws
// "Accessing uninitialized property" when a required value is missing.
CalibrationCameraModel CameraModelOfRecord(const cCalibrationCameraRecord& record);
// Throws that text when the record lacks what ApplyCameraCalibration reads.
void CheckCameraCalibration(const cCalibrationCameraRecord& record);
// Puts a record's calibration on a camera: its camera model (form 1) or its result
// record (form 0). Every calibration load goes through here.
void ApplyCameraCalibration(const cCalibrationCameraRecord& record, Visorium::Camera* camera,
                            cCalibrationHost& host);

// Applies a profile read from a file. Everything that can be checked is checked before
// anything changes: counts, required properties, group indices, each camera's
// physical size and mask grid; a failure throws its text and leaves the cameras and
// groups as they were. Then: missing groups are added, virtual cameras created for
// serials that are not connected, and each record applied in file order.
void ApplyCalibration(const cCalibrationProfile& profile, cCalibrationHost& host);

// Loads a calibration file (or one held in memory) and applies it.
void LoadCalibration(const std::string& path, cCalibrationHost& host);
void LoadCalibrationFromMemory(const uint8_t* buffer, int size, cCalibrationHost& host);
// Builds and writes the calibration; false when either fails.
bool SaveCalibration(const std::string& path, cCalibrationHost& host);
