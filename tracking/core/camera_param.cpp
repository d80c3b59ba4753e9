/*
 * Turns calibrations into camera matrices and maps between world points and pixels. The
 * constructors that take a calibration fill the lens matrix, the projection and, through SetPose,
 * the view with its inverse. Project goes from world to pixel using position, view and projection;
 * ImageToDirection goes back using the lens matrix, the inverse view's axes and, for the
 * projective model, the projection too. The setters change single parts, so position and view
 * agree only if the caller keeps them so.
 */
#include "tracking/core/camera_param.h"

#include <cmath>

namespace {

// The depth range affects only projection elements 10 and 14, which neither Project nor
// ImageToDirection reads.
constexpr float kRecordNear = 0.1f;
constexpr float kRecordFar = 100.0f;
constexpr float kExplicitNear = 0.1f;
constexpr float kExplicitFar = 200.0f;

// normalise(xn right + yn up + forward); false when that is not a finite unit vector.
bool CombineAxes(const CCameraParam& camera, double xn, double yn, Vec3& direction) {
  // xn and yn are sideways and upward offsets at depth 1, so (0, 0) gives the forward axis.
  const Vec3 right = camera.Right();
  const Vec3 up = camera.Up();
  const Vec3 forward = camera.Forward();
  const double x = xn * right.x + yn * up.x + forward.x;
  const double y = xn * right.y + yn * up.y + forward.y;
  const double z = xn * right.z + yn * up.z + forward.z;
  const double length = std::sqrt(x * x + y * y + z * z);
  // Tested before the division, so here direction keeps its old value.
  if (!std::isfinite(length) || length == 0.0) return false;
  direction.Set(static_cast<float>(x / length), static_cast<float>(y / length),
                static_cast<float>(z / length));
  return direction.IsFinite();
}

// Projection of a camera with focal lengths fx, fy (pixels) over a width x height image:
// vertical field of view from fy, aspect from the image and the focal ratio.
void FocalPerspective(Mat4& out, double width, double height, double fx, double fy, float nearZ, float farZ) {
  // A height of 480 with fy 240 gives 90 degrees. fabs allows for the record's negated focal
  // lengths, and in the aspect ratio their signs cancel; projection element 0 comes out as 2 |fx|
  // / width.
  const double fovY = 2.0 * std::atan(std::fabs((height / 2.0) / fy));
  const double aspect = (width / height) * (fy / fx);
  Mat4Perspective(out, static_cast<float>(fovY), static_cast<float>(aspect), nearZ, farZ);
}

// The camera's axes in the world from R (row-major): right = -(R0, R3, R6), up =
// (R1, R4, R7), forward = -(R2, R5, R8) as rows 0..2, no translation.
Mat4 AxesFromRotation(const float R[9]) {
  Mat4 axes;
  axes.Set(-R[0], -R[3], -R[6], 0.0f,  //
           R[1], R[4], R[7], 0.0f,     //
           -R[2], -R[5], -R[8], 0.0f,  //
           0.0f, 0.0f, 0.0f, 1.0f);
  return axes;
}

// The lens model's terms in the lens matrix; the other elements stay.
void SetLensTerms(Mat4& lens, float principalX, float principalY, float focalX, float focalY, float k1,
                  float k2, float k3) {
  lens.m[0] = focalX;
  lens.m[2] = principalX;
  lens.m[5] = focalY;
  lens.m[6] = principalY;
  lens.m[12] = k1;
  lens.m[13] = k2;
  lens.m[14] = k3;
}

}  // namespace

CCameraParam::CCameraParam() {
  mProjection.Identity();
  mView.Identity();
  mInverseView.Identity();
  mLens.Identity();
}

CCameraParam::CCameraParam(int cameraId, const CameraCalibrationRecord& record) : CCameraParam() {
  mCameraId = cameraId;
  mWidth = record.width;
  mHeight = record.height;

  const auto& L = record.L;
  const auto& D = record.D;
  // The 3 x 3 L is spread over four-wide rows, so L4 lands in element 5 and L5 in element 6.
  mLens.Set(L[0], L[1], L[2], 0.0f, L[3], L[4], L[5], 0.0f, L[6], L[7], L[8], 0.0f, D[0], D[1], D[2], D[3]);

  // Projective intrinsics; with the usual K3 = 0, theta is pi/2 and the skew 0.
  const auto& K = record.K;
  const double width = mWidth;
  const double height = mHeight;
  const double theta = std::acos(static_cast<double>(K[3]) / K[4]);
  const double sy = std::sin(theta) * K[4];
  const double skew = -1.0 / std::tan(theta);
  // Shift from the principal point to the image centre: K6 = -330 in a 640-wide image gives -10.
  mPrincipalOffset.Set(static_cast<float>(K[6] + width / 2.0), static_cast<float>(K[7] + height / 2.0));
  FocalPerspective(mProjection, width, height, K[0], sy, kRecordNear, kRecordFar);
  // Must follow FocalPerspective, which overwrites the whole matrix.
  mProjection.m[4] = static_cast<float>(skew);

  SetPose(record.R.data(), record.position[0], record.position[1], record.position[2]);
  mLensModel = record.UsesLensModel();
}

