#pragma once

#include "tracking/testing/point_cloud_rig.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace PointCloudTesting {

// Every camera's observations of the frame, then Solve.
inline bool FeedAndSolve(CPointCloud& cloud, const SyntheticRig::cSyntheticRig& rig,
                         const SyntheticRig::RigFrame& frame) {
  Feed(cloud, rig, frame, static_cast<float>(frame.number + 1) / 120.0f);
  return cloud.Solve();
}

inline double Distance(const Vec3& p, const SyntheticRig::Vec3d& q) {
  const double dx = p.x - q[0], dy = p.y - q[1], dz = p.z - q[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Per true marker: the index of the nearest reconstructed marker within reach, or -1.
inline std::vector<int> MatchTruth(const CPointCloud& cloud, const SyntheticRig::RigFrame& frame, double reach) {
  std::vector<int> match(frame.truth.size(), -1);
  for (size_t m = 0; m < frame.truth.size(); ++m) {
    double best = reach;
    for (int i = 0; i < cloud.MarkerCount(); ++i) {
      const double d = Distance(cloud.MarkerAt(i)->GetPosition(), frame.truth[m]);
      if (d <= best) {
        best = d;
        match[m] = i;
      }
    }
  }
  return match;
}

}  // namespace PointCloudTesting
