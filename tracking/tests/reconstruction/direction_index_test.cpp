#include "tracking/reconstruction/direction_index.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// The index may return too many points but never too few: every point within reach of
// a query line comes back, in ascending index, whatever its depth or side of the origin.

namespace {

double LineDistance(const double o[3], const cDirectionIndex::Direction& d, const Vec3& p) {
  const double px = p.x - o[0], py = p.y - o[1], pz = p.z - o[2];
  const double uu = d.x * d.x + d.y * d.y + d.z * d.z;
  const double t = (px * d.x + py * d.y + pz * d.z) / uu;
  const double fx = px - t * d.x, fy = py - t * d.y, fz = pz - t * d.z;
  return std::sqrt(fx * fx + fy * fy + fz * fz);
}

}  // namespace

TEST(DirectionIndex, ReturnsEveryPointWithinReachInIndexOrder) {
  struct Case {
    const char* name;
    double reach;
    double spread;     // lines start this far from the index's origin at most
    double coneAngle;  // radians around the view direction
    bool pruned;       // a marker-sized reach: most points must be left out
  };
  const Case cases[] = {
      {"narrow cone", 0.0112, 0.0, 0.6, true},
      {"wide cone", 0.0112, 0.0, 1.2, true},
      {"wide reach", 0.3, 0.0, 0.8, false},
      {"spread origins", 0.0112, 0.002, 0.7, true},
  };
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec3 origin(4.0f, 1.5f, -2.0f);
    const double o[3] = {origin.x, origin.y, origin.z};
    // The camera looks towards the world origin; lines fan out within the cone.
    double view[3] = {-o[0], -o[1], -o[2]};
    const double viewLength = std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
    for (double& v : view) v /= viewLength;
    std::vector<cDirectionIndex::Direction> lines;
    std::vector<std::array<double, 3>> starts;
    while (lines.size() < 300) {
      const cDirectionIndex::Direction d{view[0] + unit(random), view[1] + unit(random), view[2] + unit(random)};
      const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      if (std::acos((d.x * view[0] + d.y * view[1] + d.z * view[2]) / length) > c.coneAngle) continue;
      // Either sense along a line is the same line.
      const double sense = lines.size() % 7 == 0 ? -1.0 : 1.0;
      lines.push_back({sense * d.x, sense * d.y, sense * d.z});
      starts.push_back({o[0] + c.spread * unit(random) / 1.8, o[1] + c.spread * unit(random) / 1.8,
                        o[2] + c.spread * unit(random) / 1.8});
    }
    // Points on and near the lines (ahead of and behind the origin), in the origin's
    // plane, on the origin itself, and scattered.
    std::vector<Vec3> points;
    for (size_t i = 0; i < lines.size(); ++i) {
      const double t = (i % 5 == 0 ? -1.0 : 1.0) * (0.05 + 6.0 * (unit(random) + 1.0) / 2.0);
      const double jitter = c.reach * 1.2;
      points.emplace_back(static_cast<float>(starts[i][0] + t * lines[i].x + jitter * unit(random)),
                          static_cast<float>(starts[i][1] + t * lines[i].y + jitter * unit(random)),
                          static_cast<float>(starts[i][2] + t * lines[i].z + jitter * unit(random)));
    }
    points.emplace_back(origin);
    points.emplace_back(origin.x + 0.004f, origin.y - 0.003f, origin.z);
    for (int i = 0; i < 200; ++i) {
      points.emplace_back(static_cast<float>(3.0 * unit(random)), static_cast<float>(1.5 + 1.5 * unit(random)),
                          static_cast<float>(3.0 * unit(random)));
    }
    points.emplace_back(NAN, 0.0f, 0.0f);

    cDirectionIndex index;
    ASSERT_TRUE(index.Begin(origin, c.reach + c.spread, lines));
    for (int i = 0; i < static_cast<int>(points.size()); ++i) index.AddPoint(i, points[static_cast<size_t>(i)]);
    index.Finish();

    int64_t visits = 0;
    int64_t within = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
      std::vector<int> seen;
      ASSERT_TRUE(index.ForNear(lines[l].x, lines[l].y, lines[l].z, [&](int i) { seen.push_back(i); }));
      for (size_t k = 1; k < seen.size(); ++k) ASSERT_LT(seen[k - 1], seen[k]) << "line " << l;
      visits += static_cast<int64_t>(seen.size());
      std::vector<bool> returned(points.size(), false);
      for (const int i : seen) returned[static_cast<size_t>(i)] = true;
      for (size_t i = 0; i < points.size(); ++i) {
        if (!(LineDistance(starts[l].data(), lines[l], points[i]) < c.reach)) continue;
        ++within;
        EXPECT_TRUE(returned[i]) << "line " << l << " point " << i;
      }
    }
    EXPECT_GT(within, static_cast<int64_t>(lines.size()));  // the scene tests something
    // And it is an index: far fewer visits than measuring every point.
    if (c.pruned) EXPECT_LT(visits, static_cast<int64_t>(lines.size() * points.size()) / 4);
  }
}

TEST(DirectionIndex, LinesItCannotPlaceAreLeftToTheCaller) {
  cDirectionIndex index;
  const Vec3 origin(0.0f, 0.0f, 0.0f);
  EXPECT_FALSE(index.Begin(origin, 0.01, {}));
  EXPECT_FALSE(index.Begin(origin, 0.01, {{0.0, 0.0, 0.0}}));
  EXPECT_FALSE(index.Begin(origin, NAN, {{0.0, 0.0, 1.0}}));
  ASSERT_TRUE(index.Begin(origin, 0.01, {{0.0, 0.0, 1.0}, {0.1, 0.0, 1.0}}));
  index.AddPoint(0, Vec3(0.0f, 0.0f, 2.0f));
  index.Finish();
  int visited = 0;
  // Across the axis, degenerate, not finite, or outside the window it was built for.
  for (const cDirectionIndex::Direction d : {cDirectionIndex::Direction{1.0, 0.0, 0.0},
                                             {0.0, 0.0, 0.0},
                                             {NAN, 0.0, 1.0},
                                             {-0.5, 0.0, 1.0}}) {
    EXPECT_FALSE(index.ForNear(d.x, d.y, d.z, [&](int) { ++visited; }));
  }
  EXPECT_EQ(visited, 0);
  EXPECT_TRUE(index.ForNear(0.0, 0.0, -1.0, [&](int) { ++visited; }));
  EXPECT_EQ(visited, 1);
}
