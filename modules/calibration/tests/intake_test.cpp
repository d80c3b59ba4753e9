#include "modules/calibration/tests/calibration_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace CalibrationTesting;

namespace {

// A rig whose frames hold only the wand (no stray blobs) unless a test adds them.
class IntakeTest : public RigTest {
 public:
  void Build(int cameras, double noise = 0.1) { RigTest::Build(cameras, 0, noise, false); }
  void Feed(int number, Visorium::Frame** frames, int count = -1) {
    engine->AddFrameGroup(rig->Time(number), 0, count < 0 ? rig->CameraCount() : count, frames);
  }
  int Found(int camera) {
    int found = 0;
    for (const cWandSample& s : engine->Camera(camera)->samples) found += s.found;
    return found;
  }
  // Rewrites one frame's objects (x, y, area, roundness), in the given order.
  static void SetObjects(Visorium::Frame* frame, const std::vector<std::array<float, 4>>& objects) {
    for (size_t k = 0; k < objects.size(); ++k) {
      Visorium::Object* o = frame->Object(static_cast<int>(k));
      o->Clear();
      o->SetCentroid(objects[k][0], objects[k][1], objects[k][2], 1000);
      o->SetRoundness(objects[k][3]);
    }
    frame->SetObjectCount(static_cast<int>(objects.size()));
  }
  // The first frame group from `from` on in which every camera finds the wand, probed
  // by an engine of its own (one for the whole walk: a camera record is costly to build).
  int EveryCameraSeesTheWand(int from) {
    cCalibrationOptions probeOptions;
    probeOptions.samplingSpeed = 100;
    cCalibrationEngine probe(&probeOptions);
    for (int k = from;; ++k) {
      probe.AddFrameGroup(rig->Time(k), 0, rig->CameraCount(), rig->FrameGroup(k));
      if (probe.CameraCount() == 0 || probe.Camera(0)->samples.empty()) continue;
      const cWandSample& last = probe.Camera(0)->samples.back();
      if (last.frameId == k && last.foundCount == rig->CameraCount()) return k;
    }
  }
  static std::vector<std::array<float, 4>> ObjectsOf(Visorium::Frame* frame) {
    std::vector<std::array<float, 4>> out;
    for (int k = 0; k < frame->ObjectCount(); ++k) {
      Visorium::Object* o = frame->Object(k);
      out.push_back({o->X(), o->Y(), o->Area(), o->Roundness()});
    }
    return out;
  }
};

}  // namespace

TEST_F(IntakeTest, NewEngineIsWandingWithNoCameras) {
  Build(4);
  EXPECT_EQ(engine->State(), kCalibrationWanding);
  EXPECT_STREQ(engine->StateName(), "Wanding");
  EXPECT_EQ(engine->WandingGrade(), -2);
  EXPECT_EQ(engine->ErrorCode(), 0);
  EXPECT_EQ(engine->CameraCount(), 0);
}

TEST_F(IntakeTest, SamplingSpeedExaminesEveryNthFrameGroup) {
  struct Case {
    int speed;
    int examined;  // of 30 frame groups
  };
  const Case cases[] = {{80, 10}, {100, 30}, {10, 3}, {200, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    Build(3);
    options.samplingSpeed = c.speed;
    options.minimumCoverage = 0;  // every examined frame group is kept
    rig->Feed(*engine, 0, 30);
    EXPECT_EQ(engine->FrameGroupsSeen(), 30);
    EXPECT_EQ(engine->KeptFrameGroups(), c.examined);
    EXPECT_EQ(scope.host->recorded, 30);
    scope.host->recorded = 0;
  }
}

TEST_F(IntakeTest, CoverageDecidesWhetherAFrameGroupIsKept) {
  Build(4);
  const int k = EveryCameraSeesTheWand(0);
  Visorium::Frame** frames = rig->FrameGroup(k);
  for (int i = 1; i < 4; ++i) frames[i]->SetObjectCount(0);
  Feed(k, frames);
  ASSERT_EQ(engine->CameraCount(), 4);
  EXPECT_EQ(engine->KeptFrameGroups(), 1);  // 1 of 4 = 0.25 >= 0.2
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(engine->Camera(i)->samples.size(), 1u);
    const cWandSample& s = engine->Camera(i)->samples.back();
    EXPECT_EQ(s.found, i == 0 ? 1 : 0);
    EXPECT_EQ(s.foundCount, 1);
    EXPECT_FLOAT_EQ(s.coverage, 0.25f);
  }
  options.minimumCoverage = 30;
  const int next = EveryCameraSeesTheWand(k + 50);
  frames = rig->FrameGroup(next);
  for (int i = 1; i < 4; ++i) frames[i]->SetObjectCount(0);
  Feed(next, frames);
  EXPECT_EQ(engine->KeptFrameGroups(), 1);
  EXPECT_EQ(engine->Camera(0)->samples.size(), 1u);
}

