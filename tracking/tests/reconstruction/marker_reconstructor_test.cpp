#include "tracking/core/work_pool.h"
#include "tracking/reconstruction/marker_reconstructor.h"
#include "tracking/testing/synthetic_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace SyntheticRig;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Ideal lens, so that projections are exact and geometry alone decides.
RigConfig IdealLens() {
  RigConfig config;
  config.k1 = config.k2 = config.k3 = config.p1 = config.p2 = 0.0;
  return config;
}

// A camera on a horizontal circle of radius 4.5 m around target, at azimuth degrees.
RigCamera CameraAt(int id, double azimuthDegrees, const Vec3d& target = {0.0, 1.0, 0.0}, double height = 0.0) {
  const double a = azimuthDegrees * kPi / 180.0;
  const Vec3d position{target[0] + 4.5 * std::cos(a), target[1] + height, target[2] + 4.5 * std::sin(a)};
  return MakeRigCamera(id, position, target, IdealLens());
}

// Cameras registered with a reconstructor; each frame observes the given points.
struct Scene {
  std::vector<RigCamera> cameras;
  cMarkerReconstructor reconstructor;

  void Add(const RigCamera& camera) {
    cameras.push_back(camera);
    reconstructor.SetCamera(camera.id, camera.Pose(), camera.Lens());
  }

  // areas: per camera, the area every observation of that camera reports (default 12).
  int Solve(const std::vector<Vec3d>& points, const std::vector<float>& areas = {}) {
    reconstructor.BeginFrame();
    for (size_t c = 0; c < cameras.size(); ++c) {
      cReconstructorCamera* camera = reconstructor.FindCamera(cameras[c].id);
      for (const Vec3d& point : points) {
        double x, y, depth;
        if (!cameras[c].Project(point, x, y, depth)) continue;
        camera->AddObservation(0, static_cast<float>(x), static_cast<float>(y), c < areas.size() ? areas[c] : 12.0f);
      }
    }
    reconstructor.Reconstruct();
    return reconstructor.GetMarkerCount();
  }
};

}  // namespace

TEST(MarkerReconstructor, WithoutCamerasReconstructDoesNothing) {
  Scene scene;
  scene.reconstructor.Reconstruct();
  EXPECT_EQ(scene.reconstructor.GetMarkerCount(), 0);
  EXPECT_EQ(scene.reconstructor.GetAverageSolveTime(), 0.0f);
  EXPECT_EQ(scene.reconstructor.GetAverageResidual(), 0.0f);

  scene.Add(CameraAt(1, 0));
  scene.Add(CameraAt(2, 60));
  scene.Add(CameraAt(3, 120));
  ASSERT_EQ(scene.Solve({{0.0, 1.0, 0.0}, {0.2, 1.1, 0.1}}), 2);
  const float time = scene.reconstructor.GetAverageSolveTime();
  const float residual = scene.reconstructor.GetAverageResidual();
  EXPECT_GT(time, 0.0f);
  scene.reconstructor.RemoveAllCameras();
  scene.reconstructor.Reconstruct();
  EXPECT_EQ(scene.reconstructor.GetAverageSolveTime(), time);
  EXPECT_EQ(scene.reconstructor.GetAverageResidual(), residual);
  EXPECT_EQ(scene.reconstructor.GetMarkerCount(), 2);
}

TEST(MarkerReconstructor, SingleCameraYieldsNoMarkers) {
  Scene scene;
  scene.Add(CameraAt(1, 0));
  EXPECT_EQ(scene.Solve({{0.0, 1.0, 0.0}, {0.1, 1.2, 0.0}}), 0);
}

// Two rays pair only when they meet at more than the minimum angle (10 degrees) and less
// than 180 minus it.
TEST(MarkerReconstructor, PairsNeedAnAngleWithinLimits) {
  struct Case {
    double degrees;
    int markers;
  };
  const Case cases[] = {{5.0, 0}, {9.5, 0}, {11.0, 1}, {90.0, 1}, {168.0, 1}, {171.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.degrees) + " degrees");
    Scene scene;
    scene.Add(CameraAt(1, 0));
    scene.Add(CameraAt(2, c.degrees));
    EXPECT_EQ(scene.Solve({{0.0, 1.0, 0.0}}), c.markers);
  }
}

