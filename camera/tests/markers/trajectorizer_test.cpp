#include "camera/markers/point_trajectorizer.h"
#include "camera/markers/point_trajectorizer_2d.h"
#include "camera/markers/trajectorizer_2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Predictive::cPointTrajectorizer;
using Predictive::cPointTrajectorizer2D;
using Predictive::cTrajectorizer2D;

struct P3 {
  float x, y, z;
};

std::vector<int> Feed3D(cPointTrajectorizer& t, const std::vector<P3>& points) {
  t.NextFrame();
  for (size_t i = 0; i < points.size(); ++i) {
    t.AddPoint(points[i].x, points[i].y, points[i].z, static_cast<int>(i), -static_cast<int>(i));
  }
  t.Update();
  std::vector<int> ids;
  for (int i = 0; i < t.PointCount(); ++i) ids.push_back(t.Point(i)->id);
  return ids;
}

// ---- cPointTrajectorizer (3D)

TEST(PointTrajectorizer, NewIdentitiesStepByTwoFrom1002) {
  cPointTrajectorizer t;
  EXPECT_EQ(Feed3D(t, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}), (std::vector<int>{1002, 1004, 1006}));
  EXPECT_EQ(t.NextId(), 1007);
  t.SetNewId(1);
  EXPECT_EQ(t.Point(1)->id, 1008);
  t.SetNewId(3);  // out of range: nothing happens
  EXPECT_EQ(t.Point(3), nullptr);
  EXPECT_EQ(t.Point(0)->valueA, 0);
  EXPECT_EQ(t.Point(2)->valueB, -2);
}

