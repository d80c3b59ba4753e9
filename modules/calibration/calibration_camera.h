#pragma once

#include "camera/lens/wand_pose_solver.h"
#include "modules/calibration/calibration_records.h"
#include "modules/calibration/wand_frame_intake.h"

#include <deque>

class cCalibrationOptions;

namespace Visorium {
class Camera;
class Frame;
}  // namespace Visorium

// One calibrated camera: its device, lens model and pose, the wand detection that turns
// its 2D objects into wand samples, and its kept samples and solver working set (each
// oldest first, aligned by frame group with every other camera's). Built and fed by the
// intake on the user-interface thread, then worked on by the solver thread alone.
class cCalibrationCamera {
 public:
  cCalibrationCamera(cCalibrationOptions* options, Visorium::Frame* frame);
  cCalibrationCamera(const cCalibrationCamera&) = delete;
  cCalibrationCamera& operator=(const cCalibrationCamera&) = delete;

  // A new sample of this frame (never null); found when the selector saw the wand.
  cWandSample DetectWand(Visorium::Frame* frame, int frameNumber, double time);
  // The sample's 3D marker estimates from this camera alone (in world coordinates).
  void EstimateWand(cWandSample& sample);
  // EstimateWand over the working set when it holds samples, else over the sample list.
  void EstimateWands();

  // Distortion correction of an observed image point (pixels in, pixels out), with the
  // normalised coordinates and scale the viewing ray uses.
  void Correct(const double p[2], double out[2]) const;
  // The point T + R (-s xn, -s yn, -1) of the viewing ray of an observed point.
  Vec3d ImagePointToRay(const double p[2]) const;
  Vec3d Position() const { return Vec3d(pose.position[0], pose.position[1], pose.position[2]); }
  // Pixel of a world point; false when it lies in the camera's own plane.
  bool Project(const Vec3d& world, double out[2]) const;

  // Mean, mean square and standard deviation of the reprojection errors of the working
  // set (stored in the samples too).
  void ReprojectionStats();
  // Re-reads the camera's calibration from the application after the ground plane moved
  // it: pose (through single precision), principal point, focal lengths (absolute) and
  // radial terms. Unchanged when the application does not hold the camera.
  void GroundPlaneChanged();

  // The search's cost against the triangulated points (stored in rayCost).
  double RayCost(bool withWandTerm, double wandLength);

  // Identity.
  int32_t usableObjects = 0;
  int32_t cameraId = 0;
  int32_t hardwareId = 0;
  // The device as the intake met it: an identity only, never called through, since the
  // application frees a camera that goes while the calibration still holds its record.
  // LiveCamera finds it again by its serial, or nothing while it is gone.
  Visorium::Camera* camera = nullptr;
  int serial = 0;
  int revision = 0;
  Visorium::Camera* LiveCamera() const;
  // The spots the intake blocks as stationary (drawn over the camera's view).
  const Core::cStationaryMarkerDetector& Stationary() const { return mIntake.Stationary(); }

  cIntrinsics intrinsics;
  cIntrinsics initialIntrinsics;
  cCameraPose pose;

  std::deque<cWandSample> samples;     // every kept sample, oldest first
  std::deque<cWandSample> workingSet;  // copies chosen by the solver

  // Statistics of the working set.
  double rayCost = 0.0;
  double meanError = 0.0;
  double meanSquareError = 0.0;
  double errorSd = 0.0;

  cCalibrationCamera* parent = nullptr;  // overlap hierarchy
  uint8_t visited = 0;
  cCalibrationOptions* options = nullptr;
  float colour[3] = {1.0f, 1.0f, 1.0f};

 private:
  cWandFrameIntake mIntake;
  Visorium::cWandPoseSolver mPoseSolver;
};
