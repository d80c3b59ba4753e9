#include "tracking/pointcloud/point_cloud.h"
#include "tracking/tests/pointcloud/point_cloud_fixture.h"
#include "tracking/tests/pointcloud/ray_rig.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace PointCloudTesting;

namespace {

constexpr double kMinimumAngleDegrees = 10.0;

// Markers whose views allow a point with the cloud's minimum rays.
std::vector<int> Required(const SyntheticRig::cSyntheticRig& rig, const SyntheticRig::RigFrame& frame, int rays) {
  std::vector<int> required;
  for (int m = 0; m < rig.MarkerCount(); ++m) {
    if (rig.IsReconstructable(frame, m, rays, kMinimumAngleDegrees)) required.push_back(m);
  }
  return required;
}

// Every marker that three cameras see at a usable angle is found within the residual.
// The first frame has no labels yet and may hold a few extra points from the pair stages
// (rays of close markers meeting by chance); from the second frame on, the label stage
// rebuilds the markers first and extra points stay rare.
TEST(Solve, ReconstructsTheRigMarkersWithinTheResidual) {
  struct Case { int cameras, markers, extraAllowed; };
  for (const Case c : {Case{8, 50, 0}, Case{8, 200, 4}}) {
    SCOPED_TRACE(::testing::Message() << c.cameras << " cameras, " << c.markers << " markers");
    SyntheticRig::cSyntheticRig rig(RecordableRig(c.cameras, c.markers));
    CPointCloud cloud;
    const auto block = RigBlock(rig);
    cloud.LoadCalibration(block.data(), block.size());
    const float d = cloud.GetResidual();
    for (int f = 0; f < 4; ++f) {
      const SyntheticRig::RigFrame frame = rig.Frame(f);
      ASSERT_TRUE(FeedAndSolve(cloud, rig, frame));
      const std::vector<int> match = MatchTruth(cloud, frame, d);
      for (int m : Required(rig, frame, 3)) EXPECT_GE(match[m], 0) << "marker " << m << " frame " << f;
      int extra = 0;
      double errorSum = 0.0;
      int found = 0;
      for (int i = 0; i < cloud.MarkerCount(); ++i) {
        const C3DPoint* p = cloud.MarkerAt(i);
        EXPECT_EQ(p->GetLabel(), i + 1);
        double nearest = 1e9;
        for (const auto& truth : frame.truth) nearest = std::min(nearest, Distance(p->GetPosition(), truth));
        if (nearest < d) {
          errorSum += nearest;
          ++found;
        } else {
          ++extra;
        }
      }
      if (f > 0) {
        EXPECT_LE(extra, c.extraAllowed) << "frame " << f;
      }
      EXPECT_LT(errorSum / std::max(found, 1), 0.002) << "mean error of the found markers, metres";
    }
  }
}

// A marker keeps its label (its index in the result) from frame to frame while the
// result holds the same markers; the carried count (age) grows every frame.
TEST(Solve, LabelsPersistOverAHundredMovingFrames) {
  SyntheticRig::cSyntheticRig rig(RecordableRig(8, 50));
  CPointCloud cloud;
  const auto block = RigBlock(rig);
  cloud.LoadCalibration(block.data(), block.size());
  std::map<int, int> labelOf;  // true marker -> label in the previous frame
  bool previousClean = false;
  int compared = 0, kept = 0, oldest = 0;
  for (int f = 0; f < 101; ++f) {
    const SyntheticRig::RigFrame frame = rig.Frame(f);
    ASSERT_TRUE(FeedAndSolve(cloud, rig, frame));
    const std::vector<int> match = MatchTruth(cloud, frame, cloud.GetResidual());
    std::map<int, int> labels;
    for (size_t m = 0; m < match.size(); ++m) {
      if (match[m] >= 0) labels[static_cast<int>(m)] = cloud.MarkerAt(match[m])->GetLabel();
    }
    const bool clean = static_cast<int>(labels.size()) == cloud.MarkerCount();
    if (clean && previousClean) {
      for (const auto& [marker, label] : labels) {
        if (auto it = labelOf.find(marker); it != labelOf.end()) {
          ++compared;
          kept += it->second == label ? 1 : 0;
        }
      }
    }
    for (int i = 0; i < cloud.MarkerCount(); ++i) oldest = std::max(oldest, cloud.MarkerAt(i)->GetAge());
    labelOf = labels;
    previousClean = clean;
  }
  EXPECT_GE(compared, 95 * 50);
  EXPECT_EQ(kept, compared);
  EXPECT_GE(oldest, 95) << "labels carried over every frame";
}

// Three hand-fed pinhole cameras; marker A is seen by all, marker B by cameras 1 and 2.
class SmallScene : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      mCameras.emplace_back(i + 1, Vec3(-3.0f + 3.0f * i, 1.0f, -3.0f), Vec3(0, 0, 0));
      mCloud.AddCamera(new CCameraParam(mCameras.back().param), 10, true);
    }
  }
  void Feed(int slot, const std::vector<Vec3>& markers, float time = 0.1f) {
    C2DPointSet* set = mCloud.BeginCameraFrame(1001 + slot, static_cast<int>(markers.size()));
    ASSERT_NE(set, nullptr);
    for (size_t i = 0; i < markers.size(); ++i) {
      const Vec2 pixel = mCameras[slot].Pixel(markers[i]);
      set->SetPoint(static_cast<int>(i), static_cast<int>(i + 1), pixel.x, pixel.y, 20);
    }
    set->SetTime(time);
    mCloud.EndCameraFrame(1001 + slot);
  }
  void FeedScene(float time = 0.1f) {
    Feed(0, {kA, kB}, time);
    Feed(1, {kB, kA}, time);
    Feed(2, {kA, kSpurious}, time);
  }

  const Vec3 kA{0.1f, 0.2f, 0.3f};
  const Vec3 kB{-0.4f, 0.5f, 0.1f};
  const Vec3 kSpurious{0.6f, -0.5f, 0.4f};  // fed by camera 3 only
  std::vector<PinholeCamera> mCameras;
  CPointCloud mCloud;
};

