#include "tracking/core/solve_path.h"
#include "tracking/reconstruction/marker_reconstructor.h"
#include "tracking/tests/reconstruction/candidate_truth.h"
#include "tracking/testing/synthetic_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The marker reconstructor on the synthetic rig: ring cameras, moving markers, 0.1 pixel
// noise unless a case says otherwise.

using namespace SyntheticRig;
using ReconstructorTesting::TrueMarkers;

namespace {

constexpr int kDefaultMinimumRays = 2;
constexpr double kDefaultMinimumAngle = 10.0;

RigConfig Rig(int cameras, int markers) {
  RigConfig config;
  config.cameras = cameras;
  config.markers = markers;
  config.noisePixels = 0.1;
  config.seed = 1000u + static_cast<uint32_t>(cameras * 1000 + markers);
  return config;
}

constexpr double kReach = 0.01;  // metres: a marker this near a true one is that one

double NearestTruth(const RigFrame& frame, const Marker& m) {
  double nearest = 1e9;
  for (const Vec3d& t : frame.truth) {
    const double dx = m.x - t[0], dy = m.y - t[1], dz = m.z - t[2];
    nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  return nearest;
}

}  // namespace

// Every marker that two views at a usable angle can place is found, and nothing else,
// from the first frame on; with 200 markers the very first (cold) solve is exempt: each
// camera holds at most 512 pair candidates, and the all-against-all pairing of a cold
// start fills them with crossings before every marker is paired (a marker can come out
// split in two there). From the second frame on the last solve's pairings are tried
// first.
TEST(MarkerReconstructorRig, FindsEveryReconstructableMarkerWithoutGhosts) {
  struct Case {
    int cameras;
    int markers;
    int firstCheckedFrame;
  };
  const Case cases[] = {{4, 10, 0},  {4, 50, 0},  {4, 200, 1},  {8, 10, 0},  {8, 50, 0},
                        {8, 200, 1}, {16, 10, 0}, {16, 50, 0}, {16, 200, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cameras) + " cameras, " + std::to_string(c.markers) + " markers");
    cSyntheticRig rig(Rig(c.cameras, c.markers));
    cMarkerReconstructor reconstructor;
    rig.Configure(reconstructor);
    for (int f = 0; f < 12; ++f) {
      const RigFrame frame = rig.Frame(f);
      rig.Feed(reconstructor, frame);
      reconstructor.Reconstruct();
      if (f < c.firstCheckedFrame) continue;
      const FrameScore score = rig.Score(frame, reconstructor, kDefaultMinimumRays, kDefaultMinimumAngle);
      EXPECT_GT(score.required, c.markers * 8 / 10) << "frame " << f;
      EXPECT_EQ(score.found, score.required) << "frame " << f;
      EXPECT_EQ(score.ghosts, 0) << "frame " << f;
    }
  }
}

