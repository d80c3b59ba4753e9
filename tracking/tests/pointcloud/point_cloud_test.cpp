/*
 * Exercises CPointCloud through its public calls, from loading calibration to rebuilding a marker.
 * Cameras enter a cloud through LoadCalibration, which reads a block made by ThreeCameraBlock, or
 * through AddCamera. Points enter between BeginCameraFrame and EndCameraFrame, and Solve then
 * consumes them and yields rays, markers and a result time. The tests share no cloud, so they can
 * run in any order; the CameraUpdate fixture builds its old and new camera afresh for each test.
 * Table-driven tests name the failing row through SCOPED_TRACE or a streamed value.
 */
#include "tracking/pointcloud/point_cloud.h"
#include "tracking/tests/pointcloud/point_cloud_fixture.h"
#include "tracking/tests/pointcloud/ray_rig.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cmath>
#include <string>

using namespace PointCloudTesting;

namespace {

// A 640 by 480 camera without lens distortion, turned half a turn about y and standing at (0, 1,
// z). Only z varies, which is enough to tell the records of several cameras apart.
CameraCalibrationRecord SomeRecord(float z) {
  return CameraCalibrationRecord::FromCameraModel(640, 480, 800, 800, 320, 240, 0, 0, 0,
                                                  {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 1, z});
}

// Slots 0 to 2 get the ids 500 to 502 and stand at z = -3, -4 and -5. The builder is returned
// rather than its bytes, so that a test can still spoil one field before it calls Bytes().
BlockBuilder ThreeCameraBlock(int version) {
  BlockBuilder builder(version, 3);
  for (int i = 0; i < 3; ++i) builder.Camera(i, 500 + i, SomeRecord(-3.0f - i));
  return builder;
}

// Codes 0, 16 and -1 lie just outside the range 1 to 15 and must fall back to the text that code
// 11 has of its own.
TEST(PointCloudException, ResultTexts) {
  struct Case { int code; const char* text; };
  const Case cases[] = {
      {1, "File not found"}, {2, "Load failed"}, {3, "Failed"}, {4, "Cameras already started"},
      {5, "Cameras not running"}, {6, "Profile already loaded"}, {7, "Cameras running"}, {8, "Invalid file"},
      {9, "Invalid profile camera count"}, {10, "Unable to initialize cameras"}, {11, "Unknown"},
      {12, "No profile loaded"}, {13, "Point Cloud Library not initialized"}, {14, "No frame available"},
      {15, "Unable to access cameras"}, {0, "Unknown"}, {16, "Unknown"}, {-1, "Unknown"},
  };
  for (const Case& c : cases) EXPECT_STREQ(GetResultText(c.code), c.text) << c.code;
  // The enumerator and the number callers see must stay equal, since the texts above are looked up
  // by number.
  EXPECT_EQ(MakeResult(kPointCloudNoFrameAvailable), 14);
}

// Version 1 stores other units: 20 mm becomes 0.02, 50 cm becomes 0.5, 800 cm becomes 8 and the
// angle 0.2 is replaced by its sine, 0.19866933. Version 2 values pass through untouched. For
// version 3 the stored 99s must not show up anywhere, because the cloud keeps the settings it had.
TEST(LoadCalibration, VersionsScaleTheSettings) {
  struct Case {
    const char* name;
    int version;
    float residual, minLength, maxLength, angle;
    float expectResidual, expectMin, expectMax, expectAngle;
  };
  const Case cases[] = {
      {"version 1: mm, cm and a sine", 1, 20, 50, 800, 0.2f, 0.02f, 0.5f, 8.0f, 0.19866933f},
      {"version 2: as stored", 2, 0.015f, 0.3f, 7.0f, 0.157f, 0.015f, 0.3f, 7.0f, 0.157f},
      {"version 3: settings kept", 3, 99, 99, 99, 1.0f, 0.02f, 0.5f, -1.0f, 0.17453294f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockBuilder builder = ThreeCameraBlock(c.version);
    // The leading 4 is the minimum ray count. Versions 1 and 2 take it over, while version 3
    // leaves the cloud at 3, which the check further down tells apart.
    builder.Settings(4, c.residual, c.minLength, c.maxLength, c.angle);
    CPointCloud cloud;
    EXPECT_EQ(cloud.LoadCalibration(builder.Bytes().data(), builder.Bytes().size()), 3);
    EXPECT_EQ(cloud.GetCameraCount(), 3);
    EXPECT_FLOAT_EQ(cloud.GetResidual(), c.expectResidual);
    EXPECT_FLOAT_EQ(cloud.GetMinimumRayLength(), c.expectMin);
    EXPECT_FLOAT_EQ(cloud.GetMaximumRayLength(), c.expectMax);
    EXPECT_FLOAT_EQ(cloud.GetMinimumAngle(), c.expectAngle);
    EXPECT_EQ(cloud.GetMinimumRays(), c.version == 3 ? 3 : 4);
    EXPECT_EQ(cloud.GetFrameSelectionMode(), 2);
    // FindCamera gives a zero-based index but GetCameraNumber counts from one: id 502 is at index
    // 2, while id 501, at index 1, has number 2.
    EXPECT_EQ(cloud.FindCamera(502), 2);
    CCameraParam param;
    ASSERT_TRUE(cloud.GetCameraParam(501, &param));
    EXPECT_EQ(param.GetCameraNumber(), 2);
    EXPECT_TRUE(param.UsesLensModel());
  }
}

// A refused block must leave the cloud usable, so validation has to be finished before the first
// camera or setting is replaced.
TEST(LoadCalibration, BadBlocksAreRefusedBeforeAnythingChanges) {
  CPointCloud cloud;
  BlockBuilder good = ThreeCameraBlock(2);
  ASSERT_EQ(cloud.LoadCalibration(good.Bytes().data(), good.Bytes().size()), 3);
  // Moves the residual away from what the good block stored. A load that applied its settings
  // before failing would overwrite 0.007 and be noticed.
  cloud.SetResidual(0.007f);

  struct Case { const char* name; std::vector<uint8_t> bytes; PointCloudException code; };
  // The size has to match exactly: one byte less and one byte more are both refused as an invalid
  // file.
  const std::vector<uint8_t> shortBlock(good.Bytes().begin(), good.Bytes().end() - 1);
  std::vector<uint8_t> longBlock = good.Bytes();
  longBlock.push_back(0);
  // The three count rows keep the full block size, so the count alone causes the refusal, and it
  // is reported with its own code rather than as an invalid file.
  const Case cases[] = {
      {"camera count 0", BlockBuilder(ThreeCameraBlock(2)).Count(0).Bytes(), kPointCloudInvalidProfileCameraCount},
      {"camera count 257", BlockBuilder(ThreeCameraBlock(2)).Count(257).Bytes(), kPointCloudInvalidProfileCameraCount},
      {"negative count", BlockBuilder(ThreeCameraBlock(2)).Count(-5).Bytes(), kPointCloudInvalidProfileCameraCount},
      {"one byte short", shortBlock, kPointCloudInvalidFile},
      {"one byte long", longBlock, kPointCloudInvalidFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      cloud.LoadCalibration(c.bytes.data(), c.bytes.size());
      // Reached only when nothing was thrown. ADD_FAILURE does not leave the test, so the state
      // checks below still run for this row.
      ADD_FAILURE() << "no exception";
    } catch (PointCloudException code) {
      EXPECT_EQ(code, c.code);
    }
    EXPECT_EQ(cloud.GetCameraCount(), 3);
    EXPECT_FLOAT_EQ(cloud.GetResidual(), 0.007f);
  }
  // The size is the correct one here, so the null pointer itself must be what is refused.
  EXPECT_THROW(cloud.LoadCalibration(nullptr, CalibrationBlock::kSize), PointCloudException);
}

TEST(LoadCalibration, ADuplicateCameraIdIsRefusedWithoutLeaking) {
  // The refused camera's parameters are freed by the loader (the leak checker of the
  // address-sanitised build would report them otherwise).
  BlockBuilder builder = ThreeCameraBlock(2);
  // Slot 2 now repeats the id of slot 0. Loading carries on without that camera, and the return
  // value stays at the block's count of 3 although the cloud holds only 2.
  builder.Camera(2, 500, SomeRecord(-5.0f));
  CPointCloud cloud;
  EXPECT_EQ(cloud.LoadCalibration(builder.Bytes().data(), builder.Bytes().size()), 3);
  EXPECT_EQ(cloud.GetCameraCount(), 2);
}

// AddCamera returns the one-based number of the new camera, or -1 when it refuses. On success the
// cloud takes over the pointer; after -1 it still belongs to the caller.
TEST(Cameras, AddFindEnableAndRemove) {
  CPointCloud cloud;
  auto* first = new CCameraParam(CCameraParam(7, SomeRecord(-3)));
  EXPECT_EQ(cloud.AddCamera(first, 10, true), 1);
  EXPECT_EQ(first->GetCameraNumber(), 1);
  // Lives on the stack on purpose: the cloud must neither keep nor delete a camera it refuses.
  CCameraParam duplicate(7, SomeRecord(-4));
  EXPECT_EQ(cloud.AddCamera(&duplicate, 10, true), -1) << "caller keeps it";
  EXPECT_EQ(cloud.AddCamera(nullptr, 10, true), -1);
  EXPECT_EQ(cloud.AddCamera(new CCameraParam(9, SomeRecord(-4)), 10, true), 2);
  EXPECT_EQ(cloud.FindCamera(9), 1);
  EXPECT_EQ(cloud.FindCamera(0), -1) << "empty slots of the id table are no cameras";

  cloud.SetCameraEnabled(9, false);
  CCameraParam param;
  ASSERT_TRUE(cloud.GetCameraParam(9, &param));
  EXPECT_FALSE(param.IsEnabled());
  // Id -1 addresses the cameras as a group: camera 7 is not named here, yet it is disabled
  // afterwards.
  cloud.SetCameraEnabled(-1, false);
  cloud.GetCameraParam(7, &param);
  EXPECT_FALSE(param.IsEnabled());
  EXPECT_FALSE(cloud.GetCameraParam(8, &param));
  EXPECT_FALSE(cloud.GetCameraParam(7, nullptr));

  cloud.RemoveAllCameras();
  EXPECT_EQ(cloud.GetCameraCount(), 0);
  // The id table has to be cleared along with the cameras, or id 7 would still lead to a removed
  // one.
  EXPECT_EQ(cloud.BeginCameraFrame(7, 1), nullptr);
}

// Camera 7 is registered so that id 8 is looked up in a cloud that is not empty. Queries answer an
// unknown id with null, 0 or no effect instead of throwing.
TEST(Cameras, UnknownIdsGiveEmptyAnswers) {
  CPointCloud cloud;
  cloud.AddCamera(new CCameraParam(7, SomeRecord(-3)), 10, true);
  CRaySet out(false);
  EXPECT_EQ(cloud.BeginCameraFrame(8, 1), nullptr);
  cloud.EndCameraFrame(8);
  EXPECT_EQ(cloud.GetRaySet(8), nullptr);
  EXPECT_EQ(cloud.GetRayCount(8), 0);
  EXPECT_EQ(cloud.GetRay(8, 0), nullptr);
  EXPECT_EQ(cloud.GetUnusedRayCount(8), 0);
  EXPECT_EQ(cloud.GetUnusedRay(8, 0), nullptr);
  EXPECT_EQ(cloud.CopyRaySet(8, out), 0);
  EXPECT_EQ(cloud.GetRayByIndex(0), nullptr);
  EXPECT_EQ(cloud.GetTotalRayCount(), 0);
  EXPECT_FALSE(cloud.Solve()) << "nothing fed";
}

TEST(FrameIntake, CapacityAndEarliestTimeAndId) {
  CPointCloud cloud;
  cloud.AddCamera(new CCameraParam(7, SomeRecord(-3)), 10, true);
  cloud.AddCamera(new CCameraParam(8, SomeRecord(-4)), 10, true);
  // 255 points are refused and 254 are accepted, which pins the limit from both sides.
  EXPECT_EQ(cloud.BeginCameraFrame(7, 255), nullptr) << "a set holds fewer points than its capacity";
  C2DPointSet* set = cloud.BeginCameraFrame(7, 254);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetCount(), 254);
  set->SetTime(0.5f);
  set->SetFrameId(12);
  cloud.EndCameraFrame(7);
  // A frame without points is still a valid frame: it gets a set, and its time counts towards the
  // earliest one. Camera 8 reports 0.25 after camera 7 reported 0.5, so the smaller time must win
  // over the first one seen.
  set = cloud.BeginCameraFrame(8, 0);
  ASSERT_NE(set, nullptr);
  set->SetTime(0.25f);
  set->SetFrameId(20);
  cloud.EndCameraFrame(8);
  // The cloud now holds time 0.25 and frame id 12; Solve consumes them.
  cloud.Solve();
  EXPECT_FLOAT_EQ(cloud.GetResult().GetTime(), 0.25f);
  EXPECT_FALSE(cloud.Solve()) << "consumed";
}

TEST(FrameIntake, AReusedRingPointStartsWithNoCarriedCount) {
  // The ring reuses its point objects every 10 frames; a carried count left by an
  // earlier frame must not reach a new, unlabelled point.
  CPointCloud cloud;
  cloud.AddCamera(new CCameraParam(7, SomeRecord(-3)), 10, true);
  // Goes once round the ring and leaves non-zero counts from 40 to 49 in it, so whichever object
  // is reused next carries a stale value.
  for (int frame = 0; frame < 10; ++frame) {
    C2DPointSet* set = cloud.BeginCameraFrame(7, 3);
    ASSERT_NE(set, nullptr);
    for (int i = 0; i < 3; ++i) {
      set->SetPoint(i, i + 1, 100.0f + i, 100.0f, 10);
      set->GetAt(i)->SetCarried(40 + frame);
    }
    cloud.EndCameraFrame(7);
  }
  // The eleventh frame gets point objects that were filled before. SetPoint is the call that has
  // to leave them without the old count.
  C2DPointSet* reused = cloud.BeginCameraFrame(7, 3);
  ASSERT_NE(reused, nullptr);
  for (int i = 0; i < 3; ++i) {
    reused->SetPoint(i, i + 1, 300.0f, 200.0f, 10);
    EXPECT_EQ(reused->GetAt(i)->Carried(), 0);
  }
  cloud.EndCameraFrame(7);
}

// Camera updates: two cameras that differ in every group, so that each group's origin
// shows in the result.
class CameraUpdate : public ::testing::Test {
 protected:
  // Differs from the 99 given to mNew, so that an update copying the id by mistake would show.
  static constexpr int kId = 7;