TEST_F(SmallScene, APointOfTwoRaysSurvivesOnlyTheThirdPairStage) {
  FeedScene();
  ASSERT_TRUE(mCloud.Solve());
  ASSERT_EQ(mCloud.MarkerCount(), 2);
  EXPECT_EQ(mCloud.MarkerAt(0)->GetRayCount(), 3);
  EXPECT_NEAR(mCloud.MarkerAt(0)->GetPosition().Distance(kA), 0.0f, 1e-3f);
  EXPECT_EQ(mCloud.MarkerAt(1)->GetRayCount(), 2);
  EXPECT_NEAR(mCloud.MarkerAt(1)->GetPosition().Distance(kB), 0.0f, 1e-3f);
  // The ray no point took: label 0, distance = the maximum ray length (-1 by default).
  ASSERT_EQ(mCloud.GetUnusedRayCount(1003), 1);
  EXPECT_EQ(mCloud.GetUnusedRay(1003, 0)->GetLabel(), 0);
  EXPECT_EQ(mCloud.GetUnusedRay(1003, 0)->GetDistance(), -1.0f);
  EXPECT_EQ(mCloud.GetTotalRayCount(), 1);
  EXPECT_EQ(mCloud.GetRayByIndex(0), mCloud.GetUnusedRay(1003, 0));
  CRaySet copy(false);
  EXPECT_EQ(mCloud.CopyRaySet(1001, copy), 2);
}

TEST_F(SmallScene, TheNextFrameRebuildsFromLabelsAndAgesThePoints) {
  FeedScene(0.1f);
  ASSERT_TRUE(mCloud.Solve());
  for (int frame = 1; frame <= 3; ++frame) {
    FeedScene(0.1f + frame / 120.0f);
    ASSERT_TRUE(mCloud.Solve());
    ASSERT_EQ(mCloud.MarkerCount(), 2);
    EXPECT_NEAR(mCloud.MarkerAt(0)->GetPosition().Distance(kA), 0.0f, 1e-3f);
    EXPECT_EQ(mCloud.MarkerAt(0)->GetAge(), frame);
    EXPECT_EQ(mCloud.MarkerAt(1)->GetAge(), frame);
  }
}

