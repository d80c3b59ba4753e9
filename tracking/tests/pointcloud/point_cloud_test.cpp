#include "tracking/pointcloud/point_cloud.h"
#include "tracking/tests/pointcloud/point_cloud_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace PointCloudTesting;

namespace {

CameraCalibrationRecord SomeRecord(float z) {
  return CameraCalibrationRecord::FromCameraModel(640, 480, 800, 800, 320, 240, 0, 0, 0,
                                                  {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 1, z});
}

BlockBuilder ThreeCameraBlock(int version) {
  BlockBuilder builder(version, 3);
  for (int i = 0; i < 3; ++i) builder.Camera(i, 500 + i, SomeRecord(-3.0f - i));
  return builder;
}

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
  EXPECT_EQ(MakeResult(kPointCloudNoFrameAvailable), 14);
}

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
    EXPECT_EQ(cloud.FindCamera(502), 2);
    CCameraParam param;
    ASSERT_TRUE(cloud.GetCameraParam(501, &param));
    EXPECT_EQ(param.GetCameraNumber(), 2);
    EXPECT_TRUE(param.UsesLensModel());
  }
}

TEST(LoadCalibration, BadBlocksAreRefusedBeforeAnythingChanges) {
  CPointCloud cloud;
  BlockBuilder good = ThreeCameraBlock(2);
  ASSERT_EQ(cloud.LoadCalibration(good.Bytes().data(), good.Bytes().size()), 3);
  cloud.SetResidual(0.007f);

  struct Case { const char* name; std::vector<uint8_t> bytes; PointCloudException code; };
  std::vector<uint8_t> shortBlock = good.Bytes();
  shortBlock.pop_back();
  std::vector<uint8_t> longBlock = good.Bytes();
  longBlock.push_back(0);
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
      ADD_FAILURE() << "no exception";
    } catch (PointCloudException code) {
      EXPECT_EQ(code, c.code);
    }
    EXPECT_EQ(cloud.GetCameraCount(), 3);
    EXPECT_FLOAT_EQ(cloud.GetResidual(), 0.007f);
  }
  EXPECT_THROW(cloud.LoadCalibration(nullptr, CalibrationBlock::kSize), PointCloudException);
}

TEST(LoadCalibration, ADuplicateCameraIdIsRefusedWithoutLeaking) {
  // The refused camera's parameters are freed by the loader (the leak checker of the
  // address-sanitised build would report them otherwise).
  BlockBuilder builder = ThreeCameraBlock(2);
  builder.Camera(2, 500, SomeRecord(-5.0f));
  CPointCloud cloud;
  EXPECT_EQ(cloud.LoadCalibration(builder.Bytes().data(), builder.Bytes().size()), 3);
  EXPECT_EQ(cloud.GetCameraCount(), 2);
}

TEST(Cameras, AddFindEnableAndRemove) {
  CPointCloud cloud;
  auto* first = new CCameraParam(CCameraParam(7, SomeRecord(-3)));
  EXPECT_EQ(cloud.AddCamera(first, 10, true), 1);
  EXPECT_EQ(first->GetCameraNumber(), 1);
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
  cloud.SetCameraEnabled(-1, false);
  cloud.GetCameraParam(7, &param);
  EXPECT_FALSE(param.IsEnabled());
  EXPECT_FALSE(cloud.GetCameraParam(8, &param));
  EXPECT_FALSE(cloud.GetCameraParam(7, nullptr));

  cloud.RemoveAllCameras();
  EXPECT_EQ(cloud.GetCameraCount(), 0);
  EXPECT_EQ(cloud.BeginCameraFrame(7, 1), nullptr);
}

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
  EXPECT_EQ(cloud.BeginCameraFrame(7, 255), nullptr) << "a set holds fewer points than its capacity";
  C2DPointSet* set = cloud.BeginCameraFrame(7, 254);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetCount(), 254);
  set->SetTime(0.5f);
  set->SetFrameId(12);
  cloud.EndCameraFrame(7);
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
  for (int frame = 0; frame < 10; ++frame) {
    C2DPointSet* set = cloud.BeginCameraFrame(7, 3);
    ASSERT_NE(set, nullptr);
    for (int i = 0; i < 3; ++i) {
      set->SetPoint(i, i + 1, 100.0f + i, 100.0f, 10);
      set->GetAt(i)->SetCarried(40 + frame);
    }
    cloud.EndCameraFrame(7);
  }
  C2DPointSet* reused = cloud.BeginCameraFrame(7, 3);
  ASSERT_NE(reused, nullptr);
  for (int i = 0; i < 3; ++i) {
    reused->SetPoint(i, i + 1, 300.0f, 200.0f, 10);
    EXPECT_EQ(reused->GetAt(i)->Carried(), 0);
  }
  cloud.EndCameraFrame(7);
}

TEST(TimeBudget, ExceededWhenTheBudgetIsNotAboveTheElapsedTime) {
  CPointCloud cloud;
  cloud.SetTimeBudget(true, 0.0f);
  cloud.StartTimeBudget();
  EXPECT_TRUE(cloud.IsTimeBudgetExceeded());
  cloud.SetTimeBudget(true, 3600.0f);
  cloud.StartTimeBudget();
  EXPECT_FALSE(cloud.IsTimeBudgetExceeded());
  const double a = CPointCloud::GetSeconds();
  EXPECT_GE(CPointCloud::GetSeconds(), a);
}

}  // namespace
