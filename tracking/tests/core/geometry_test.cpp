/*
 * Compares matrices, distances and camera parameters with values worked out from the formulas. The
 * geometry tests pin the matrix layout, with translation in elements 12 to 14, and the fallback
 * for a line without direction. The camera test builds cameras from a calibration record and from
 * explicit numbers, then checks what their projections derive from these inputs.
 */
#include "tracking/core/calibration_record.h"
#include "tracking/core/camera_param.h"
#include "tracking/core/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Geometry, PerspectiveAndLookAtAreTheLeftHandedForms) {
  Mat4 p;
  Mat4Perspective(p, 1.0f, 2.0f, 0.5f, 10.0f);
  const float t = std::tan(0.5f);
  EXPECT_FLOAT_EQ(p.m[0], 1.0f / t / 2.0f);
  EXPECT_FLOAT_EQ(p.m[5], 1.0f / t);
  // The depth terms are f / (f - n) and -n f / (f - n) for n = 0.5 and f = 10. With w equal to z,
  // a point at z = 0.5 gets depth 0 and one at z = 10 gets 95 / 9.5 / 10 = 1.
  EXPECT_FLOAT_EQ(p.m[10], 10.0f / 9.5f);
  EXPECT_EQ(p.m[11], 1.0f);
  EXPECT_FLOAT_EQ(p.m[14], -5.0f / 9.5f);
  for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) EXPECT_EQ(p.m[i], 0.0f) << i;

  // Eye at (0, 0, -5) looking at the origin with y up: the identity rotation, and the
  // eye moves to (0, 0, 0).
  Mat4 v;
  Mat4LookAt(v, Vec3(0, 0, -5), Vec3(0, 0, 0), Vec3(0, 1, 0));
  const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(v.m[i], expected[i]) << i;
  Vec3 eye;
  eye.TransformPoint(Vec3(0, 0, -5), v);
  EXPECT_NEAR(eye.Length(), 0.0f, 1e-6f);
}

TEST(Geometry, PlaneLineAndVec2) {
  const Plane plane{0, 0, 1, -2};  // z = 2
  EXPECT_FLOAT_EQ(plane.SignedDistance(Vec3(5, 5, 3)), 1.0f);
  EXPECT_FLOAT_EQ(plane.SignedDistance(Vec3(0, 0, 0)), -2.0f);

  EXPECT_FLOAT_EQ(DistanceToLine(Vec3(3, 4, 7), Vec3(0, 0, 1), Vec3(0, 0, 1)), 5.0f);
  // Without a direction there is no line, so the distance to the base point is used: sqrt(9 + 16)
  // = 5.
  EXPECT_FLOAT_EQ(DistanceToLine(Vec3(3, 4, 0), Vec3(0, 0, 0), Vec3(0, 0, 0)), 5.0f) << "zero direction";

  Vec2 a(3, 4), b(1, 1), d;
  a.Sub(d, b);
  EXPECT_EQ(d.x, 2.0f);
  EXPECT_EQ(d.y, 3.0f);
  EXPECT_EQ(a.LengthSquared(), 25.0f);
  a.DivideInPlace(2.0f);
  EXPECT_EQ(a.x, 1.5f);
  EXPECT_EQ(a.Clear().y, 0.0f);
}

TEST(CameraParam, RecordDerivedIntrinsics) {
  const std::array<float, 9> R{-1, 0, 0, 0, 1, 0, 0, 0, -1};
  auto record = CameraCalibrationRecord::FromCameraModel(640, 480, 740, 745, 330, 235, 0, 0, 0, R, {0, 0, -3});
  const CCameraParam camera(99, record);
  EXPECT_EQ(camera.GetCameraId(), 99);
  EXPECT_EQ(camera.GetCameraNumber(), 0);
  EXPECT_TRUE(camera.IsEnabled());
  EXPECT_FALSE(camera.IsMirrored());
  EXPECT_FLOAT_EQ(camera.GetProjection().m[0], 2 * 740.0f / 640);
  EXPECT_FLOAT_EQ(camera.GetProjection().m[5], 2 * 745.0f / 480);
  // These values correspond to near 0.1 and far 100; the explicitly built camera below has far
  // 200.
  EXPECT_FLOAT_EQ(camera.GetProjection().m[10], 100.0f / 99.9f);
  EXPECT_FLOAT_EQ(camera.GetProjection().m[14], -10.0f / 99.9f);
  EXPECT_NEAR(camera.GetProjection().m[4], 0.0f, 1e-7f) << "no skew for K3 = 0";
  EXPECT_FLOAT_EQ(camera.GetPrincipalOffset().x, 320.0f - 330.0f);
  EXPECT_FLOAT_EQ(camera.GetPrincipalOffset().y, 240.0f - 235.0f);
  EXPECT_EQ(camera.GetLens().m[12], 0.0f);
  EXPECT_EQ(camera.GetLens().m[2], -330.0f);

  // K3 gives the skew -1/tan(acos(K3/K4)).
  record.K[3] = -10.0f;
  const CCameraParam skewed(1, record);
  // K[4] is -745, so the cosine is about 0.0134 and the expected skew about -0.0134.
  const double theta = std::acos(-10.0 / -745.0);
  EXPECT_NEAR(skewed.GetProjection().m[4], -1.0 / std::tan(theta), 1e-6);

  const float rotation[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  const CCameraParam explicitCamera(640, 480, 320, 240, 740, 745, 0, 0, 0, rotation, 0, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(explicitCamera.GetProjection().m[10], 200.0f / 199.9f);
  EXPECT_FLOAT_EQ(explicitCamera.GetProjection().m[0], 2 * 740.0f / 640);

  const CCameraParam copy = camera;  // a plain record
  EXPECT_EQ(copy.GetView().m[14], camera.GetView().m[14]);
}

}  // namespace
