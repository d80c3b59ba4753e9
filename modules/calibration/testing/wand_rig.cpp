/*
 * Simulates a ring of cameras watching a waved wand, and measures solved camera poses against the
 * simulated ones. The constructor fixes each camera's true lens and pose, its device, its frame
 * and its stationary blobs. A frame group is then made from its number: the wand pose for that
 * time is projected through every true camera, noise and false blobs are added, and the result is
 * written into the reused frames. The comparison first removes the similarity transform that a
 * calibration cannot know, then reports what error remains.
 */
#include "modules/calibration/testing/wand_rig.h"

#include "camera/core/camera_command.h"
#include "camera/lens/lens_distortion.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <random>

namespace CalibrationTesting {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAimHeight = 1.1;
constexpr double kMinimumArea = 7.0;  // pixels; the 2D tracker refuses smaller blobs

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 Scale(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Normalised(const Vec3& a) { return Scale(a, 1.0 / std::sqrt(Dot(a, a))); }

// One generator per frame group, camera and purpose, so frame groups replay alone.
std::mt19937 Stream(uint32_t seed, uint32_t number, uint32_t camera, uint32_t purpose) {
  // Purpose 1 places the stationary blobs and purpose 2 makes a frame group's noise, so changing
  // the draws of one leaves the other as it was.
  std::seed_seq sequence{seed, number, camera, purpose, 0xCA1Bu};
  return std::mt19937(sequence);
}

struct Blob {
  double x, y, area, roundness;
};

}  // namespace

cRigDevice::cRigDevice(int hardwareId, int revision, int width, int height, double imagerWidthMM,
                       double imagerHeightMM)
    : mRigHardwareId(hardwareId), mImagerWidthMM(imagerWidthMM), mImagerHeightMM(imagerHeightMM) {
  mRevision = revision;
  mPhysicalWidth = width;
  mPhysicalHeight = height;
  mVideoType = Visorium::kVideoTypePrecision;
  mSerial = hardwareId;
  SetInitialized();
}

// No command is carried out; its reference is released at once.
void cRigDevice::QueueCommand(Visorium::cCameraCommand* command) { command->Release(); }

void cRigDevice::GetDefaultLens(Visorium::LensDistortion& lens) {
  // The default centre is the exact image middle, while the true centres lie up to 3 pixels off in
  // x and 2 in y.
  lens.cx = PhysicalWidth() / 2.0;
  lens.cy = PhysicalHeight() / 2.0;
  lens.fx = lens.fy = 740.0;
  lens.k1 = lens.k2 = lens.k3 = 0.0;
}

// Projects a world point to pixels. For a point behind the camera the outputs stay unset; for one
// that falls outside the image they are filled in although the result is false.
bool RigCamera::Observe(const Vec3& world, double& x, double& y, double& depth) const {
  const Vec3 d = Sub(world, position);
  const double* R = orientation;
  // The columns of the orientation are the camera's axes in world space, so a dot product with
  // each column takes the offset into camera space.
  const double xc = R[0] * d[0] + R[3] * d[1] + R[6] * d[2];
  const double yc = R[1] * d[0] + R[4] * d[1] + R[7] * d[2];
  const double zc = R[2] * d[0] + R[5] * d[1] + R[8] * d[2];
  // The camera looks along its negative z axis, so visible points have a negative zc.
  if (zc > -1e-3) return false;
  depth = -zc;
  // Dividing by the negative zc flips both signs: a camera space point (0.5, 0.2, -2) gives
  // (-0.25, -0.1) at depth 2.
  const double px = xc / zc, py = yc / zc;
  // The observed normalised point q satisfies q s(|q|^2) = p; fixed-point steps.
  double qx = px, qy = py;
  // With k1 = 0.1, k2 = 0 and p = (0.5, 0), the first step divides by 1.025 to give 0.4878, and
  // the steps settle near 0.4884.
  for (int i = 0; i < 50; ++i) {
    const double r2 = qx * qx + qy * qy;
    const double s = 1.0 + k1 * r2 + k2 * r2 * r2;
    qx = px / s;
    qy = py / s;
  }
  x = fx * qx + cx;
  y = fy * qy + cy;
  return x >= 0.0 && y >= 0.0 && x < width && y < height;
}

cWandRig::cWandRig(const WandRigConfig& config) : mConfig(config) {
  for (int i = 0; i < config.cameras; ++i) {
    const double angle = 2.0 * kPi * i / config.cameras + 0.3;
    const double height = i % 2 == 0 ? config.lowHeight : config.highHeight;
    RigCamera camera;
    camera.position = {config.ringRadius * std::cos(angle), height, config.ringRadius * std::sin(angle)};
    const Vec3 forward = Normalised(Sub({0.0, kAimHeight, 0.0}, camera.position));
    // z points backwards, away from the aim point. Taking the part along z out of world up gives
    // y, and the cross product completes a right-handed frame. A camera straight above or below
    // the aim point would leave y with no length to normalise.
    const Vec3 z = Scale(forward, -1.0);
    const Vec3 y = Normalised(Sub({0.0, 1.0, 0.0}, Scale(z, z[1])));
    const Vec3 x = Cross(y, z);
    for (int r = 0; r < 3; ++r) {
      camera.orientation[r * 3 + 0] = x[r];
      camera.orientation[r * 3 + 1] = y[r];
      camera.orientation[r * 3 + 2] = z[r];
    }
    // Every lens a little different, so the solver has something to find per camera.
    camera.fx = config.focal * (1.0 + 0.004 * ((i % 3) - 1));
    camera.fy = camera.fx;
    camera.cx = config.imageWidth / 2.0 + 3.0 - (i % 4);
    camera.cy = config.imageHeight / 2.0 - 2.0 + (i % 3);
    camera.k1 = config.k1;
    camera.k2 = config.k2;
    camera.width = config.imageWidth;
    camera.height = config.imageHeight;
    mTruth.push_back(camera);

    mDevices.push_back(std::make_unique<cRigDevice>(1000 + 17 * i, config.revision, config.imageWidth,
                                                    config.imageHeight, config.imagerWidthMM,
                                                    config.imagerHeightMM));
    auto frame = std::make_unique<Visorium::Frame>();
    frame->SetCamera(mDevices.back().get());
    frame->SetFrameType(Visorium::Frame::kTypePrecision);
    // The raw pointer stays valid after the move below, because only ownership moves and not the
    // frame itself.
    mFramePointers.push_back(frame.get());
    mFrames.push_back(std::move(frame));

    std::mt19937 place = Stream(config.seed, 0xFFFFFFFFu, i, 1);
    // Stationary blobs keep 40 pixels from the edges, so the image must be more than 80 pixels
    // each way.
    std::uniform_real_distribution<double> across(40.0, config.imageWidth - 40.0);
    std::uniform_real_distribution<double> down(40.0, config.imageHeight - 40.0);
    std::vector<std::array<double, 2>> spots;
    for (int s = 0; s < config.stationaryBlobs; ++s) spots.push_back({across(place), down(place)});
    mStationary.push_back(spots);
  }
}

cWandRig::~cWandRig() {
  // Frames first: they point at their devices.
  mFramePointers.clear();
  mFrames.clear();
}

// The pose follows from the frame number and the configuration alone, so any group can be made
// without those before it. The sines have different frequencies, which keeps the path from soon
// repeating.
WandPose cWandRig::Wand(int number) const {
  const double t = Time(number);
  const double w = mConfig.volumeHalfWidth;
  const Vec3 centre = {w * std::sin(2.0 * kPi * 0.31 * t + 0.3), 1.15 + 0.6 * std::sin(2.0 * kPi * 0.23 * t + 1.1),
                       w * std::sin(2.0 * kPi * 0.41 * t + 2.0)};
  const double heading = 2.0 * kPi * 0.17 * t;
  const double pitch = 0.55 * std::sin(2.0 * kPi * 0.13 * t);
  const Vec3 d = {std::cos(heading) * std::cos(pitch), std::sin(pitch), std::sin(heading) * std::cos(pitch)};
  WandPose pose;
  // The ends a and c lie half a length either side of the centre, and b is measured from c. With
  // length 0.5 and offset 0.2, b is 0.2 from c and 0.3 from a.
  pose.c = Sub(centre, Scale(d, mConfig.wandLength / 2.0));
  pose.a = Add(centre, Scale(d, mConfig.wandLength / 2.0));
  pose.b = Add(pose.c, Scale(d, mConfig.centreOffset));
  return pose;
}

// Refills the same frames on each call, so the returned pointers show the latest group only and a
// caller must finish with one group before asking for the next.
Visorium::Frame** cWandRig::FrameGroup(int number) {
  const WandPose wand = Wand(number);
  for (int i = 0; i < CameraCount(); ++i) {
    const RigCamera& camera = mTruth[i];
    std::mt19937 noise = Stream(mConfig.seed, number, i, 2);
    std::normal_distribution<double> jitter(0.0, mConfig.noisePixels);
    std::vector<Blob> blobs;
    for (const Vec3* marker : {&wand.a, &wand.b, &wand.c}) {
      double x, y, depth;
      if (!camera.Observe(*marker, x, y, depth)) continue;
      const double radius = camera.fx * mConfig.markerRadius / depth;
      // The area is that of the marker's projected disc. With focal length 740 and marker radius
      // 0.01, depth 4 gives a radius of 1.85 and an area of about 10.8; depth 5 gives about 6.9,
      // which is raised to 7.
      const double area = std::max(kMinimumArea, kPi * radius * radius);
      blobs.push_back({x + jitter(noise), y + jitter(noise), area, 1.0});
    }
    for (const auto& spot : mStationary[i]) blobs.push_back({spot[0], spot[1], 20.0, 1.0});
    std::uniform_real_distribution<double> across(0.0, camera.width);
    std::uniform_real_distribution<double> down(0.0, camera.height);
    for (int s = 0; s < mConfig.strayBlobs; ++s) blobs.push_back({across(noise), down(noise), 12.0, 0.4});
    // Cameras report objects in image row order.
    std::sort(blobs.begin(), blobs.end(), [](const Blob& p, const Blob& q) { return p.y < q.y; });

    Visorium::Frame* frame = mFramePointers[i];
    frame->SetFrameID(number);
    frame->SetTimeStamp(Time(number));
    // As the blobs are sorted by row, any beyond the frame's capacity are dropped from the bottom
    // of the image.
    const int count = std::min(static_cast<int>(blobs.size()), Visorium::Frame::kMaxObjects);
    for (int k = 0; k < count; ++k) {
      Visorium::Object* object = frame->Object(k);
      object->Clear();
      object->SetCentroid(static_cast<float>(blobs[k].x), static_cast<float>(blobs[k].y),
                          static_cast<float>(blobs[k].area), 1000);
      object->SetRoundness(static_cast<float>(blobs[k].roundness));
    }
    // Slots past the count may still hold an earlier group's objects, so the count decides which
    // ones are current.
    frame->SetObjectCount(count);
  }
  return mFramePointers.data();
}

PoseComparison ComparePoses(const cWandRig& rig, const std::vector<Vec3>& positions,
                            const std::vector<std::array<double, 9>>& orientations) {
  const int n = rig.CameraCount();
  PoseComparison out;
  // Fewer than two cameras, or too few poses, returns the default comparison, so a caller should
  // not take that result for a measured one.
  if (n < 2 || static_cast<int>(positions.size()) < n || static_cast<int>(orientations.size()) < n) return out;
  // Similarity that carries the solved camera centres onto the true ones (least squares).
  Vec3 meanSolved{}, meanTrue{};
  for (int i = 0; i < n; ++i) {
    meanSolved = Add(meanSolved, Scale(positions[i], 1.0 / n));
    meanTrue = Add(meanTrue, Scale(rig.Truth(i).position, 1.0 / n));
  }
  cv::Matx33d covariance = cv::Matx33d::zeros();
  double solvedSpread = 0.0;
  for (int i = 0; i < n; ++i) {
    const Vec3 s = Sub(positions[i], meanSolved);
    const Vec3 t = Sub(rig.Truth(i).position, meanTrue);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) covariance(r, c) += t[r] * s[c] / n;
    }
    solvedSpread += Dot(s, s) / n;
  }
  cv::Mat w, u, vt;
  cv::SVD::compute(cv::Mat(covariance), w, u, vt);
  cv::Matx33d U(u), Vt(vt);
  cv::Matx33d D = cv::Matx33d::eye();
  // The SVD can yield a reflection. Flipping the axis with the smallest singular value makes R a
  // proper rotation at the least cost to the fit.
  if (cv::determinant(U) * cv::determinant(Vt) < 0.0) D(2, 2) = -1.0;
  const cv::Matx33d R = U * D * Vt;
  const double trace = w.at<double>(0) * D(0, 0) + w.at<double>(1) * D(1, 1) + w.at<double>(2) * D(2, 2);
  // If the solved centres are half the true size, the trace is half the true spread and the solved
  // spread a quarter of it, so the scale is 2. Coinciding centres give 0 instead of a division by
  // zero.
  out.scale = solvedSpread > 0.0 ? trace / solvedSpread : 0.0;
  for (int i = 0; i < n; ++i) {
    const Vec3 s = Sub(positions[i], meanSolved);
    const cv::Vec3d moved = R * cv::Vec3d(s[0], s[1], s[2]) * out.scale;
    const Vec3 aligned = {moved[0] + meanTrue[0], moved[1] + meanTrue[1], moved[2] + meanTrue[2]};
    const Vec3 e = Sub(aligned, rig.Truth(i).position);
    const double error = std::sqrt(Dot(e, e));
    out.maxPositionError = std::max(out.maxPositionError, error);
    out.meanPositionError += error / n;
    const cv::Matx33d solved(orientations[i].data());
    const cv::Matx33d truth(rig.Truth(i).orientation);
    // This is the rotation left between the aligned and true cameras, the identity when they
    // agree. Its trace gives the angle: 3 means 0 degrees and 1 means 90. Rounding can push the
    // cosine just past 1, where acos would return NaN, hence the clamp. An all-zero orientation
    // has trace 0 and counts as 120 degrees.
    const cv::Matx33d difference = truth.t() * R * solved;
    const double cosine = std::clamp((cv::trace(difference) - 1.0) / 2.0, -1.0, 1.0);
    const double angle = std::acos(cosine) * 180.0 / kPi;
    out.maxAngleError = std::max(out.maxAngleError, angle);
    out.meanAngleError += angle / n;
  }
  return out;
}

}  // namespace CalibrationTesting