// Two rays pair when their lines pass within twice the maximum gap (11.2 mm by default)
// of each other, right up to that limit; the pair step's quick line-distance rejection
// must not drop pairs near it. The second camera sees the point moved up by the gap,
// across both rays.
TEST(MarkerReconstructor, PairsNeedTheirLinesWithinTwiceTheMaximumGap) {
  struct Case {
    double gap;  // metres
    int markers;
  };
  const Case cases[] = {{0.0, 1}, {0.0100, 1}, {0.0111, 1}, {0.0113, 0}, {0.02, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.gap * 1000.0) + " mm");
    Scene scene;
    scene.Add(CameraAt(1, 0));
    scene.Add(CameraAt(2, 90));
    scene.reconstructor.BeginFrame();
    const Vec3d point{0.0, 1.0, 0.0};
    const Vec3d moved{0.0, 1.0 + c.gap, 0.0};
    double x, y, depth;
    ASSERT_TRUE(scene.cameras[0].Project(point, x, y, depth));
    scene.reconstructor.GetCamera(0)->AddObservation(0, static_cast<float>(x), static_cast<float>(y), 12.0f);
    ASSERT_TRUE(scene.cameras[1].Project(moved, x, y, depth));
    scene.reconstructor.GetCamera(1)->AddObservation(0, static_cast<float>(x), static_cast<float>(y), 12.0f);
    scene.reconstructor.Reconstruct();
    EXPECT_EQ(scene.reconstructor.GetMarkerCount(), c.markers);
  }
}

// The meeting point must lie on both ray segments: rays shorter than the distance to
// the marker find nothing.
TEST(MarkerReconstructor, MeetingPointMustLieOnBothSegments) {
  struct Case {
    float rayLength;
    int markers;
  };
  const Case cases[] = {{3.0f, 0}, {4.4f, 0}, {4.6f, 1}, {8.0f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rayLength) + " m rays");
    Scene scene;
    scene.reconstructor.GetSettings().rayLength = c.rayLength;
    scene.Add(CameraAt(1, 0));
    scene.Add(CameraAt(2, 70));
    EXPECT_EQ(scene.Solve({{0.0, 1.0, 0.0}}), c.markers);
  }
}

TEST(MarkerReconstructor, LimitsRefuseTheExcess) {
  cMarkerReconstructor reconstructor;
  const RigCamera camera = CameraAt(1, 0);
  for (int id = 1; id <= cMarkerReconstructor::kMaxCameras + 1; ++id) {
    reconstructor.SetCamera(id, camera.Pose(), camera.Lens());
  }
  EXPECT_EQ(reconstructor.GetCameraCount(), cMarkerReconstructor::kMaxCameras);
  EXPECT_EQ(reconstructor.FindCamera(cMarkerReconstructor::kMaxCameras + 1), nullptr);
  EXPECT_EQ(reconstructor.GetCamera(-1), nullptr);
  EXPECT_EQ(reconstructor.GetCamera(cMarkerReconstructor::kMaxCameras), nullptr);

  reconstructor.BeginFrame();
  cReconstructorCamera* first = reconstructor.GetCamera(0);
  for (int i = 0; i < cReconstructorCamera::kMaxRays + 1; ++i) first->AddObservation(0, 640.0f, 512.0f, 10.0f);
  EXPECT_EQ(first->GetRayCount(), cReconstructorCamera::kMaxRays);
  EXPECT_EQ(first->GetRay(cReconstructorCamera::kMaxRays), nullptr);
  EXPECT_EQ(first->GetRay(-1), nullptr);
  ASSERT_NE(first->GetRay(0), nullptr);
  EXPECT_EQ(first->GetRay(0)->range, reconstructor.GetSettings().rayLength);
}