  void SetUp() override {
    mOld = CCameraParam(kId, CameraCalibrationRecord::FromCameraModel(
                                 640, 480, 800, 810, 316, 244, 0.01f, 0, 0, {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 1, -3}));
    mNew = CCameraParam(99, CameraCalibrationRecord::FromCameraModel(1280, 1024, 1200, 1190, 650, 500, -0.02f, 0.003f,
                                                                     0, {0, 0, 1, 0, 1, 0, -1, 0, 0}, {2, 1.5f, 0.5f}));
    // The cloud receives its own heap copy, since it takes over what it is given; mOld stays with
    // the fixture.
    mCloud.AddCamera(new CCameraParam(mOld), 10, true);
    mCloud.SetCameraEnabled(kId, false);  // must survive an update
    // Reads the camera back so that mOld also holds what the cloud assigned, such as the number
    // and the disabled state. From here on it is the baseline for groups that must not change.
    ASSERT_TRUE(mCloud.GetCameraParam(kId, &mOld));
  }

  static void ExpectSameMatrix(const Mat4& a, const Mat4& b) {
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(a.m[i], b.m[i]) << "element " << i;
  }

  // Each group comes from the new parameters when its bit is in mask, else it stays old;
  // number, id, enabled, mirrored and the model flag always stay.
  void ExpectGroups(const CCameraParam& actual, uint32_t mask) const {
    // The spelled-out return type makes the lambda hand back a reference to mOld or mNew. Without
    // it a whole camera would be copied on each call, and references taken from that copy could
    // outlive it.
    auto pick = [mask](uint32_t bit, const CCameraParam& a, const CCameraParam& b) -> const CCameraParam& {
      return (mask & bit) ? b : a;
    };
    EXPECT_EQ(actual.GetWidth(), pick(CPointCloud::kUpdateWidth, mOld, mNew).GetWidth());
    EXPECT_EQ(actual.GetHeight(), pick(CPointCloud::kUpdateHeight, mOld, mNew).GetHeight());
    const CCameraParam& offset = pick(CPointCloud::kUpdatePrincipalOffset, mOld, mNew);
    EXPECT_FLOAT_EQ(actual.GetPrincipalOffset().x, offset.GetPrincipalOffset().x);
    EXPECT_FLOAT_EQ(actual.GetPrincipalOffset().y, offset.GetPrincipalOffset().y);
    const Vec3& position = pick(CPointCloud::kUpdatePosition, mOld, mNew).GetPosition();
    EXPECT_FLOAT_EQ(actual.GetPosition().x, position.x);
    EXPECT_FLOAT_EQ(actual.GetPosition().y, position.y);
    EXPECT_FLOAT_EQ(actual.GetPosition().z, position.z);
    {
      SCOPED_TRACE("projection");
      ExpectSameMatrix(actual.GetProjection(), pick(CPointCloud::kUpdateProjection, mOld, mNew).GetProjection());
    }
    {
      SCOPED_TRACE("view and inverse view");
      // One bit covers both matrices, because the inverse is only valid together with the view it
      // belongs to.
      const CCameraParam& view = pick(CPointCloud::kUpdateView, mOld, mNew);
      ExpectSameMatrix(actual.GetView(), view.GetView());
      ExpectSameMatrix(actual.GetInverseView(), view.GetInverseView());
    }
    {
      SCOPED_TRACE("lens");
      ExpectSameMatrix(actual.GetLens(), pick(CPointCloud::kUpdateLens, mOld, mNew).GetLens());
    }
    // No mask bit reaches these. The id must not turn into 99, and the camera must still be
    // disabled as SetUp left it.
    EXPECT_EQ(actual.GetCameraNumber(), 1);
    EXPECT_EQ(actual.GetCameraId(), kId);
    EXPECT_FALSE(actual.IsEnabled());
    EXPECT_FALSE(actual.IsMirrored());
    EXPECT_TRUE(actual.UsesLensModel());
  }

