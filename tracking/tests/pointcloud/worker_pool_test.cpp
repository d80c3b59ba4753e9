#include "tracking/pointcloud/point_cloud.h"
#include "tracking/pointcloud/point_cloud_worker_pool.h"
#include "tracking/tests/pointcloud/point_cloud_fixture.h"
#include "tracking/tests/pointcloud/ray_rig.h"

#include <gtest/gtest.h>

#include <vector>

using namespace PointCloudTesting;

namespace {

// Every worker count the pool must start, run and stop cleanly (also under the thread
// sanitiser).
TEST(WorkerPool, StartsRunsAndStopsOneEightAndSixtyFourWorkers) {
  for (int count : {1, 8, 64}) {
    SCOPED_TRACE(count);
    CPointCloudWorkerPool pool;
    ASSERT_TRUE(pool.Start(count));
    EXPECT_EQ(pool.WorkerCount(), count);
    for (int run = 0; run < 5; ++run) {
      pool.SetFrameParameters(0.1f * run, run);
      pool.RunPrepareJob();  // no owner: every job fails and still signals done
      pool.RunRayJob();
      EXPECT_EQ(pool.CountPrepared(), 0);
      EXPECT_EQ(pool.CountRaySets(), 0);
    }
    ASSERT_TRUE(pool.Start(count)) << "a restart stops the previous workers first";
    pool.Stop();
    EXPECT_EQ(pool.WorkerCount(), 0);
    pool.Stop();
  }
}

TEST(WorkerPool, StopWithoutWorkersOnlyEmptiesTheLists) {
  CPointCloudWorkerPool pool;
  pool.Stop();
  EXPECT_EQ(pool.WorkerCount(), 0);
  EXPECT_EQ(pool.GetRaySet(0), nullptr);
  pool.RunPrepareJob();  // nothing to wait for
}

// Clouds of 1, 8 and 64 rig cameras solving a few frames, then destroyed: the pool is
// started by the first solve and joined by the destructor. (Few markers for 64 cameras:
// a first frame intersects every camera pair.)
TEST(WorkerPool, CloudsSolveAndShutDownWithTheirWorkers) {
  struct Case { int cameras, markers; };
  for (const Case c : {Case{1, 20}, Case{8, 20}, Case{64, 2}}) {
    const int cameras = c.cameras;
    SCOPED_TRACE(cameras);
    SyntheticRig::cSyntheticRig rig(RecordableRig(cameras, c.markers));
    auto cloud = std::make_unique<CPointCloud>();
    const auto block = RigBlock(rig, 2);
    ASSERT_EQ(cloud->LoadCalibration(block.data(), block.size()), cameras);
    // One camera is fewer than the two rays a point needs: nothing to solve.
    const bool solvable = cameras >= 2;
    for (int f = 0; f < 3; ++f) EXPECT_EQ(FeedAndSolve(*cloud, rig, rig.Frame(f)), solvable) << "frame " << f;
    EXPECT_EQ(cloud->GetWorkerPool().WorkerCount(), cameras);
    if (cameras > 1) {
      EXPECT_GT(cloud->MarkerCount(), 0);
    }
    // Reloading stops the workers; the next solve starts them again.
    cloud->LoadCalibration(block.data(), block.size());
    EXPECT_EQ(cloud->GetWorkerPool().WorkerCount(), 0);
    EXPECT_EQ(FeedAndSolve(*cloud, rig, rig.Frame(3)), solvable);
    EXPECT_EQ(cloud->GetWorkerPool().WorkerCount(), cameras);
    cloud.reset();
  }
}

// A cloud of pinhole cameras fed by hand, one frame per camera.
class CameraJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      const PinholeCamera camera(i + 1, Vec3(-3.0f + 3.0f * i, 0.5f, -3.0f), Vec3(0, 0, 0));
      mCloud.AddCamera(new CCameraParam(camera.param), 10, true);
    }
    mCloud.SetMinimumRays(1);
  }
  int Id(int slot) const { return 1001 + slot; }
  void Feed(int slot, const std::vector<Vec2>& pixels, int frameId = 0, float time = 0.1f) {
    C2DPointSet* set = mCloud.BeginCameraFrame(Id(slot), static_cast<int>(pixels.size()));
    ASSERT_NE(set, nullptr);
    for (size_t i = 0; i < pixels.size(); ++i) {
      set->SetPoint(static_cast<int>(i), static_cast<int>(i + 1), pixels[i].x, pixels[i].y, 10);
    }
    set->SetTime(time);
    set->SetFrameId(frameId);
    mCloud.EndCameraFrame(Id(slot));
  }
  void FeedAll(int frameId = 0) {
    for (int s = 0; s < 3; ++s) Feed(s, {{320, 240}, {100, 100}}, frameId);
  }
  std::vector<int> RayCounts() const {
    std::vector<int> counts;
    for (int s = 0; s < 3; ++s) counts.push_back(mCloud.GetRayCount(Id(s)));
    return counts;
  }

  CPointCloud mCloud;
};

