#pragma once

#include "tracking/core/calibration_record.h"
#include "tracking/core/geometry.h"

#include <cstdint>
#include <type_traits>

// A calibrated camera as the reconstruction sees it: image size, lens model, position and
// orientation, and the matrices derived from them. World units are metres; pixels have x
// to the right and y downwards from the top-left corner. The inverse view's rows 0, 1, 2
// are the camera's right, up and forward axes in the world; rays are built from them.
//
// Two ray models: the lens model (radial polynomial on the normalised image point) and
// the projective model (projection matrix with skew and principal offset). A plain
// record, copied whole.
class CCameraParam {
 public:
  CCameraParam();
  CCameraParam(int cameraId, const CameraCalibrationRecord& record);
  // rotation: R0..R8 row-major.
  CCameraParam(int width, int height, float principalX, float principalY, float focalX, float focalY,
               float x, float y, float z, const float rotation[9], float k1, float k2, float k3,
               float spare1, float spare2);

  // For cameras whose model comes from the camera library: switches to the lens model and
  // sets the position, the lens terms and the inverse view's axes from R. Width, height,
  // projection and view stay as they are. unused (six values) is not read.
  void SetLensModel(float principalX, float principalY, float focalX, float focalY, float k1, float k2,
                    float k3, const float* unused, float x, float y, float z, const float rotation[9]);

  // Pixel of a world point through the view and projection (no distortion, principal
  // offset or skew). False, with pixel untouched, when the point lies in the camera's
  // plane (depth 0) or the camera's matrices are not finite.
  bool Project(const Vec3& world, Vec2& pixel) const;

  // Unit world direction of the ray through an image point, by the camera's model.
  // False when no finite direction results (degenerate calibration or input).
  bool ImageToDirection(float u, float v, Vec3& direction) const;

  int GetCameraNumber() const { return mCameraNumber; }
  void SetCameraNumber(int number) { mCameraNumber = number; }
  int GetCameraId() const { return mCameraId; }
  void SetCameraId(int id) { mCameraId = id; }
  bool IsEnabled() const { return mEnabled; }
  void SetEnabled(bool enabled) { mEnabled = enabled; }
  int GetWidth() const { return mWidth; }
  int GetHeight() const { return mHeight; }
  const Vec2& GetPrincipalOffset() const { return mPrincipalOffset; }
  const Vec3& GetPosition() const { return mPosition; }
  const Mat4& GetProjection() const { return mProjection; }
  const Mat4& GetView() const { return mView; }
  const Mat4& GetInverseView() const { return mInverseView; }
  const Mat4& GetLens() const { return mLens; }
  bool IsMirrored() const { return mMirrored; }
  void SetMirrored(bool mirrored) { mMirrored = mirrored; }
  bool UsesLensModel() const { return mLensModel; }
  float GetSpare1() const { return mSpare1; }
  float GetSpare2() const { return mSpare2; }

  // Field groups replaced one at a time (the point cloud's camera update). The view
  // setter also recomputes the inverse view as the view's rigid inverse, so the ray axes
  // follow the new orientation; nothing else is derived again.
  void SetWidth(int width) { mWidth = width; }
  void SetHeight(int height) { mHeight = height; }
  void SetPrincipalOffset(const Vec2& offset) { mPrincipalOffset = offset; }
  void SetPosition(const Vec3& position) { mPosition = position; }
  void SetProjection(const Mat4& projection) { mProjection = projection; }
  void SetView(const Mat4& view);
  void SetLens(const Mat4& lens) { mLens = lens; }

  Vec3 Right() const { return Vec3(mInverseView.m[0], mInverseView.m[1], mInverseView.m[2]); }
  Vec3 Up() const { return Vec3(mInverseView.m[4], mInverseView.m[5], mInverseView.m[6]); }
  Vec3 Forward() const { return Vec3(mInverseView.m[8], mInverseView.m[9], mInverseView.m[10]); }

 private:
  // Orientation from R (row-major), position, view and inverse view.
  void SetPose(const float rotation[9], float x, float y, float z);

  int32_t mCameraNumber = 0;  // 1-based slot in the point cloud; 0 before it is added
  int32_t mCameraId = 0;      // serial number
  bool mEnabled = true;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  Vec2 mPrincipalOffset;
  Vec3 mPosition;
  Mat4 mProjection;   // element [1][0] holds the projective model's skew
  Mat4 mView;         // world to camera
  Mat4 mInverseView;  // camera to world
  Mat4 mLens;         // rows 0..2: L0..L8; row 3: D0..D3
  bool mMirrored = false;
  bool mLensModel = false;
  float mSpare1 = 0.0f;
  float mSpare2 = 0.0f;
};

static_assert(std::is_trivially_copyable_v<CCameraParam>, "camera parameters are copied whole");