TEST_F(IntakeTest, BrokenFrameGroupsEndInTheirErrorState) {
  struct Case {
    const char* name;
    std::function<void(IntakeTest&)> act;  // feeds frame groups, the last one broken
    int code;
  };
  const Case cases[] = {
      {"frame ids differ",
       [](IntakeTest& t) {
         Visorium::Frame** frames = t.rig->FrameGroup(0);
         frames[2]->SetFrameID(7);
         t.Feed(0, frames);
       },
       kCalibrationErrorFrameIds},
      {"camera joins after the first frame group",
       [](IntakeTest& t) {
         t.Feed(0, t.rig->FrameGroup(0), 3);
         t.Feed(1, t.rig->FrameGroup(1));
       },
       kCalibrationErrorFrameIds},
      {"two cameras share an identifier",
       [](IntakeTest& t) {
         t.rig->Device(2)->SetRigHardwareId(t.rig->Device(0)->HardwareID());
         t.Feed(0, t.rig->FrameGroup(0));
       },
       kCalibrationErrorDuplicateId},
      {"identifier changes while wanding",
       [](IntakeTest& t) {
         t.Feed(0, t.rig->FrameGroup(0));
         t.rig->Device(1)->SetRigHardwareId(4242);
         t.Feed(1, t.rig->FrameGroup(1));
       },
       kCalibrationErrorIdChanged},
      {"multi-imager device",
       [](IntakeTest& t) {
         t.rig->Device(3)->SetMultiImager(true);
         t.Feed(0, t.rig->FrameGroup(0));
       },
       kCalibrationErrorMultiImager},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(4);
    c.act(*this);
    EXPECT_EQ(engine->State(), kCalibrationError);
    EXPECT_EQ(engine->ErrorCode(), c.code);
    EXPECT_EQ(engine->PassCounter(), 0);
    // Nothing more is taken until the engine is replaced.
    const int kept = engine->KeptFrameGroups();
    Feed(5, rig->FrameGroup(5));
    EXPECT_EQ(engine->KeptFrameGroups(), kept);
  }
}

TEST_F(IntakeTest, ReplayedFrameGroupsAreNotKeptTwice) {
  Build(3);
  options.minimumCoverage = 0;
  rig->Feed(*engine, 0, 20);
  ASSERT_EQ(engine->KeptFrameGroups(), 20);
  rig->Feed(*engine, 0, 20);
  EXPECT_EQ(engine->KeptFrameGroups(), 20);
  rig->Feed(*engine, 19, 1);  // the last one again, at its own time
  EXPECT_EQ(engine->KeptFrameGroups(), 20);
  rig->Feed(*engine, 20, 5);
  EXPECT_EQ(engine->KeptFrameGroups(), 25);
}