// Each true marker keeps the label it got in the first checked frame for 100 moving
// frames, and the labels come from the persistent range. As above, a cold start with
// 200 markers is not checked: a marker split in two there keeps only one of its two
// labels once the next solve joins the halves.
//
// Over the longer run the ghosts are counted too. With 16 cameras and 200 markers the
// unlabelled-camera fallback (2D labels of far-point x and y, tracked with an
// acceleration term) now and then swaps the labels of two rays a few pixels apart; a
// seed then pairs two rays of other markers that cross within reach, and the seeded
// pair stands as a two-ray ghost while they keep crossing (two frames on this rig).
TEST(MarkerReconstructorRig, LabelsPersistOverHundredMovingFrames) {
  struct Case {
    int cameras;
    int markers;
    int firstCheckedFrame;
    int ghostFrames;  // frames allowed to hold a ghost
  };
  const Case cases[] = {{4, 10, 0, 0}, {8, 50, 0, 0}, {16, 200, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cameras) + " cameras, " + std::to_string(c.markers) + " markers");
    cSyntheticRig rig(Rig(c.cameras, c.markers));
    cMarkerReconstructor reconstructor;
    rig.Configure(reconstructor);
    std::map<int, int> labelOf;  // true marker -> label held since the first checked frame
    std::set<int> relabelled;
    int ghostFrames = 0;
    for (int f = 0; f <= c.firstCheckedFrame + 100; ++f) {
      const RigFrame frame = rig.Frame(f);
      rig.Feed(reconstructor, frame);
      reconstructor.Reconstruct();
      if (f < c.firstCheckedFrame) continue;
      const FrameScore score = rig.Score(frame, reconstructor, kDefaultMinimumRays, kDefaultMinimumAngle);
      if (score.ghosts > 0) ++ghostFrames;
      std::set<int> seen;
      for (int i = 0; i < reconstructor.GetMarkerCount(); ++i) {
        const int label = reconstructor.GetMarker(i).label;
        EXPECT_GE(label, 1001);
        EXPECT_TRUE(seen.insert(label).second) << "label " << label << " twice in frame " << f;
      }
      if (f == c.firstCheckedFrame) {
        for (int m = 0; m < static_cast<int>(frame.truth.size()); ++m) {
          if (score.match[m] >= 0) labelOf[m] = reconstructor.GetMarker(score.match[m]).label;
        }
        continue;
      }
      for (const auto& [m, label] : labelOf) {
        if (score.match[m] >= 0 && reconstructor.GetMarker(score.match[m]).label != label) relabelled.insert(m);
      }
    }
    EXPECT_GE(static_cast<int>(labelOf.size()), c.markers * 8 / 10);
    EXPECT_EQ(static_cast<int>(relabelled.size()), 0);
    EXPECT_LE(ghostFrames, c.ghostFrames);
    RecordProperty("relabelled_" + std::to_string(c.cameras) + "_" + std::to_string(c.markers),
                   static_cast<int>(relabelled.size()));
  }
}

// The reconstructor averages the closest points of every ray pair; a least-squares
// triangulation of the same 2D points is the yardstick. Measured on this rig the ratio of
// the mean errors is about 1.07 to 1.17; the bound catches a real loss of accuracy.
TEST(MarkerReconstructorRig, AccuracyStaysCloseToLeastSquaresTriangulation) {
  struct Case {
    int cameras;
    int markers;
  };
  const Case cases[] = {{4, 50}, {8, 200}, {16, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cameras) + " cameras, " + std::to_string(c.markers) + " markers");
    cSyntheticRig rig(Rig(c.cameras, c.markers));
    cMarkerReconstructor reconstructor;
    rig.Configure(reconstructor);
    Accuracy sums;
    for (int f = 0; f < 10; ++f) {
      const RigFrame frame = rig.Frame(f);
      rig.Feed(reconstructor, frame);
      reconstructor.Reconstruct();
      const FrameScore score = rig.Score(frame, reconstructor, kDefaultMinimumRays, kDefaultMinimumAngle);
      AddAccuracy(rig, frame, score, reconstructor, sums);
    }
    ASSERT_GT(sums.markers, 0);
    const double reconstructorMean = sums.reconstructor / sums.markers;
    const double leastSquaresMean = sums.leastSquares / sums.markers;
    const double ratio = reconstructorMean / leastSquaresMean;
    RecordProperty("ratio_" + std::to_string(c.cameras) + "_" + std::to_string(c.markers), std::to_string(ratio));
    EXPECT_LT(reconstructorMean, 0.001);
    EXPECT_LT(ratio, 1.25) << "reconstructor " << reconstructorMean * 1000 << " mm, least squares "
                           << leastSquaresMean * 1000 << " mm";
  }
}

