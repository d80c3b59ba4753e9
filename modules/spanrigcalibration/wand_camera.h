#pragma once

#include "camera/lens/wand_pose_solver.h"
#include "modules/calibration/wand_frame_intake.h"
#include "modules/spanrigcalibration/spanrig_records.h"

#include <deque>

struct cCalibrationSettings2;

namespace Visorium {
class Frame;
}

namespace Spanrig {

// One camera of the wanding: its device, lens model and pose, the wand detection that
// turns its 2D objects into samples, and its sample lists (oldest first; the lists of
// all cameras run in step, one sample per camera per accepted frame group). Fed by the
// intake on the user-interface thread, then worked on by the solver thread alone.
class cWandCamera {
 public:
  cWandCamera(cCalibrationSettings2* settings, Visorium::Frame* frame);
  cWandCamera(const cWandCamera&) = delete;
  cWandCamera& operator=(const cWandCamera&) = delete;

  // The new sample of this frame (valid when the wand was found far enough away).
  cWandSample TakeFrame(double time, Visorium::Frame* frame, int counter);
  void SolveSampleWand(cWandSample& sample, bool distanceTest = false);
  // Over the working list, or the full list while the working list is empty.
  void SolveAllSampleWands();

  // Point one unit of depth along the viewing ray of an ideal image point.
  Vec3d RayPoint(double u, double v) const;
  Vec3d Position() const { return Vec3d(pose.position[0], pose.position[1], pose.position[2]); }
  // Ideal pixel of a world point (not finite for points in the camera's plane).
  void Project(const Vec3d& world, double& u, double& v) const;

  // Reprojection statistics of the working list's samples (stored on them too).
  void ComputeErrors();
  // Distance of the triangulated markers from this camera's rays, plus the wand term.
  double Cost(double wandLength);

  // Intrinsic parameters by index (cLensModel's indices).
  double GetParameter(int index) const { return lens.GetParameter(index); }
  void SetParameter(int index, double value) { lens.SetParameter(index, value); }
  // Pose and lens from the live camera's current calibration; false leaves them.
  bool ReloadCalibration();
  const Core::cStationaryMarkerDetector& Stationary() const { return mIntake.Stationary(); }

  int32_t validMarkers = 0;
  int32_t serial = 0;
  int32_t hardwareId = 0;
  int32_t revision = 0;
  // The device as the intake met it: an identity only, never called through, since the
  // application frees a camera that goes while the calibration still holds its record.
  Visorium::Camera* camera = nullptr;

  cLensModel lens;
  cLensModel initialLens;
  cPoseBlock pose;
  double lmPosition[3] = {0.0, 0.0, 0.0};  // pose parameters of a refinement pass
  double lmQuaternion[4] = {0.0, 0.0, 0.0, 1.0};

  std::deque<cWandSample> samples;  // full list
  std::deque<cWandSample> working;  // working list

  double cost = 0.0;
  double meanError = 0.0;
  double meanSquareError = 0.0;
  double deviation = 0.0;

  cWandCamera* parent = nullptr;
  uint8_t highlight = 0;
  cCalibrationSettings2* settings = nullptr;
  float colour[3] = {1.0f, 0.0f, 0.0f};

 private:
  cWandFrameIntake mIntake;
  Visorium::cWandPoseSolver mPoseSolver;
};

}  // namespace Spanrig
