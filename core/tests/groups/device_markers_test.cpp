// What a group collects besides its engine's markers: the 3D markers of its cameras'
// own analysis modules (units, frames, order, caps and bounds, the lines to them), the
// second engine's rays, and the residuals of the selected markers.
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/tests/groups/groups_test_support.h"
#include "tracking/pointcloud/point_cloud.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace CoreTesting;

// A quarter turn about y: the camera's x axis is world -z, its z axis world +x, so a
// camera at (3, 0, 0) looks along world -x.
constexpr float kQuarterTurnY[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};

class GroupCollectors : public TwoCameraGroup {
 protected:
  void Configure(bool reconstruct, int mode) {
    cCameraGroupSettings settings = group->GetSettings();
    settings.reconstructionEnabled = reconstruct ? 1 : 0;
    settings.pointCloudEngine = mode;
    settings.filterType = 0;
    group->SetSettings(settings);
  }
  int Step(int id, const std::vector<ImagingCamera::Blob>& first, const std::vector<ImagingCamera::Blob>& second) {
    camera[0]->Deliver(id, id * 0.01, first);
    camera[1]->Deliver(id, id * 0.01, second);
    return group->ProcessFrameGroup();
  }
  void EnableProjection(TrackerCamera* t, bool on) {
    Visorium::cModuleProjectionSettings s = t->GetProjectionModule().Settings();
    s.mEnabled = on;
    s.mMarkerDiameter = 12.0;
    t->GetProjectionModule().SetSettings(s);
  }
  void EnableWand(TrackerCamera* t, bool on) {
    Visorium::cModuleLinearWandSettings s = t->GetLinearWandModule().Settings();
    s.mEnabled = on;
    t->GetLinearWandModule().SetSettings(s);
  }
  // A straight wand in front of the camera (camera frame, mm) as its pixels, far end last.
  static std::vector<ImagingCamera::Blob> WandBlobs(int frame) {
    const double fraction = Visorium::cModuleLinearWand::kDefaultOffset / Visorium::cModuleLinearWand::kDefaultLength;
    const double near[3] = {-60.0 + frame, 10.0, 900.0};
    const double far[3] = {80.0 + frame, -20.0, 1000.0};
    double middle[3];
    for (int k = 0; k < 3; ++k) middle[k] = far[k] + (near[k] - far[k]) * fraction;
    std::vector<ImagingCamera::Blob> blobs;
    for (const double* p : {static_cast<const double*>(near), static_cast<const double*>(middle), static_cast<const double*>(far)}) {
      blobs.push_back({static_cast<float>(320 + 600 * p[0] / p[2]), static_cast<float>(240 + 600 * p[1] / p[2]), 30});
    }
    return blobs;
  }
  void FillProjection(TrackerCamera* t, int count) {
    Visorium::cModuleProjection& projection = t->GetProjectionModule();
    projection.Reset();
    for (int i = 0; i < count; ++i) projection.AddPoint(320.0f, 240.0f, 50.0f);
  }
};

// Camera 0 projects one marker, camera 1 sees a wand: four markers in member and module
// order, metres in the world frame (the modules' z points away from the view), each with
// a line from its camera.
TEST_F(GroupCollectors, ModuleMarkersArriveInMetresInTheWorldFrameInOrder) {
  tracker[0]->SetCameraModel(ModelAt(-0.5f));
  tracker[1]->SetCameraModel(ModelAt(3.0f, 0.0f, 0.0f, kQuarterTurnY));
  EnableProjection(tracker[0], true);
  EnableWand(tracker[1], true);
  Configure(false, 1);
  for (int id = 1; id <= 5; ++id) ASSERT_EQ(Step(id, {{320, 240, 50}}, WandBlobs(id)), 1);
  ASSERT_TRUE(tracker[1]->GetLinearWandModule().IsWandValid());
  ASSERT_EQ(group->MarkerCount(), 4);

  double px, py, pz;
  tracker[0]->GetProjectionModule().GetPoint(0, px, py, pz);
  ASSERT_GT(pz, 100.0) << "the projected marker lies in front of the camera";
  const ::Marker* m = group->Marker(0);
  EXPECT_NEAR(m->x, -0.5 + px / 1000.0, 1e-5);
  EXPECT_NEAR(m->y, py / 1000.0, 1e-5);
  EXPECT_NEAR(m->z, 3.0 - pz / 1000.0, 1e-5);
  EXPECT_FLOAT_EQ(m->size, 0.02f);
  EXPECT_EQ(m->label, 0);

  double w[9];
  tracker[1]->GetLinearWandModule().GetResult(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ::Marker* wm = group->Marker(1 + i);
    EXPECT_NEAR(wm->x, 3.0 - w[3 * i + 2] / 1000.0, 1e-5);
    EXPECT_NEAR(wm->y, w[3 * i + 1] / 1000.0, 1e-5);
    EXPECT_NEAR(wm->z, -w[3 * i] / 1000.0, 1e-5);
  }

  ASSERT_EQ(group->LineEndCount(), 8);
  EXPECT_FLOAT_EQ(group->LineEnd(0).x, -0.5f);
  EXPECT_FLOAT_EQ(group->LineEnd(0).z, 3.0f);
  EXPECT_FLOAT_EQ(group->LineEnd(1).z, m->z);
  EXPECT_FLOAT_EQ(group->LineEnd(6).x, 3.0f);
  EXPECT_FLOAT_EQ(group->LineEnd(7).x, group->Marker(3)->x);
}

