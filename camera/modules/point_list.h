#pragma once

#include <cstdint>

namespace Visorium {

// A fixed list of up to 512 3D points (millimetres, camera coordinates) that the
// vector-processing modules fill once per frame; further points are ignored.
class cPointList {
 public:
  static constexpr int kMaxPoints = 512;

  void Clear() { mCount = 0; }
  int Count() const { return mCount; }
  bool IsFull() const { return mCount >= kMaxPoints; }
  // False (nothing stored) when full.
  bool Add(double x, double y, double z);
  // Zeros when i is out of range.
  void Get(int i, double& x, double& y, double& z) const;
  void Get(int i, float& x, float& y, float& z) const;

 private:
  float mX[kMaxPoints] = {};
  float mY[kMaxPoints] = {};
  float mZ[kMaxPoints] = {};
  int32_t mCount = 0;
};

// The imager as the per-camera modules see it: sizes in millimetres, image size and
// principal point in pixels.
struct ImagerGeometry {
  double mImagerWidth = 0.0;
  double mImagerHeight = 0.0;
  double mFocalLength = 0.0;
  double mPrincipalX = 0.0;
  double mPrincipalY = 0.0;
  double mImageWidth = 0.0;
  double mImageHeight = 0.0;
};

// The point at distance along the ray of pixel (x, y): the ray is
// (-(x - cx) / image width x imager width, -(y - cy) / image height x imager height,
// focal length), scaled to the distance.
void PointAlongRay(const ImagerGeometry& imager, double x, double y, double distance,
                   double& px, double& py, double& pz);

}  // namespace Visorium