TEST_F(SmallScene, NoFrameMeansFalseAndAnEmptyResult) {
  FeedScene();
  ASSERT_TRUE(mCloud.Solve());
  ASSERT_GT(mCloud.MarkerCount(), 0);
  EXPECT_FALSE(mCloud.Solve());
  EXPECT_EQ(mCloud.MarkerCount(), 0);
}

TEST_F(SmallScene, TooFewCamerasWithRaysGiveFalseAndAnEmptyResult) {
  FeedScene();
  ASSERT_TRUE(mCloud.Solve());
  Feed(0, {kA, kB}, 0.2f);
  Feed(1, {kB, kA}, 0.2f);
  Feed(2, {}, 0.2f);
  EXPECT_FALSE(mCloud.Solve()) << "minimum rays 3, two cameras with rays";
  EXPECT_EQ(mCloud.MarkerCount(), 0);
}

TEST_F(SmallScene, AnExhaustedBudgetStopsTheSolve) {
  mCloud.SetTimeBudget(true, 0.0f);
  FeedScene();
  EXPECT_FALSE(mCloud.Solve());
  mCloud.SetTimeBudget(false, 0.0f);
  FeedScene(0.2f);
  EXPECT_TRUE(mCloud.Solve());
}

TEST_F(SmallScene, TheConsistencyCheckKeepsExactPoints) {
  mCloud.SetConsistencyCheck(true, 3);
  FeedScene();
  ASSERT_TRUE(mCloud.Solve());
  EXPECT_NEAR(mCloud.MarkerAt(0)->GetPosition().Distance(kA), 0.0f, 1e-3f);
}

}  // namespace

namespace {

// Cameras that take storage made beforehand (some of them; the rest make their own)
// solve frame after frame exactly as cameras that made all of theirs: the same markers,
// bit for bit, labels and rays. A stock larger than the cameras keeps the rest for the
// next point cloud.
TEST(Stock, CamerasOnStockedStorageSolveAsCamerasMakingTheirOwn) {
  SyntheticRig::cSyntheticRig rig(RecordableRig(8, 60));
  const auto block = RigBlock(rig);
  CPointCloud own;
  own.LoadCalibration(block.data(), block.size());
  CPointCloud stocked;
  stocked.AddStock(CPointCloud::Stock(5));
  stocked.LoadCalibration(block.data(), block.size());
  EXPECT_EQ(stocked.TakeStock().CameraCount(), 0);
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE(::testing::Message() << "frame " << f);
    const SyntheticRig::RigFrame frame = rig.Frame(f);
    ASSERT_TRUE(FeedAndSolve(own, rig, frame));
    ASSERT_TRUE(FeedAndSolve(stocked, rig, frame));
    ASSERT_EQ(stocked.MarkerCount(), own.MarkerCount());
    ASSERT_GT(own.MarkerCount(), 0);
    for (int i = 0; i < own.MarkerCount(); ++i) {
      const Vec3& a = own.MarkerAt(i)->GetPosition();
      const Vec3& b = stocked.MarkerAt(i)->GetPosition();
      EXPECT_EQ(b.x, a.x);
      EXPECT_EQ(b.y, a.y);
      EXPECT_EQ(b.z, a.z);
      EXPECT_EQ(stocked.MarkerAt(i)->GetLabel(), own.MarkerAt(i)->GetLabel());
    }
    for (int c = 0; c < rig.CameraCount(); ++c) {
      EXPECT_EQ(stocked.GetRayCount(rig.Camera(c).id), own.GetRayCount(rig.Camera(c).id));
    }
  }

  CPointCloud spare;
  spare.AddStock(CPointCloud::Stock(11));
  spare.LoadCalibration(block.data(), block.size());
  EXPECT_EQ(spare.TakeStock().CameraCount(), 3);
  EXPECT_EQ(spare.TakeStock().CameraCount(), 0);
}

}  // namespace

