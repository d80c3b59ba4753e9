// The stage sets' geometry without a device: camera bodies, labels, frusta and picks, the
// grid's lines and rulers and the way it faces the view, the ruler atlas, and the marker,
// ray and trackable lists read from an engine core.
#include "app/views/stage/sets/stage_scene_lists.h"
#include "app/views/stage/sets/stage_set_geometry.h"
#include "app/views/stage/sets/stage_text.h"
#include "core/app_core.h"
#include "core/groups/camera_model.h"
#include "core/groups/sync_group.h"
#include "core/tests/core_test_support.h"
#include "tracking/core/ray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace StageSets;

constexpr float kEps = 1e-5f;

// A camera at (1, 2, 3) looking along world +x (its -z model axis maps to +x).
cCameraModel ModelLookingAlongX() {
  cCameraModel m;
  // Columns are the camera's axes in the world: x -> world -z, y -> world y, z -> world -x.
  const float o[9] = {0, 0, -1, 0, 1, 0, -1, 0, 0};
  for (int i = 0; i < 9; ++i) m.orientation[i] = o[i];
  m.position[0] = 1, m.position[1] = 2, m.position[2] = 3;
  m.focalX = 400, m.focalY = 400;
  return m;
}

TEST(CameraGeometry, WorldTransformLensAndPicks) {
  cCameraGeometry g;
  g.SetCalibration(ModelLookingAlongX(), 640, 480, 6.4f, 4.8f);
  const Vec3 p = g.Position();
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 2);
  EXPECT_EQ(p.z, 3);
  // The body's apex lies behind the face: along -x in the world for a camera looking +x.
  const Vec3 apex = TransformPoint(Vec3(0, 0, cCameraGeometry::kApexZ), g.world);
  EXPECT_NEAR(apex.x, 1 - 0.112f, kEps);
  EXPECT_NEAR(g.focalX, 4.0f, kEps) << "400 px of a 640 px, 6.4 mm imager";

  // A ray from in front of the camera back towards it hits the body; one beside misses.
  float d2 = 0;
  EXPECT_TRUE(g.PickRay(Vec3(3, 2, 3), Vec3(-1, 0, 0), d2));
  // Only the four side faces count: along the axis the ray meets them at the apex.
  EXPECT_NEAR(std::sqrt(d2), 3 - (1 - 0.112f), 1e-4f);
  EXPECT_FALSE(g.PickRay(Vec3(3, 2.5f, 3), Vec3(-1, 0, 0), d2));
  EXPECT_FALSE(g.PickRay(Vec3(3, 2, 3), Vec3(1, 0, 0), d2)) << "a ray pointing away";
  // Through the rim's corner (a vertex of two faces) still hits.
  const Vec3 corner = TransformPoint(Vec3(cCameraGeometry::kRimX, cCameraGeometry::kRimY, cCameraGeometry::kFaceZ), g.world);
  EXPECT_TRUE(g.PickRay(Vec3(corner.x + 1, corner.y, corner.z), Vec3(-1, 0, 0), d2));
}

TEST(CameraGeometry, LabelsAndTheirQuads) {
  struct Case {
    int number;
    bool ethernet;
    const char* text;
  } cases[] = {{-1, false, "No Sync"}, {1, false, "Master (#1)"}, {7, false, "Slave (#7)"}, {7, true, ""},
               {-1, true, "No Sync"}};
  for (const Case& c : cases) EXPECT_EQ(SyncLabelText(c.number, c.ethernet), c.text) << c.number;
  EXPECT_EQ(LabelTextureSide(10, 20), 128);
  EXPECT_EQ(LabelTextureSide(129, 20), 256);
  EXPECT_EQ(LabelTextureSide(600, 40), 1024);
  EXPECT_EQ(LabelTextureSide(5000, 40), 1024) << "a longer name is clipped by its texture";

  cCameraGeometry g;
  g.SizeNameQuad(100, 40, 128, 60);
  // 0.05 x 60 / 100 m tall, half width (100 / 2) x s, above the body.
  const float s = 0.05f / 40 * 0.6f;
  EXPECT_NEAR(g.nameQuad[0].y - g.nameQuad[3].y, 0.03f, kEps);
  EXPECT_NEAR(g.nameQuad[0].x, 50 * s, kEps);
  EXPECT_NEAR(g.nameQuad[3].y, cCameraGeometry::kLabelOffset, kEps);
  EXPECT_NEAR(g.nameQuad[0].u, (1 - 100.0f / 128) * 0.5f, kEps);
  g.SizeSyncQuad(64, 32, 128, 100);
  EXPECT_NEAR(g.syncQuad[2].y, -0.05f - cCameraGeometry::kLabelOffset, kEps);
  EXPECT_NEAR(g.syncQuad[1].u, 64.0f / 128, kEps);
  g.SizeSyncQuad(0, 0, 128, 100);   // an empty label has no size and no division by zero
  EXPECT_EQ(g.syncQuad[2].y, -cCameraGeometry::kLabelOffset);
}