TEST(PointTrajectorizer, WindowIsFiveHundredthsInXAndY) {
  struct Case {
    const char* name;
    P3 moved;
    bool kept;
  };
  const Case cases[] = {
      {"0.04 in x", {0.04f, 0, 0}, true},
      {"0.05 in x", {0.05f, 0, 0}, false},
      {"0.04 back in y", {0, -0.04f, 0}, true},
      {"z is not windowed", {0, 0, 0.3f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cPointTrajectorizer t;
    const int id = Feed3D(t, {{0, 0, 0}})[0];
    EXPECT_EQ(Feed3D(t, {c.moved})[0] == id, c.kept);
  }
}

// A claimed previous point is not offered again: the first point in index order takes
// the identity even when a later one is closer.
TEST(PointTrajectorizer, FirstPointInIndexOrderWins) {
  cPointTrajectorizer t;
  const int id = Feed3D(t, {{1, 1, 1}})[0];
  const std::vector<int> ids = Feed3D(t, {{1.03f, 1, 1}, {1.001f, 1, 1}});
  EXPECT_EQ(ids[0], id);
  EXPECT_EQ(ids[1], id + 2);
}

// Broken trajectories: the next frame's points take fresh ids above every id handed out
// before (none comes back for another point) and carry no displacement; the frame after
// that follows them again.
TEST(PointTrajectorizer, BrokenTrajectoriesStartAfreshWithNewIds) {
  cPointTrajectorizer t;
  Feed3D(t, {{0, 0, 0}, {0.1f, 0, 0}});
  const std::vector<int> before = Feed3D(t, {{0.02f, 0, 0}, {0.12f, 0, 0}});
  t.BreakTrajectories();
  const std::vector<int> after = Feed3D(t, {{0.021f, 0, 0}, {0.121f, 0, 0}});
  ASSERT_EQ(after.size(), 2u);
  for (int id : after) EXPECT_GT(id, std::max(before[0], before[1]));
  EXPECT_NE(after[0], after[1]);
  EXPECT_EQ(t.Point(0)->vx, 0.0f) << "a broken trajectory kept its displacement";
  EXPECT_EQ(Feed3D(t, {{0.022f, 0, 0}, {0.122f, 0, 0}}), after);
}

TEST(PointTrajectorizer, MatchedPointsCarryDisplacementAndPredict) {
  cPointTrajectorizer t;
  Feed3D(t, {{0, 0, 5}});
  Feed3D(t, {{0.02f, 0.01f, 5.2f}});
  const Predictive::TrajectoryPoint3D& p = *t.Point(0);
  EXPECT_FLOAT_EQ(p.vx, 0.02f);
  EXPECT_NEAR(p.vz, 0.2f, 1e-6);
  EXPECT_NEAR(p.svz, 0.016f, 1e-6);
  EXPECT_EQ(p.motionCount, -1);  // abs(svx + svy + svz) = 0.0184, below 0.1
  EXPECT_TRUE(t.IsPredicted(0.04f, 0.02f, 5.4f));
  EXPECT_TRUE(t.IsPredicted(0.04f, 0.02f, 5.45f));
  EXPECT_FALSE(t.IsPredicted(0.04f, 0.02f, 5.6f));   // squared distance 0.04
  EXPECT_FALSE(t.IsPredicted(0.10f, 0.02f, 5.4f));   // outside the x window
}

TEST(PointTrajectorizer, AFrameHoldsAtMost512Points) {
  cPointTrajectorizer t;
  std::vector<P3> points;
  for (int i = 0; i < 600; ++i) points.push_back({static_cast<float>(i), 0, 0});
  EXPECT_EQ(Feed3D(t, points).size(), 512u);
}

// ---- cPointTrajectorizer2D

std::vector<int> Feed2D(cPointTrajectorizer2D& t, const std::vector<std::pair<float, float>>& xy) {
  t.NextFrame();
  for (size_t i = 0; i < xy.size(); ++i) t.AddMarker(xy[i].first, xy[i].second, 78, 10, 10, 100 + static_cast<int>(i));
  t.Update();
  std::vector<int> ids;
  for (int i = 0; i < t.PointCount(); ++i) ids.push_back(t.Point(i)->id);
  return ids;
}

TEST(PointTrajectorizer2D, TracksLikeTheMarkerTrackerFromAFloor) {
  cPointTrajectorizer2D t;
  EXPECT_EQ(Feed2D(t, {{10, 10}}), (std::vector<int>{2}));
  t.SetIdFloor(500);
  // 59 pixels keeps the identity; the new marker's identity is raised to the floor.
  EXPECT_EQ(Feed2D(t, {{69, 10}, {400, 400}}), (std::vector<int>{2, 500}));
  EXPECT_EQ(t.Point(1)->tag, 101);
  // A closer later marker re-claims a previous marker.
  const std::vector<int> ids = Feed2D(t, {{150, 10}, {129, 12}});
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[0], 501);
  // The size filter applies.
  t.NextFrame();
  EXPECT_EQ(t.AddMarker(1, 1, 3, 2, 2, 0), 6.0f);
  EXPECT_EQ(t.PointCount(), 0);
}

// The marker at 85 first holds the identity of the marker that was at 100; the marker at
// 112, which lost the one at 120, re-claims it from closer in the next pass. The marker at
// 85 must give it back and take a new identity rather than keep a copy.
TEST(PointTrajectorizer2D, NoIdentityIsHeldTwice) {
  cPointTrajectorizer2D t;
  const std::vector<int> before = Feed2D(t, {{100, 10}, {120, 10}});
  const std::vector<int> after = Feed2D(t, {{112, 10}, {120, 10}, {85, 10}});
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_GT(after[2], before[1]);
  EXPECT_FLOAT_EQ(t.Point(2)->vx, 0.0f);
}

// ---- cTrajectorizer2D

class Trajectorizer2DTest : public ::testing::Test {
 protected:
  // Frame with the given markers (round, area 78); returns the tracked identities of
  // the markers as added (coasted markers follow them in the frame).
  std::vector<int> Feed(const std::vector<std::pair<float, float>>& xy) {
    t.NextFrame(mTag++);
    for (size_t i = 0; i < xy.size(); ++i) t.AddMarker(xy[i].first, xy[i].second, 78, 10, 10, static_cast<int>(i));
    t.Update();
    std::vector<int> ids;
    for (size_t i = 0; i < xy.size(); ++i) ids.push_back(t.Point(static_cast<int>(i))->id);
    return ids;
  }
  // Accelerates a marker from rest to a constant displacement of (v, v) per frame in
  // steps of 4 pixels, each within the 5-pixel window; returns its identity.
  int RampTo(float v, float& x) {
    x = 100.0f;
    const int id = Feed({{x, x}})[0];
    const float step = v > 0 ? 4.0f : -4.0f;
    float speed = 0.0f;
    while (speed != v) {
      speed += step;
      x += speed;
      EXPECT_EQ(Feed({{x, x}})[0], id);
    }
    x += speed;  // constant displacement: acceleration back to 0
    EXPECT_EQ(Feed({{x, x}})[0], id);
    return id;
  }

  cTrajectorizer2D t;
  int mTag = 0;
};

// Without a floor from its owner the identities continue from the counter's start.
TEST_F(Trajectorizer2DTest, IdentityFloorDefaultsToTheCounterStart) {
  EXPECT_EQ(Feed({{10, 10}, {300, 10}}), (std::vector<int>{1001, 1002}));
  cTrajectorizer2D labelled;
  labelled.SetIdFloor(1024);
  EXPECT_EQ(labelled.NextId(), 1024);
  EXPECT_EQ(labelled.NextId(), 1025);
}

// The match radius uses signed sums: moving by (-12, -12) a frame leaves a squared
// radius of 8 around the prediction, moving by (+12, +12) leaves the window as the limit.
TEST_F(Trajectorizer2DTest, RadiusShrinksForMotionTowardsNegativeAxes) {
  struct Case {
    const char* name;
    float velocity;
    float offset;  // from the predicted position, both axes
    bool kept;
  };
  const Case cases[] = {
      {"-12, just inside the radius", -12.0f, 1.9f, true},   // 7.22 < 8
      {"-12, outside the radius", -12.0f, 2.1f, false},      // 8.82
      {"+12, near the window edge", 12.0f, 4.9f, true},
      {"+12, at the window edge", 12.0f, 5.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trajectorizer2DTest::t = cTrajectorizer2D();
    float x = 0.0f;
    const int id = RampTo(c.velocity, x);
    const float predicted = x + c.velocity;
    EXPECT_EQ(Feed({{predicted + c.offset, predicted + c.offset}})[0] == id, c.kept);
  }
}

// A lost marker is carried along its path for two frames (tag -1, bit of the frame
// cleared) and picked up again there; a third missed frame drops it.
TEST_F(Trajectorizer2DTest, LostMarkersCoastForTwoFrames) {
  const int id = Feed({{100, 100}})[0];
  Feed({{103, 100}});
  Feed({});
  ASSERT_EQ(t.PointCount(), 1);
  EXPECT_EQ(t.Point(0)->id, id);
  EXPECT_EQ(t.Point(0)->tag, -1);
  EXPECT_EQ(t.Point(0)->missedFrames, 1);
  EXPECT_FLOAT_EQ(t.Point(0)->x, 109.0f);  // displacement 3 plus change 3
  Feed({});
  ASSERT_EQ(t.PointCount(), 1);
  EXPECT_EQ(t.Point(0)->missedFrames, 2);
  EXPECT_FLOAT_EQ(t.Point(0)->x, 118.0f);
  // Found again near the coasted path: same identity, miss count reset.
  EXPECT_EQ(Feed({{127, 100}})[0], id);
  EXPECT_EQ(t.Point(0)->missedFrames, 0);
  EXPECT_EQ(t.PointCount(), 1);

  Feed({});
  Feed({});
  Feed({});
  EXPECT_EQ(t.PointCount(), 0);
}

// A previous marker re-claimed in a later pass takes its identity from the marker that
// held it: here the marker at -1.5 first holds the identity of the marker that was at 0,
// the marker at 1.2 (which lost the one at 2 to the marker at 2.0) re-claims it from
// closer, and the marker at -1.5 ends with a new identity, not a copy.
TEST_F(Trajectorizer2DTest, NoIdentityIsHeldTwice) {
  const std::vector<int> before = Feed({{0, 100}, {2, 100}});
  const std::vector<int> after = Feed({{1.2f, 100}, {2.0f, 100}, {-1.5f, 100}});
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_GT(after[2], before[1]);
  // The marker that gave its identity back starts over: no motion, no visibility.
  EXPECT_FLOAT_EQ(t.Point(2)->vx, 0.0f);
  EXPECT_EQ(t.Point(2)->visibilityMask, 0);
}

TEST_F(Trajectorizer2DTest, VisibilityMaskRecordsTheLastEightFrames) {
  std::vector<int> masks;
  for (int frame = 0; frame < 10; ++frame) {
    Feed({{100, 100}});
    masks.push_back(t.Point(0)->visibilityMask);
  }
  EXPECT_EQ(masks, (std::vector<int>{0, 2, 6, 14, 30, 62, 126, 254, 255, 255}));
  Feed({});  // tag 10: bit 2 is cleared on the coasted copy
  EXPECT_EQ(t.Point(0)->visibilityMask, 255 & ~4);
  Feed({{100, 100}});  // tag 11: matched to the coasted copy
  EXPECT_EQ(t.Point(0)->visibilityMask, (255 & ~4) | 8);
}

// Coasted markers are not carried into a full frame.
TEST_F(Trajectorizer2DTest, FullFrameTakesNoCoastedMarkers) {
  std::vector<std::pair<float, float>> grid;
  for (int i = 0; i < 512; ++i) grid.push_back({static_cast<float>(i % 32) * 20.0f, static_cast<float>(i / 32) * 20.0f});
  Feed(grid);
  std::vector<std::pair<float, float>> shifted = grid;
  shifted.pop_back();
  for (auto& p : shifted) p.first += 1000.0f;  // all new, all previous markers lost
  shifted.push_back({5000, 5000});
  Feed(shifted);
  EXPECT_EQ(t.PointCount(), 512);
  for (int i = 0; i < t.PointCount(); ++i) EXPECT_NE(t.Point(i)->tag, -1);
}

TEST_F(Trajectorizer2DTest, DrawingVariantTracksTheSame) {
  Predictive::cTrajectorizer2DDraw drawing;
  drawing.NextFrame(0);
  drawing.AddMarker(10, 10, 20, 10, 10, 7);  // what the labelling module passes
  drawing.Update();
  ASSERT_EQ(drawing.PointCount(), 1);
  EXPECT_EQ(drawing.Point(0)->tag, 7);
  EXPECT_EQ(drawing.Point(0)->id, 1001);
}

}  // namespace