// Each ray is a segment of the ray length from the camera through the pixel; the
// principal point looks along the camera's -z axis.
TEST(MarkerReconstructor, RayRunsFromTheCameraThroughThePixel) {
  cMarkerReconstructor reconstructor;
  const RigCamera camera = CameraAt(1, 30);
  reconstructor.SetCamera(camera.id, camera.Pose(), camera.Lens());
  reconstructor.BeginFrame();
  cReconstructorCamera* c = reconstructor.GetCamera(0);
  c->AddObservation(7, static_cast<float>(camera.px), static_cast<float>(camera.py), 10.0f);
  const ReconstructorRay* ray = c->GetRay(0);
  ASSERT_NE(ray, nullptr);
  EXPECT_EQ(ray->label, 7);
  EXPECT_FALSE(c->IsUnlabelledFrame());
  EXPECT_NEAR(ray->origin.x, camera.position[0], 1e-5);
  const double length = std::sqrt(std::pow(ray->farPoint.x - ray->origin.x, 2) +
                                  std::pow(ray->farPoint.y - ray->origin.y, 2) +
                                  std::pow(ray->farPoint.z - ray->origin.z, 2));
  EXPECT_NEAR(length, 8.0, 1e-4);
  // -z of the camera, in the world: minus the orientation's third column.
  EXPECT_NEAR((ray->farPoint.x - ray->origin.x) / 8.0, -camera.orientation[2], 1e-5);
  EXPECT_NEAR((ray->farPoint.y - ray->origin.y) / 8.0, -camera.orientation[5], 1e-5);
  EXPECT_NEAR((ray->farPoint.z - ray->origin.z) / 8.0, -camera.orientation[8], 1e-5);

  // Negative focal lengths are taken as their magnitudes.
  ReconstructionCameraBase lens = camera.Lens();
  lens.focalX = -lens.focalX;
  lens.focalY = -lens.focalY;
  reconstructor.SetCamera(camera.id, camera.Pose(), lens);
  EXPECT_GT(c->GetLens().focalX, 0.0f);
  EXPECT_GT(c->GetLens().focalY, 0.0f);
}

// Output markers: position, size (the marker radius), a persistent label and the
// residual in the last word; zeros outside the range.
TEST(MarkerReconstructor, MarkersCarrySizeLabelAndResidual) {
  Scene scene;
  scene.Add(CameraAt(1, 0));
  scene.Add(CameraAt(2, 50));
  scene.Add(CameraAt(3, 100, {0.0, 1.0, 0.0}, 0.5));
  // Area of a 7 mm marker 4.5 m away at 900 pixels focal length.
  const float area = static_cast<float>(kPi * std::pow(0.007 * 900.0 / 4.5, 2));
  ASSERT_EQ(scene.Solve({{0.0, 1.0, 0.0}}, {area, area, area}), 1);
  const Marker marker = scene.reconstructor.GetMarker(0);
  const MarkerCandidate* candidate = scene.reconstructor.GetCandidate(0);
  ASSERT_NE(candidate, nullptr);
  EXPECT_EQ(candidate->rayCount, 3);
  EXPECT_NEAR(marker.x, 0.0, 1e-4);
  EXPECT_NEAR(marker.y, 1.0, 1e-4);
  EXPECT_NEAR(marker.z, 0.0, 1e-4);
  EXPECT_NEAR(marker.size, 0.007, 0.0005);
  EXPECT_GE(marker.label, 1001);
  EXPECT_EQ(marker.residual, candidate->residual);
  EXPECT_LT(marker.residual, 1e-4f);

  const Marker outside = scene.reconstructor.GetMarker(1);
  EXPECT_EQ(outside.label, 0);
  EXPECT_EQ(outside.x, 0.0f);
  EXPECT_EQ(scene.reconstructor.GetCandidate(-1), nullptr);
}

