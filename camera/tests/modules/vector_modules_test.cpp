/*
 * Checks the modules that turn image markers into positions in space: projection of single
 * markers, the three-marker clip, the pose derived from a clip, and the three-marker wand. One
 * test pins the byte layout of the stored settings. The clip and wand tests work backwards: they
 * place points in camera space, project them to pixels with their own pinhole formulas, feed those
 * in as markers and check the solved result. For these modules a frame is NextFrame, one AddMarker
 * per marker, then Process, and several slightly shifted frames are fed before the result is
 * checked.
 */
#include "camera/math/vec3d.h"
#include "camera/modules/module_linear_wand.h"
#include "camera/modules/module_projection.h"
#include "camera/modules/module_vector.h"
#include "camera/modules/module_vector_processing.h"
#include "camera/util/little_endian.h"
#include "camera/util/serializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Visorium {
namespace {

std::vector<uint8_t> Blob(Core::cSerializer& s) {
  std::vector<uint8_t> bytes(static_cast<size_t>(s.Size()));
  // Rewound before reading to take the record from its first byte, and again afterwards so that
  // the caller can pass the same serializer to Read.
  s.Rewind();
  s.ReadData(bytes.data(), static_cast<int>(bytes.size()));
  s.Rewind();
  return bytes;
}

// The stored records: sizes, field offsets, defaults and a round trip of every field.
TEST(VectorSettingsRecords, StoredByteForByteAtTheirOffsets) {
  cModuleVectorSettings vector;
  EXPECT_DOUBLE_EQ(vector.mDistance12, 116.052);
  EXPECT_DOUBLE_EQ(vector.mDistance23, 69.621);
  vector.mEnabled = true;
  vector.mDistance13 = 120.5;
  vector.mImager.mImageHeight = 480;
  vector.mReserved[0] = 0x5A;
  vector.mArrangement = 1;
  vector.mHighlightSelected = 1;
  Core::cSerializer vs(256);
  vector.Write(vs);
  std::vector<uint8_t> v = Blob(vs);
  // The offsets matter as much as the size: resizing mReserved, which starts at 80, would shift
  // mArrangement and mHighlightSelected away from 132 and 136, and records stored earlier would
  // read back wrong.
  ASSERT_EQ(v.size(), 144u);
  EXPECT_EQ(v[0], 1);
  EXPECT_DOUBLE_EQ(F64(&v[16]), 120.5);
  EXPECT_EQ(U32(&v[76]), 480u);
  EXPECT_EQ(v[80], 0x5A);
  EXPECT_EQ(U32(&v[132]), 1u);
  EXPECT_EQ(U32(&v[136]), 1u);
  cModuleVectorSettings vectorBack;
  ASSERT_TRUE(vectorBack.Read(vs));
  Core::cSerializer again(256);
  vectorBack.Write(again);
  // Comparing the rewritten bytes covers the whole record, including fields this test never sets.
  EXPECT_EQ(Blob(again), v);

  cModuleProjection projection;
  EXPECT_DOUBLE_EQ(projection.Settings().mMarkerDiameter, 11.1125);
  cModuleProjectionSettings p = projection.Settings();
  // The diameter default comes from the module; a settings object on its own starts at zero. The
  // wand's mOffset behaves the same way below, while its mLargestTilt is 60 even in a bare object.
  EXPECT_EQ(cModuleProjectionSettings().mMarkerDiameter, 0.0);
  p.mImager.mFocalLength = 4.5;
  p.mImager.mImageWidth = 640;
  Core::cSerializer ps(256);
  p.Write(ps);
  std::vector<uint8_t> pb = Blob(ps);
  ASSERT_EQ(pb.size(), 64u);
  EXPECT_DOUBLE_EQ(F64(&pb[8]), 11.1125);
  EXPECT_DOUBLE_EQ(F64(&pb[32]), 4.5);
  EXPECT_EQ(U32(&pb[56]), 640u);

  cModuleLinearWand wand;
  EXPECT_DOUBLE_EQ(wand.Settings().mOffset, 81.813);
  EXPECT_DOUBLE_EQ(wand.Settings().mLength, 140.893);
  cModuleLinearWandSettings reset;
  EXPECT_EQ(reset.mOffset, 0.0);
  EXPECT_EQ(reset.mLargestTilt, 60.0);
  cModuleLinearWandSettings w = wand.Settings();
  w.mFocalY = 741.0;
  Core::cSerializer ws(256);
  w.Write(ws);
  std::vector<uint8_t> wb = Blob(ws);
  ASSERT_EQ(wb.size(), 88u);
  EXPECT_DOUBLE_EQ(F64(&wb[48]), 741.0);
  EXPECT_DOUBLE_EQ(F64(&wb[80]), 60.0);
  cModuleLinearWandSettings wandBack;
  ASSERT_TRUE(wandBack.Read(ws));
  EXPECT_DOUBLE_EQ(wandBack.mFocalY, 741.0);

  // A short blob changes nothing.
  Core::cSerializer shortBlob(256);
  shortBlob.WriteInt(7);
  cModuleLinearWandSettings untouched;
  EXPECT_FALSE(untouched.Read(shortBlob));
  EXPECT_EQ(untouched.mLargestTilt, 60.0);
}

// A 640 x 480 camera of 3.84 x 2.88 mm with a 4.5 mm lens, principal point centred.
cStoredImager Imager640() {
  cStoredImager imager;
  // Both directions give 0.006 mm per pixel (3.84 / 640 and 2.88 / 480), so the 4.5 mm focal
  // length equals 750 pixels.
  imager.mImagerWidth = 3.84;
  imager.mImagerHeight = 2.88;
  imager.mFocalLength = 4.5;
  imager.mPrincipalX = 320;
  imager.mPrincipalY = 240;
  imager.mImageWidth = 640;
  imager.mImageHeight = 480;
  return imager;
}

cModuleProjectionSettings Projection640() {
  cModuleProjectionSettings s;
  s.mMarkerDiameter = 11.1125;
  s.mImager = Imager640();
  return s;
}

TEST(Projection, MarkerOfAreaPiLiesAtDiameterTimesFocalOverTwoPixelHeights) {
  cModuleProjection projection;
  projection.SetSettings(Projection640());
  const double pixelHeight = 2.88 / 480;
  // An area of pi means a radius of one pixel, so the image is two pixels or 0.012 mm across; by
  // similar triangles 11.1125 * 4.5 / 0.012 = 4167.19 mm.
  const double distance = 11.1125 * 4.5 / (2 * pixelHeight);
  projection.AddPoint(320, 240, static_cast<float>(M_PI));
  projection.AddPoint(420, 140, static_cast<float>(M_PI));
  double x, y, z;
  projection.GetPoint(0, x, y, z);
  EXPECT_NEAR(x, 0.0, 1e-3);
  EXPECT_NEAR(y, 0.0, 1e-3);
  EXPECT_NEAR(z, distance, distance * 1e-6);
  projection.GetPoint(1, x, y, z);
  // The area fixes the length of the ray and not z, so a marker off the centre has the same
  // distance but a smaller z.
  EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), distance, distance * 1e-6);
  EXPECT_LT(x, 0.0);  // right of the principal point: negative x
  EXPECT_GT(y, 0.0);  // above it: positive y
  // This ratio does not depend on the distance: -100 * 0.006 / 4.5 = -0.1333.
  EXPECT_NEAR(x / z, -100 * 3.84 / 640 / 4.5, 1e-6);
  // Index 2 is past the end. The variables still hold the second point, so a zero sum shows that
  // the call overwrote them.
  projection.GetPoint(2, x, y, z);
  EXPECT_EQ(x + y + z, 0.0);
}

