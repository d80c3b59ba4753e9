#include "modules/ball/tracker/ray_consensus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A ray from `origin` through `target` moved sideways by `miss` (metres) along the first
// axis. The test lines lie in planes across the first axis, so a ray's closest approach
// to the unmoved lines is its miss.
CameraRay RayThrough(int serial, std::array<float, 3> origin, std::array<float, 3> target, float miss = 0.0f) {
  CameraRay ray;
  ray.Serial = serial;
  for (int k = 0; k < 3; ++k) ray.Origin[k] = origin[k] + (k == 0 ? miss : 0.0f);
  for (int k = 0; k < 3; ++k) ray.Through[k] = target[k] + (k == 0 ? miss : 0.0f);
  return ray;
}

constexpr std::array<float, 3> kBall = {0.5f, -0.25f, 1.0f};

// The camera selection: which serials survive, and which rays got no point.
TEST(RayConsensus, KeepsTheThreeCamerasThatAgreeBest) {
  struct Case {
    const char* name;
    std::vector<CameraRay> rays;
    std::vector<int> kept;      // empty: nothing selected
    bool orderMatters;
    std::vector<int> pointless; // serials whose line met no other
  };
  // Lines from above on four sides, aimed along the second axis so that a sideways miss
  // along the first axis is the lines' true distance.
  const std::array<float, 3> north = {0.5f, 2.0f, 3.0f}, south = {0.5f, -2.5f, 3.0f},
                             high = {0.5f, 0.5f, 4.0f}, low = {0.5f, -1.0f, 2.0f},
                             west = {-1.5f, -0.25f, 3.0f}, above = {0.5f, -0.25f, 5.0f};
  const Case cases[] = {
      {"two cameras are too few", {RayThrough(1, north, kBall), RayThrough(2, south, kBall)}, {}, true, {}},
      {"four meet within 1 cm, a fifth passes 3 cm away",
       {RayThrough(1, north, kBall), RayThrough(2, south, kBall, 0.004f), RayThrough(3, high, kBall, -0.004f),
        RayThrough(4, low, kBall, 0.009f), RayThrough(5, above, kBall, 0.03f)},
       {1, 2, 3},
       false,
       {5}},
      {"of three only two meet",
       {RayThrough(1, north, kBall), RayThrough(2, south, kBall), RayThrough(3, high, kBall, 0.05f)},
       {},
       true,
       {3}},
      {"ties keep the listed order",
       {RayThrough(40, north, kBall), RayThrough(10, south, kBall), RayThrough(30, high, kBall),
        RayThrough(20, low, kBall)},
       {40, 10, 30},
       true,
       {}},
      {"two cameras on the same line never match each other",
       {RayThrough(1, north, kBall), RayThrough(2, north, kBall), RayThrough(3, west, {kBall[0] + 0.5f, kBall[1], kBall[2]})},
       {},
       true,
       {3}},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> kept = SelectByRayConsensus(c.rays);
    if (!c.orderMatters) {
      std::sort(kept.begin(), kept.end());
      std::sort(c.kept.begin(), c.kept.end());
    }
    EXPECT_EQ(kept, c.kept);
    for (const CameraRay& ray : c.rays) {
      const bool shouldBeEmpty = std::find(c.pointless.begin(), c.pointless.end(), ray.Serial) != c.pointless.end();
      if (shouldBeEmpty) {
        EXPECT_TRUE(ray.Points.empty()) << "serial " << ray.Serial;
      }
    }
  }
}

// The offset camera of four is the one left out: its mean lies farthest from the others'.
TEST(RayConsensus, TheCameraFarthestFromTheConsensusIsDropped) {
  const std::array<float, 3> north = {0.5f, 2.0f, 3.0f}, south = {0.5f, -2.5f, 3.0f}, high = {0.5f, 0.5f, 4.0f},
                             low = {0.5f, -1.0f, 2.0f};
  std::vector<CameraRay> rays = {RayThrough(7, north, kBall, 0.015f), RayThrough(8, south, kBall),
                                 RayThrough(9, high, kBall), RayThrough(6, low, kBall, 0.001f)};
  std::vector<int> kept = SelectByRayConsensus(rays);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<int>{6, 8, 9}));
  for (const CameraRay& ray : rays) EXPECT_EQ(ray.Points.size(), 3u) << ray.Serial;
}

// Closest points of two lines: crossing, skew, behind the first point, and the failures.
TEST(RayConsensus, ClosestPointsOfTwoLines) {
  struct Case {
    const char* name;
    double p1[3], p2[3], p3[3], p4[3];
    bool ok;
    double pa[3], pb[3];
  };
  const Case cases[] = {
      {"crossing at the origin", {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, true, {0, 0, 0}, {0, 0, 0}},
      {"skew, 2 apart", {-1, 0, 0}, {1, 0, 0}, {0, -1, 2}, {0, 1, 2}, true, {0, 0, 0}, {0, 0, 2}},
      {"meeting behind the first point", {1, 0, 0}, {2, 0, 0}, {0, -1, 0}, {0, 1, 0}, true, {0, 0, 0}, {0, 0, 0}},
      {"parallel", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, false, {}, {}},
      {"first line of two equal points", {1, 1, 1}, {1, 1, 1}, {0, -1, 0}, {0, 1, 0}, false, {}, {}},
      {"second line of nearly equal points", {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1 + 1e-6, 0}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double pa[3], pb[3], mua = 0, mub = 0;
    ASSERT_EQ(ClosestPointsOfTwoLines(c.p1, c.p2, c.p3, c.p4, pa, pb, mua, mub), c.ok);
    if (!c.ok) continue;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(pa[k], c.pa[k], 1e-12);
      EXPECT_NEAR(pb[k], c.pb[k], 1e-12);
    }
  }
}

}  // namespace
