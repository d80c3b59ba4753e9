/*
 * Stores 3D points in fixed float arrays and converts an image pixel plus a distance into a point
 * in camera coordinates.
 */
#include "camera/modules/point_list.h"

#include <cmath>

namespace Visorium {

bool cPointList::Add(double x, double y, double z) {
  if (IsFull()) return false;
  mX[mCount] = static_cast<float>(x);
  mY[mCount] = static_cast<float>(y);
  mZ[mCount] = static_cast<float>(z);
  ++mCount;
  return true;
}

void cPointList::Get(int i, double& x, double& y, double& z) const {
  float fx, fy, fz;
  // The float overload does the range check for both.
  Get(i, fx, fy, fz);
  x = fx;
  y = fy;
  z = fz;
}

void cPointList::Get(int i, float& x, float& y, float& z) const {
  if (i < 0 || i >= mCount) {
    x = y = z = 0.0f;
    return;
  }
  x = mX[i];
  y = mY[i];
  z = mZ[i];
}

void PointAlongRay(const ImagerGeometry& imager, double x, double y, double distance,
                   double& px, double& py, double& pz) {
  // Both axes flip sign: 320 pixels right of the principal point, in a 1280-pixel image on a 4.8
  // mm imager, gives -1.2 mm.
  const double vx = -(x - imager.mPrincipalX) / imager.mImageWidth * imager.mImagerWidth;
  const double vy = -(y - imager.mPrincipalY) / imager.mImageHeight * imager.mImagerHeight;
  const double vz = imager.mFocalLength;
  // Distance is measured along the ray, not in depth: (3, 0, 4) at distance 10 becomes (6, 0, 8).
  const double scale = distance / std::sqrt(vx * vx + vy * vy + vz * vz);
  px = vx * scale;
  py = vy * scale;
  pz = vz * scale;
}

}  // namespace Visorium