// SetCamera with a known id changes lens and pose but keeps the remembered pairs; a new
// camera re-indexes and forgets them.
TEST(MarkerReconstructor, KnownCameraKeepsPairMemoryNewCameraForgetsIt) {
  Scene scene;
  scene.Add(CameraAt(1, 0));
  scene.Add(CameraAt(2, 60));
  scene.Add(CameraAt(3, 120));
  ASSERT_EQ(scene.Solve({{0.0, 1.0, 0.0}, {0.3, 1.2, -0.2}}), 2);
  cReconstructorCamera* first = scene.reconstructor.GetCamera(0);
  const int remembered = first->GetRememberedPairCount(1);
  EXPECT_GT(remembered, 0);
  EXPECT_GT(scene.reconstructor.GetLinkRecordCount(), 0);

  const RigCamera moved = CameraAt(1, 2);
  scene.reconstructor.SetCamera(moved.id, moved.Pose(), moved.Lens());
  EXPECT_EQ(scene.reconstructor.GetCameraCount(), 3);
  EXPECT_EQ(first->GetRememberedPairCount(1), remembered);
  EXPECT_NEAR(first->GetPosition().x, moved.position[0], 1e-5);

  const RigCamera added = CameraAt(4, 200);
  scene.reconstructor.SetCamera(added.id, added.Pose(), added.Lens());
  EXPECT_EQ(scene.reconstructor.GetCameraCount(), 4);
  EXPECT_EQ(first->GetRememberedPairCount(1), 0);
  EXPECT_EQ(scene.reconstructor.GetLinkRecordCount(), 0);

  // Removing a camera moves the last one into its place.
  scene.reconstructor.RemoveCamera(2);
  ASSERT_EQ(scene.reconstructor.GetCameraCount(), 3);
  EXPECT_EQ(scene.reconstructor.GetCamera(1)->GetId(), 4);
  EXPECT_EQ(scene.reconstructor.GetCamera(1)->GetIndex(), 1);
}

// The size test compares the marker sizes two rays see; an observation without area
// has no size to compare and must not make the pair fail (it used to divide by zero).
// Cameras 2 and 3 meet at 5 degrees, so every pair needs camera 1, the one without area.
TEST(MarkerReconstructor, SizeTestSkipsObservationsWithoutArea) {
  struct Case {
    const char* name;
    float firstArea;
    int markers;
  };
  const Case cases[] = {{"consistent sizes", 12.0f, 1}, {"no area on camera 1", 0.0f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    scene.reconstructor.GetSettings().sizeTest = true;
    scene.reconstructor.GetSettings().minimumRays = 3;
    scene.Add(CameraAt(1, 0));
    scene.Add(CameraAt(2, 90));
    scene.Add(CameraAt(3, 95));
    ASSERT_EQ(scene.Solve({{0.0, 1.0, 0.0}}, {c.firstArea, 12.0f, 12.0f}), c.markers);
    const Marker marker = scene.reconstructor.GetMarker(0);
    EXPECT_TRUE(std::isfinite(marker.size));
    EXPECT_EQ(scene.reconstructor.GetCandidate(0)->rayCount, 3);
  }
}

// Every refinement that records pairs adds one entry per ray pair; a marker that gains
// rays one by one records its pairs again each time. The lists are capped and keep the
// newest entries, so the final refinement's pairs are always there for the next solve.
// Here only cameras 1 and 2 can pair (minimum angle 65 degrees); cameras 3 to 37 join
// each marker one at a time, so the pair of cameras 1 and 2 is recorded 36 times per
// marker, well over a thousand times for the 35 or more markers found.
TEST(MarkerReconstructor, RememberedPairsAreCappedKeepingTheNewest) {
  Scene scene;
  scene.reconstructor.GetSettings().minimumAngle = 65.0f;
  scene.Add(CameraAt(1, 0, {0.0, 1.0, 0.0}, 1.2));
  scene.Add(CameraAt(2, 90, {0.0, 1.0, 0.0}, -0.6));
  for (int k = 0; k < 35; ++k) scene.Add(CameraAt(3 + k, 36.0 + 0.6 * k, {0.0, 1.0, 0.0}, 0.01 * k));
  std::vector<Vec3d> points;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      // A skewed grid: no two markers share a line of sight of cameras 1 or 2.
      for (int k = 0; k < 3; ++k) {
        points.push_back({-0.45 + 0.3 * i + 0.031 * j + 0.013 * k, 0.55 + 0.3 * j + 0.029 * i + 0.017 * k,
                          -0.3 + 0.3 * k + 0.035 * i + 0.011 * j});
      }
    }
  }
  const int found = scene.Solve(points);
  ASSERT_GE(found, 35);
  cReconstructorCamera* first = scene.reconstructor.GetCamera(0);
  EXPECT_EQ(first->GetRememberedPairCount(1), cReconstructorCamera::kMaxRememberedPairs);

  std::set<std::pair<int, int>> remembered;
  for (int i = 0; i < first->GetRememberedPairCount(1); ++i) {
    const LabelPair pair = first->GetRememberedPair(1, i);
    remembered.insert({pair.low, pair.high});
  }
  int checked = 0;
  for (int m = 0; m < found; ++m) {
    const MarkerCandidate* candidate = scene.reconstructor.GetCandidate(m);
    int low = 0, high = 0;
    for (int r = 0; r < candidate->rayCount; ++r) {
      if (candidate->rays[r]->camera->GetIndex() == 0) low = candidate->rays[r]->label;
      if (candidate->rays[r]->camera->GetIndex() == 1) high = candidate->rays[r]->label;
    }
    if (low == 0 || high == 0) continue;
    EXPECT_TRUE(remembered.count({low, high})) << "marker " << m;
    ++checked;
  }
  EXPECT_GE(checked, 35);
  // The next solve, seeded from them, loses no marker.
  EXPECT_GE(scene.Solve(points), found);
}