TEST(CameraGeometry, FrustumSpansTheNearAndFarDistances) {
  cCameraGeometry g;
  g.SetCalibration(ModelLookingAlongX(), 640, 480, 6.4f, 4.8f);
  std::vector<Vec3> lines;
  g.FrustumLines(0.5f, 4.0f, lines);
  ASSERT_EQ(lines.size() % 2, 0u);
  // 4 corner rays; per distance 2 edges of N = 13 segments and 2 of 10.
  EXPECT_EQ(lines.size(), 2u * (4 + 2 * (2 * 13 + 2 * 10)));
  for (const Vec3& p : lines) {
    const float d = p.Length();
    EXPECT_TRUE(std::fabs(d - 0.5f) < 1e-4f || std::fabs(d - 4.0f) < 1e-4f) << d;
  }
}

TEST(Grid, LinesColoursAndRulerCounts) {
  cGridLines lines;
  BuildGridLines(20, 1, 1, 1, 1, lines);
  ASSERT_EQ(lines.vertices.size(), 8u * 20 + 4);
  float minX = 0, maxX = 0;
  std::set<float> alphas;
  for (const auto& v : lines.vertices) {
    minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
    alphas.insert(std::round(v.a * 100) / 100);
    EXPECT_EQ(v.y, 0);
  }
  EXPECT_NEAR(minX, -4, kEps);
  EXPECT_NEAR(maxX, 4, kEps);
  EXPECT_EQ(alphas, (std::set<float>{0.3f, 0.55f, 0.76f}));
  BuildGridLines(0, 1, 1, 1, 1, lines);
  EXPECT_TRUE(lines.vertices.empty());

  const int counts[][2] = {{20, 3}, {9, 0}, {5, 0}, {110, 19}, {100, 19}, {-5, 0}, {0, 0}};
  for (const auto& c : counts) EXPECT_EQ(RulerLabelCount(c[0]), c[1]) << c[0];
}

TEST(Grid, RulersShowTheirSignsAndFaceTheView) {
  cRulerVertices right{}, left{};
  BuildRulerVertices(kRulerFloor, true, right);
  BuildRulerVertices(kRulerFloor, false, left);
  // The X rulers keep their numbers; the Z rulers swap columns 1/2 with 3/4.
  for (int block = 0; block < 4; ++block) {
    const bool same = std::memcmp(right.v[block], left.v[block], sizeof right.v[block]) == 0;
    EXPECT_EQ(same, block < 2) << block;
  }
  // Label 0 of block 1 stands at +1 m on x, its letter cell is "X" and its number "=1.0".
  const cMeshVertex* label = right.v[0][0];
  EXPECT_NEAR(label[0].x, 1.0f, kEps);
  EXPECT_NEAR(label[0].z, 0.09f, kEps);
  EXPECT_NEAR(label[0].u, 5.0f / 512, kEps);
  EXPECT_NEAR(label[4].v, 0.0859375f, kEps);
  EXPECT_NEAR(label[4].u, 4.0f / 512, kEps);
  // Block 2 stands at -1 m with "=-1.0" (column 3).
  EXPECT_NEAR(right.v[1][0][0].x, -1.0f, kEps);
  EXPECT_NEAR(right.v[1][0][4].u, 238.0f / 512, kEps);
  // Label 12 of block 1 is "=13.0" in column 2, row 2.
  EXPECT_NEAR(right.v[0][12][4].u, 121.0f / 512, kEps);
  EXPECT_NEAR(right.v[0][12][4].v, (462.0f * 2 / 10) / 512 + 0.0859375f, kEps);

  // A front view looking straight along z stands the grid up with X and Y rulers.
  const cGridOrientation front = GridOrientationFor(false, 1, Vec3(0, 0, -2), Vec3(0, 0, 0));
  EXPECT_EQ(front.layout, kRulerFront);
  const Vec3 p = TransformPoint(Vec3(0, 0, 1), front.world);
  EXPECT_NEAR(std::fabs(p.y), 1.0f, kEps) << "the floor's z axis turns onto y";
  cRulerVertices frontRulers{};
  BuildRulerVertices(kRulerFront, true, frontRulers);
  EXPECT_NEAR(frontRulers.v[2][0][0].y, 1.09f, kEps);
  EXPECT_NEAR(frontRulers.v[2][0][0].u, 43.0f / 512, kEps) << "the second pair shows Y";
  // Orbited off the axis, or in perspective: the floor again.
  EXPECT_EQ(GridOrientationFor(false, 1, Vec3(0.1f, 0, -2), Vec3(0, 0, 0)).layout, kRulerFloor);
  EXPECT_EQ(GridOrientationFor(true, 1, Vec3(0, 0, -2), Vec3(0, 0, 0)).layout, kRulerFloor);
  EXPECT_EQ(GridOrientationFor(false, 3, Vec3(-2, 0, 0), Vec3(0, 0, 0)).layout, kRulerLeft);
  EXPECT_EQ(GridOrientationFor(false, 5, Vec3(0, 2, 0), Vec3(0, 0, 0)).layout, kRulerFloor);
}