namespace {

void ExpectSameResult(const CPointCloud& cloud, const CPointCloud& fresh, const SyntheticRig::cSyntheticRig& rig) {
  ASSERT_EQ(cloud.MarkerCount(), fresh.MarkerCount());
  for (int i = 0; i < fresh.MarkerCount(); ++i) {
    const C3DPoint& a = *cloud.MarkerAt(i);
    const C3DPoint& b = *fresh.MarkerAt(i);
    EXPECT_EQ(a.GetPosition().x, b.GetPosition().x) << "marker " << i;
    EXPECT_EQ(a.GetPosition().y, b.GetPosition().y) << "marker " << i;
    EXPECT_EQ(a.GetPosition().z, b.GetPosition().z) << "marker " << i;
    EXPECT_EQ(a.Word(), b.Word()) << "marker " << i;
    EXPECT_EQ(a.GetAge(), b.GetAge()) << "marker " << i;
    ASSERT_EQ(a.GetRayCount(), b.GetRayCount()) << "marker " << i;
    for (int r = 0; r < a.GetRayCount(); ++r) EXPECT_EQ(a.GetRay(r)->GetKey(), b.GetRay(r)->GetKey());
  }
  for (int c = 0; c < rig.CameraCount(); ++c) {
    EXPECT_EQ(cloud.GetRayCount(rig.Camera(c).id), fresh.GetRayCount(rig.Camera(c).id));
    EXPECT_EQ(cloud.GetUnusedRayCount(rig.Camera(c).id), fresh.GetUnusedRayCount(rig.Camera(c).id));
  }
}

// A new calibration of cameras that have been solving reuses their storage (frame rings,
// rays, labelled points, label trees), reset whole: the frames after it solve bit for
// bit as on a point cloud made at that moment, whether the same cloud loads the block
// again or the storage goes on to a new cloud. Nothing of the frames before it may
// carry over (a label tree that kept its last tree would hand the old labels on).
TEST(Stock, StorageOfCamerasThatSolvedIsReusedByANewCalibrationAsIfNew) {
  SyntheticRig::cSyntheticRig rig(RecordableRig(8, 60));
  const auto block = RigBlock(rig);
  CPointCloud reloaded, source;
  reloaded.LoadCalibration(block.data(), block.size());
  source.LoadCalibration(block.data(), block.size());
  for (int f = 0; f < 4; ++f) {
    const SyntheticRig::RigFrame frame = rig.Frame(f);
    ASSERT_TRUE(FeedAndSolve(reloaded, rig, frame));
    ASSERT_TRUE(FeedAndSolve(source, rig, frame));
  }
  ASSERT_GT(reloaded.MarkerCount(), 0);

  reloaded.LoadCalibration(block.data(), block.size());
  source.RemoveAllCameras();
  CPointCloud handedOn;
  handedOn.AddStock(source.TakeStock());
  handedOn.LoadCalibration(block.data(), block.size());
  EXPECT_EQ(handedOn.TakeStock().CameraCount(), 0) << "every camera took storage of the old cloud";
  EXPECT_EQ(reloaded.TakeStock().CameraCount(), 0) << "every camera took its old storage";
  CPointCloud fresh;
  fresh.LoadCalibration(block.data(), block.size());
  for (int f = 4; f < 10; ++f) {
    SCOPED_TRACE(::testing::Message() << "frame " << f);
    const SyntheticRig::RigFrame frame = rig.Frame(f);
    ASSERT_TRUE(FeedAndSolve(fresh, rig, frame));
    ASSERT_TRUE(FeedAndSolve(reloaded, rig, frame));
    ASSERT_TRUE(FeedAndSolve(handedOn, rig, frame));
    ASSERT_GT(fresh.MarkerCount(), 0);
    {
      SCOPED_TRACE("loaded again");
      ExpectSameResult(reloaded, fresh, rig);
    }
    {
      SCOPED_TRACE("handed on");
      ExpectSameResult(handedOn, fresh, rig);
    }
  }
}

}  // namespace