// The pair step runs one job per lower camera index; every job writes only its own
// camera (size estimates of a partner's ray included, which once wrote the partner's
// range), so the result does not depend on how many threads share the work. Run under
// ThreadSanitizer this is also the race check of both parallel loops. The crowded rig
// puts markers' seeds near other markers' candidates, where the seed jobs' own
// clustering must give way to clustering in order.
TEST(MarkerReconstructor, ResultsDoNotDependOnThreadCount) {
  struct Case {
    const char* name;
    bool sizeTest;
    int minimumRays;
    int cameras;
    int markers;
  };
  const Case cases[] = {
      {"default settings", false, 2, 12, 150}, {"size test", true, 3, 12, 150}, {"crowded", false, 2, 16, 700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cSyntheticRig rig([&c] {
      RigConfig config;
      config.cameras = c.cameras;
      config.markers = c.markers;
      config.spuriousPerCamera = 4;
      config.dropRate = 0.05;
      return config;
    }());
    cMarkerReconstructor parallel;
    cMarkerReconstructor serial;
    for (cMarkerReconstructor* reconstructor : {&parallel, &serial}) {
      reconstructor->GetSettings().sizeTest = c.sizeTest;
      reconstructor->GetSettings().minimumRays = c.minimumRays;
      rig.Configure(*reconstructor);
    }
    cWorkPool& pool = cWorkPool::Shared();
    const int threads = pool.ThreadCount();
    int conditionalSplits = 0;
    int mostConditional = 0;
    for (int f = 0; f < 6; ++f) {
      const RigFrame frame = rig.Frame(f);
      rig.Feed(parallel, frame);
      // Every loop split, however small, on more threads than jobs start at once.
      pool.SetThreadCount(4);
      pool.SetMinimumSplitWork(0);
      pool.SetLoadCheck(false);  // split even when the machine is busy
      const int64_t splits = pool.SplitRuns();
      parallel.Reconstruct();
      // The first frame has no last-frame markers to seed from; seeds under the size
      // test write their rays' ranges and are tested in order.
      const int loops = f == 0 || c.sizeTest ? 5 : 6;
      // The final refinement's pair memory splits where each candidate holds one ray
      // per camera, the refinements after rays moved where any moved, and attaching free
      // rays in rounds: the rays' tests once and the waiting refinements once a round.
      const int64_t extra = pool.SplitRuns() - splits - loops;
      EXPECT_GE(extra, 0) << "every loop split";
      conditionalSplits += static_cast<int>(extra);
      mostConditional = std::max(mostConditional, static_cast<int>(extra));
      rig.Feed(serial, frame);
      pool.SetThreadCount(1);
      serial.Reconstruct();
      pool.SetThreadCount(threads);
      pool.SetMinimumSplitWork(cWorkPool::kDefaultMinimumSplitWork);
      pool.SetLoadCheck(true);
      ASSERT_EQ(parallel.GetMarkerCount(), serial.GetMarkerCount()) << "frame " << f;
      EXPECT_EQ(parallel.GetAverageResidual(), serial.GetAverageResidual()) << "frame " << f;
      for (int i = 0; i < parallel.GetMarkerCount(); ++i) {
        const Marker a = parallel.GetMarker(i);
        const Marker b = serial.GetMarker(i);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        EXPECT_EQ(a.z, b.z);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.residual, b.residual);
        EXPECT_EQ(a.label, b.label);
      }
      // The pair memory the next frame seeds its pair step from, list by list.
      for (int i = 0; i < parallel.GetCameraCount(); ++i) {
        const cReconstructorCamera& a = *parallel.GetCamera(i);
        const cReconstructorCamera& b = *serial.GetCamera(i);
        EXPECT_EQ(a.GetAssignedCount(), b.GetAssignedCount());
        for (int p = 0; p < parallel.GetCameraCount(); ++p) {
          ASSERT_EQ(a.GetRememberedPairCount(p), b.GetRememberedPairCount(p)) << "camera " << i << " partner " << p;
          for (int e = 0; e < a.GetRememberedPairCount(p); ++e) {
            const LabelPair x = a.GetRememberedPair(p, e);
            const LabelPair y = b.GetRememberedPair(p, e);
            ASSERT_TRUE(x.low == y.low && x.high == y.high) << "camera " << i << " partner " << p << " entry " << e;
          }
        }
      }
    }
    EXPECT_GT(conditionalSplits, 0) << "the loops split only on some frames did on some";
    // More than the two others can make: free rays were attached in rounds.
    EXPECT_GT(mostConditional, 3) << "free rays attached in rounds";
  }
}

