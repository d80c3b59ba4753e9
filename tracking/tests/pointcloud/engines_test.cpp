#include "tracking/pointcloud/point_cloud.h"
#include "tracking/reconstruction/marker_reconstructor.h"
#include "tracking/testing/synthetic_rig.h"
#include "tracking/tests/reconstruction/candidate_truth.h"
#include "tracking/tests/pointcloud/point_cloud_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// The two reconstruction engines side by side on the shared synthetic rig, configured
// from one set of camera-group settings the way a camera group hands them to each
// engine, and fed the same 2D objects.

using namespace PointCloudTesting;
using SyntheticRig::cSyntheticRig;
using SyntheticRig::RigFrame;
using ReconstructorTesting::TrueMarkers;

namespace {

constexpr int kBorderMargin = 5;  // pixels; engine 1 takes no ray from closer to the edge

// Camera-group settings in the group's own units (millimetres, degrees, metres).
struct GroupSettings {
  double residualMm;
  int minimumAngleDegrees;
  int minimumRays;
  double minimumRayLength;
  double maximumRayLength;
};

// Engine 1 takes the residual in metres and the angle in radians (degrees / 57.3).
void Apply(const GroupSettings& s, CPointCloud& cloud) {
  cloud.SetResidual(static_cast<float>(s.residualMm / 1000.0));
  cloud.SetMinimumRays(s.minimumRays);
  cloud.SetMinimumAngle(static_cast<float>(s.minimumAngleDegrees / 57.3));
  cloud.SetMinimumRayLength(static_cast<float>(s.minimumRayLength));
  cloud.SetMaximumRayLength(static_cast<float>(s.maximumRayLength));
  cloud.SetConsistencyCheck(false, 4);
  cloud.SetTimeBudget(false, 0.0f);
}

// Engine 2 takes the residual as its maximum gap in metres, the angle in degrees, the
// maximum ray length as its ray length, and always runs the size test.
void Apply(const GroupSettings& s, cMarkerReconstructor& reconstructor) {
  cMarkerReconstructorSettings& settings = reconstructor.GetSettings();
  settings.maximumGap = static_cast<float>(s.residualMm / 1000.0);
  settings.rayLength = static_cast<float>(s.maximumRayLength);
  settings.minimumRayLength = static_cast<float>(s.minimumRayLength);
  settings.minimumAngle = static_cast<float>(s.minimumAngleDegrees);
  settings.minimumRays = s.minimumRays;
  settings.sizeTest = true;
}

// The frame as a camera group hands it to either engine: objects within the border
// margin are left out (engine 1 would drop them, engine 2 would not), and the per-marker
// view counts follow.
RigFrame InsideBorder(const cSyntheticRig& rig, const RigFrame& frame) {
  RigFrame inside = frame;
  std::fill(inside.views.begin(), inside.views.end(), 0);
  for (int c = 0; c < rig.CameraCount(); ++c) {
    const float right = static_cast<float>(rig.Camera(c).width - kBorderMargin);
    const float bottom = static_cast<float>(rig.Camera(c).height - kBorderMargin);
    auto& observations = inside.observations[c];
    std::erase_if(observations, [&](const SyntheticRig::RigObservation& o) {
      return !(o.x >= kBorderMargin && o.x <= right && o.y >= kBorderMargin && o.y <= bottom);
    });
    for (const auto& o : observations) {
      if (o.marker >= 0) ++inside.views[o.marker];
    }
  }
  return inside;
}

Vec3 Position(const Marker& marker) { return Vec3(marker.x, marker.y, marker.z); }
Vec3 Position(const SyntheticRig::Vec3d& truth) {
  return Vec3(static_cast<float>(truth[0]), static_cast<float>(truth[1]), static_cast<float>(truth[2]));
}

double NearestTruth(const RigFrame& frame, const Vec3& position) {
  double nearest = 1e9;
  for (const auto& truth : frame.truth) nearest = std::min<double>(nearest, position.Distance(Position(truth)));
  return nearest;
}

// The true marker behind each ray of an engine-1 point (-1 for a blob of touching
// images): its rays carry the 2D point's id, which the feed numbers from 1 in
// observation order.
std::vector<int> TrueMarkers(const RigFrame& frame, const C3DPoint& point) {
  std::vector<int> markers;
  for (int r = 0; r < point.GetRayCount(); ++r) {
    const CRay* ray = point.GetRay(r);
    const int camera = ray->GetCameraNumber() - 1;
    const int observation = (ray->GetImagePoint().Word() & 0xFFFF) - 1;
    markers.push_back(frame.observations[camera][observation].marker);
  }
  return markers;
}

// Two rays of different markers (or of a blob) that cross within the tolerance.
bool IsCrossing(const std::vector<int>& markers) {
  return markers.size() == 2 && (markers[0] != markers[1] || markers[0] < 0);
}

// Mean distance of an engine-1 point from the lines of its rays.
double MeanRayMiss(const C3DPoint& point) {
  double sum = 0.0;
  for (int r = 0; r < point.GetRayCount(); ++r) {
    const CRay* ray = point.GetRay(r);
    sum += DistanceToLine(point.GetPosition(), ray->GetOrigin(), ray->GetDirection());
  }
  return point.GetRayCount() > 0 ? sum / point.GetRayCount() : 0.0;
}

struct Comparison {
  int required = 0;  // true markers both engines must place
  int foundByCloud = 0;
  int foundByReconstructor = 0;
  int cloudMarkers = 0;  // everything each engine reported
  int reconstructorMarkers = 0;
  int cloudBelowMinimum = 0;    // engine 1's third pair stage keeps points of two rays
  int cloudGhosts = 0;          // two crossing rays of other markers
  int reconstructorGhosts = 0;
  int pairs = 0;  // required markers placed by both
  double differenceSum = 0.0;
  double differenceMax = 0.0;
  double cloudRayMissSum = 0.0;          // engine 1 reports no residual: mean ray distance
  double reconstructorResidualSum = 0.0;  // engine 2's reported residuals
  double reconstructorResidualMax = 0.0;
};

}  // namespace

