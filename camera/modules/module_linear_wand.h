#pragma once

#include "camera/core/camera_module.h"
#include "camera/lens/wand_pose_solver.h"
#include "camera/markers/camera_marker_tracker.h"

#include <cstdint>

namespace Core {
class cSerializer;
class cVectorSelector;
}  // namespace Core

namespace Visorium {

// Settings of the linear-wand module. Stored in the project as the 88-byte blob
// "linearwandsettings" (little-endian): 0 enabled (byte) | 8 offset (far end to middle
// marker) | 16 wand length | 24 imager width | 32 imager height (doubles, mm) |
// 40 focal x | 48 focal y | 56 principal x | 64 principal y (doubles, pixels) |
// 72 image width | 76 image height (i32, pixels) | 80 largest accepted tilt (double, deg).
struct cModuleLinearWandSettings {
  static constexpr int kRecordSize = 88;

  cModuleLinearWandSettings() { Reset(); }
  void Reset();  // everything 0 but the largest tilt, 60 degrees
  void Write(Core::cSerializer& out) const;
  bool Read(Core::cSerializer& in);  // false (unchanged) when the blob is short

  bool mEnabled;
  double mOffset;
  double mLength;
  double mImagerWidth;
  double mImagerHeight;
  double mFocalX;
  double mFocalY;
  double mPrincipalX;
  double mPrincipalY;
  int32_t mImageWidth;
  int32_t mImageHeight;
  double mLargestTilt;
};

// Finds the three markers of a straight calibration wand in one camera and solves its
// 3D pose and tilt. Called by the engine's per-camera wrapper: NextFrame, AddMarker for
// every object, then Process.
class cModuleLinearWand : public cCameraModule {
 public:
  static constexpr double kDefaultOffset = 81.813;   // mm
  static constexpr double kDefaultLength = 140.893;  // mm

  // Stores the defaults without handing them to the solver, which keeps its own until
  // the first SetSettings.
  cModuleLinearWand();
  ~cModuleLinearWand() override;
  cModuleLinearWand(const cModuleLinearWand&) = delete;
  cModuleLinearWand& operator=(const cModuleLinearWand&) = delete;

  const cModuleLinearWandSettings& Settings() const { return mSettings; }
  void SetSettings(const cModuleLinearWandSettings& settings);

  void NextFrame();
  void AddMarker(float x, float y, float area, int width, int height);
  void Process();

  bool IsWandValid() const { return mWandValid; }
  // Far end, middle and near end, mm in camera coordinates.
  void GetResult(double& ax, double& ay, double& az, double& bx, double& by, double& bz,
                 double& cx, double& cy, double& cz) const;
  double TiltAngle() const { return mSolver.TiltAngle(); }

 private:
  cModuleLinearWandSettings mSettings;
  cWandPoseSolver mSolver;
  Core::cCameraMarkerTracker mTracker;
  Core::cVectorSelector* mSelector;  // owned by mTracker
  bool mWandValid = false;
};

}  // namespace Visorium
