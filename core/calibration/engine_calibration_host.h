#pragma once

#include "files/calibration/calibration_host.h"

class cAppCore;
class SyncGroup;
class TrackerCamera;
struct cCameraGroupSettings;

// The engine core as the calibration files see it: its cameras, their tracker cameras'
// models and records, and its camera groups. Every calibration load and save of the
// engine core runs through one of these, on the engine's thread.
class cEngineCalibrationHost : public cCalibrationHost {
 public:
  explicit cEngineCalibrationHost(cAppCore& core) : mCore(core) {}

  int CameraCount() override;
  Visorium::Camera* CameraByIndex(int index) override;
  // The last camera in the engine's order with that serial.
  Visorium::Camera* CameraBySerial(int serial) override;
  void AddVirtualCamera(Visorium::Camera* camera) override;  // throws when 256 are held
  int CameraGroupIndex(Visorium::Camera* camera) override;
  void MoveCameraToSyncGroup(Visorium::Camera* camera, int group) override;
  float HorizonAngle(Visorium::Camera* camera) override;
  void SetHorizonAngle(Visorium::Camera* camera, float degrees) override;
  void RefreshMaskImage(Visorium::Camera* camera) override;
  bool CameraModel(Visorium::Camera* camera, CalibrationCameraModel& out) override;
  void SetCameraModel(Visorium::Camera* camera, const CalibrationCameraModel& model) override;
  bool PoseOverride(Visorium::Camera* camera, CalibrationResultBytes& out) override;
  void SetPoseOverride(Visorium::Camera* camera, const CalibrationResultBytes& record) override;
  int SyncGroupCount() override;
  void AddSyncGroup() override;  // throws when 16 are held
  void GroupSettings(int group, CalibrationGroupSettings& out) override;
  void SetGroupSettings(int group, const CalibrationGroupSettings& settings) override;
  void OrderCamerasByPosition() override;

  // Group settings in and out of the calibration's form (same units).
  static void ToCalibration(const cCameraGroupSettings& in, CalibrationGroupSettings& out);
  static void FromCalibration(const CalibrationGroupSettings& in, cCameraGroupSettings& out);
  // Hands new settings to a group; a group whose reconstruction was on already rebuilds
  // it, so new camera calibrations take effect at once.
  static void ApplyGroupSettings(SyncGroup& group, const cCameraGroupSettings& settings);

 private:
  TrackerCamera& Tracker(Visorium::Camera* camera);  // throws for a camera not held

  cAppCore& mCore;
};