TEST(Projection, ResultListsHoldAtMost512Points) {
  cModuleProjection projection;
  projection.SetSettings(Projection640());
  cModuleVector vector;
  cModuleVectorSettings vs;
  vs.mImager = Imager640();
  vector.SetSettings(vs);
  for (int i = 0; i < 513; ++i) {
    projection.AddPoint(static_cast<float>(i % 640), 100, 10);
    // Each distance is unique, so the entry at index 511 can be told apart: it lies at 1011, the
    // refused one at 1012.
    vector.AddPointAtDistance(static_cast<float>(i % 640), 100, 500.0 + i);
  }
  EXPECT_EQ(projection.PointCount(), 512);
  EXPECT_EQ(vector.PointCount(), 512);
  double x, y, z;
  vector.GetPoint(511, x, y, z);
  EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 1011.0, 1e-2);  // the 513th did not replace it
  projection.Reset();
  EXPECT_EQ(projection.PointCount(), 0);
}

// Pixel of a camera-space point in the solver's convention (ray (u, v, -f) in mm).
void Project(const cStoredImager& s, const Vec3d& p, float& px, float& py) {
  // Points in front of the camera have negative z, hence the division by -p.z. A point at x = 60,
  // z = -600 lands 0.1 * 750 = 75 pixels right of the centre, at 395.
  px = static_cast<float>(p.x / -p.z * s.mFocalLength * s.mImageWidth / s.mImagerWidth +
                          s.mPrincipalX);
  py = static_cast<float>(p.y / -p.z * s.mFocalLength * s.mImageHeight / s.mImagerHeight +
                          s.mPrincipalY);
}

