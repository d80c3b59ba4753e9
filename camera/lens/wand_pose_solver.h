#pragma once

namespace Visorium {

// 3D positions of the three collinear markers of a calibration wand, and the wand's
// tilt, from their image points in one camera, in closed form. The wand is solved in the
// plane through the camera and the wand, first axis along the ray of the far end A:
// A = (J, 0), middle B = (K, M), near end C = (I, O). Camera coordinates with the depth
// axis away from the camera; lengths in the unit of the wand (millimetres); tilt in
// degrees, 0 for a wand seen broadside, towards -90 as it turns end-on. Allocates
// nothing; one instance per camera module, used on that camera's frame thread.
class cWandPoseSolver {
 public:
  cWandPoseSolver();

  // offset: distance from the end farther from the middle marker to the middle marker.
  void SetWandDimensions(double offset, double length);
  // Only fx, fy, cx, cy enter the solution; the rest is kept for the caller.
  void SetIntrinsics(double imagerWidth, double imagerHeight, double fx, double fy,
                     double imageWidth, double imageHeight, double cx, double cy);

  // Pixel coordinates of the far end A, the middle marker B and the near end C. Every
  // result is overwritten. Returns false when the points admit no wand (coincident
  // image points, a wand seen end-on, a middle fraction of 1, no focal length): every
  // position and the planar solution are then 0 and the tilt reads -90 (end-on).
  bool Solve(double xA, double yA, double xB, double yB, double xC, double yC);

  void GetResult(double& ax, double& ay, double& az, double& bx, double& by, double& bz,
                 double& cx, double& cy, double& cz) const;
  void GetImagePoints(double& xA, double& yA, double& xB, double& yB, double& xC,
                      double& yC) const;
  // (J, 0), (K, M), (I, O).
  void GetPlanarSolution(double& j, double& zero, double& k, double& m, double& i,
                         double& o) const;
  double TiltAngle() const { return mTilt; }

  double WandLength() const { return mLength; }
  double OffsetFraction() const { return mFraction; }

 private:
  void Fail();

  double mLength = 290.82;
  double mFraction = 0.3274877931366481;  // 95.24 / 290.82
  // Intrinsics.
  double mImagerWidth = 3.84;   // mm
  double mImagerHeight = 2.88;  // mm
  double mFx = 740.0;           // pixels
  double mFy = 740.0;
  double mImageWidth = 640.0;
  double mImageHeight = 480.0;
  double mCx = 0.0;  // set with the intrinsics before use
  double mCy = 0.0;
  // Planar solution.
  double mJ = 0.0;
  double mK = 0.0;
  double mI = 0.0;
  double mM = 0.0;
  double mO = 0.0;
  double mZero = 0.0;
  // Results.
  double mPositions[9] = {};
  double mImagePoints[6] = {};
  double mTilt = 0.0;
};

}  // namespace Visorium
