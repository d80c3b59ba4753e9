#pragma once

#include "camera/math/matrixd.h"

#include <cstdint>

namespace Visorium {

// 3D positions of the three markers of the vector clip (a known triangle) from their
// image points in one camera: Newton's method on the three law-of-cosines equations in
// the distances along the three rays. Camera coordinates with the depth axis away from
// the camera; lengths in the unit of the triangle (millimetres). Allocates nothing; one
// instance per camera module, used on that camera's frame thread.
class cVectorSolver {
 public:
  cVectorSolver();

  // mode 1 starts the iteration from the "Grivet Pro-Like" clip's distances, any other
  // value from the "Vector-Like" clip's.
  void SetGeometry(int32_t mode, double d12, double d13, double d23);
  // Imager size and focal length in millimetres, image size and principal point in
  // pixels (the principal point is kept for the caller; Solve takes coordinates
  // relative to it).
  void SetImager(double imagerWidth, double imagerHeight, double focalLength, double imageWidth,
                 double imageHeight, double cx, double cy);

  // Image points of markers 1, 2, 3 in pixels relative to the principal point. Every
  // result is overwritten. Returns false when the system is singular (collinear rays,
  // an imager without size) or the iteration leaves the finite numbers: the results
  // are then the last finite iterate (zeros when the rays themselves are unusable).
  // True otherwise, converged or not; a solve that has not met its tolerance after 21
  // steps keeps its last iterate.
  bool Solve(double x1, double y1, double x2, double y2, double x3, double y3);

  void GetPositions(double& x1, double& y1, double& z1, double& x2, double& y2, double& z2,
                    double& x3, double& y3, double& z3) const;
  // s1, s2, s3 for i = 0, 1, 2 (signed distances along the unit rays); 0 otherwise.
  double GetDistance(int i) const;

 private:
  // One Newton step from mS; false (mS untouched) when it cannot be taken.
  bool Step();
  void Residuals(const double s[3], double f[3]) const;
  void StorePositions();

  // Marker triangle.
  double mD12 = 116.052;
  double mD23 = 69.621;
  double mD13 = 116.052;
  int32_t mMode = 0;
  // Imager.
  double mImagerWidth = 2.2;
  double mImagerHeight = 1.8;
  double mFocalLength = 2.45;
  double mImageWidth = 0.0;
  double mImageHeight = 0.0;
  double mCx = 0.0;
  double mCy = 0.0;
  // Working values.
  double mD12Squared = 0.0;
  double mD13Squared = 0.0;
  double mD23Squared = 0.0;
  double mG12 = 0.0;  // 2 u1.u2
  double mG13 = 0.0;
  double mG23 = 0.0;
  Matrixd mRays{3, 3};      // unscaled rays as columns
  Matrixd mUnitRays{3, 3};  // unit rays as columns
  // Results.
  double mS[3] = {0.0, 0.0, 0.0};
  double mPositions[9] = {};
};

}  // namespace Visorium