// A last-frame marker whose labels now sit on two markers seeds two candidates; one of
// them lands within reach of a marker seeded before it, which clustering in order joins
// to it. A split solve must see that neighbour by the second candidate's seeds alone.
TEST(MarkerReconstructor, SeedsThatSplitOverTwoMarkersClusterAsInOrder) {
  const Vec3d a{0.0, 1.0, 0.0}, b{0.3, 1.1, -0.2};
  const Vec3d d{b[0] + 0.008, b[1], b[2]};  // beyond the gap from b, within the reach
  struct View {
    Vec3d point;
    int label;
    int firstCamera, endCamera;
  };
  const std::vector<View> frames[] = {
      {{b, 2, 0, 4}, {a, 1, 0, 8}},
      // Marker 1 is hidden from cameras 4 to 7, whose label 1 went to a marker beside b.
      {{b, 2, 0, 4}, {a, 1, 0, 4}, {d, 1, 4, 8}},
  };
  std::vector<RigCamera> cameras;
  for (int c = 0; c < 8; ++c) cameras.push_back(CameraAt(c + 1, 45.0 * c, {0.15, 1.05, -0.1}));
  cMarkerReconstructor split, serial;
  for (cMarkerReconstructor* reconstructor : {&split, &serial}) {
    for (const RigCamera& camera : cameras) reconstructor->SetCamera(camera.id, camera.Pose(), camera.Lens());
  }
  cWorkPool& pool = cWorkPool::Shared();
  const int threads = pool.ThreadCount();
  for (const std::vector<View>& views : frames) {
    for (cMarkerReconstructor* reconstructor : {&split, &serial}) {
      reconstructor->BeginFrame();
      for (const View& view : views) {
        for (int c = view.firstCamera; c < view.endCamera; ++c) {
          double x, y, depth;
          ASSERT_TRUE(cameras[c].Project(view.point, x, y, depth));
          reconstructor->GetCamera(c)->AddObservation(view.label, static_cast<float>(x), static_cast<float>(y), 12.0f);
        }
      }
    }
    pool.SetThreadCount(4);
    pool.SetMinimumSplitWork(0);
    pool.SetLoadCheck(false);
    split.Reconstruct();
    pool.SetThreadCount(1);
    serial.Reconstruct();
    pool.SetThreadCount(threads);
    pool.SetMinimumSplitWork(cWorkPool::kDefaultMinimumSplitWork);
    pool.SetLoadCheck(true);
  }
  ASSERT_EQ(split.GetMarkerCount(), serial.GetMarkerCount());
  for (int i = 0; i < split.GetMarkerCount(); ++i) {
    const Marker x = split.GetMarker(i);
    const Marker y = serial.GetMarker(i);
    EXPECT_TRUE(x.x == y.x && x.y == y.y && x.z == y.z && x.residual == y.residual) << "marker " << i;
  }
}

