#include "camera/markers/stationary_marker_detector.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Core::cStationaryMarkerDetector;

struct XY {
  float x, y;
};

void RunFrame(cStationaryMarkerDetector& detector, double time, const std::vector<XY>& markers) {
  detector.BeginFrame(time);
  for (const XY& m : markers) detector.Hit(m.x, m.y);
  detector.Update();
}

// The first frame counts as two seconds: a spot seen then reaches age 2, which is not
// yet active (strictly above 2); the next sighting makes it active.
TEST(StationaryMarkerDetector, SpotBecomesActiveAfterTwoSeconds) {
  cStationaryMarkerDetector detector;
  RunFrame(detector, 10.0, {{100, 100}});
  EXPECT_EQ(detector.TimeStep(), 2.0);
  ASSERT_EQ(detector.SpotCount(), 1);
  EXPECT_EQ(detector.Spot(0)->age, 2.0);
  EXPECT_FALSE(detector.Spot(0)->active);
  EXPECT_FALSE(detector.IsNearActiveSpot(100, 100));

  RunFrame(detector, 10.01, {{103, 98}});
  EXPECT_NEAR(detector.Spot(0)->age, 2.01, 1e-9);
  EXPECT_TRUE(detector.Spot(0)->active);
  EXPECT_TRUE(detector.IsNearActiveSpot(109.9f, 90.1f));
  EXPECT_FALSE(detector.IsNearActiveSpot(110.0f, 100.0f));  // tolerance is strict
}

TEST(StationaryMarkerDetector, StepIsCappedAtOneSecondAndAgeAtFour) {
  cStationaryMarkerDetector detector;
  RunFrame(detector, 5.0, {{100, 100}});
  RunFrame(detector, 50.0, {{100, 100}});
  EXPECT_EQ(detector.TimeStep(), 1.0);
  EXPECT_EQ(detector.Spot(0)->age, 3.0);
  RunFrame(detector, 51.0, {{100, 100}});
  RunFrame(detector, 52.0, {{100, 100}});
  EXPECT_EQ(detector.Spot(0)->age, 4.0);
  EXPECT_TRUE(detector.Spot(0)->active);
}

// An unseen spot ages backwards, loses its active state at 2 and is forgotten below 0;
// the last spot moves into its place and is aged in the same update.
TEST(StationaryMarkerDetector, UnseenSpotsFadeAndAreRemoved) {
  cStationaryMarkerDetector detector;
  RunFrame(detector, 1.0, {{100, 100}, {300, 300}});    // both age 2
  RunFrame(detector, 2.0, {{300, 300}});                // 1 and 3
  RunFrame(detector, 2.5, {{300, 300}, {500, 500}});    // 0.5, 3.5, new spot 0.5
  ASSERT_EQ(detector.SpotCount(), 3);
  RunFrame(detector, 3.5, {{300, 300}});                // spot 0 falls to -0.5
  // (500, 500) moved into index 0 and fell below 0 in the same update; (300, 300) then
  // moved in and was aged once: 3.5 + 1, capped at 4.
  ASSERT_EQ(detector.SpotCount(), 1);
  EXPECT_EQ(detector.Spot(0)->x, 300.0f);
  EXPECT_EQ(detector.Spot(0)->age, 4.0);
}

TEST(StationaryMarkerDetector, AtMostTwentySpots) {
  cStationaryMarkerDetector detector;
  std::vector<XY> markers;
  for (int i = 0; i < 25; ++i) markers.push_back({static_cast<float>(i * 50), 10});
  RunFrame(detector, 1.0, markers);
  EXPECT_EQ(detector.SpotCount(), 20);
  EXPECT_EQ(detector.Spot(19)->x, 950.0f);
  EXPECT_EQ(detector.Spot(20), nullptr);
  EXPECT_EQ(detector.Spot(-1), nullptr);
}

// A marker within the tolerance of several spots refreshes them all and adds none; one
// exactly 10 pixels from a spot starts a spot of its own.
TEST(StationaryMarkerDetector, HitsRefreshEveryNearbySpot) {
  cStationaryMarkerDetector detector;
  RunFrame(detector, 1.0, {{100, 100}, {115, 100}});
  ASSERT_EQ(detector.SpotCount(), 2);
  detector.BeginFrame(1.5);
  detector.Hit(107, 100);
  EXPECT_EQ(detector.SpotCount(), 2);
  EXPECT_TRUE(detector.Spot(0)->hit);
  EXPECT_TRUE(detector.Spot(1)->hit);
  detector.Hit(125, 100);
  EXPECT_EQ(detector.SpotCount(), 3);
}

}  // namespace
