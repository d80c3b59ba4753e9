/*
 * Does the arithmetic of the calibration records: lens correction, access to lens parameters by
 * index, conversion to the system's lens record and the rigid fit of one camera to another.
 * BuildFreeList turns the free flags into indices for GetParameter and SetParameter, so it has to
 * run again after a flag changes the selection.
 */
#include "modules/spanrigcalibration/spanrig_records.h"

#include "camera/lens/lens_distortion.h"
#include "camera/math/matrixd.h"

#include <cmath>

namespace Spanrig {

void cLensModel::Correct(double x, double y, double& outX, double& outY) const {
  // The height is derived from the pixel proportions and not from imageHeight, giving both axes
  // one scale. With separateFocal set, fy must not be zero.
  const double c = separateFocal ? fx / fy : aspect;
  const double w = imageWidth;
  const double h = w / c;
  const double e = (x - cx) / w;
  const double f = (y - cy) / h;
  const double r2 = e * e + f * f;
  // With k1 = 0.1 alone, e = 0.3 and f = 0.4 give r2 = 0.25 and a factor of 1.025, so 300 pixels
  // from the centre become 307.5.
  const double radial = 1.0 + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
  outX = w * (radial * e + 2.0 * p1 * e * f + p2 * (r2 + 2.0 * e * e)) + cx;
  outY = h * (radial * f + p1 * (r2 + 2.0 * f * f) + 2.0 * p2 * e * f) + cy;
}

// The order of the entries is the order of the solver's parameter vector. The default flags give
// 2, 3, 4; k3 is free only together with the other radial terms.
void cLensModel::BuildFreeList() {
  freeCount = 0;
  auto add = [this](int index) { freeList[freeCount++] = index; };
  if (freePrincipalPoint) {
    add(0);
    add(1);
  }
  if (freeRadial) {
    add(2);
    add(3);
    if (freeK3) add(4);
  }
  // Focal flags decide both layouts: with focal off no focal or aspect term is free.
  if (freeFocal) {
    if (!separateFocal) {
      if (!tieFocal) add(6);
      add(5);
    } else {
      add(7);
      if (!tieFocal) add(8);
    }
  }
  if (freeTangential) {
    add(9);
    add(10);
  }
}

double cLensModel::GetParameter(int index) const {
  switch (index) {
    case 0: return cx;
    case 1: return cy;
    case 2: return k1;
    case 3: return k2;
    case 4: return k3;
    case 5: return fx;
    case 6: return aspect;
    case 7: return fx;
    case 8: return fy;
    case 9: return p1;
    case 10: return p2;
    case 11: return scale;
    default: return 0.0;
  }
}

void cLensModel::SetParameter(int index, double value) {
  switch (index) {
    case 0: cx = value; break;
    case 1: cy = value; break;
    case 2: k1 = value; break;
    case 3: k2 = value; break;
    case 4: k3 = value; break;
    case 5:
      fx = value;
      // A tied focal length has one free entry, so fy has to follow here.
      if (tieFocal) fy = value;
      break;
    case 6: aspect = value; break;
    case 7: fx = value; break;
    case 8: fy = value; break;
    case 9: p1 = value; break;
    case 10: p2 = value; break;
    case 11: scale = value; break;
    default: break;
  }
}

void cLensModel::ToLensDistortion(Visorium::LensDistortion& out) const {
  // With s = fx / W the width-normalised radius is s times the focal-normalised one.
  const double s = imageWidth > 0.0 ? fx / imageWidth : 1.0;
  const double s2 = s * s;
  out.enabled = true;
  out.cx = static_cast<float>(cx);
  out.cy = static_cast<float>(cy);
  out.fx = static_cast<float>(fx);
  out.fy = static_cast<float>(fy);
  // Each power of the squared radius takes another s2: at s = 0.5, k1 shrinks to a quarter and k2
  // to a sixteenth. The tangential terms take a single s, as the other is absorbed by the scale of
  // the result.
  out.k1 = static_cast<float>(k1 * s2);
  out.k2 = static_cast<float>(k2 * s2 * s2);
  out.k3 = static_cast<float>(k3 * s2 * s2 * s2);
  out.p1 = static_cast<float>(p1 * s);
  out.p2 = static_cast<float>(p2 * s);
}

// imageWidth must be set beforehand, since it decides the rescaling; p1 and p2 keep their values.
void cLensModel::FromLensDistortion(const Visorium::LensDistortion& in) {
  cx = in.cx;
  cy = in.cy;
  fx = std::fabs(in.fx);
  fy = std::fabs(in.fy);
  const double s = imageWidth > 0.0 && fx > 0.0 ? fx / imageWidth : 1.0;
  const double s2 = s * s;
  k1 = in.k1 / s2;
  k2 = in.k2 / (s2 * s2);
  k3 = in.k3 / (s2 * s2 * s2);
}

// Builds a frame on each point triple, and the rotation between the two frames carries child
// coordinates into the parent's. On failure childPose is left as it was.
bool cPoseHypothesis::Fit() {
  auto frame = [](const float p[3][3], Matrixd& m) {
    const Vec3d o(p[0][0], p[0][1], p[0][2]);
    const Vec3d a(p[1][0], p[1][1], p[1][2]);
    const Vec3d b(p[2][0], p[2][1], p[2][2]);
    m.FrameFromThreePoints(o, a, b);
    for (int i = 0; i < 9; ++i) {
      if (!std::isfinite(m.mData[i])) return false;
    }
    return true;
  };
  Matrixd parentFrame, childFrame;
  if (!frame(parentPoints, parentFrame) || !frame(childPoints, childFrame)) {
    rejected = 1;
    return false;
  }
  // For a rotation the transpose is the inverse.
  childFrame.Transpose();
  Matrixd relative;
  Matrixd::Multiply(relative, parentFrame, childFrame);
  const Matrixd parentRotation(3, 3, parentPose.orientation);
  Matrixd rotation;
  Matrixd::Multiply(rotation, parentRotation, relative);
  for (int i = 0; i < 9; ++i) childPose.orientation[i] = rotation.mData[i];
  double offset[3];
  for (int r = 0; r < 3; ++r) {
    double rotated = 0.0;
    for (int k = 0; k < 3; ++k) rotated += relative.mData[r * 3 + k] * childCentroid[k];
    // The child's origin in parent coordinates. Without rotation, centroids (0,0,-3) in the parent
    // and (1,0,-3) in the child put the child at (-1,0,0).
    offset[r] = parentCentroid[r] - rotated;
  }
  for (int r = 0; r < 3; ++r) {
    double moved = 0.0;
    for (int k = 0; k < 3; ++k) moved += parentPose.orientation[r * 3 + k] * offset[k];
    childPose.position[r] = parentPose.position[r] + moved;
  }
  return true;
}

cCameraResult::cCameraResult() {
  lens.fx = 605.0;
  lens.aspect = 1.0;
  lens.scale = 1.0;
  lens.freeRadial = 1;
  lens.freeK3 = 1;
  lens.separateFocal = 1;
}

// All slots exist from the start, while cameraCount begins at 0.
cCalibrationResult::cCalibrationResult() : cameras(kMaxCameras) {}

}  // namespace Spanrig