TEST_F(IntakeTest, CamerasOutsidePrecisionModeRaiseTheVideoModeWarning) {
  Build(3);
  options.minimumCoverage = 0;
  rig->Device(1)->SetRigVideoType(Visorium::kVideoTypeObject);
  rig->Feed(*engine, 0, 5);
  EXPECT_TRUE(engine->VideoModeWarning());
  EXPECT_EQ(engine->RequiredVideoMode(), Visorium::kVideoTypePrecision);
  EXPECT_EQ(engine->CameraCount(), 0);
  EXPECT_EQ(scope.host->recorded, 0);
  engine->SetVideoModeWarningShown(true);
  rig->Feed(*engine, 5, 5);
  EXPECT_EQ(engine->KeptFrameGroups(), 5);
}

TEST_F(IntakeTest, GradeFollowsThePoorestCamera) {
  Build(3);
  engine->SetGradeInterval(0.0);
  for (int k = 0; k < 300; ++k) {
    Visorium::Frame** frames = rig->FrameGroup(k);
    frames[2]->SetObjectCount(0);
    Feed(k, frames);
  }
  EXPECT_GT(Found(0), 100);
  EXPECT_EQ(Found(2), 0);
  EXPECT_EQ(engine->WandingGrade(), -2);
  // Once the blind camera sees the wand its count decides: below 100 is -1, then one
  // level per hundred.
  int fed = 300;
  std::vector<int> grades;
  while (std::min({Found(0), Found(1), Found(2)}) < 300) {
    Feed(fed, rig->FrameGroup(fed));
    ++fed;
    const int poorest = std::min({Found(0), Found(1), Found(2)});
    const int expected = poorest == 0 ? -2 : poorest < 100 ? -1 : poorest < 200 ? 0 : poorest < 300 ? 1 : 2;
    ASSERT_EQ(engine->WandingGrade(), expected) << poorest;
  }
}

TEST_F(IntakeTest, CameraColoursRunFromRedToMagenta) {
  for (int n : {2, 4}) {
    SCOPED_TRACE(n);
    Build(n);
    Feed(0, rig->FrameGroup(0));
    const float* first = engine->Camera(0)->colour;
    const float* last = engine->Camera(n - 1)->colour;
    const float red[3] = {1.0f, 0.0f, 0.0f}, magenta[3] = {1.0f, 0.0f, 1.0f};
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(first[k], red[k], 1e-6);
      EXPECT_NEAR(last[k], magenta[k], 1e-6);
    }
  }
}

TEST_F(IntakeTest, OnlyTheFirstThreeUsableObjectsReachTheWandSelector) {
  Build(3);
  const int k = EveryCameraSeesTheWand(0);
  Visorium::Frame** frames = rig->FrameGroup(k);
  std::vector<std::array<float, 4>> objects = ObjectsOf(frames[0]);
  ASSERT_EQ(objects.size(), 3u);
  // Three unusable objects first (too small, misshapen, in the border) leave the wand
  // alone; one usable stray takes a place and the wand's third marker is never offered.
  std::vector<std::array<float, 4>> skipped = {{600, 5, 20, 1}, {100, 20, 1.5f, 1}, {700, 30, 20, 0.5f}};
  skipped.insert(skipped.end(), objects.begin(), objects.end());
  SetObjects(frames[0], skipped);
  std::vector<std::array<float, 4>> blocked = {{300, 40, 20, 1}};
  blocked.insert(blocked.end(), objects.begin(), objects.end());
  SetObjects(frames[1], blocked);
  Feed(k, frames);
  EXPECT_EQ(engine->Camera(0)->samples.back().found, 1);
  EXPECT_EQ(engine->Camera(0)->usableObjects, 6);
  EXPECT_EQ(engine->Camera(1)->samples.back().found, 0);
  EXPECT_EQ(engine->Camera(2)->samples.back().found, 1);
  EXPECT_TRUE(engine->ExtraneousMarkers());
}