// 512 markers at most; the wand's three only while fewer than 509 are stored; lines
// stop at 512 endpoints.
TEST_F(GroupCollectors, MarkerCapsAndTheWandRule) {
  tracker[0]->SetCameraModel(ModelAt(-0.5f));
  tracker[1]->SetCameraModel(ModelAt(0.5f));
  EnableWand(tracker[1], true);
  Configure(false, 1);
  for (int id = 1; id <= 5; ++id) ASSERT_EQ(Step(id, {}, WandBlobs(id)), 1);
  ASSERT_TRUE(tracker[1]->GetLinearWandModule().IsWandValid());

  struct Case {
    const char* name;
    int first, second;  // projected markers of camera 0 and camera 1
    int markers, lineEnds;
  };
  const Case cases[] = {
      {"508 stored: the wand fits", 508, 0, 511, 512},
      {"509 stored: the wand is skipped", 509, 0, 509, 512},
      {"two cameras over the cap", 300, 300, 512, 512},
      {"few", 2, 1, 6, 12},
  };
  EnableProjection(tracker[0], true);
  EnableProjection(tracker[1], true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillProjection(tracker[0], c.first);
    FillProjection(tracker[1], c.second);
    group->CollectDeviceMarkers();
    EXPECT_EQ(group->MarkerCount(), c.markers);
    EXPECT_EQ(group->LineEndCount(), c.lineEnds);
  }

  engine->DisplaySettings().trackedRays = 0;
  group->CollectDeviceMarkers();
  EXPECT_EQ(group->LineEndCount(), 0) << "no lines without tracked rays";
}