// White glyphs on transparent inside each cell, nothing outside the cells' rows.
TEST(RulerAtlas, GlyphsSitInTheirCells) {
  const QImage atlas = MakeRulerAtlas();
  ASSERT_EQ(atlas.width(), 512);
  ASSERT_EQ(atlas.height(), 512);
  auto inked = [&](const cAtlasCell& c) {
    int count = 0;
    for (int y = static_cast<int>(c.top); y < static_cast<int>(c.bottom); ++y)
      for (int x = static_cast<int>(c.left); x < static_cast<int>(c.right); ++x) count += qAlpha(atlas.pixel(x, y)) > 128;
    return count;
  };
  for (int letter = 0; letter < 3; ++letter) EXPECT_GT(inked(RulerLetterCell(letter)), 20) << letter;
  for (int column = 1; column <= 4; ++column)
    for (int row = 0; row < 10; ++row) EXPECT_GT(inked(RulerNumberCell(column, row)), 40) << column << "," << row;
  EXPECT_EQ(inked({0, 500, 512, 512}), 0);
}

class SceneLists : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) markers.push_back({0.5f * static_cast<float>(i), 1, 0, 0.02f, 101 + i, 0});
    engine->SetFrameMarkers(markers.data(), static_cast<int>(markers.size()));
    engine->SyncGroupByIndex(0)->SetMarkers(markers.data(), static_cast<int>(markers.size()));
  }
  CoreTesting::OfflineEngine engine;
  std::vector<Marker> markers;
};

