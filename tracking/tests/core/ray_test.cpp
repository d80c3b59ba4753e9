/*
 * Checks the path from a 176-byte calibration record through a camera to the rays it casts, and
 * then the sums and bookkeeping done on those rays. LookingAt and LensPixel work out poses and
 * pixels from plain geometry, without asking the camera, so a ray cast through such a pixel can be
 * held against the world point it came from. RayFixture goes the other way: its unit camera turns
 * a wanted direction into the image point that yields it. The tests share constant data alone, so
 * they can run in any order.
 */
#include "tracking/core/calibration_record.h"
#include "tracking/core/camera_param.h"
#include "tracking/core/point_3d.h"
#include "tracking/core/ray.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Record bytes written independently of the codec: 640 x 480, selector 1.0, K = 1..9,
// R = diag(-1, 0.5, -2), position (0.25, -1.5, 3), L = (740, 0, -320, 0, 745, -240,
// 0, 0, -1), D = (-0.125, 0.0625, 0, 7), and marker bytes in the unread stretches.
const uint8_t kGoldenRecord[176] = {
    0x80, 0x02, 0x00, 0x00, 0xE0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0xDE, 0xAD, 0xBE, 0xEF,
    0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0x40,
    0x00, 0x00, 0xA0, 0x40, 0x00, 0x00, 0xC0, 0x40, 0x00, 0x00, 0xE0, 0x40, 0x00, 0x00, 0x00, 0x41,
    0x00, 0x00, 0x10, 0x41, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
    0xA8, 0xA9, 0xAA, 0xAB, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0xC0, 0xBF, 0x00, 0x00, 0x40, 0x40,
    0x00, 0x00, 0x39, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xC3, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x40, 0x3A, 0x44, 0x00, 0x00, 0x70, 0xC3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0xBE, 0x00, 0x00, 0x80, 0x3D, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xE0, 0x40, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB,
};

TEST(CalibrationRecord, RoundTripsTheGoldenBytesFieldByField) {
  CameraCalibrationRecord record;
  // The multi-byte fields are little-endian: 0x80, 0x02, 0x00, 0x00 is 0x0280 = 640. K starts at
  // byte 16, R at 52, the position at 100, L at 112 and D at 148.
  ASSERT_TRUE(record.Read(kGoldenRecord, sizeof(kGoldenRecord)));
  EXPECT_EQ(record.width, 640);
  EXPECT_EQ(record.height, 480);
  EXPECT_EQ(record.modelSelector, 1.0f);
  EXPECT_FALSE(record.UsesLensModel());
  EXPECT_EQ(record.K[0], 1.0f);
  EXPECT_EQ(record.K[8], 9.0f);
  EXPECT_EQ(record.R[0], -1.0f);
  EXPECT_EQ(record.R[4], 0.5f);
  EXPECT_EQ(record.R[8], -2.0f);
  EXPECT_EQ(record.position, (std::array<float, 3>{0.25f, -1.5f, 3.0f}));
  EXPECT_EQ(record.L[0], 740.0f);
  EXPECT_EQ(record.L[2], -320.0f);
  EXPECT_EQ(record.L[5], -240.0f);
  EXPECT_EQ(record.D, (std::array<float, 4>{-0.125f, 0.0625f, 0.0f, 7.0f}));
  // These fields are named after their byte offsets in the record: 12, 88 and 164. They hold 4, 12
  // and 12 bytes and must survive reading, or the byte comparison below fails.
  EXPECT_EQ(record.unread12[0], 0xDE);
  EXPECT_EQ(record.unread88[11], 0xAB);
  EXPECT_EQ(record.unread164[0], 0xF0);

  const auto bytes = record.ToBytes();
  EXPECT_EQ(std::memcmp(bytes.data(), kGoldenRecord, sizeof(kGoldenRecord)), 0)
      << "unread stretches and every field come back byte for byte";

  // One byte short of 176 is the nearest wrong size. Width must still be 0 afterwards, so a
  // refused read leaves the default record as it was.
  CameraCalibrationRecord untouched;
  EXPECT_FALSE(untouched.Read(kGoldenRecord, 175)) << "a short buffer is refused";
  EXPECT_EQ(untouched.width, 0);
  EXPECT_FALSE(untouched.Read(nullptr, 176));
}

