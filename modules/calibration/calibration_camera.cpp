/*
 * Turns one camera's frames into wand samples and holds the geometry that links its pixels to
 * world space. The constructor seeds pose and intrinsics, and nearly all the later methods work
 * from these two. DetectWand passes a sighted wand to EstimateWand, which corrects the image
 * points, solves the wand in camera space and moves it into the world. ImagePointToRay and Project
 * are the two directions of the same camera model, looking along negative z. ReprojectionStats and
 * RayCost score the working set and need its projections or triangulated points filled in
 * beforehand.
 */
#include "modules/calibration/calibration_camera.h"

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "modules/calibration/calibration_options.h"
#include "modules/calibration/module_interface.h"
#include "modules/calibration/wand_frame_intake.h"

#include <cmath>

namespace {

// Through memory: GCC 12 at -O2 was seen to keep the unrounded double for a vectorised pair.
double RoundToFloat(double v) {
  // The volatile store forces a real single-precision value: 0.1 comes back as about 0.1000000015.
  volatile float rounded = static_cast<float>(v);
  return rounded;
}

// Principal point, focal lengths (absolute) and radial terms of a stored lens.
void TakeLens(cIntrinsics& intrinsics, const Visorium::LensDistortion& lens) {
  intrinsics.cx = lens.cx;
  intrinsics.cy = lens.cy;
  // A negative stored focal length would mirror the normalised coordinates, so -1200 is taken as
  // 1200.
  intrinsics.fx = std::fabs(lens.fx);
  intrinsics.fy = std::fabs(lens.fy);
  intrinsics.k1 = lens.k1;
  intrinsics.k2 = lens.k2;
  intrinsics.k3 = lens.k3;
}

bool FiniteLens(const Visorium::LensDistortion& lens) {
  return std::isfinite(lens.cx) && std::isfinite(lens.cy) && std::isfinite(lens.fx) &&
         std::isfinite(lens.fy) && std::isfinite(lens.k1) && std::isfinite(lens.k2) &&
         std::isfinite(lens.k3);
}

bool FinitePose(const double position[3], const double orientation[9]) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(position[i])) return false;
  }
  for (int i = 0; i < 9; ++i) {
    if (!std::isfinite(orientation[i])) return false;
  }
  return true;
}

}  // namespace

