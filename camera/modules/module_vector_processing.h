#pragma once

#include "camera/core/camera_module.h"
#include "camera/math/angle.h"
#include "camera/math/matrixd.h"
#include "camera/math/vec3d.h"
#include "camera/modules/point_list.h"

namespace Visorium {

class cModuleVector;

// Settings of the head-pose processing (in memory only). The quoted names are the
// ones the user sees.
struct cModuleVectorProcessingSettings {
  bool mRotateTranslation = true;  // "Orvista": translation in the rotated pose frame
  bool mShowProcessed = true;      // "Show Processed"
  bool mReplaceRaw = false;        // "Replace Original"
  bool mShowPivot = true;          // "Show Pivot"
  double mSmoothX = 0.5;           // "X Axis"
  double mSmoothY = 0.5;           // "Y Axis"
  double mSmoothZ = 1.0;           // "Z Axis"
  double mSmoothRotation = 0.5;    // "Rotational"
  double mScaleX = 4.0;            // "Scale X"
  double mScaleY = 4.0;            // "Scale Y"
  double mScaleZ = 4.0;            // "Scale Z"
  double mScaleYaw = 4.0;          // "Scale Yaw"
  double mScalePitch = 4.0;        // "Scale Pitch"
  double mScaleRoll = 1.0;         // "Scale Roll"
  double mPivotX = 0.0;            // "Pivot X (mm)": pivot offset from the clip origin
  double mPivotY = -120.0;         // "Pivot Y (mm)"
  double mPivotZ = 160.0;          // "Pivot Z (mm)"
  double mProcessedScale = 2.0;    // "Processed Scale"
  Vec3d mReferencePosition{0.0, -50.0, 450.0};  // pivot position of zero translation
  Matrixd mReferenceOrientation = Matrixd::Identity3();  // orientation of zero rotation
};

// Turns the three clip markers of a vector module into a head pose (pivot position and
// yaw, pitch, roll in degrees) relative to a captured reference pose, scaled per axis,
// with a smoothing hook for derived modules. Keeps the last pose while a frame lacks
// the three markers. Called by the engine's per-camera wrapper on its frame thread.
class cModuleVectorProcessing : public cCameraModule {
 public:
  static cModuleVectorProcessing* Create() { return new cModuleVectorProcessing(); }

  virtual void SetSettings(const cModuleVectorProcessingSettings& settings) {
    mSettings = settings;
  }
  // The current raw pose becomes the zero pose.
  virtual void CaptureReference();
  // Filters the raw pose in place; each parameter that is 0 leaves its value alone.
  virtual void SmoothPose(float smoothX, float smoothY, float smoothZ, float smoothRotation,
                          double* x, double* y, double* z, double* yaw, double* pitch,
                          double* roll) {
    (void)smoothX, (void)smoothY, (void)smoothZ, (void)smoothRotation;
    (void)x, (void)y, (void)z, (void)yaw, (void)pitch, (void)roll;
  }

  const cModuleVectorProcessingSettings& Settings() const { return mSettings; }
  void Update(const cModuleVector& vector);
  // Arrangement as in the vector settings; markers in camera coordinates, mm.
  void Process(int arrangement, const Vec3d& p1, const Vec3d& p2, const Vec3d& p3);

  void GetTranslation(double& x, double& y, double& z) const;
  void GetAngles(double& yaw, double& pitch, double& roll) const;
  int DebugPointCount() const { return mDebugPoints.Count(); }
  void GetDebugPoint(int i, double& x, double& y, double& z) const {
    mDebugPoints.Get(i, x, y, z);
  }

 private:
  void AddDebugPoint(const Vec3d& p) { mDebugPoints.Add(p.x, p.y, p.z); }

  double mRawX = 0.0, mRawY = 0.0, mRawZ = 0.0;
  double mRawYaw = 0.0, mRawPitch = 0.0, mRawRoll = 0.0;
  cModuleVectorProcessingSettings mSettings;
  cPointList mDebugPoints;
  Angle mYaw;
  Angle mPitch;
  Angle mRoll;
  Matrixd mRawOrientation = Matrixd::Identity3();
  Vec3d mTranslation;
  Vec3d mRawPivot;
};

}  // namespace Visorium