// On the shared rig both engines place the same markers, and each pair of positions
// agrees within the sum of the two engines' distance settings (engine 1's residual plus
// engine 2's maximum gap, each the group's residual). Both place a marker at the mean of
// its rays' closest points, so on the same rays they agree closely; a neighbour's ray
// that one engine takes within its tolerance moves that marker by a fraction of the
// tolerance; two positions farther apart than both tolerances together are not the same
// marker. That bound only catches gross faults, so the mean difference must also stay
// below engine 2's mean reported residual (the mean half-gap of its ray pairs): a
// systematic shift of either engine shows there.
//
// Checked from the second frame on: the first, cold solve of each engine may hold a
// few crossings of unrelated rays (both engines' own tests exempt it). What the engines'
// rules explain is counted, not failed: engine 1 keeps points of two rays from its third
// pair stage even when the minimum is 3; and with a minimum of two rays, two rays of
// different markers that cross within the tolerance at a usable angle form a marker in
// either engine. Such crossings arise where two markers' images lie a few pixels apart
// and a neighbour's ray was taken within the tolerance, leaving both own rays free; the
// frame-to-frame labels then keep the crossing for as long as the geometry holds. They
// must stay rare (1% of the markers).
TEST(ReconstructionEngines, BothEnginesReconstructTheSameMarkersWithinTheirResiduals) {
  struct Case {
    int cameras;
    int markers;
    GroupSettings settings;
  };
  const Case cases[] = {
      {8, 50, {10.0, 5, 2, 0.2, 10.0}},   {8, 50, {10.0, 10, 3, 0.2, 10.0}},  {8, 200, {5.0, 10, 2, 0.2, 10.0}},
      {16, 200, {10.0, 5, 3, 0.2, 10.0}}, {16, 200, {10.0, 5, 2, 0.2, 10.0}},
  };
  constexpr int kFrames = 8;
  for (const Case& c : cases) {
    const std::string key = std::to_string(c.cameras) + "x" + std::to_string(c.markers) + "_rays" +
                            std::to_string(c.settings.minimumRays) + "_angle" +
                            std::to_string(c.settings.minimumAngleDegrees);
    SCOPED_TRACE(key);
    SyntheticRig::RigConfig config = RecordableRig(c.cameras, c.markers, 7u + static_cast<uint32_t>(c.markers));
    config.noisePixels = 0.1;
    const cSyntheticRig rig(config);

    CPointCloud cloud;
    const auto block = RigBlock(rig);
    ASSERT_EQ(cloud.LoadCalibration(block.data(), block.size()), c.cameras);
    Apply(c.settings, cloud);
    cMarkerReconstructor reconstructor;
    rig.Configure(reconstructor);
    Apply(c.settings, reconstructor);

    const double reach = c.settings.residualMm / 1000.0;  // a reconstructed marker is a true one within this
    const double bound = cloud.GetResidual() + reconstructor.GetSettings().maximumGap;
    const int minimumRays = c.settings.minimumRays;
    const int angle = c.settings.minimumAngleDegrees;
    Comparison total;
    for (int f = 0; f < kFrames; ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      const RigFrame frame = InsideBorder(rig, rig.Frame(f));
      ASSERT_TRUE(FeedAndSolve(cloud, rig, frame));
      rig.Feed(reconstructor, frame);
      reconstructor.Reconstruct();
      if (f == 0) continue;

      // Every marker both should place is placed by both, at nearly the same position.
      const std::vector<int> cloudMatch = MatchTruth(cloud, frame, reach);
      const SyntheticRig::FrameScore score = rig.Score(frame, reconstructor, minimumRays, angle, reach);
      for (int m = 0; m < rig.MarkerCount(); ++m) {
        if (!rig.IsReconstructable(frame, m, minimumRays, angle)) continue;
        ++total.required;
        const int i = cloudMatch[m];
        const int j = score.match[m];
        EXPECT_GE(i, 0) << "engine 1 misses marker " << m << " (" << frame.views[m] << " views)";
        EXPECT_GE(j, 0) << "engine 2 misses marker " << m << " (" << frame.views[m] << " views)";
        total.foundByCloud += i >= 0 ? 1 : 0;
        total.foundByReconstructor += j >= 0 ? 1 : 0;
        if (i < 0 || j < 0) continue;
        const Marker marker = reconstructor.GetMarker(j);
        const double difference = cloud.MarkerAt(i)->GetPosition().Distance(Position(marker));
        EXPECT_LE(difference, bound) << "marker " << m;
        ++total.pairs;
        total.differenceSum += difference;
        total.differenceMax = std::max(total.differenceMax, difference);
        total.cloudRayMissSum += MeanRayMiss(*cloud.MarkerAt(i));
        total.reconstructorResidualSum += marker.residual;
        total.reconstructorResidualMax = std::max<double>(total.reconstructorResidualMax, marker.residual);
      }

      // Every marker of one engine has one of the other within the bound.
      total.cloudMarkers += cloud.MarkerCount();
      total.reconstructorMarkers += reconstructor.GetMarkerCount();
      for (int i = 0; i < cloud.MarkerCount(); ++i) {
        const C3DPoint* point = cloud.MarkerAt(i);
        double nearest = 1e9;
        for (int j = 0; j < reconstructor.GetMarkerCount(); ++j) {
          nearest = std::min<double>(nearest, point->GetPosition().Distance(Position(reconstructor.GetMarker(j))));
        }
        if (nearest <= bound) continue;
        const bool crossing =
            IsCrossing(TrueMarkers(frame, *point)) && NearestTruth(frame, point->GetPosition()) > reach;
        if (point->GetRayCount() < minimumRays) {
          // Only the third pair stage keeps such points, and never below max(m - 1, 2)
          // rays; a true marker that engine 2 (needing m rays) cannot place, or a crossing.
          EXPECT_GE(point->GetRayCount(), std::max(minimumRays - 1, 2)) << "engine 1 point " << i;
          if (crossing) {
            ++total.cloudGhosts;
          } else if (NearestTruth(frame, point->GetPosition()) <= reach) {
            ++total.cloudBelowMinimum;
          } else {
            ADD_FAILURE() << "engine 1 point " << i << " (" << point->GetRayCount()
                          << " rays, below the minimum) is neither a true marker nor a crossing";
          }
        } else if (crossing) {
          ++total.cloudGhosts;
        } else {
          ADD_FAILURE() << "engine 1 point " << i << " (" << point->GetRayCount()
                        << " rays) has no engine-2 marker within " << bound << " m; nearest " << nearest;
        }
      }
      for (int j = 0; j < reconstructor.GetMarkerCount(); ++j) {
        const Vec3 position = Position(reconstructor.GetMarker(j));
        double nearest = 1e9;
        for (int i = 0; i < cloud.MarkerCount(); ++i) {
          nearest = std::min<double>(nearest, cloud.MarkerAt(i)->GetPosition().Distance(position));
        }
        if (nearest <= bound) continue;
        const MarkerCandidate& candidate = *reconstructor.GetCandidate(j);
        if (IsCrossing(TrueMarkers(rig, frame, candidate)) && NearestTruth(frame, position) > reach) {
          ++total.reconstructorGhosts;
        } else {
          ADD_FAILURE() << "engine 2 marker " << j << " (" << candidate.rayCount << " rays) has no engine-1 point within " << bound
                        << " m; nearest " << nearest;
        }
      }
    }

    ASSERT_GT(total.pairs, 0);
    EXPECT_GT(total.required, (kFrames - 1) * c.markers * 8 / 10) << "the rig shows most markers";
    const double meanDifference = total.differenceSum / total.pairs;
    const double meanResidual = total.reconstructorResidualSum / total.pairs;
    EXPECT_LT(meanDifference, meanResidual);
    EXPECT_LE(total.cloudGhosts, total.cloudMarkers / 100) << "crossings stay rare";
    EXPECT_LE(total.cloudBelowMinimum, total.cloudMarkers / 100) << "markers of too few views stay rare";
    EXPECT_LE(total.reconstructorGhosts, total.reconstructorMarkers / 100) << "crossings stay rare";

    RecordProperty("required_" + key, total.required);
    RecordProperty("found_engine1_" + key, total.foundByCloud);
    RecordProperty("found_engine2_" + key, total.foundByReconstructor);
    RecordProperty("markers_engine1_" + key, total.cloudMarkers);
    RecordProperty("markers_engine2_" + key, total.reconstructorMarkers);
    RecordProperty("engine1_below_minimum_" + key, total.cloudBelowMinimum);
    RecordProperty("ghosts_engine1_" + key, total.cloudGhosts);
    RecordProperty("ghosts_engine2_" + key, total.reconstructorGhosts);
    RecordProperty("mean_difference_mm_" + key, std::to_string(1000.0 * meanDifference));
    RecordProperty("max_difference_mm_" + key, std::to_string(1000.0 * total.differenceMax));
    RecordProperty("engine1_mean_ray_miss_mm_" + key, std::to_string(1000.0 * total.cloudRayMissSum / total.pairs));
    RecordProperty("engine2_mean_residual_mm_" + key, std::to_string(1000.0 * meanResidual));
    RecordProperty("engine2_max_residual_mm_" + key, std::to_string(1000.0 * total.reconstructorResidualMax));
  }
}