// Bounds keep only markers strictly inside: one exactly on a bound is dropped, with its
// line.
TEST_F(GroupCollectors, MarkersOnABoundAreDropped) {
  tracker[0]->SetCameraModel(ModelAt(-0.5f, 0.25f, 3.0f));
  EnableProjection(tracker[0], true);
  FillProjection(tracker[0], 1);
  group->CollectDeviceMarkers();
  ASSERT_EQ(group->MarkerCount(), 1);
  const ::Marker at = *group->Marker(0);

  struct Case {
    const char* name;
    double value;
    double cCameraGroupSettings::*bound;
    bool kept;
  };
  const Case cases[] = {
      {"on max z", at.z, &cCameraGroupSettings::boundsMaxZ, false},
      {"just inside max z", at.z + 1e-3, &cCameraGroupSettings::boundsMaxZ, true},
      {"on min x", at.x, &cCameraGroupSettings::boundsMinX, false},
      {"on min y", at.y, &cCameraGroupSettings::boundsMinY, false},
      {"on max y", at.y, &cCameraGroupSettings::boundsMaxY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cCameraGroupSettings settings = group->GetSettings();
    settings.boundReconstruction = 1;
    settings.boundsMinX = settings.boundsMinY = settings.boundsMinZ = -6.0;
    settings.boundsMaxX = settings.boundsMaxY = settings.boundsMaxZ = 6.0;
    settings.*c.bound = c.value;
    group->SetSettings(settings);
    group->CollectDeviceMarkers();
    EXPECT_EQ(group->MarkerCount(), c.kept ? 1 : 0);
    EXPECT_EQ(group->LineEndCount(), c.kept ? 2 : 0);
  }
}

// The vector module's markers are the processed pose's points; lines go only to its
// first three, and none when the processed markers replace the raw ones.
TEST_F(GroupCollectors, VectorMarkersAndTheirLines) {
  tracker[0]->SetCameraModel(ModelAt(0.0f));
  Visorium::cModuleVectorSettings vector = tracker[0]->GetVectorModule().Settings();
  vector.mEnabled = true;
  tracker[0]->GetVectorModule().SetSettings(vector);
  struct Case {
    const char* name;
    bool replaceRaw;
    int markers, lineEnds;
  };
  // Raw clip markers and pivot, then the processed ones and pivot.
  const Case cases[] = {{"raw kept", false, 8, 6}, {"raw replaced", true, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Visorium::cModuleSmoothingVectorProcessing& processing = tracker[0]->GetSmoothingModule();
    Visorium::cModuleVectorProcessingSettings s = processing.Settings();
    s.mReplaceRaw = c.replaceRaw;
    processing.SetSettings(s);
    processing.Process(Visorium::cModuleVectorSettings::kArrangementVectorLike, Vec3d(0, 60, 500),
                       Vec3d(-40, 0, 520), Vec3d(40, 0, 520));
    ASSERT_EQ(processing.DebugPointCount(), c.markers);
    group->CollectDeviceMarkers();
    EXPECT_EQ(group->MarkerCount(), c.markers);
    EXPECT_EQ(group->LineEndCount(), c.lineEnds);
  }
}

// The second engine's rays become group rays: origin at the camera, origin + direction x
// length at the ray's far end, and the key's low half the ray's 1-based place in its
// camera when it made a marker, 0 when not.
TEST_F(GroupCollectors, SecondEngineRaysTellWhichMadeAMarker) {
  tracker[0]->SetCameraModel(ModelAt(-0.5f));
  tracker[1]->SetCameraModel(ModelAt(0.5f));
  group->ResetReconstruction(0.0);
  ASSERT_TRUE(group->HasPointCloud());
  Configure(true, 2);
  engine->DisplaySettings().trackedRays = 1;
  // The origin seen by both cameras; camera 0 also sees a stray blob.
  ASSERT_EQ(Step(1, {{220, 240, 20}, {60, 40, 20}}, {{420, 240, 20}}), 1);
  ASSERT_EQ(group->MarkerCount(), 1);
  const ::Marker marker = *group->Marker(0);
  EXPECT_NEAR(marker.x, 0.0f, 0.01f);
  EXPECT_NEAR(marker.z, 0.0f, 0.01f);
  ASSERT_EQ(group->RayCount(), 3);
  const int32_t keys[3] = {(1 << 16) | 1, (1 << 16) | 0, (2 << 16) | 1};
  const float originX[3] = {-0.5f, -0.5f, 0.5f};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CRay& ray = group->Ray(i);
    EXPECT_EQ(ray.GetKey(), keys[i]);
    EXPECT_FLOAT_EQ(ray.GetOrigin().x, originX[i]);
    EXPECT_FLOAT_EQ(ray.GetOrigin().z, 3.0f);
    if (i == 1) continue;
    // A matched ray passes the marker (its direction spans the whole ray).
    Vec3 unit;
    unit.Normalized(ray.GetDirection());
    CRay line;
    line.Set(ray.GetKey(), ray.GetOrigin(), unit);
    Vec3 foot;
    line.ClosestPointTo(Vec3(marker.x, marker.y, marker.z), foot);
    EXPECT_LT(foot.Distance(Vec3(marker.x, marker.y, marker.z)), 0.01f);
    EXPECT_GT(ray.GetDirection().Length() * ray.GetDistance(), 1.0f) << "the end lies beyond the marker";
  }

  engine->DisplaySettings().trackedRays = 0;
  engine->DisplaySettings().untrackedRays = 0;
  ASSERT_EQ(Step(2, {{220, 240, 20}}, {{420, 240, 20}}), 1);
  EXPECT_EQ(group->RayCount(), 0);
}

// Residuals: over the first engine's rays of the points that are exactly a selected
// marker, the distances from the marker to the rays' ends.
TEST_F(GroupCollectors, SelectionResidualsSumTheRaysOfSelectedPoints) {
  tracker[0]->SetCameraModel(ModelAt(-0.5f));
  tracker[1]->SetCameraModel(ModelAt(0.5f));
  group->ResetReconstruction(0.0);
  Configure(true, 1);
  // Camera 1 sees the marker a pixel lower: the two rays pass each other.
  ASSERT_EQ(Step(1, {{220, 240, 20}}, {{420, 241, 20}}), 1);
  ASSERT_EQ(group->MarkerCount(), 1);

  group->ComputeSelectionResiduals();
  EXPECT_EQ(group->ResidualCount(), 0) << "nothing selected";
  EXPECT_EQ(group->ResidualSum(), 0.0f);

  engine->SetFrameMarkers(group->Marker(0), 1);
  engine->SelectMarker(0);
  group->ComputeSelectionResiduals();
  EXPECT_EQ(group->ResidualCount(), 2);
  CPointCloud* cloud = group->PointCloud();
  const CRay* a = cloud->GetRay(camera[0]->Serial(), 0);
  const CRay* b = cloud->GetRay(camera[1]->Serial(), 0);
  ASSERT_TRUE(a && b);
  float t;
  Vec3 onA, onB;
  ASSERT_TRUE(a->ClosestPointToRay(*b, t, onA));
  ASSERT_TRUE(b->ClosestPointToRay(*a, t, onB));
  const float gap = onA.Distance(onB);
  ASSERT_GT(gap, 1e-3f);
  // Both ends lie on the rays, so their distances from one point sum to at least the gap.
  EXPECT_GE(group->ResidualSum(), gap * 0.999f);
  EXPECT_LT(group->ResidualSum(), gap * 2.0f);

  // A selected marker that is not exactly the point counts nothing.
  ::Marker moved = *group->Marker(0);
  moved.x += 1e-4f;
  engine->ClearSelection();
  engine->SetFrameMarkers(&moved, 1);
  engine->SelectMarker(0);
  group->ComputeSelectionResiduals();
  EXPECT_EQ(group->ResidualCount(), 0);

  // Only the first engine's points have residuals here.
  engine->ClearSelection();
  engine->SetFrameMarkers(group->Marker(0), 1);
  engine->SelectMarker(0);
  Configure(true, 2);
  group->ComputeSelectionResiduals();
  EXPECT_EQ(group->ResidualCount(), 0);
  EXPECT_EQ(group->ResidualSum(), 0.0f);
}

}  // namespace