namespace {

class CountingFilter : public cCandidateFilter {
 public:
  explicit CountingFilter(bool leaveAll) : mLeaveAll(leaveAll) {}
  void FilterCandidates(const ReconstructorRay& ray, bool* leave) override {
    ++calls;
    if (ray.linkCount < 2) ++singleLinkCalls;
    for (int l = 0; l < ray.linkCount; ++l) leave[l] = mLeaveAll;
  }
  int calls = 0;
  int singleLinkCalls = 0;

 private:
  bool mLeaveAll;
};

}  // namespace

// The filter is asked about every ray linked to several candidates; flagging nothing
// changes nothing, and every flagged candidate loses the ray.
TEST(MarkerReconstructor, CandidateFilterSeesAmbiguousRays) {
  RigConfig config;
  config.cameras = 8;
  config.markers = 200;
  cSyntheticRig rig(config);
  const RigFrame frame = rig.Frame(0);
  // A fresh reconstructor's first solve of the frame, with the filter (if any) in place.
  auto solveFirstFrame = [&](cMarkerReconstructor& reconstructor, cCandidateFilter* filter) {
    if (filter) reconstructor.SetCandidateFilter(filter);
    rig.Configure(reconstructor);
    rig.Feed(reconstructor, frame);
    reconstructor.Reconstruct();
  };

  cMarkerReconstructor plain;
  solveFirstFrame(plain, nullptr);

  CountingFilter keep(false);
  cMarkerReconstructor kept;
  solveFirstFrame(kept, &keep);
  EXPECT_GT(keep.calls, 0);
  EXPECT_EQ(keep.singleLinkCalls, 0);
  ASSERT_EQ(kept.GetMarkerCount(), plain.GetMarkerCount());
  for (int i = 0; i < plain.GetMarkerCount(); ++i) EXPECT_EQ(kept.GetMarker(i).x, plain.GetMarker(i).x);

  CountingFilter leave(true);
  cMarkerReconstructor left;
  solveFirstFrame(left, &leave);
  EXPECT_GT(leave.calls, 0);
  // Rays that left every candidate in the resolution can only come back by attaching,
  // so no ray of a marker is linked anywhere else.
  for (int i = 0; i < left.GetMarkerCount(); ++i) {
    const MarkerCandidate* candidate = left.GetCandidate(i);
    for (int r = 0; r < candidate->rayCount; ++r) EXPECT_EQ(candidate->rays[r]->linkCount, 1);
  }

  left.ClearCandidateFilter();
  const int before = leave.calls;
  rig.Feed(left, rig.Frame(1));
  left.Reconstruct();
  EXPECT_EQ(leave.calls, before);
}