TEST_F(SceneLists, MarkerPicksByRayAndFrustum) {
  cAppCore& core = *engine.core;
  // Down the x axis through every marker: the nearest to the origin wins.
  EXPECT_EQ(PickMarkerRay(core, Vec3(-1, 1, 0), Vec3(1, 0, 0)), 0);
  EXPECT_EQ(PickMarkerRay(core, Vec3(5, 1, 0), Vec3(-1, 0, 0)), 3);
  EXPECT_EQ(PickMarkerRay(core, Vec3(0.5f, 0, -1), Vec3(0, 0, 1)), -1) << "passes below";
  EXPECT_EQ(PickMarkerRay(core, Vec3(0.5f, 1.019f, -1), Vec3(0, 0, 1)), 1) << "inside the size";
  // Two markers at one place: the later one wins the tie.
  markers.push_back(markers[1]);
  markers.back().label = 200;
  core.SetFrameMarkers(markers.data(), static_cast<int>(markers.size()));
  EXPECT_EQ(PickMarkerRay(core, Vec3(0.5f, 1, -1), Vec3(0, 0, 1)), 4);

  // A box x in [0.4, 1.1]: the planes face inwards.
  const float planes[4][4] = {{1, 0, 0, -0.4f}, {-1, 0, 0, 1.1f}, {0, 1, 0, 0}, {0, -1, 0, 2}};
  std::vector<int> found;
  for (int i = PickMarkerFrustum(core, planes, 0); i >= 0; i = PickMarkerFrustum(core, planes, i + 1)) found.push_back(i);
  EXPECT_EQ(found, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(MarkerDistanceText(0.25f), "250.0 mm");
  EXPECT_EQ(MarkerDistanceText(1.5f), "1.5000 m");
}

TEST_F(SceneLists, RaysFollowTheirSwitchesAndNothingDrawsNothing) {
  cAppCore& core = *engine.core;
  std::vector<CDXColorVertex> lines;
  CollectRayLines(core, lines);
  EXPECT_TRUE(lines.empty()) << "no rays";
  CRay rays[2];
  rays[0].Set((1 << 16) | 1, Vec3(0, 2, 0), Vec3(0, -1, 0));   // made a marker
  rays[0].SetDistance(1.0f);
  rays[1].Set(1 << 16, Vec3(0, 2, 0), Vec3(1, 0, 0));          // unmatched
  core.SyncGroupByIndex(0)->SetRays(rays, 2);
  cDisplaySettings& d = core.DisplaySettings();
  d.missingRays = 0;
  struct Case {
    int tracked, untracked, trackSelected;
    size_t vertices;
  } cases[] = {{1, 1, 0, 4}, {1, 0, 0, 2}, {0, 1, 0, 2}, {0, 0, 0, 0}, {1, 1, 1, 2}};
  for (const Case& c : cases) {
    d.trackedRays = c.tracked, d.untrackedRays = c.untracked;
    core.ApplicationSettings().trackSelectedMarkers = c.trackSelected;
    CollectRayLines(core, lines);
    EXPECT_EQ(lines.size(), c.vertices) << c.tracked << c.untracked << c.trackSelected;
  }
  // The tracked ray fades in towards the marker; the untracked one fades out.
  d.trackedRays = 1, d.untrackedRays = 1, d.trackedRayTransparency = 100;
  core.ApplicationSettings().trackSelectedMarkers = 0;
  CollectRayLines(core, lines);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NEAR(lines[0].a, 0.25f, kEps);
  EXPECT_NEAR(lines[1].a, 1.0f, kEps);
  EXPECT_NEAR(lines[1].y, 1.0f, kEps);
  EXPECT_NEAR(lines[3].a, 0.0f, kEps);
  EXPECT_NEAR(lines[3].x, core.SyncGroupByIndex(0)->GetSettings().pointCloudEngine == 2 ? 1.0f : 8.0f, kEps);
}

TEST_F(SceneLists, MarkerSpheresFollowTheGroupSwitch) {
  cAppCore& core = *engine.core;
  std::vector<cSphere> spheres;
  CollectMarkerSpheres(core, spheres);
  EXPECT_EQ(spheres.size(), 4u);
  EXPECT_EQ(spheres[2].radius, 0.02f);
  cCameraGroupSettings s = core.SyncGroupByIndex(0)->GetSettings();
  s.markersVisible = 0;
  core.SyncGroupByIndex(0)->SetSettings(s);
  CollectMarkerSpheres(core, spheres);
  EXPECT_TRUE(spheres.empty());
  EXPECT_NEAR(TrackableLabelRaise(0.5f), 60, kEps);
  EXPECT_NEAR(TrackableLabelRaise(3.0f), 20, kEps);
}

// Labels of close bodies are moved up off each other, each kept over its own body; labels
// apart stay where they are.
TEST(StageSceneLists, LabelsOfCloseBodiesNeverCoverEachOther) {
  struct Case {
    const char* name;
    std::vector<cLabelBox> boxes;
  };
  const Case cases[] = {
      {"one spot", {{100, 50, 160, 64}, {100, 50, 160, 64}}},
      {"a few pixels apart", {{100, 50, 160, 64}, {110, 55, 170, 69}, {95, 48, 150, 62}}},
      {"side by side, touching", {{100, 50, 160, 64}, {161, 50, 220, 64}}},
      {"a chain", {{0, 100, 60, 114}, {50, 90, 110, 104}, {100, 80, 160, 94}, {10, 95, 70, 109}}},
      {"apart", {{0, 0, 50, 14}, {200, 0, 250, 14}, {0, 100, 50, 114}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<cLabelBox> placed = c.boxes;
    SeparateLabels(placed, 2.0f);
    for (size_t i = 0; i < placed.size(); ++i) {
      // Moved only up, never sideways nor resized.
      EXPECT_EQ(placed[i].left, c.boxes[i].left);
      EXPECT_EQ(placed[i].right, c.boxes[i].right);
      EXPECT_EQ(placed[i].bottom - placed[i].top, c.boxes[i].bottom - c.boxes[i].top);
      EXPECT_LE(placed[i].top, c.boxes[i].top);
      for (size_t j = 0; j < i; ++j) {
        const bool apart = placed[i].right + 2 <= placed[j].left || placed[j].right + 2 <= placed[i].left ||
                           placed[i].bottom + 2 <= placed[j].top || placed[j].bottom + 2 <= placed[i].top;
        EXPECT_TRUE(apart) << "labels " << j << " and " << i;
      }
      // A label nothing covered stays put.
      bool alone = true;
      for (size_t j = 0; j < c.boxes.size(); ++j)
        alone = alone && (j == i || c.boxes[i].right + 2 <= c.boxes[j].left || c.boxes[j].right + 2 <= c.boxes[i].left ||
                          c.boxes[i].bottom + 2 <= c.boxes[j].top || c.boxes[j].bottom + 2 <= c.boxes[i].top);
      if (alone) EXPECT_EQ(placed[i].top, c.boxes[i].top);
    }
  }
}

}  // namespace
