// The first day's scene script: each phase shows only its own markers (the wand at its
// known length, the floor triangle in the ground plane tool's order, one still body, then
// every body moving), a scene made from it follows the phase it is in, and every phase's
// truth is written beside it.
#include "tools/ethernet_sim/scene_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using EthernetSim::cSceneScript;

double Distance(const ::Vec3d& a, const ::Vec3d& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(SceneScript, EachPhaseShowsItsOwnMarkersAndTheSceneFollowsThePhase) {
  cSceneScript script;
  const EthernetSim::cSyntheticScene scene = script.Scene();
  std::vector<::Vec3d> markers;
  scene.MarkersAt(1.0, markers);
  EXPECT_TRUE(markers.empty()) << "nothing in the volume at first";

  script.SetPhase(cSceneScript::kWand);
  for (double t : {0.0, 0.37, 5.5, 61.0}) {
    scene.MarkersAt(t, markers);
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_NEAR(Distance(markers[0], markers[2]), cSceneScript::kWandLength, 1e-9) << t;
    EXPECT_NEAR(Distance(markers[1], markers[2]), cSceneScript::kWandCentreOffset, 1e-9) << t;
    for (const ::Vec3d& m : markers) EXPECT_GT(m.y, 0.0) << "above the floor";
  }

  // The ground plane tool's order: the shortest side from the corner, then the long leg;
  // +z along the long leg in the engine's world, +y up.
  script.SetPhase(cSceneScript::kGroundPlane);
  scene.MarkersAt(2.0, markers);
  ASSERT_EQ(markers.size(), 3u);
  const ::Vec3d corner = cSceneScript::EngineWorld(markers[0]);
  const ::Vec3d longEnd = cSceneScript::EngineWorld(markers[1]);
  const ::Vec3d shortEnd = cSceneScript::EngineWorld(markers[2]);
  EXPECT_LT(Distance(corner, shortEnd), Distance(corner, longEnd));
  EXPECT_LT(Distance(corner, longEnd), Distance(longEnd, shortEnd));
  EXPECT_GT(longEnd.z - corner.z, 0.5);
  EXPECT_GT(shortEnd.x - corner.x, 0.2);
  EXPECT_DOUBLE_EQ(corner.y, cSceneScript::kFloorMarkerHeight / 1000.0);

  // A still body stays where its truth says, whatever the time.
  for (int k = 0; k < script.BodyCount(); ++k) {
    script.SetPhase(cSceneScript::kBody + k);
    scene.MarkersAt(0.0, markers);
    const std::vector<::Vec3d> later = [&] { std::vector<::Vec3d> m; scene.MarkersAt(9.0, m); return m; }();
    ASSERT_EQ(markers.size(), 4u);
    ASSERT_EQ(later.size(), 4u);
    for (size_t i = 0; i < markers.size(); ++i) EXPECT_EQ(Distance(markers[i], later[i]), 0.0);
    // Markers far enough apart that a camera four metres away images them apart.
    for (size_t i = 0; i < markers.size(); ++i)
      for (size_t j = i + 1; j < markers.size(); ++j) EXPECT_GT(Distance(markers[i], markers[j]), 70.0) << k;
  }

  script.SetPhase(script.BodiesPhase());
  std::vector<::Vec3d> before, after;
  scene.MarkersAt(0.0, before);
  scene.MarkersAt(0.5, after);
  ASSERT_EQ(before.size(), static_cast<size_t>(4 * script.BodyCount()));
  EXPECT_GT(Distance(before[0], after[0]), 10.0) << "the bodies move";
}

TEST(SceneScript, EveryPhasesTruthIsWrittenBesideIt) {
  cSceneScript script;
  const std::string folder = ::testing::TempDir();
  std::string why;
  ASSERT_TRUE(script.WriteTruth(folder, &why)) << why;
  std::ifstream floor(folder + "/02-ground-plane.truth.txt");
  std::stringstream text;
  text << floor.rdbuf();
  EXPECT_NE(text.str().find("corner 0.000000 0.055000 -0.000000"), std::string::npos) << text.str();
  std::ifstream wand(folder + "/01-wand.truth.txt");
  ASSERT_TRUE(wand.good());
  EXPECT_FALSE(script.WriteTruth("/nonexistent/folder", &why));
  EXPECT_NE(why.find("cannot write"), std::string::npos);
}

}  // namespace