TEST(CalibrationRecord, ModelRecordHasTheDocumentedIntrinsicsAndZeroedStretches) {
  const std::array<float, 9> R{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const auto record =
      CameraCalibrationRecord::FromCameraModel(640, 480, 740, 745, 330, 235, 0.1f, 0.01f, 0.001f, R, {1, 2, 3});
  EXPECT_TRUE(record.UsesLensModel());
  // The same intrinsics are stored twice in different layouts. K has negated focal lengths and the
  // principal point in its last row (indices 6 and 7); L has positive focal lengths and the
  // negated principal point in its last column (indices 2 and 5). Mixing up the two moves the
  // principal point.
  EXPECT_EQ(record.K, (std::array<float, 9>{-740, 0, 0, 0, -745, 0, -330, -235, -1}));
  EXPECT_EQ(record.L, (std::array<float, 9>{740, 0, -330, 0, 745, -235, 0, 0, -1}));
  EXPECT_EQ(record.D, (std::array<float, 4>{0.1f, 0.01f, 0.001f, 0.0f}));
  const auto bytes = record.ToBytes();
  // First and last byte of each unread stretch: 12 to 15, 88 to 99 and 164 to 175.
  for (size_t i : {12u, 15u, 88u, 99u, 164u, 175u}) EXPECT_EQ(bytes[i], 0) << i;
}

// Camera axes as world vectors, and R of the record for them: the reconstruction reads
// right = -column 0, up = column 1, forward = -column 2.
struct Pose {
  Vec3 position, right, up, forward;
  std::array<float, 9> R;
};

// Builds the axes by cross products from the world's +y. Position and target must differ, and the
// view must not run along the y axis, or a zero vector gets normalized. Looking along +z gives
// right = +x, up = +y and R = diag(-1, 1, -1), the same matrix that UnitCamera writes out by hand.
Pose LookingAt(const Vec3& position, const Vec3& target) {
  Pose pose;
  pose.position = position;
  pose.forward.Sub(target, position);
  pose.forward.Normalize();
  pose.right.Cross(Vec3(0, 1, 0), pose.forward);
  pose.right.Normalize();
  pose.up.Cross(pose.forward, pose.right);
  const Vec3 c0(-pose.right.x, -pose.right.y, -pose.right.z);
  const Vec3& c1 = pose.up;
  const Vec3 c2(-pose.forward.x, -pose.forward.y, -pose.forward.z);
  // Stored row by row, so column 0 lands at indices 0, 3 and 6. The signs undo those of the
  // reconstruction: right and forward go in negated, up as it is.
  pose.R = {c0.x, c1.x, c2.x, c0.y, c1.y, c2.y, c0.z, c1.z, c2.z};
  return pose;
}

// The default principal point (330, 235) is deliberately not the image centre (320, 240), so a
// mix-up of the two shows. Tests that need a centred one must set cx and cy themselves.
struct Intrinsics {
  int width = 640, height = 480;
  float fx = 740, fy = 745, cx = 330, cy = 235;
  float k1 = 0, k2 = 0, k3 = 0;
};

// The pixel at which the lens model's ray points at the world point: the pinhole image
// point, then the radial factor inverted (s m(s^2 rho^2) = 1 by Newton's method).
Vec2 LensPixel(const Pose& pose, const Intrinsics& in, const Vec3& world) {
  // The point must not lie in the camera's own plane, since zc is a divisor. The work is done in
  // double so that its rounding stays well below the float tolerances of the tests.
  Vec3 c;
  c.Sub(world, pose.position);
  const double zc = c.Dot(pose.forward);
  const double xn = c.Dot(pose.right) / zc;
  const double yn = c.Dot(pose.up) / zc;
  const double rho2 = xn * xn + yn * yn;
  // The lens model multiplies the image point by m, so the pixel has to sit at s times the pinhole
  // point with s * m = 1. Without distortion m is 1 and dm is 0, and s stays at 1 from the first
  // step on.
  double s = 1.0;
  for (int i = 0; i < 50; ++i) {
    const double r2 = s * s * rho2;
    const double m = 1 + in.k1 * r2 + in.k2 * r2 * r2 + in.k3 * r2 * r2 * r2;
    const double dm = (2 * in.k1 * s * rho2) + (4 * in.k2 * s * s * s * rho2 * rho2) +
                      (6 * in.k3 * std::pow(s, 5) * rho2 * rho2 * rho2);
    // Newton step for f(s) = s * m(s) - 1, whose derivative by the product rule is m + s * dm. The
    // loop has no convergence test; it simply runs its 50 rounds.
    s -= (s * m - 1) / (m + s * dm);
  }
  // Image rows grow downwards while up is positive, hence the minus on yn. A point on the forward
  // axis has xn = yn = 0 and lands on (cx, cy) for all distortion terms.
  return Vec2(static_cast<float>(s * xn * in.fx + in.cx), static_cast<float>(-s * yn * in.fy + in.cy));
}

// Compares component by component, so a ray pointing the opposite way fails too, which a
// comparison of lines would let pass.
void ExpectSameDirection(const Vec3& a, const Vec3& b, float tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

Vec3 DirectionTo(const Vec3& from, const Vec3& to) {
  Vec3 d;
  d.Sub(to, from);
  d.Normalize();
  return d;
}

const Vec3 kWorldPoints[] = {{0, 0, 0}, {0.4f, 0.3f, -0.2f}, {-0.9f, 0.8f, 0.5f}, {1.2f, -0.6f, 0.9f}};

TEST(CameraModels, LensModelRayThroughTheImageOfAPointHitsThePoint) {
  struct Case { const char* name; float k1, k2, k3; };
  const Case cases[] = {{"pinhole", 0, 0, 0}, {"barrel", -0.08f, 0.01f, 0}, {"all three", 0.05f, -0.02f, 0.003f}};
  const Pose pose = LookingAt(Vec3(0.5f, 1.2f, -3.0f), Vec3(0, 0, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Intrinsics in;
    in.k1 = c.k1, in.k2 = c.k2, in.k3 = c.k3;
    const auto record = CameraCalibrationRecord::FromCameraModel(
        in.width, in.height, in.fx, in.fy, in.cx, in.cy, in.k1, in.k2, in.k3, pose.R,
        {pose.position.x, pose.position.y, pose.position.z});
    CCameraParam camera(77, record);
    // Replaces the 77 given to the constructor; the ray computed below has to carry 3.
    camera.SetCameraNumber(3);
    ASSERT_TRUE(camera.UsesLensModel());
    ExpectSameDirection(camera.Right(), pose.right, 1e-6f);
    ExpectSameDirection(camera.Forward(), pose.forward, 1e-6f);
    for (const Vec3& world : kWorldPoints) {
      const Vec2 pixel = LensPixel(pose, in, world);
      CRay ray;
      ASSERT_TRUE(ray.Compute(C2DPoint(5, pixel.x, pixel.y, 0), camera));
      EXPECT_EQ(ray.GetCameraNumber(), 3);
      ExpectSameDirection(ray.GetDirection(), DirectionTo(pose.position, world), 1e-5f);
      Vec3 foot;
      // The foot is the point of the ray nearest to the world point, so its distance from that
      // point is how far the ray misses.
      ray.ClosestPointTo(world, foot);
      EXPECT_LT(foot.Distance(world), 1e-5f * 4.0f) << "within 1e-5 per metre of range";
    }
  }
}

TEST(CameraModels, ProjectThenCastBackAgreesForBothModels) {
  // Project applies no principal offset or distortion, so the round trip holds for a
  // centred principal point without distortion.
  const Pose pose = LookingAt(Vec3(-2.0f, 1.5f, 2.5f), Vec3(0.1f, 0, 0));
  Intrinsics in;
  in.cx = 320, in.cy = 240;
  for (float selector : {0.0f, 1.0f}) {
    SCOPED_TRACE(selector);
    auto record = CameraCalibrationRecord::FromCameraModel(in.width, in.height, in.fx, in.fy, in.cx, in.cy, 0, 0,
                                                           0, pose.R, {pose.position.x, pose.position.y, pose.position.z});
    // The record carries both K and L, so changing the selector alone switches the model: 0 picks
    // the lens model, 1 the projective one. The geometry stays the same, which is why one expected
    // pixel serves both.
    record.modelSelector = selector;
    CCameraParam camera(1, record);
    EXPECT_EQ(camera.UsesLensModel(), selector == 0.0f);
    for (const Vec3& world : kWorldPoints) {
      Vec2 pixel;
      ASSERT_TRUE(camera.Project(world, pixel));
      const Vec2 expected = LensPixel(pose, in, world);
      EXPECT_NEAR(pixel.x, expected.x, 1e-3f);
      EXPECT_NEAR(pixel.y, expected.y, 1e-3f);
      CRay ray(C2DPoint(1, pixel.x, pixel.y, 0), camera);
      ExpectSameDirection(ray.GetDirection(), DirectionTo(pose.position, world), 1e-5f);
    }
    // The -7 values are markers: a failed Project must leave the caller's pixel alone.
    Vec2 untouched(-7, -7);
    EXPECT_FALSE(camera.Project(pose.position, untouched)) << "a point at the camera has no pixel";
    EXPECT_EQ(untouched.x, -7);
  }
}

TEST(CameraModels, ProjectiveModelHonoursPrincipalOffsetAndRadialTerms) {
  // With an off-centre principal point the projective model's offset and the lens
  // model's (cx, cy) lead to the same pinhole ray.
  const Pose pose = LookingAt(Vec3(1, 2, -2.5f), Vec3(0, 0, 0));
  Intrinsics in;
  const auto lensRecord = CameraCalibrationRecord::FromCameraModel(
      in.width, in.height, in.fx, in.fy, in.cx, in.cy, 0, 0, 0, pose.R, {pose.position.x, pose.position.y, pose.position.z});
  auto projectiveRecord = lensRecord;
  // Even a small non-zero selector means the projective model; the test for the lens model is
  // against 0, not against a rounded value.
  projectiveRecord.modelSelector = 0.001f;
  const CCameraParam lens(1, lensRecord), projective(1, projectiveRecord);
  EXPECT_TRUE(lens.UsesLensModel());
  EXPECT_FALSE(projective.UsesLensModel());
  for (const Vec3& world : kWorldPoints) {
    const Vec2 pixel = LensPixel(pose, in, world);
    const CRay a(C2DPoint(1, pixel.x, pixel.y, 0), lens);
    const CRay b(C2DPoint(1, pixel.x, pixel.y, 0), projective);
    ExpectSameDirection(a.GetDirection(), b.GetDirection(), 1e-5f);
  }

  // Radial terms: the projective model uses k1, k2 only, the lens model k3 as well.
  auto radial = lensRecord;
  // k1 = 0.1, k2 = 0 and k3 = 0.5, so the models differ by the k3 term alone.
  radial.D = {0.1f, 0.0f, 0.5f, 0.0f};
  auto radialProjective = radial;
  radialProjective.modelSelector = 2.0f;
  const CCameraParam lensK(1, radial), projectiveK(1, radialProjective);
  // Far from the principal point, where k3 counts. Here xn = -310 / 740 = -0.419 and yn = 205 /
  // 745 = 0.275, so r2 is about 0.251 and k3 * r2^3 about 0.008. The lens factor is then 1.033
  // with k3 against 1.025 without it, enough to pass the 1e-3 threshold.
  const C2DPoint corner(1, 20.0f, 30.0f, 0);
  const CRay withK3(corner, lensK), withoutK3(corner, projectiveK);
  EXPECT_GT(std::fabs(withK3.GetDirection().x - withoutK3.GetDirection().x), 1e-3f);
}

TEST(CameraModels, PrincipalPointGivesTheForwardAxis) {
  const Pose pose = LookingAt(Vec3(3, 1, 1), Vec3(0, 0.5f, 0));
  Intrinsics in;
  // At the principal point the radius is 0, so even this strong k1 must leave the ray on the axis.
  in.k1 = 0.2f;
  const auto record = CameraCalibrationRecord::FromCameraModel(in.width, in.height, in.fx, in.fy, in.cx, in.cy,
                                                               in.k1, 0, 0, pose.R, {3, 1, 1});
  const CCameraParam camera(1, record);
  const CRay ray(C2DPoint(1, in.cx, in.cy, 0), camera);
  ExpectSameDirection(ray.GetDirection(), pose.forward, 1e-6f);
  EXPECT_EQ(ray.GetOrigin().x, 3.0f);
}

TEST(CameraModels, ExplicitAndLensModelSettersMatchTheRecordCamera) {
  const Pose pose = LookingAt(Vec3(-1, 2, 3), Vec3(0, 0, 0));
  Intrinsics in;
  in.k1 = -0.05f;
  const auto record = CameraCalibrationRecord::FromCameraModel(in.width, in.height, in.fx, in.fy, in.cx, in.cy,
                                                               in.k1, 0, 0, pose.R, {-1, 2, 3});
  const CCameraParam fromRecord(1, record);
  // Mind the argument order: this constructor and SetLensModel take cx, cy before fx, fy, whereas
  // FromCameraModel takes fx, fy first. All are plain numbers, so the compiler does not notice a
  // swap.
  const CCameraParam explicitCamera(in.width, in.height, in.cx, in.cy, in.fx, in.fy, -1, 2, 3, pose.R.data(),
                                    in.k1, 0, 0, 1.5f, 2.5f);
  EXPECT_TRUE(explicitCamera.UsesLensModel());
  EXPECT_EQ(explicitCamera.GetSpare2(), 2.5f);
  // The offset is half the width minus cx: 320 - 330 = -10.
  EXPECT_FLOAT_EQ(explicitCamera.GetPrincipalOffset().x, 320.0f - in.cx);
  CCameraParam library;
  const float unused[6] = {};
  library.SetLensModel(in.cx, in.cy, in.fx, in.fy, in.k1, 0, 0, unused, -1, 2, 3, pose.R.data());
  EXPECT_EQ(library.GetWidth(), 0) << "the setter leaves the image size alone";

  for (const Vec3& world : kWorldPoints) {
    const Vec2 pixel = LensPixel(pose, in, world);
    const C2DPoint point(1, pixel.x, pixel.y, 0);
    const CRay a(point, fromRecord), b(point, explicitCamera), c(point, library);
    ExpectSameDirection(a.GetDirection(), DirectionTo(pose.position, world), 1e-5f);
    ExpectSameDirection(b.GetDirection(), a.GetDirection(), 1e-5f);
    ExpectSameDirection(c.GetDirection(), a.GetDirection(), 1e-5f);
  }
}

TEST(CameraModels, DegenerateCalibrationFailsClearlyInsteadOfYieldingNaN) {
  CameraCalibrationRecord zeros;  // all fields 0: no focal length, no orientation
  zeros.width = 640;
  zeros.height = 480;
  const CCameraParam camera(1, zeros);
  CRaySet rays;
  rays.Allocate(1);
  // Index 0 exists after Allocate(1), so the false result comes from the camera and not from the
  // index. The stored direction must then be exactly zero, which callers can test for, unlike NaN.
  EXPECT_FALSE(rays.SetRay(0, C2DPoint(1, 100, 100, 0), camera));
  const Vec3& d = rays.GetAt(0)->GetDirection();
  EXPECT_EQ(d.x, 0.0f);
  EXPECT_EQ(d.y, 0.0f);
  EXPECT_EQ(d.z, 0.0f);
  Vec2 pixel;
  EXPECT_FALSE(camera.Project(Vec3(1, 1, 1), pixel));

  zeros.modelSelector = 1.0f;  // projective, K4 = 0
  const CCameraParam projective(1, zeros);
  CRay ray;
  EXPECT_FALSE(ray.Compute(C2DPoint(1, 10, 10, 0), projective));
  CRay carrier;
  // The area is set because a marker of area 0 also gives diameter 0, and the check would then
  // pass without reaching the camera.
  carrier.GetImagePoint().SetArea(50);
  EXPECT_EQ(carrier.MarkerDiameter(Vec3(0, 0, 1), projective), 0.0f) << "no auxiliary ray can be formed";
}

// Rays with a given origin and direction, built through a default camera (identity view,
// so the direction is what the image point asks for) and then moved.
class RayFixture : public ::testing::Test {
 protected:
  // Lens model with unit focal lengths looking along +z (right +x, up +y).
  static CCameraParam UnitCamera(int camera, const Vec3& origin) {
    CCameraParam param;
    param.SetCameraNumber(camera);
    // By the column rule for R this is right = +x, up = +y, forward = +z. With unit focal lengths
    // and a zero principal point, pixel (u, v) gives the direction (u, -v, 1) before normalizing.
    const float R[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    const float unused[6] = {};
    param.SetLensModel(0, 0, 1, 1, 0, 0, 0, unused, origin.x, origin.y, origin.z, R);
    return param;
  }

  // The direction needs z > 0, since only its ratios to z survive: (0, 0, -1) would come out as
  // (0, 0, 1). The label goes into the upper 16 bits of the point's number and the id into the
  // lower 16, so label 3 with id 1 is 0x00030001. The shift is done unsigned to keep large labels
  // from overflowing a signed int.
  static CRay Make(int camera, int id, const Vec3& origin, const Vec3& direction, int label = 0) {
    const CCameraParam param = UnitCamera(camera, origin);
    // Lens model: x = u, y = -v on the unit-depth plane.
    C2DPoint point(static_cast<int32_t>((static_cast<uint32_t>(label) << 16) | id), direction.x / direction.z,
                   -direction.y / direction.z, 0);
    return CRay(point, param);
  }
};

TEST_F(RayFixture, ClosestPointsAngleAndParallelRays) {
  const CRay a = Make(1, 1, Vec3(0, 0, 0), Vec3(0, 0, 1));
  // This ray leaves (1, 0, 0) at 45 degrees towards the first one and meets it at (0, 0, 1), so t
  // is 1 and the angle pi / 4.
  const CRay b = Make(2, 1, Vec3(1, 0, 0), Vec3(-1, 0, 1));
  float t = -1;
  Vec3 p;
  ASSERT_TRUE(a.ClosestPointToRay(b, t, p));
  EXPECT_NEAR(t, 1.0f, 1e-6f);
  EXPECT_NEAR(p.z, 1.0f, 1e-6f);
  EXPECT_NEAR(a.AngleTo(b), 0.785398f, 1e-5f);
  EXPECT_EQ(a.AngleTo(a), 0.0f) << "a cosine rounded above 1 must not give NaN";

  const CRay parallel = Make(3, 1, Vec3(5, 5, 0), Vec3(0, 0, 1));
  // t and p still hold the results of the crossing above, so the zeros show that a failed call
  // clears its outputs, unlike Project, which leaves them alone.
  EXPECT_FALSE(a.ClosestPointToRay(parallel, t, p));
  EXPECT_EQ(t, 0.0f);
  EXPECT_EQ(p.x + p.y + p.z, 0.0f);
  // Origin and direction differ here, yet the rays count as equal: identity is the camera number
  // and the point's id. Ray b has the same id but another camera.
  EXPECT_TRUE(a.IsEqual(Make(1, 1, Vec3(9, 9, 9), Vec3(0, 1, 1))));
  EXPECT_FALSE(a.IsEqual(b));
}

TEST_F(RayFixture, MarkerDiameterComesFromTheAreaOnTheImageSideAwayFromTheEdge) {
  const Pose pose = LookingAt(Vec3(0, 0, -2), Vec3(0, 0, 0));
  Intrinsics in;
  in.cx = 320, in.cy = 240;
  const auto record = CameraCalibrationRecord::FromCameraModel(in.width, in.height, in.fx, in.fy, in.cx, in.cy, 0,
                                                               0, 0, pose.R, {0, 0, -2});
  const CCameraParam camera(1, record);
  for (float x : {200.0f, 500.0f}) {
    SCOPED_TRACE(x);
    C2DPoint point(1, x, 240.0f, 0);
    point.SetArea(0);
    CRay ray(point, camera);
    // The point 2 units along the ray, whose origin is at z = -2. It is worked out once and used
    // again after the area changes.
    const Vec3 world(ray.GetDirection().x * 2, ray.GetDirection().y * 2, -2 + ray.GetDirection().z * 2);
    EXPECT_EQ(ray.MarkerDiameter(world, camera), 0.0f);

    point.SetArea(50);
    // Computed again so that the ray carries the point's new area.
    ray.Compute(point, camera);
    // Radius of a circle with the marker's area, the factor being 1 / pi: sqrt(50 / pi) is about
    // 3.99 pixels.
    const float r = std::sqrt(50 * 0.318309886f);
    // The second ray goes through the marker's rim on the side towards the image centre: 200
    // becomes about 204, and 500 about 496. The diameter is twice the distance by which that ray
    // misses the marker's centre.
    const CRay aux(C2DPoint(1, x < 320 ? x + r : x - r, 240.0f, 0), camera);
    Vec3 foot;
    aux.ClosestPointTo(world, foot);
    EXPECT_FLOAT_EQ(ray.MarkerDiameter(world, camera), 2 * foot.Distance(world));
    const float approximate = 2 * r * 2 / in.fx;  // image diameter at 2 m, ignoring the slant
    EXPECT_NEAR(ray.MarkerDiameter(world, camera), approximate, 0.1f * approximate);
  }
}

TEST_F(RayFixture, OrderByLabelPlacesRaysAtTheirLabels) {
  CRay one = Make(1, 1, Vec3(), Vec3(0, 0, 1), 3);
  CRay two = Make(1, 2, Vec3(), Vec3(0, 0, 1), 1);
  // The rays are local variables, so the set must not delete them; the sets that borrow rays here
  // are built with false.
  CRaySet set(false);
  set.Add(&one);
  set.Add(&two);
  // The count becomes the highest label plus one, 3 + 1 = 4, and positions without a ray hold
  // null. Code that walks an ordered set has to expect those nulls.
  EXPECT_EQ(set.OrderByLabel(), 4);
  EXPECT_EQ(set.GetAt(0), nullptr);
  EXPECT_EQ(set.GetAt(1), &two);
  EXPECT_EQ(set.GetAt(2), nullptr);
  EXPECT_EQ(set.GetAt(3), &one);

  // Duplicate labels end (the later one stays put) instead of swapping forever.
  CRay a = Make(1, 1, Vec3(), Vec3(0, 0, 1), 2);
  CRay b = Make(1, 2, Vec3(), Vec3(0, 0, 1), 2);
  CRay c = Make(1, 3, Vec3(), Vec3(0, 0, 1), 1);
  CRaySet dup(false);
  dup.Add(&a);
  dup.Add(&b);
  dup.Add(&c);
  // Labels 2, 2, 1 need three positions, and the set has three rays. The second ray with label 2
  // finds its position taken and is left at index 0, so with duplicates an index need not equal
  // the label.
  EXPECT_EQ(dup.OrderByLabel(), 3);
  EXPECT_EQ(dup.GetAt(1)->GetLabel(), 1);
  EXPECT_EQ(dup.GetAt(2)->GetLabel(), 2);
  EXPECT_EQ(dup.GetAt(0)->GetLabel(), 2);

  CRaySet copy(false);
  // The source was ordered above and has nulls at 0 and 2, which the copy has to cope with. The
  // copy holds the same ray objects, not duplicates.
  EXPECT_EQ(copy.CopyOrderedByLabel(set), 4);
  EXPECT_EQ(copy.GetAt(3), &one);
}

TEST_F(RayFixture, RaySetBookkeeping) {
  CRaySet storage;
  EXPECT_EQ(storage.Allocate(3), 3);
  const CCameraParam camera = UnitCamera(1, Vec3());
  EXPECT_FALSE(storage.SetRay(3, C2DPoint(), camera)) << "index equal to the count";
  EXPECT_EQ(storage.GetCount(), 3);
  // 0x00050002 is label 5 with id 2. Resetting the labels below clears the upper half, keeps the
  // id, and also sets the distance, even on the ray at index 2 that was never given a point.
  EXPECT_TRUE(storage.SetRay(0, C2DPoint(0x00050002, 0, 0, 0), camera));
  EXPECT_EQ(storage.GetAt(0)->GetLabel(), 5);
  storage.ResetLabels(2.5f);
  EXPECT_EQ(storage.GetAt(0)->GetLabel(), 0);
  EXPECT_EQ(storage.GetAt(0)->GetImagePoint().GetId(), 2);
  EXPECT_EQ(storage.GetAt(2)->GetDistance(), 2.5f);

  CRay r1 = Make(1, 1, Vec3(), Vec3(0, 0, 1));
  CRay r2 = Make(1, 2, Vec3(), Vec3(0, 0, 1));
  CRay r3 = Make(2, 1, Vec3(), Vec3(0, 0, 1));
  CRaySet mine(false), theirs(false);
  for (CRay* r : {&r1, &r2, &r3}) mine.Add(r);
  CRay r2twin = Make(1, 2, Vec3(1, 1, 1), Vec3(0, 1, 1));
  theirs.Add(&r2twin);
  theirs.Add(&r3);
  // The two are r3, present in both sets, and r2, matched by its twin with the same camera and id
  // despite another origin. r1 does not match r3: both have id 1, but from different cameras.
  EXPECT_EQ(mine.CountShared(theirs), 2);

  C3DPointSet points;
  points.Add(new C3DPoint(1, 0, 0, 0));
  points.Add(new C3DPoint(2, 0, 0, 0));
  points.GetAt(1)->AddRay(&r2);
  points.GetAt(0)->AddRay(&r3);
  CRaySetArray working(false);
  working.Add(&mine);
  // A null set in the array must be passed over when rays are removed.
  working.Add(nullptr);
  working.RemoveUsedRays(points, 1);
  // r2, attached to the point at index 1, is gone, while r3 stays although the point at index 0
  // uses it. The remaining rays close up and keep their order.
  ASSERT_EQ(mine.GetCount(), 2);
  EXPECT_EQ(mine.GetAt(0), &r1);
  EXPECT_EQ(mine.GetAt(1), &r3);
}

}  // namespace

// The angle limit answers exactly as the arc cosine would, above all for angles a hair
// either side of a or of pi - a, where its shortcut must not decide.
TEST_F(RayFixture, AngleLimitAnswersAsTheArcCosine) {
  constexpr float kPi = 3.1415927f;
  // Includes the cases at the edges: 0 switches the limit off, 1.6 lies above pi / 2 so that no
  // angle is both above a and below pi - a, and 3.2 exceeds pi so that all angles are below it.
  const float limits[] = {0.0f, 1e-4f, 0.01f, 0.17453292f, 0.7853982f, 1.4f, 1.5f, 1.6f, 3.2f};
  std::vector<double> angles;
  for (double phi = 0.0; phi < 3.1; phi += 0.01) angles.push_back(phi);
  for (const float a : limits) {
    for (const double centre : {static_cast<double>(a), kPi - static_cast<double>(a)}) {
      // 2001 angles in steps of 2e-6 cover 0.002 to either side of each critical value, far finer
      // than the 0.01 sweep above.
      for (int k = -1000; k <= 1000; ++k) angles.push_back(centre + k * 2e-6);
    }
  }
  int nearLimit = 0;
  for (const float a : limits) {
    SCOPED_TRACE(a);
    const CAngleLimit limit(a);
    int wrong = 0;
    for (const double phi : angles) {
      // Keeps phi / 2 below pi / 2, so the cosine, which Make divides by, stays positive.
      if (!(phi > 0.0 && phi < 3.14)) continue;
      // The two rays lean phi / 2 to either side of +z, so the angle between them is phi. Their
      // different origins have no bearing on it.
      const CRay one = Make(1, 1, Vec3(), Vec3(static_cast<float>(-std::sin(phi / 2)), 0, static_cast<float>(std::cos(phi / 2))));
      const CRay two = Make(2, 1, Vec3(1, 0, 0), Vec3(static_cast<float>(std::sin(phi / 2)), 0, static_cast<float>(std::cos(phi / 2))));
      // The reference is the angle measured from the finished rays, not phi, because building them
      // in float already shifts it slightly.
      const float angle = one.AngleTo(two);
      nearLimit += std::fabs(angle - a) < 1e-5f;
      // Each disagreement adds 1, so a failure is reported once per limit with the number of wrong
      // answers.
      wrong += limit.Below(one, two) != (angle < a);
      wrong += limit.Within(one, two) != (angle >= a && angle <= kPi - a);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(limit.On(), a > 0.0f);
  }
  EXPECT_GT(nearLimit, 100) << "the sweep must reach the limits themselves";
}