// Occlusions, lost and spurious 2D objects: the markers that remain placeable are still
// found, and no ray serves two markers or one marker twice from one camera.
TEST(MarkerReconstructorRig, FaultyObservationsKeepMarkersAndRayOwnership) {
  struct Case {
    int cameras;
    int markers;
    double noise;
  };
  const Case cases[] = {{8, 50, 0.2}, {16, 200, 0.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cameras) + " cameras, " + std::to_string(c.markers) + " markers");
    RigConfig config = Rig(c.cameras, c.markers);
    config.noisePixels = c.noise;
    config.occlusionRate = 0.15;
    config.dropRate = 0.05;
    config.spuriousPerCamera = 6;
    cSyntheticRig rig(config);
    cMarkerReconstructor reconstructor;
    rig.Configure(reconstructor);
    int required = 0;
    int found = 0;
    int ghosts = 0;
    for (int f = 0; f < 40; ++f) {
      const RigFrame frame = rig.Frame(f);
      rig.Feed(reconstructor, frame);
      reconstructor.Reconstruct();
      const FrameScore score = rig.Score(frame, reconstructor, kDefaultMinimumRays, kDefaultMinimumAngle);
      if (f > 0) {
        required += score.required;
        found += score.found;
        ghosts += score.ghosts;
        // A ghost is two rays that happen to meet: a spurious object's or two markers'.
        // Rays of one true marker that come out away from it would be a fault.
        for (int i = 0; i < reconstructor.GetMarkerCount(); ++i) {
          const Marker m = reconstructor.GetMarker(i);
          if (NearestTruth(frame, m) <= kReach) continue;
          const std::vector<int> markers = TrueMarkers(rig, frame, *reconstructor.GetCandidate(i));
          ASSERT_EQ(markers.size(), 2u) << "ghost " << i << " of more than two rays";
          EXPECT_TRUE(markers[0] != markers[1] || markers[0] < 0) << "ghost " << i << " from rays of marker " << markers[0];
        }
      }
      std::set<const ReconstructorRay*> owned;
      for (int i = 0; i < reconstructor.GetMarkerCount(); ++i) {
        const MarkerCandidate* candidate = reconstructor.GetCandidate(i);
        ASSERT_NE(candidate, nullptr);
        EXPECT_GE(candidate->rayCount, kDefaultMinimumRays);
        std::set<const cReconstructorCamera*> cameras;
        for (int r = 0; r < candidate->rayCount; ++r) {
          EXPECT_TRUE(owned.insert(candidate->rays[r]).second) << "a ray in two markers";
          EXPECT_TRUE(cameras.insert(candidate->rays[r]->camera).second) << "two rays of one camera";
        }
        const Marker marker = reconstructor.GetMarker(i);
        EXPECT_TRUE(std::isfinite(marker.x) && std::isfinite(marker.y) && std::isfinite(marker.z));
      }
    }
    EXPECT_GE(found, required * 99 / 100);
    // Two spurious or crossing rays that meet within reach look like a marker of two
    // rays; with the default minimum of two rays some are expected here, but far fewer
    // than the spurious objects fed (one in six; measured: one in 15 at 8 cameras, one
    // in 9 at 16).
    const int spurious = 39 * c.cameras * config.spuriousPerCamera;
    EXPECT_LE(ghosts, spurious / 6);
    RecordProperty("ghosts_" + std::to_string(c.cameras) + "_" + std::to_string(c.markers), ghosts);
  }
}

// A lens block and a calibration record of the same camera give the same markers.
TEST(MarkerReconstructorRig, FullModelMatchesLensBlock) {
  RigConfig config = Rig(8, 50);
  config.k3 = config.p1 = config.p2 = 0.0;  // terms the record cannot carry
  cSyntheticRig rig(config);
  cMarkerReconstructor lensBlock;
  cMarkerReconstructor fullModel;
  rig.Configure(lensBlock, false);
  rig.Configure(fullModel, true);
  for (int f = 0; f < 3; ++f) {
    const RigFrame frame = rig.Frame(f);
    rig.Feed(lensBlock, frame);
    rig.Feed(fullModel, frame);
    lensBlock.Reconstruct();
    fullModel.Reconstruct();
    const FrameScore a = rig.Score(frame, lensBlock, kDefaultMinimumRays, kDefaultMinimumAngle);
    const FrameScore b = rig.Score(frame, fullModel, kDefaultMinimumRays, kDefaultMinimumAngle);
    EXPECT_EQ(b.found, b.required);
    EXPECT_EQ(b.ghosts, 0);
    for (int m = 0; m < static_cast<int>(frame.truth.size()); ++m) {
      if (a.match[m] < 0 || b.match[m] < 0) continue;
      const Marker p = lensBlock.GetMarker(a.match[m]);
      const Marker q = fullModel.GetMarker(b.match[m]);
      EXPECT_NEAR(p.x, q.x, 1e-4);
      EXPECT_NEAR(p.y, q.y, 1e-4);
      EXPECT_NEAR(p.z, q.z, 1e-4);
    }
  }
}