namespace {

// The reconstructor's markers as sorted positions, for exact comparison.
std::vector<std::array<float, 3>> Solved(const cMarkerReconstructor& reconstructor) {
  std::vector<std::array<float, 3>> out;
  for (int i = 0; i < reconstructor.GetMarkerCount(); ++i) {
    const Marker m = reconstructor.GetMarker(i);
    out.push_back({m.x, m.y, m.z});
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// A frame engine 2 solves without history (a paused take's frame reached by a jump) comes
// out the same whatever the engine solved before it, and it still places the markers a
// solve on from the frame before places. Crowded rigs with a two-ray minimum, where the
// last frame's pairs and predictions do change which rays meet.
TEST(ReconstructionEngines, AFrameSolvedWithoutHistoryIsTheFrameAlone) {
  struct Case {
    int cameras;
    int markers;
    int shown;
  };
  const Case cases[] = {{8, 200, 9}, {16, 200, 9}, {16, 400, 5}};
  const GroupSettings settings{10.0, 5, 2, 0.2, 10.0};
  const double reach = settings.residualMm / 1000.0;
  int historyMattered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cameras) + "x" + std::to_string(c.markers));
    SyntheticRig::RigConfig config = RecordableRig(c.cameras, c.markers, 11u + static_cast<uint32_t>(c.markers));
    config.noisePixels = 0.1;
    const cSyntheticRig rig(config);
    const RigFrame shown = InsideBorder(rig, rig.Frame(c.shown));
    const auto engine = [&] {
      auto reconstructor = std::make_unique<cMarkerReconstructor>();
      rig.Configure(*reconstructor);
      Apply(settings, *reconstructor);
      return reconstructor;
    };

    // A new engine, the shown frame its first.
    const auto alone = engine();
    rig.Feed(*alone, shown);
    alone->SolveNextWithoutHistory();
    alone->Reconstruct();

    // The frames before it in order, or a jump from farther on in the take.
    for (const int from : {0, c.shown + 20}) {
      SCOPED_TRACE("history from frame " + std::to_string(from));
      const auto reconstructor = engine();
      const auto withHistory = engine();  // the same run, the shown frame solved on from it
      for (int f = from; f < from + c.shown; ++f) {
        const RigFrame frame = InsideBorder(rig, rig.Frame(f));
        for (cMarkerReconstructor* r : {reconstructor.get(), withHistory.get()}) {
          rig.Feed(*r, frame);
          r->Reconstruct();
        }
      }
      rig.Feed(*withHistory, shown);
      withHistory->Reconstruct();
      if (Solved(*withHistory) != Solved(*alone)) ++historyMattered;

      rig.Feed(*reconstructor, shown);
      reconstructor->SolveNextWithoutHistory();
      reconstructor->Reconstruct();
      EXPECT_EQ(Solved(*reconstructor), Solved(*alone));
      const int found = rig.Score(shown, *reconstructor, settings.minimumRays, settings.minimumAngleDegrees, reach).found;
      const int foundOnFromBefore =
          rig.Score(shown, *withHistory, settings.minimumRays, settings.minimumAngleDegrees, reach).found;
      EXPECT_GE(found, foundOnFromBefore) << "found " << found << " of the markers, " << foundOnFromBefore
                                          << " solving on from the frame before";
    }
  }
  // Otherwise these frames would not show the difference.
  EXPECT_GT(historyMattered, 0);
}