CCameraParam::CCameraParam(int width, int height, float principalX, float principalY, float focalX,
                           float focalY, float x, float y, float z, const float rotation[9], float k1,
                           float k2, float k3, float spare1, float spare2)
    : CCameraParam() {
  mWidth = width;
  mHeight = height;
  mPrincipalOffset.Set(static_cast<float>(width / 2.0 - principalX),
                       static_cast<float>(height / 2.0 - principalY));
  FocalPerspective(mProjection, width, height, focalX, focalY, kExplicitNear, kExplicitFar);
  SetPose(rotation, x, y, z);
  SetLensTerms(mLens, principalX, principalY, focalX, focalY, k1, k2, k3);
  // Identity left a 1 here; records from FromCameraModel also have 0 in this slot.
  mLens.m[15] = 0.0f;
  mLensModel = true;
  mSpare1 = spare1;
  mSpare2 = spare2;
}

void CCameraParam::SetPose(const float R[9], float x, float y, float z) {
  // M = diag(-1, 1, -1, 1) x transpose(R).
  const Mat4 rotation = AxesFromRotation(R);
  mPosition.Set(x, y, z);
  Mat4 translation;
  translation.FromTranslation(mPosition);
  Mat4 world;
  // Row vectors: rotate first, then move, so the point (0, 0, 1) lands one unit ahead of the
  // camera. The up hint below uses the rotation alone because it is a direction.
  Mat4::Multiply(world, rotation, translation);

  Vec3 target;
  target.TransformPoint(Vec3(0.0f, 0.0f, 1.0f), world);
  Vec3 upHint;
  upHint.TransformPoint(Vec3(0.0f, 1.0f, 0.0f), rotation);
  Mat4LookAt(mView, mPosition, target, upHint);
  Mat4::InvertRigidTo(mInverseView, mView);
}

void CCameraParam::SetView(const Mat4& view) {
  mView = view;
  Mat4::InvertRigidTo(mInverseView, mView);
}

void CCameraParam::SetLensModel(float principalX, float principalY, float focalX, float focalY, float k1,
                                float k2, float k3, const float* /*unused*/, float x, float y, float z,
                                const float R[9]) {
  mLensModel = true;
  mPosition.Set(x, y, z);
  SetLensTerms(mLens, principalX, principalY, focalX, focalY, k1, k2, k3);
  // Replaces the whole inverse view, so its translation row becomes 0; the ray axes need only the
  // rotation. Project still works from the unchanged view.
  mInverseView = AxesFromRotation(R);
}

bool CCameraParam::Project(const Vec3& world, Vec2& pixel) const {
  Vec3 offset;
  offset.Sub(world, mPosition);
  const Vec3 c = TransformDirection(offset, mView);
  if (c.z == 0.0f) return false;
  // With fx 800 and width 640 element 0 is 2.5, so x/z = 0.1 gives (0.25 + 1) x 320 = 400. y is
  // negated because pixels count downwards. Only depth 0 is refused: a negative depth also yields
  // a pixel.
  const double x = ((static_cast<double>(c.x) / c.z) * mProjection.m[0] + 1.0) * mWidth / 2.0;
  const double y = ((-(static_cast<double>(c.y) / c.z)) * mProjection.m[5] + 1.0) * mHeight / 2.0;
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  pixel.Set(static_cast<float>(x), static_cast<float>(y));
  return true;
}

bool CCameraParam::ImageToDirection(float u, float v, Vec3& direction) const {
  // A record from FromCameraModel holds -cx and -cy, while the explicit constructor stores the
  // principal point as given; taking magnitudes lets both forms work.
  const double fx = std::fabs(mLens.m[0]);
  const double fy = std::fabs(mLens.m[5]);
  const double cx = std::fabs(mLens.m[2]);
  const double cy = std::fabs(mLens.m[6]);
  const double k1 = mLens.m[12];
  const double k2 = mLens.m[13];

  if (mLensModel) {
    const double k3 = mLens.m[14];
    const double xd = (u - cx) / fx;
    const double yd = (v - cy) / fy;
    const double r2 = xd * xd + yd * yd;
    // The polynomial is applied directly to the image point, with no iteration: u = 400, cx = 320
    // and fx = 800 give xd = 0.1, and with yd = 0 and k1 = 0.5 alone, m = 1.005 and xn = 0.1005.
    const double m = 1.0 + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
    return CombineAxes(*this, xd * m, -(yd * m), direction);
  }

  double pu = u;
  double pv = v;
  // A zero focal length skips the correction, which would divide by it; the ray then comes from
  // the offset and projection alone.
  if (fx != 0.0 && fy != 0.0) {
    // Only k1 and k2 take part in the projective model's correction.
    const double mx = (pu - cx) / fx;
    const double my = (pv - cy) / fy;
    const double r = mx * mx + my * my;
    const double t = 1.0 + k1 * r + k2 * r * r;
    pu = fx * (mx * t) + cx;
    pv = fy * (my * t) + cy;
  }
  pu += mPrincipalOffset.x;
  pv += mPrincipalOffset.y;
  const double skew = mMirrored ? -mProjection.m[4] : mProjection.m[4];
  // Undoes Project's scaling: pu = 400 over width 640 with element 0 = 2.5 gives 0.1. yn comes
  // first because the skew adds a share of it to xn.
  const double yn = -(2.0 * pv / mHeight - 1.0) / mProjection.m[5];
  const double xn = (2.0 * pu / mWidth - 1.0) / mProjection.m[0] + skew * yn;
  return CombineAxes(*this, xn, yn, direction);
}
