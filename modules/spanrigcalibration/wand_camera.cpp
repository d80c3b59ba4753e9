/*
 * Turns one camera's frames into wand samples with world positions, and measures how well the
 * camera's lens and pose explain them. The constructor sets up lens and pose, TakeFrame detects
 * the wand and has SolveSampleWand place its markers in the world, and ComputeErrors and Cost
 * later score the working list. Both scores read projections or triangulated markers that must
 * already be on the samples. Everything works from the current lens and pose, so results stored on
 * samples go stale when either changes.
 */
#include "modules/spanrigcalibration/wand_camera.h"

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "modules/calibration/module_interface.h"
#include "modules/calibration/wand_frame_intake.h"
#include "modules/spanrigcalibration/calibration_settings2.h"

#include <cmath>

namespace Spanrig {

namespace {

// Through memory: GCC 12 at -O2 may keep the unrounded double of a vectorised pair.
double ToFloat(double v) {
  // The result is widened back to double but holds only a value that float can represent: 0.1
  // comes back as about 0.1000000015.
  volatile float rounded = static_cast<float>(v);
  return rounded;
}

bool Finite(const double* values, int count) {
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) return false;
  }
  return true;
}

// The camera's current calibration; a stored one that is not finite counts as none, as
// it would poison every ray of the solve.
bool ReadCalibration(Visorium::Camera* camera, Visorium::LensDistortion& lens, double position[3],
                     double orientation[9]) {
  // The outputs may already be overwritten when the finite check fails, so callers pass locals and
  // use them only after a true result.
  if (!cModuleInterface::Instance()->GetCameraCalibration(camera, lens, position, orientation)) return false;
  const double lensValues[] = {lens.cx, lens.cy, lens.fx, lens.fy, lens.k1, lens.k2, lens.k3};
  return Finite(lensValues, 7) && Finite(position, 3) && Finite(orientation, 9);
}

}  // namespace