TEST_F(IntakeTest, NonFiniteObjectsAndMissingFramesKeepTheListsAligned) {
  Build(3);
  const int first = EveryCameraSeesTheWand(0);
  Feed(first, rig->FrameGroup(first));
  // Far apart: the stationary-marker detector learns whatever stays put between
  // consecutive frames of a new camera.
  const int second = EveryCameraSeesTheWand(first + 50);
  Visorium::Frame** frames = rig->FrameGroup(second);
  for (int k = 0; k < 3; ++k) frames[1]->Object(k)->Clear();  // no area: centroid 0 / 0
  Feed(second, frames);
  EXPECT_EQ(engine->Camera(1)->samples.back().found, 0);
  EXPECT_EQ(engine->Camera(0)->samples.back().found, 1);
  // Camera 2 sends no frame: its record still gets a (not found) sample.
  const int third = EveryCameraSeesTheWand(second + 50);
  Feed(third, rig->FrameGroup(third), 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(engine->Camera(i)->samples.size(), 3u);
  EXPECT_EQ(engine->Camera(2)->samples.back().found, 0);
  EXPECT_EQ(engine->Camera(2)->samples.back().frameNumber, engine->Camera(0)->samples.back().frameNumber);
  EXPECT_EQ(engine->State(), kCalibrationWanding);
}

// A camera set to its true pose and lens estimates the wand where it is.
TEST_F(IntakeTest, EstimatesPlaceTheWandInTheWorld) {
  Build(3, 0.0);
  Feed(0, rig->FrameGroup(0));
  SetToTruth(*rig, *engine);
  cCalibrationCamera& camera = *engine->Camera(0);
  const RigCamera& truth = rig->Truth(0);

  auto observe = [&](const WandPose& wand) {
    cWandSample s;
    s.found = 1;
    double depth;
    EXPECT_TRUE(truth.Observe(wand.a, s.a[0], s.a[1], depth));
    EXPECT_TRUE(truth.Observe(wand.b, s.b[0], s.b[1], depth));
    EXPECT_TRUE(truth.Observe(wand.c, s.c[0], s.c[1], depth));
    camera.EstimateWand(s);
    return s;
  };
  const WandPose wand = rig->Wand(0);
  cWandSample s = observe(wand);
  ASSERT_EQ(s.found, 1);
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(s.EstimateA()[r], wand.a[r], 2e-4);
    EXPECT_NEAR(s.EstimateC()[r], wand.c[r], 2e-4);
    EXPECT_NEAR(s.estimate[1][r], wand.b[r], 2e-4);
  }

  // A wand 0.25 m in front of the camera, broadside: too near.
  const double* R = truth.orientation;
  auto along = [&](double x, double y, double z) {  // camera coordinates to world
    return Vec3{truth.position[0] + R[0] * x + R[1] * y + R[2] * z, truth.position[1] + R[3] * x + R[4] * y + R[5] * z,
                truth.position[2] + R[6] * x + R[7] * y + R[8] * z};
  };
  WandPose near{along(0.05, 0, -0.25), along(0.0125, 0, -0.25), along(-0.05, 0, -0.25)};
  options.wandLength = 0.1;
  options.centreOffset = 0.0375;
  cWandSample close = observe(near);
  EXPECT_EQ(close.found, 0);
  options.wandLength = 0.5;
  options.centreOffset = 0.175;
  // Tilted 60 degrees out of the image plane: found, but not for poses.
  // Near end c, far end a; the direction runs from c to a in camera coordinates.
  auto wandAt = [&](double depth, double dx, double dz) {
    return WandPose{along(0.25 * dx, 0, -depth + 0.25 * dz), along(-0.25 * dx + 0.175 * dx, 0, -depth - 0.25 * dz + 0.175 * dz),
                    along(-0.25 * dx, 0, -depth - 0.25 * dz)};
  };
  const double angle = 60.0 * 3.14159265358979 / 180.0;
  cWandSample level = observe(wandAt(3.0, 1.0, 0.0));
  EXPECT_EQ(level.found, 1);
  EXPECT_EQ(level.poseUsable, 1);
  cWandSample steep = observe(wandAt(3.0, std::cos(angle), -std::sin(angle)));
  EXPECT_EQ(steep.found, 1);
  EXPECT_EQ(steep.poseUsable, 0);
}