// A clip (apex on top, base below) moving a little each frame: the module selects its
// three markers and solves positions that keep the clip's triangle.
TEST(VectorModule, SolvesTheClipTriangleFromOneCamera) {
  cModuleVector module;
  cModuleVectorSettings s;
  s.mEnabled = true;
  s.mImager = Imager640();
  module.SetSettings(s);
  const double half = 69.621 / 2;
  const double height = std::sqrt(116.052 * 116.052 - half * half);
  for (int frame = 0; frame < 6; ++frame) {
    const double shift = 2.0 * frame;
    // The depths of -590 and -610 stretch the base to sqrt(69.621^2 + 20^2), about 72.4. The check
    // for 69.621 within 0.5 therefore shows that the solved triangle keeps the lengths from the
    // settings, not those fed in.
    const Vec3d clip[3] = {{shift, -height / 2, -600}, {shift - half, height / 2, -590},
                           {shift + half, height / 2, -610}};
    module.NextFrame();
    EXPECT_EQ(module.PointCount(), 0);
    for (const Vec3d& p : clip) {
      float px, py;
      Project(s.mImager, p, px, py);
      module.AddMarker(px, py, 30, 6, 6);
    }
    module.Process();
  }
  ASSERT_EQ(module.PointCount(), 3);
  Vec3d solved[3];
  for (int i = 0; i < 3; ++i) module.GetPoint(i, solved[i].x, solved[i].y, solved[i].z);
  // Point 0 must be the apex, where the two long sides meet; the last check takes the base between
  // points 1 and 2.
  EXPECT_NEAR(solved[0].Distance(solved[1]), 116.052, 0.5);
  EXPECT_NEAR(solved[0].Distance(solved[2]), 116.052, 0.5);
  EXPECT_NEAR(solved[1].Distance(solved[2]), 69.621, 0.5);
  float ix, iy;
  module.GetImagePoint(3, ix, iy);
  EXPECT_EQ(ix + iy, 0.0f);

  // A frame with two markers leaves the list empty.
  module.NextFrame();
  module.AddMarker(100, 100, 30, 6, 6);
  module.AddMarker(200, 100, 30, 6, 6);
  module.Process();
  EXPECT_EQ(module.PointCount(), 0);
}

// The clip as three points in camera space, 500 mm away and turned a little.
void Clip(double turn, Vec3d& p1, Vec3d& p2, Vec3d& p3) {
  const double c = std::cos(turn), s = std::sin(turn);
  auto place = [&](double x, double y, double z) {
    // The depth of 500 is added after the rotation, so the clip turns about its own vertical axis.
    // p1 lies on that axis and stays put for every turn.
    return Vec3d(c * x + s * z, y, -s * x + c * z + 500.0);
  };
  p1 = place(0, -110, 0);
  p2 = place(-35, 0, 0);
  p3 = place(35, 0, 0);
}

TEST(VectorProcessing, CapturedReferenceIsTheZeroPose) {
  for (int arrangement : {0, 1}) {
    SCOPED_TRACE(arrangement);
    std::unique_ptr<cModuleVectorProcessing> module(cModuleVectorProcessing::Create());
    Vec3d p1, p2, p3;
    Clip(0.2, p1, p2, p3);
    module->Process(arrangement, p1, p2, p3);
    double tx, ty, tz, yaw, pitch, roll;
    module->GetTranslation(tx, ty, tz);
    // The pose must be clearly off zero before the capture, or the zero checks after it would
    // prove nothing.
    EXPECT_GT(std::fabs(tx) + std::fabs(ty) + std::fabs(tz), 1.0);
    EXPECT_EQ(module->DebugPointCount(), 8);  // raw 3 + pivot, processed 3 + pivot

    // The pose is read after another Process of the same points, so it is measured against the
    // reference just captured.
    module->CaptureReference();
    module->Process(arrangement, p1, p2, p3);
    module->GetTranslation(tx, ty, tz);
    module->GetAngles(yaw, pitch, roll);
    EXPECT_NEAR(tx, 0.0, 1e-6);
    EXPECT_NEAR(ty, 0.0, 1e-6);
    EXPECT_NEAR(tz, 0.0, 1e-6);
    EXPECT_NEAR(yaw, 0.0, 1e-4);
    EXPECT_NEAR(pitch, 0.0, 1e-4);
    EXPECT_NEAR(roll, 0.0, 1e-4);

    // Turning the clip from there shows up as yaw, scaled by 4.
    Clip(0.25, p1, p2, p3);
    module->Process(arrangement, p1, p2, p3);
    module->GetAngles(yaw, pitch, roll);
    // A turn of 0.25 - 0.2 = 0.05 rad is 2.86 degrees, or 11.46 after scaling; the sign is left
    // open.
    EXPECT_NEAR(std::fabs(yaw), 4 * 0.05 * 180 / M_PI, 0.5);
  }
}