  CCameraParam mOld;
  CCameraParam mNew;
  CPointCloud mCloud;
};

TEST_F(CameraUpdate, EachMaskBitReplacesOnlyItsGroup) {
  struct Case { const char* name; uint32_t mask; };
  // 0xEF is the sum of the seven single bits listed, with 0x10 left out. 0x110 consists of 0x10
  // and 0x100, neither of them a group, so that update succeeds but changes nothing, whereas a
  // mask of 0 is refused in the next test.
  const Case cases[] = {
      {"width", 0x01},           {"height", 0x02},    {"principal offset", 0x04}, {"position", 0x08},
      {"projection", 0x20},      {"view", 0x40},      {"lens", 0x80},             {"position and view", 0x48},
      {"every group", 0xEF},     {"unknown bits only", 0x110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new cloud for each row keeps groups replaced by an earlier mask from hiding a group that
    // was wrongly replaced or left out.
    CPointCloud cloud;
    cloud.AddCamera(new CCameraParam(mOld), 10, true);
    ASSERT_TRUE(cloud.UpdateCameraParam(kId, c.mask, &mNew));
    CCameraParam actual;
    ASSERT_TRUE(cloud.GetCameraParam(kId, &actual));
    ExpectGroups(actual, c.mask);
  }
}

TEST_F(CameraUpdate, RefusalsLeaveTheCameraAsItWas) {
  struct Case { const char* name; int id; uint32_t mask; const CCameraParam* params; };
  // Each row spoils one argument and keeps the others valid. In the last row 99 is the id inside
  // mNew, which shows that the camera is found by the id argument and not by the parameters passed
  // in.
  const Case cases[] = {
      {"mask 0", kId, 0, &mNew},
      {"no parameters", kId, 0xEF, nullptr},
      {"unknown camera", 8, 0xEF, &mNew},
      {"id of the new parameters", 99, 0xEF, &mNew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(mCloud.UpdateCameraParam(c.id, c.mask, c.params));
    CCameraParam actual;
    ASSERT_TRUE(mCloud.GetCameraParam(kId, &actual));
    // With mask 0 every group is compared with mOld, so this asks for a completely unchanged
    // camera.
    ExpectGroups(actual, 0);
    EXPECT_EQ(mCloud.GetCameraCount(), 1);
  }
}

// Three pinhole cameras see one marker; the third is then moved and turned. After the
// update its rays start from the new position and the marker is rebuilt from all three.
TEST(CameraUpdateSolve, ASolveAfterMovingACameraUsesTheNewPose) {
  const Vec3 target(0, 0, 0);
  const Vec3 marker(0.1f, 0.2f, 0.3f);
  std::vector<PinholeCamera> cameras;
  CPointCloud cloud;
  for (int i = 0; i < 3; ++i) {
    // The cameras stand at x = -3, 0 and 3, all at y = 1 and z = -3, and look at the origin. The
    // cloud gets copies, because the test still needs its own cameras to project the marker.
    cameras.emplace_back(i + 1, Vec3(-3.0f + 3.0f * i, 1.0f, -3.0f), target);
    cloud.AddCamera(new CCameraParam(cameras.back().param), 10, true);
  }
  // Projects the world point with the test's own camera and feeds the pixel as a one-point frame.
  // A failed ASSERT_NE leaves only this lambda, not the test.
  auto feed = [&cloud](const PinholeCamera& camera, const Vec3& world, float time) {
    const int id = camera.param.GetCameraId();
    C2DPointSet* set = cloud.BeginCameraFrame(id, 1);
    ASSERT_NE(set, nullptr);
    const Vec2 pixel = camera.Pixel(world);
    set->SetPoint(0, 1, pixel.x, pixel.y, 20);
    set->SetTime(time);
    cloud.EndCameraFrame(id);
  };
  auto rayMiss = [](const CRay& ray, const Vec3& world) {
    return DistanceToLine(world, ray.GetOrigin(), ray.GetDirection());
  };

  for (const PinholeCamera& camera : cameras) feed(camera, marker, 0.1f);
  ASSERT_TRUE(cloud.Solve());
  ASSERT_EQ(cloud.MarkerCount(), 1);

  // Camera 3 now stands on the other side; its pose is taken from a camera built there
  // (same id, so only the masked groups matter).
  const PinholeCamera moved(3, Vec3(2.5f, 2.0f, 3.0f), target);
  // Only position and view are replaced, bits 0x08 and 0x40, so projection and lens stay those of
  // the camera added first.
  ASSERT_TRUE(cloud.UpdateCameraParam(1003, CPointCloud::kUpdatePosition | CPointCloud::kUpdateView, &moved.param));
  // The first Solve consumed its input, so the two cameras that did not move have to be fed again
  // too.
  feed(cameras[0], marker, 0.2f);
  feed(cameras[1], marker, 0.2f);
  // This pixel fits the new pose only. Had the cloud kept the old one, the third ray would miss
  // the marker.
  feed(moved, marker, 0.2f);
  ASSERT_TRUE(cloud.Solve());

  const CRay* ray = cloud.GetRay(1003, 0);
  ASSERT_NE(ray, nullptr);
  EXPECT_FLOAT_EQ(ray->GetOrigin().x, 2.5f);
  EXPECT_FLOAT_EQ(ray->GetOrigin().y, 2.0f);
  EXPECT_FLOAT_EQ(ray->GetOrigin().z, 3.0f);
  EXPECT_LT(rayMiss(*ray, marker), 1e-4f) << "the ray of the new pose passes through the marker";
  ASSERT_EQ(cloud.MarkerCount(), 1);
  // Two rays would already be enough to place the marker correctly, so the count is what proves
  // that the moved camera took part.
  EXPECT_EQ(cloud.MarkerAt(0)->GetRayCount(), 3);
  EXPECT_LT(cloud.MarkerAt(0)->GetPosition().Distance(marker), 1e-3f);
}

// A budget is exceeded as soon as the elapsed time reaches it. With a budget of 0 the first query
// may see no time passed at all, so equality has to count as exceeded.
TEST(TimeBudget, ExceededWhenTheBudgetIsNotAboveTheElapsedTime) {
  CPointCloud cloud;
  cloud.SetTimeBudget(true, 0.0f);
  cloud.StartTimeBudget();
  EXPECT_TRUE(cloud.IsTimeBudgetExceeded());
  cloud.SetTimeBudget(true, 3600.0f);
  cloud.StartTimeBudget();
  EXPECT_FALSE(cloud.IsTimeBudgetExceeded());

  // The budget's clock counts seconds: across a 10 ms wait it advances by at least
  // 10 ms and no more than the wait took; a 5 ms budget runs out within it.
  cloud.SetTimeBudget(true, 0.005f);
  // Taken before the budget clock is read, while the matching end is taken after it. The outer
  // interval therefore encloses the measured one, which the upper bound below relies on.
  const auto outerStart = std::chrono::steady_clock::now();
  const double start = CPointCloud::GetSeconds();
  cloud.StartTimeBudget();
  EXPECT_FALSE(cloud.IsTimeBudgetExceeded());
  // Spins instead of sleeping, so the wait ends close to 10 ms.
  while (std::chrono::steady_clock::now() - outerStart < std::chrono::milliseconds(10)) {
  }
  const double advanced = CPointCloud::GetSeconds() - start;
  const double outer = std::chrono::duration<double>(std::chrono::steady_clock::now() - outerStart).count();
  EXPECT_GE(advanced, 0.010 - 1e-6);
  EXPECT_LE(advanced, outer + 1e-6);
  EXPECT_TRUE(cloud.IsTimeBudgetExceeded());
}

}  // namespace
