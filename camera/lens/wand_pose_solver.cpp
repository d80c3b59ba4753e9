/*
 * Recovers a straight three-marker wand from the angles between its image rays. Solve reduces the
 * problem to a plane, where the known position of the middle marker fixes the ratio of the end
 * depths and the wand length fixes the scale. It then puts each marker on its own ray at its
 * planar distance. Failures go through Fail, so the getters do not return a half-finished
 * solution. The setters only store values for the next Solve.
 */
#include "camera/lens/wand_pose_solver.h"

#include "camera/math/finite.h"
#include "camera/math/matrixd.h"

#include <algorithm>
#include <cmath>

namespace Visorium {

namespace {

// This solver's own radian-to-degree factor (differs from the library's in the 9th digit).
constexpr double kTiltRadiansToDegrees = 57.29577951308;
constexpr double kEndOnTilt = -90.0;

// Unit ray of a pixel as a 3 x 1 column.
Matrixd RayOf(double x, double y, double fx, double fy, double cx, double cy) {
  // Both image axes are negated while depth stays positive, so a point right of the principal
  // point gets a negative x.
  const double v[3] = {-(x - cx) / fx, -(y - cy) / fy, 1.0};
  Matrixd ray(3, 1, v);
  ray.Normalize();
  return ray;
}

// Angle between two unit rays; the cosine is clamped, rounding can push it past 1.
double AngleBetween(const Matrixd& a, const Matrixd& b) {
  const double cosine = Matrixd::Dot(a.ColumnView(0), b.ColumnView(0));
  return std::acos(std::clamp(cosine, -1.0, 1.0));
}

// Square root of a quantity that is non-negative in exact arithmetic.
double RootOfSquare(double v) { return std::sqrt(std::max(v, 0.0)); }

}  // namespace

cWandPoseSolver::cWandPoseSolver() = default;

void cWandPoseSolver::SetWandDimensions(double offset, double length) {
  mLength = length;
  // A zero length makes this fraction non-finite; Solve then ends in Fail.
  mFraction = offset / length;
}

void cWandPoseSolver::SetIntrinsics(double imagerWidth, double imagerHeight, double fx, double fy,
                                    double imageWidth, double imageHeight, double cx, double cy) {
  mImagerWidth = imagerWidth;
  mImagerHeight = imagerHeight;
  mFx = fx;
  mFy = fy;
  mImageWidth = imageWidth;
  mImageHeight = imageHeight;
  mCx = cx;
  mCy = cy;
}

void cWandPoseSolver::Fail() {
  // The image points are left alone, so GetImagePoints still returns the input of a failed solve.
  mJ = mK = mI = mM = mO = 0.0;
  std::fill(mPositions, mPositions + 9, 0.0);
  mTilt = kEndOnTilt;
}

bool cWandPoseSolver::Solve(double xA, double yA, double xB, double yB, double xC, double yC) {
  mImagePoints[0] = xA;
  mImagePoints[1] = yA;
  mImagePoints[2] = xB;
  mImagePoints[3] = yB;
  mImagePoints[4] = xC;
  mImagePoints[5] = yC;

  const Matrixd uA = RayOf(xA, yA, mFx, mFy, mCx, mCy);
  const Matrixd uB = RayOf(xB, yB, mFx, mFy, mCx, mCy);
  const Matrixd uC = RayOf(xC, yC, mFx, mFy, mCx, mCy);
  const double t1 = AngleBetween(uB, uA);  // far end to middle
  const double t2 = AngleBetween(uC, uA);  // far end to near end

  const double f = mFraction;
  const double L = mLength;
  const double tan1 = std::tan(t1);
  const double tan2 = std::tan(t2);
  // t1 = 0 (middle on the far end's ray) or f = 1 leave G undefined.
  if (tan1 == 0.0 || f == 1.0) {
    Fail();
    return false;
  }
  // G is J / I. It follows from tan1 = M / K and tan2 = O / I, with B dividing the segment from A
  // to C in the ratio f. For f = 0.5, tan1 = 0.1 and tan2 = 0.2, G is (1 - 0.5) / 0.5 = 1, so both
  // ends are equally deep.
  const double G = (f * tan2 / tan1 - f) / (1.0 - f);
  const double denominator = tan2 * tan2 + 1.0 - 2.0 * G + G * G;
  // Written as a negated comparison so that NaN from the angles or the fraction fails here as
  // well.
  if (!(denominator > 0.0)) {
    Fail();
    return false;
  }
  mI = std::sqrt(L * L / denominator);
  mJ = mI * G;
  mK = mJ + f * (mI - mJ);
  // M and O are the sideways legs of right triangles with hypotenuses f * L and L. Near end-on the
  // two squares almost cancel, and rounding could make the difference negative.
  mM = RootOfSquare((f * L) * (f * L) - (mJ - mK) * (mJ - mK));
  mO = RootOfSquare(L * L - (mJ - mI) * (mJ - mI));

  if (mI != mJ) {
    // With O = 30 and a depth difference of 40, atan gives 36.87 degrees and the tilt is -53.13.
    // The absolute value means the tilt does not tell which end is nearer. Equal depths take the
    // other branch, whose 0 is the limit of this formula.
    mTilt = std::atan(mO / std::fabs(mJ - mI)) * kTiltRadiansToDegrees - 90.0;
  } else {
    mTilt = 0.0;
  }

  // B and C lie off the first axis, so their distance from the camera is the length of their
  // planar vector; A lies on the axis and its distance is J itself.
  const double distanceB = std::sqrt(mM * mM + mK * mK);
  const double distanceC = std::sqrt(mO * mO + mI * mI);
  for (int axis = 0; axis < 3; ++axis) {
    mPositions[axis] = mJ * uA.mData[axis];
    mPositions[3 + axis] = distanceB * uB.mData[axis];
    mPositions[6 + axis] = distanceC * uC.mData[axis];
  }
  // The checks come after the results are written, so Fail must clear them again when any value is
  // not finite.
  const double planar[5] = {mJ, mK, mI, mM, mO};
  if (!AllFinite(planar, 5) || !AllFinite(mPositions, 9) || !std::isfinite(mTilt)) {
    Fail();
    return false;
  }
  return true;
}

void cWandPoseSolver::GetResult(double& ax, double& ay, double& az, double& bx, double& by,
                                double& bz, double& cx, double& cy, double& cz) const {
  ax = mPositions[0];
  ay = mPositions[1];
  az = mPositions[2];
  bx = mPositions[3];
  by = mPositions[4];
  bz = mPositions[5];
  cx = mPositions[6];
  cy = mPositions[7];
  cz = mPositions[8];
}

void cWandPoseSolver::GetImagePoints(double& xA, double& yA, double& xB, double& yB, double& xC,
                                     double& yC) const {
  xA = mImagePoints[0];
  yA = mImagePoints[1];
  xB = mImagePoints[2];
  yB = mImagePoints[3];
  xC = mImagePoints[4];
  yC = mImagePoints[5];
}

void cWandPoseSolver::GetPlanarSolution(double& j, double& zero, double& k, double& m, double& i,
                                        double& o) const {
  j = mJ;
  zero = mZero;
  k = mK;
  m = mM;
  i = mI;
  o = mO;
}

}  // namespace Visorium