// The indexed and split steps against their plain forms (every candidate measured, one
// thread) on crowded rigs where rays change candidates: the same markers, bit for bit,
// with the same rays.
TEST(MarkerReconstructorRig, IndexedStepsMatchThePlainForms) {
  struct Case {
    int cameras;
    int markers;
    int spurious;
  };
  const Case cases[] = {{32, 300, 2}, {24, 400, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cameras) + "x" + std::to_string(c.markers));
    RigConfig config = Rig(c.cameras, c.markers);
    config.spuriousPerCamera = c.spurious;
    const cSyntheticRig rig(config);
    cMarkerReconstructor indexed;
    cMarkerReconstructor plain;
    rig.Configure(indexed);
    rig.Configure(plain);
    for (int f = 0; f < 4; ++f) {
      const RigFrame frame = rig.Frame(f);
      rig.Feed(indexed, frame);
      indexed.Reconstruct();
      rig.Feed(plain, frame);
      SolvePath::UsePlainForms(true);
      plain.Reconstruct();
      SolvePath::UsePlainForms(false);
      ASSERT_EQ(indexed.GetMarkerCount(), plain.GetMarkerCount()) << "frame " << f;
      for (int i = 0; i < indexed.GetMarkerCount(); ++i) {
        const Marker a = indexed.GetMarker(i);
        const Marker b = plain.GetMarker(i);
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "frame " << f << " marker " << i;
        const MarkerCandidate& p = *indexed.GetCandidate(i);
        const MarkerCandidate& q = *plain.GetCandidate(i);
        ASSERT_EQ(p.rayCount, q.rayCount);
        for (int r = 0; r < p.rayCount; ++r) {
          EXPECT_EQ(p.rays[r]->camera->GetIndex(), q.rays[r]->camera->GetIndex());
          EXPECT_EQ(p.rays[r]->index, q.rays[r]->index);
        }
      }
    }
  }
}

// Cameras and first-solve storage made beforehand on another thread (as the engine makes
// them for cameras arriving together) give every marker bit for bit as the reconstructor
// that allocates its own: six cameras from the first stock, two joining after three
// frames, one of them from a later stock whose solve storage is not needed.
TEST(MarkerReconstructorRig, AStockMadeOnAnotherThreadGivesTheSameMarkers) {
  const cSyntheticRig rig(Rig(8, 50));
  cMarkerReconstructor own, stocked;
  cMarkerReconstructor::Stock stock(0, false);
  std::thread([&stock] { stock = cMarkerReconstructor::Stock(6, true); }).join();
  stocked.AddStock(std::move(stock));
  EXPECT_TRUE(stocked.HasSolveStorage());
  EXPECT_FALSE(own.HasSolveStorage());
  for (int f = 0; f < 8; ++f) {
    if (f == 3) stocked.AddStock(cMarkerReconstructor::Stock(1, true));
    const RigFrame frame = rig.Frame(f);
    for (cMarkerReconstructor* r : {&own, &stocked}) {
      for (int c = 0; c < (f < 3 ? 6 : 8); ++c) r->SetCamera(rig.Camera(c).id, rig.Camera(c).Pose(), rig.Camera(c).Lens());
      rig.Feed(*r, frame);
      r->Reconstruct();
    }
    ASSERT_EQ(own.GetCameraCount(), stocked.GetCameraCount());
    ASSERT_EQ(own.GetMarkerCount(), stocked.GetMarkerCount()) << "frame " << f;
    ASSERT_GT(own.GetMarkerCount(), 10) << "frame " << f;
    for (int i = 0; i < own.GetMarkerCount(); ++i) {
      const Marker a = own.GetMarker(i), b = stocked.GetMarker(i);
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "frame " << f << ", marker " << i;
    }
  }
}