TEST(VectorProcessing, DebugPointsFollowTheSwitchesAndAMissingClipKeepsThePose) {
  std::unique_ptr<cModuleVectorProcessing> module(cModuleVectorProcessing::Create());
  cModuleVectorProcessingSettings settings = module->Settings();
  // Of the eight points shown by default this leaves the three processed markers, without raw
  // points or pivots.
  settings.mReplaceRaw = true;
  settings.mShowPivot = false;
  module->SetSettings(settings);
  Vec3d p1, p2, p3;
  Clip(0.1, p1, p2, p3);
  module->Process(0, p1, p2, p3);
  EXPECT_EQ(module->DebugPointCount(), 3);
  double before[3], after[3];
  module->GetTranslation(before[0], before[1], before[2]);

  cModuleVector empty;  // holds no points
  module->Update(empty);
  EXPECT_EQ(module->DebugPointCount(), 0);
  module->GetTranslation(after[0], after[1], after[2]);
  // Exact comparison is right here, as the translation must not be recomputed.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i], before[i]);

  // An unknown arrangement: identity orientation, pivot at the origin.
  module->Process(7, p1, p2, p3);
  double yaw, pitch, roll;
  module->GetAngles(yaw, pitch, roll);
  EXPECT_EQ(yaw + pitch + roll, 0.0);
}

// Three collinear markers of a tilted wand; the wand is valid only strictly inside
// the largest tilt.
TEST(LinearWand, TiltExactlyAtTheLimitIsNotValid) {
  cModuleLinearWand module;
  cModuleLinearWandSettings s = module.Settings();
  s.mImagerWidth = 3.84;
  s.mImagerHeight = 2.88;
  s.mFocalX = 740;
  s.mFocalY = 740;
  s.mPrincipalX = 320;
  s.mPrincipalY = 240;
  s.mImageWidth = 640;
  s.mImageHeight = 480;
  // A wide limit for the first pass, which serves to measure the tilt that the later limits are
  // built from.
  s.mLargestTilt = 90;
  module.SetSettings(s);

  // About 0.581: the middle marker lies that share of the way from the far marker to the near one.
  const double fraction = s.mOffset / s.mLength;
  auto feed = [&](int frame) {
    const Vec3d near(-60 + frame, 10, 900), far(80 + frame, -20, 1000);
    const Vec3d middle(far.x + (near.x - far.x) * fraction, far.y + (near.y - far.y) * fraction,
                       far.z + (near.z - far.z) * fraction);
    module.NextFrame();
    for (const Vec3d& p : {near, middle, far}) {
      // Unlike in Project, z is positive here and the focal length is in pixels: in frame 0 the
      // near marker lands at 320 + 740 * -60 / 900 = 270.7.
      module.AddMarker(static_cast<float>(320 + 740 * p.x / p.z),
                       static_cast<float>(240 + 740 * p.y / p.z), 30, 6, 6);
    }
    module.Process();
  };
  for (int frame = 0; frame < 5; ++frame) feed(frame);
  const double tilt = module.TiltAngle();
  ASSERT_GT(std::fabs(tilt), 1.0);
  ASSERT_LT(std::fabs(tilt), 89.0);

  s.mLargestTilt = std::fabs(tilt);
  module.SetSettings(s);
  // Without NextFrame the markers of the last frame stay in place, so the limit is the one thing
  // that differs between these passes.
  module.Process();
  ASSERT_DOUBLE_EQ(module.TiltAngle(), tilt);
  EXPECT_FALSE(module.IsWandValid());
  s.mLargestTilt = std::fabs(tilt) + 1e-6;
  module.SetSettings(s);
  module.Process();
  EXPECT_TRUE(module.IsWandValid());

  // The wand was valid a moment ago and the limit is unchanged, so the single marker alone must
  // make it invalid.
  module.NextFrame();
  module.AddMarker(100, 100, 30, 6, 6);
  module.Process();
  EXPECT_FALSE(module.IsWandValid());
}

}  // namespace
}  // namespace Visorium