TEST_F(CameraJobs, TheBorderMarginBoundsAreIncluded) {
  Feed(0, {{5.0f, 240}, {4.9f, 240}, {635.0f, 240}, {635.1f, 240}, {320, 5.0f}, {320, 475.1f}});
  mCloud.Solve();
  ASSERT_EQ(mCloud.GetRayCount(Id(0)), 3);
  EXPECT_FLOAT_EQ(mCloud.GetRay(Id(0), 0)->GetImagePoint().X(), 5.0f);
  EXPECT_FLOAT_EQ(mCloud.GetRay(Id(0), 1)->GetImagePoint().X(), 635.0f);
  EXPECT_FLOAT_EQ(mCloud.GetRay(Id(0), 2)->GetImagePoint().Y(), 5.0f);
}

TEST_F(CameraJobs, ADisabledCameraGivesNoRaysWhileTheOthersProceed) {
  mCloud.SetCameraEnabled(Id(1), false);
  FeedAll();
  mCloud.Solve();
  EXPECT_EQ(RayCounts(), (std::vector<int>{2, 0, 2}));
  EXPECT_EQ(mCloud.GetWorkerPool().CountPrepared(), 2);
}

TEST_F(CameraJobs, AFrameStampedMoreThanAHundredSolvesAgoIsStale) {
  Feed(0, {{320, 240}});
  mCloud.SetFrameCounter(100);
  Feed(1, {{320, 240}});
  mCloud.Solve();  // counter 101: slot 0 (stamped 0) is 101 behind
  EXPECT_EQ(RayCounts(), (std::vector<int>{0, 1, 0}));
}

TEST_F(CameraJobs, TheFrameCounterWrapsAndStaysCurrent) {
  mCloud.SetFrameCounter(CPointCloud::kFrameCounterMax);
  FeedAll();  // stamped 16777215
  mCloud.Solve();
  EXPECT_EQ(mCloud.GetFrameCounter(), 0);
  EXPECT_EQ(RayCounts(), (std::vector<int>{2, 2, 2}));
}

TEST_F(CameraJobs, SelectionBySameFrameIdSkipsCamerasWithoutIt) {
  mCloud.SetFrameSelectionMode(1);
  Feed(0, {{320, 240}}, 5);
  Feed(1, {{320, 240}}, 9);
  Feed(2, {{320, 240}}, 5);
  mCloud.Solve();  // the cloud asks for the smallest id fed: 5
  EXPECT_EQ(RayCounts(), (std::vector<int>{1, 0, 1}));
}

TEST_F(CameraJobs, SelectionByTimeUsesTheTolerance) {
  mCloud.SetFrameSelectionMode(0);
  Feed(0, {{320, 240}}, 0, 1.0f);
  Feed(1, {{320, 240}}, 0, 1.01f);
  Feed(2, {{320, 240}}, 0, 1.03f);  // beyond 1/60 s of the earliest time
  mCloud.Solve();
  EXPECT_EQ(RayCounts(), (std::vector<int>{1, 1, 0}));
}

}  // namespace