// The frame must not be null. Identity and imager sizes are copied while the device is at hand, so
// later work need not call through the stored pointer. Imager sizes go from millimetres to metres.
cCalibrationCamera::cCalibrationCamera(cCalibrationOptions* opts, Visorium::Frame* frame)
    : options(opts) {
  camera = frame->Camera();
  cameraId = camera->CameraID();
  serial = camera->Serial();
  revision = camera->Revision();
  hardwareId = camera->HardwareID();
  intrinsics.imagerWidth = camera->ImagerWidthMM() / 1000.0;
  intrinsics.imagerHeight = camera->ImagerHeightMM() / 1000.0;
  intrinsics.imageWidth = camera->PhysicalWidth();
  intrinsics.imageHeight = camera->PhysicalHeight();

  Visorium::LensDistortion lens;
  double position[3] = {0.0, 0.0, 0.0};
  double orientation[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  // A stored calibration that is not finite is treated as no calibration: it would
  // poison every ray of a refine run.
  const bool known =
      cModuleInterface::Instance()->GetCameraCalibration(camera, lens, position, orientation) &&
      FiniteLens(lens) && FinitePose(position, orientation);
  if (!known) {
    pose.SetIdentity();
    // Cleared again because a rejected calibration may already have filled some of these fields.
    lens = Visorium::LensDistortion();
    camera->GetDefaultLens(lens);
  } else {
    for (int i = 0; i < 3; ++i) pose.position[i] = RoundToFloat(position[i]);
    for (int i = 0; i < 9; ++i) pose.orientation[i] = RoundToFloat(orientation[i]);
    // A full calibration (type 0) with an automatic or fixed lens starts from the default lens but
    // keeps the stored pose. Other calibration types, or a lens type of -1, keep the stored lens
    // as well.
    if ((options->lensType == -2 || options->lensType >= 0) && options->calibrationType == 0) {
      lens = Visorium::LensDistortion();
      camera->GetDefaultLens(lens);
    }
  }
  TakeLens(intrinsics, lens);
  // Taken last, so it records the lens finally chosen above.
  initialIntrinsics = intrinsics;
}

cWandSample cCalibrationCamera::DetectWand(Visorium::Frame* frame, int frameNumber, double time) {
  // Rebuilt for each frame, so edited options take effect from the next one.
  const WandFrameLimits limits = WandLimitsFrom(*options, options->stationaryMarkers != 0,
                                                intrinsics.imageWidth, intrinsics.imageHeight);
  usableObjects = mIntake.Take(frame, limits);

  cWandSample sample;
  // EstimateWand can only lower these two flags, so they must be set before it runs. A wand that
  // was seen but lies too close therefore still comes back with found at 0.
  sample.found = 0;
  sample.poseUsable = 1;
  sample.time = time;
  sample.frameNumber = frameNumber;
  sample.frameId = frame->FrameID();
  if (mIntake.Wand(sample.a, sample.b, sample.c)) {
    sample.found = 1;
    EstimateWand(sample);
  }
  return sample;
}

// Scales the offset from the principal point by a radial polynomial. With cx 320, fx 500, k1 0.1,
// the other terms 0 and a point 250 pixels right of centre, xn is 0.5, r2 is 0.25, s is 1.025 and
// the result is 576.25.
void cCalibrationCamera::Correct(const double p[2], double out[2]) const {
  const double xn = (p[0] - intrinsics.cx) / intrinsics.fx;
  const double yn = (p[1] - intrinsics.cy) / intrinsics.fy;
  const double r2 = xn * xn + yn * yn;
  const double s = 1.0 + intrinsics.k1 * r2 + intrinsics.k2 * r2 * r2 + intrinsics.k3 * r2 * r2 * r2;
  out[0] = intrinsics.cx + s * xn * intrinsics.fx;
  out[1] = intrinsics.cy + s * yn * intrinsics.fy;
}

void cCalibrationCamera::EstimateWand(cWandSample& sample) {
  mPoseSolver.SetWandDimensions(options->centreOffset, options->wandLength);
  // Handed over on every call because the intrinsics can change between calls. No radial terms are
  // passed, since the points given to Solve are already corrected.
  mPoseSolver.SetIntrinsics(intrinsics.imagerWidth, intrinsics.imagerHeight, intrinsics.fx,
                            intrinsics.fy, intrinsics.imageWidth, intrinsics.imageHeight,
                            intrinsics.cx, intrinsics.cy);
  if (!sample.found || !sample.poseUsable) return;
  double a[2], b[2], c[2];
  Correct(sample.a, a);
  Correct(sample.b, b);
  Correct(sample.c, c);
  mPoseSolver.Solve(c[0], c[1], b[0], b[1], a[0], a[1]);
  // An excessive tilt marks the sample but does not stop here, so its estimates are still written
  // once. Later calls return early.
  if (std::fabs(mPoseSolver.TiltAngle()) > options->maximumWandTilt) sample.poseUsable = 0;
  double p[9];
  mPoseSolver.GetResult(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
  const double meanDepth = (p[2] + p[5] + p[8]) / 3.0;
  // A failed solve reads all zeros and falls out here too.
  if (!(std::fabs(meanDepth) >= options->minimumCameraDistance / 1000.0)) sample.found = 0;
  const double* R = pose.orientation;
  for (int m = 0; m < 3; ++m) {
    // The solver's z is negated to match the camera's negative z viewing direction before rotating
    // into the world.
    const double x = p[m * 3], y = p[m * 3 + 1], z = -p[m * 3 + 2];
    for (int r = 0; r < 3; ++r) {
      sample.estimate[m][r] =
          RoundToFloat(R[r * 3] * x + R[r * 3 + 1] * y + R[r * 3 + 2] * z + pose.position[r]);
    }
  }
}

void cCalibrationCamera::EstimateWands() {
  // The working set holds copies, so estimates written there do not reach the sample list.
  std::deque<cWandSample>& list = workingSet.empty() ? samples : workingSet;
  for (cWandSample& sample : list) EstimateWand(sample);
}

Vec3d cCalibrationCamera::ImagePointToRay(const double p[2]) const {
  const double xn = (p[0] - intrinsics.cx) / intrinsics.fx;
  const double yn = (p[1] - intrinsics.cy) / intrinsics.fy;
  const double r2 = xn * xn + yn * yn;
  const double s = 1.0 + intrinsics.k1 * r2 + intrinsics.k2 * r2 * r2 + intrinsics.k3 * r2 * r2 * r2;
  // The example point in Correct gives the direction (-0.5125, 0, -1). The result is a point on
  // the ray, not a direction, so callers need the camera position as the second point.
  const double d[3] = {-s * xn, -s * yn, -1.0};
  const double* R = pose.orientation;
  return Vec3d(pose.position[0] + R[0] * d[0] + R[1] * d[1] + R[2] * d[2],
               pose.position[1] + R[3] * d[0] + R[4] * d[1] + R[5] * d[2],
               pose.position[2] + R[6] * d[0] + R[7] * d[1] + R[8] * d[2]);
}

bool cCalibrationCamera::Project(const Vec3d& world, double out[2]) const {
  const double d[3] = {world.x - pose.position[0], world.y - pose.position[1],
                       world.z - pose.position[2]};
  const double* R = pose.orientation;
  // Reading the orientation by columns applies its transpose, which undoes the rotation used in
  // ImagePointToRay.
  const double xc = R[0] * d[0] + R[3] * d[1] + R[6] * d[2];
  const double yc = R[1] * d[0] + R[4] * d[1] + R[7] * d[2];
  const double zc = R[2] * d[0] + R[5] * d[1] + R[8] * d[2];
  // Both coordinates are negative-scaled ahead of the camera, so the signs cancel: -0.5125 / -1
  // gives pixel 576.25 again. The output is a corrected pixel, comparable with Correct's result
  // and not with a raw observation.
  out[0] = intrinsics.fx * xc / zc + intrinsics.cx;
  out[1] = intrinsics.fy * yc / zc + intrinsics.cy;
  return std::isfinite(out[0]) && std::isfinite(out[1]);
}

void cCalibrationCamera::ReprojectionStats() {
  double sum = 0.0, squares = 0.0;
  int count = 0;
  for (cWandSample& sample : workingSet) {
    if (!sample.found || !sample.projected) continue;
    double a[2], c[2];
    Correct(sample.a, a);
    Correct(sample.c, c);
    sample.errorA = std::hypot(a[0] - sample.projectionA[0], a[1] - sample.projectionA[1]);
    sample.errorC = std::hypot(c[0] - sample.projectionC[0], c[1] - sample.projectionC[1]);
    sum += sample.errorA + sample.errorC;
    squares += sample.errorA * sample.errorA + sample.errorC * sample.errorC;
    count += 2;
  }
  meanError = count > 0 ? sum / count : 0.0;
  meanSquareError = count > 0 ? squares / count : 0.0;
  if (count > 1) {
    double deviations = 0.0;
    for (const cWandSample& sample : workingSet) {
      // Must match the filter of the first loop, or errors left from an earlier run would enter
      // the deviation.
      if (!sample.found || !sample.projected) continue;
      deviations += (sample.errorA - meanError) * (sample.errorA - meanError) +
                    (sample.errorC - meanError) * (sample.errorC - meanError);
    }
    // Sample deviation over single marker errors, two per sample. Errors of 1 and 3 give mean 2,
    // mean square 5 and deviation 1.414.
    errorSd = std::sqrt(deviations / (count - 1));
  } else {
    errorSd = 0.0;
  }
}

double cCalibrationCamera::RayCost(bool withWandTerm, double wandLength) {
  const Vec3d origin = Position();
  double distances = 0.0, lengths = 0.0;
  int count = 0;
  for (const cWandSample& sample : workingSet) {
    if (!sample.found || !sample.pointA || !sample.pointC) continue;
    const Vec3d rayA = ImagePointToRay(sample.a);
    const Vec3d rayC = ImagePointToRay(sample.c);
    // The ray points nearest the triangulated points serve both terms (this is the
    // search's innermost loop).
    Vec3d onA, onC;
    Vec3d::ClosestPointOnLine(onA, sample.pointA->position, origin, rayA);
    Vec3d::ClosestPointOnLine(onC, sample.pointC->position, origin, rayC);
    const double da = sample.pointA->position.Distance(onA);
    const double dc = sample.pointC->position.Distance(onC);
    distances += da * da + dc * dc;
    if (withWandTerm) {
      const double error = onA.Distance(onC) - wandLength;
      lengths += error * error;
    }
    ++count;
  }
  rayCost = 0.0;
  if (count > 0) {
    rayCost = distances / (2.0 * count);
    if (withWandTerm) rayCost += lengths / (2.0 * count);
  }
  return rayCost;
}

void cCalibrationCamera::GroundPlaneChanged() {
  Visorium::LensDistortion lens;
  double position[3], orientation[9];
  if (!cModuleInterface::Instance()->GetCameraCalibration(camera, lens, position, orientation)) return;
  // Both checks come before the first write, so a rejected calibration leaves the old pose and
  // lens whole. The initial intrinsics are not refreshed here.
  if (!FiniteLens(lens) || !FinitePose(position, orientation)) return;  // would poison every ray
  for (int k = 0; k < 3; ++k) pose.position[k] = RoundToFloat(position[k]);
  for (int k = 0; k < 9; ++k) pose.orientation[k] = RoundToFloat(orientation[k]);
  TakeLens(intrinsics, lens);
}

Visorium::Camera* cCalibrationCamera::LiveCamera() const {
  return cModuleInterface::Instance()->CameraBySerial(serial);
}