// The settings pointer is kept and read again on later frames and solves, so the settings must
// outlive this object.
cWandCamera::cWandCamera(cCalibrationSettings2* s, Visorium::Frame* frame) : settings(s) {
  camera = frame->Camera();
  serial = camera->Serial();
  hardwareId = camera->HardwareID();
  revision = camera->Revision();
  lens.sensorWidth = camera->ImagerWidthMM() / 1000.0;
  lens.sensorHeight = camera->ImagerHeightMM() / 1000.0;
  lens.imageWidth = camera->PhysicalWidth();
  lens.imageHeight = camera->PhysicalHeight();
  lens.BuildFreeList();

  Visorium::LensDistortion stored;
  double position[3] = {0.0, 0.0, 0.0};
  double orientation[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  // Only the pose is taken from the stored calibration. Its lens still matters, because a lens
  // value that is not finite rejects the pose as well.
  if (ReadCalibration(camera, stored, position, orientation)) {
    for (int i = 0; i < 3; ++i) pose.position[i] = ToFloat(position[i]);
    for (int i = 0; i < 9; ++i) pose.orientation[i] = ToFloat(orientation[i]);
  } else {
    pose.Reset();
  }
  Visorium::LensDistortion factory;
  camera->GetDefaultLens(factory);
  // The lens starts from the camera's default whatever calibration is stored; initialLens keeps
  // that starting point.
  lens.FromLensDistortion(factory);
  initialLens = lens;
}

cWandSample cWandCamera::TakeFrame(double time, Visorium::Frame* frame, int counter) {
  // Built anew for each frame, so a changed setting applies from the next frame on.
  const WandFrameLimits limits =
      WandLimitsFrom(*settings, settings->blockStationaryMarkers == 1, lens.imageWidth, lens.imageHeight);
  validMarkers = mIntake.Take(frame, limits);

  cWandSample sample;
  // Set before the solve, which returns early without it; the tilt test may then clear it. A frame
  // without a wand still yields a sample with its time, counter and frame id, which keeps the
  // cameras' lists in step.
  sample.poseValid = 1;
  sample.time = time;
  sample.counter = counter;
  sample.frameId = frame->FrameID();
  if (mIntake.Wand(sample.a, sample.b, sample.c)) {
    sample.valid = 1;
    SolveSampleWand(sample, true);
  }
  return sample;
}

void cWandCamera::SolveSampleWand(cWandSample& sample, bool distanceTest) {
  // Dimensions and intrinsics are handed over on each call because the lens may have changed since
  // the last one.
  mPoseSolver.SetWandDimensions(settings->centreOffset, settings->wandLength);
  mPoseSolver.SetIntrinsics(lens.sensorWidth, lens.sensorHeight, lens.fx, lens.fy, lens.imageWidth,
                            lens.imageHeight, lens.cx, lens.cy);
  if (!sample.valid || !sample.poseValid) return;
  double a[2], b[2], c[2];
  lens.Correct(sample.a[0], sample.a[1], a[0], a[1]);
  lens.Correct(sample.b[0], sample.b[1], b[0], b[1]);
  lens.Correct(sample.c[0], sample.c[1], c[0], c[1]);
  // Markers go in as C, B, A, so p holds C in 0 to 2, B in 3 to 5 and A in 6 to 8. The world array
  // below must keep this order.
  mPoseSolver.Solve(c[0], c[1], b[0], b[1], a[0], a[1]);
  double p[9];
  mPoseSolver.GetResult(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
  // Nothing in this class sets poseValid back to 1, so later solves skip a sample tilted too far.
  // This call still goes on to write its world positions.
  if (std::fabs(mPoseSolver.TiltAngle()) > settings->maximumWandTilt) sample.poseValid = 0;
  // Flips the depth so that the points fit the camera frame of RayPoint, which looks along
  // negative z.
  for (int m = 0; m < 3; ++m) p[m * 3 + 2] = -p[m * 3 + 2];
  // A failed solve reads all zeros: as near as a wand can be, so the test drops it too.
  if (distanceTest &&
      !(std::fabs((p[2] + p[5] + p[8]) / 3.0) >= settings->minimumCameraDistance / 1000.0)) {
    // The test uses the mean depth of the three markers: with a minimum of 500, depths of 0.40,
    // 0.45 and 0.50 average 0.45, below 0.5, and the sample is dropped. Written as a negated >=,
    // it also drops a depth that is NaN.
    sample.valid = 0;
  }
  double* world[3] = {sample.worldC, sample.worldB, sample.worldA};
  const double* R = pose.orientation;
  for (int m = 0; m < 3; ++m) {
    for (int r = 0; r < 3; ++r) {
      // The orientation is stored row by row and turns camera axes into world axes; the camera
      // position is then added.
      world[m][r] = ToFloat(pose.position[r] + R[r * 3] * p[m * 3] + R[r * 3 + 1] * p[m * 3 + 1] +
                            R[r * 3 + 2] * p[m * 3 + 2]);
    }
  }
}

void cWandCamera::SolveAllSampleWands() {
  std::deque<cWandSample>& list = working.empty() ? samples : working;
  // The distance test stays off, so a sample accepted at intake is not dropped when a new lens
  // changes its depth. The tilt test still applies.
  for (cWandSample& sample : list) SolveSampleWand(sample);
}

Vec3d cWandCamera::RayPoint(double u, double v) const {
  // Expects a point already corrected for distortion. With cx = 320 and fx = 500, u = 420 gives x
  // = -0.2 at z = -1, and Project turns that back into 500 * 0.2 + 320 = 420.
  const double d[3] = {-(u - lens.cx) / lens.fx, -(v - lens.cy) / lens.fy, -1.0};
  const double* R = pose.orientation;
  return Vec3d(pose.position[0] + R[0] * d[0] + R[1] * d[1] + R[2] * d[2],
               pose.position[1] + R[3] * d[0] + R[4] * d[1] + R[5] * d[2],
               pose.position[2] + R[6] * d[0] + R[7] * d[1] + R[8] * d[2]);
}

void cWandCamera::Project(const Vec3d& world, double& u, double& v) const {
  const double d[3] = {world.x - pose.position[0], world.y - pose.position[1], world.z - pose.position[2]};
  const double* R = pose.orientation;
  // Multiplies by the transposed orientation, which for a rotation is its inverse, to undo the
  // step in RayPoint.
  const double x = R[0] * d[0] + R[3] * d[1] + R[6] * d[2];
  const double y = R[1] * d[0] + R[4] * d[1] + R[7] * d[2];
  const double z = R[2] * d[0] + R[5] * d[1] + R[8] * d[2];
  u = lens.fx * x / z + lens.cx;
  v = lens.fy * y / z + lens.cy;
}

// Compares the corrected A and C points with the projections stored on the sample; B does not
// count. For a single sample with errors 0.1 and 0.3, the mean is 0.2, the mean square 0.05 and
// the deviation sqrt(0.02 / 1), about 0.141. Without usable samples all three are 0.
void cWandCamera::ComputeErrors() {
  double sum = 0.0, squares = 0.0;
  int count = 0;
  for (cWandSample& sample : working) {
    if (!sample.valid || !sample.in3D) continue;
    double a[2], c[2];
    lens.Correct(sample.a[0], sample.a[1], a[0], a[1]);
    lens.Correct(sample.c[0], sample.c[1], c[0], c[1]);
    sample.errorA = std::hypot(a[0] - sample.projectionA[0], a[1] - sample.projectionA[1]);
    sample.errorC = std::hypot(c[0] - sample.projectionC[0], c[1] - sample.projectionC[1]);
    sum += sample.errorA + sample.errorC;
    squares += sample.errorA * sample.errorA + sample.errorC * sample.errorC;
    count += 2;
  }
  meanError = count > 0 ? sum / count : 0.0;
  meanSquareError = count > 0 ? squares / count : 0.0;
  deviation = 0.0;
  if (count >= 2) {
    double spread = 0.0;
    // Needs a second pass because the mean is known only after the first; the errors are read back
    // from the samples.
    for (const cWandSample& sample : working) {
      if (!sample.valid || !sample.in3D) continue;
      spread += (sample.errorA - meanError) * (sample.errorA - meanError) +
                (sample.errorC - meanError) * (sample.errorC - meanError);
    }
    deviation = std::sqrt(spread / (count - 1));
  }
}

// With one sample, both markers 0.01 off their rays and the ray points 0.51 apart for a wand of
// 0.5, the terms are 0.0002 / 2 and 0.03 * 0.03 / 2, together 0.00055. A cost of 0 can also mean
// that no sample was usable. The wand length must be in the units of the pose.
double cWandCamera::Cost(double wandLength) {
  const Vec3d origin = Position();
  double distances = 0.0, lengths = 0.0;
  int count = 0;
  for (const cWandSample& sample : working) {
    if (!sample.valid || !sample.markerA || !sample.markerC) continue;
    double a[2], c[2];
    lens.Correct(sample.a[0], sample.a[1], a[0], a[1]);
    lens.Correct(sample.c[0], sample.c[1], c[0], c[1]);
    const Vec3d rayA = RayPoint(a[0], a[1]);
    const Vec3d rayC = RayPoint(c[0], c[1]);
    // The ray points nearest the triangulated markers serve both terms.
    Vec3d onA, onC;
    Vec3d::ClosestPointOnLine(onA, sample.markerA->position, origin, rayA);
    Vec3d::ClosestPointOnLine(onC, sample.markerC->position, origin, rayC);
    const double dA = sample.markerA->position.Distance(onA);
    const double dC = sample.markerC->position.Distance(onC);
    const double w = 3.0 * (onA.Distance(onC) - wandLength);
    distances += dA * dA + dC * dC;
    lengths += w * w;
    ++count;
  }
  cost = count > 0 ? distances / (2.0 * count) + lengths / (2.0 * count) : 0.0;
  return cost;
}

bool cWandCamera::ReloadCalibration() {
  Visorium::LensDistortion stored;
  double position[3], orientation[9];
  // Reads into locals first, so a failure leaves pose and lens untouched. The lookup goes by the
  // camera pointer, so the camera must still exist.
  if (!ReadCalibration(camera, stored, position, orientation)) return false;
  for (int i = 0; i < 3; ++i) pose.position[i] = ToFloat(position[i]);
  for (int i = 0; i < 9; ++i) pose.orientation[i] = orientation[i];
  // Unlike the constructor, this takes the stored lens too; initialLens keeps its earlier value.
  lens.FromLensDistortion(stored);
  return true;
}

}  // namespace Spanrig
