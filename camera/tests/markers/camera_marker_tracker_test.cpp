#include "camera/markers/camera_marker_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Core::cCameraMarkerTracker;
using Core::TrackedFrame;
using Core::TrackedMarker;

struct Blob {
  float x, y;
};

// Feeds one frame of round 10 x 10 markers (area 78) and returns their identities.
std::vector<int> Feed(cCameraMarkerTracker& tracker, const std::vector<Blob>& blobs) {
  tracker.NextFrame();
  for (const Blob& b : blobs) tracker.AddMarker(b.x, b.y, 78.0f, 10, 10);
  tracker.Update();
  std::vector<int> ids;
  TrackedFrame& frame = tracker.CurrentFrame();
  for (int i = 0; i < frame.count; ++i) ids.push_back(frame.markers[i].id);
  return ids;
}

// The marker at 85 first holds the identity of the marker that was at 100; the marker at
// 112, which lost the one at 120, re-claims it from closer in the next pass. The marker at
// 85 must give it back and take a new identity rather than keep a copy.
TEST(CameraMarkerTracker, NoIdentityIsHeldTwice) {
  cCameraMarkerTracker tracker;
  const std::vector<int> before = Feed(tracker, {{100, 10}, {120, 10}});
  const std::vector<int> after = Feed(tracker, {{112, 10}, {120, 10}, {85, 10}});
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(std::set<int>(after.begin(), after.end()).size(), after.size());
  EXPECT_FLOAT_EQ(tracker.CurrentFrame().markers[2].vx, 0.0f);
}

TEST(CameraMarkerTracker, AddMarkerFiltersBySizeAndShape) {
  struct Case {
    const char* name;
    float area;
    int width, height;
    bool added;
    float returned;
  };
  const float pi4 = 3.14159265f * 0.25f;
  const Case cases[] = {
      {"below the minimum area", 5.0f, 3, 3, false, 6.0f},
      {"above the maximum area", 2001.0f, 50, 50, false, 2000.0f},
      {"minimum area passes", 6.0f, 3, 3, true, 6.0f / (9 * pi4)},
      {"maximum area passes", 2000.0f, 50, 50, true, 2000.0f / (2500 * pi4)},
      {"too wide", 100.0f, 50, 10, false, 500.0f},
      {"too tall", 100.0f, 10, 41, false, 410.0f},
      {"aspect 4 passes", 314.0f, 40, 10, true, 314.0f / (400 * pi4)},
      {"fill too low", 20.0f, 40, 40, false, 20.0f / (1600 * pi4)},
      {"fill too high", 500.0f, 10, 10, false, 500.0f / (100 * pi4)},
      {"empty box", 50.0f, 0, 0, false, 0.0f},
      {"one empty side", 50.0f, 0, 8, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cCameraMarkerTracker tracker;
    tracker.NextFrame();
    EXPECT_FLOAT_EQ(tracker.AddMarker(100, 100, c.area, c.width, c.height), c.returned);
    EXPECT_EQ(tracker.CurrentFrame().count, c.added ? 1 : 0);
  }
}

TEST(CameraMarkerTracker, NaNAreaIsRefusedAsTooSmall) {
  cCameraMarkerTracker tracker;
  tracker.NextFrame();
  EXPECT_EQ(tracker.AddMarker(100, 100, std::nanf(""), 10, 10), 6.0f);
  EXPECT_EQ(tracker.CurrentFrame().count, 0);
}

// A sensor that reports no box (1 x 1) gets 2 trunc(sqrt(area / 3.1415)) per side:
// area 314 gives sides of 18 (sqrt is 9.9976).
TEST(CameraMarkerTracker, OnePixelBoxBecomesTheDiscOfItsArea) {
  cCameraMarkerTracker tracker;
  tracker.NextFrame();
  const float fill = tracker.AddMarker(100, 100, 314.0f, 1, 1);
  ASSERT_EQ(tracker.CurrentFrame().count, 1);
  const TrackedMarker& m = tracker.CurrentFrame().markers[0];
  EXPECT_EQ(m.width, 18);
  EXPECT_EQ(m.height, 18);
  EXPECT_FLOAT_EQ(fill, 314.0f / (18 * 18 * 3.14159265f * 0.25f));
}

TEST(CameraMarkerTracker, AFrameHoldsAtMost256Markers) {
  cCameraMarkerTracker tracker;
  tracker.NextFrame();
  for (int i = 0; i < 300; ++i) tracker.AddMarker(static_cast<float>(i * 30), 5, 78, 10, 10);
  EXPECT_EQ(tracker.CurrentFrame().count, 256);
}

TEST(CameraMarkerTracker, NewMarkersTakeIdentitiesFromTwoUp) {
  cCameraMarkerTracker tracker;
  EXPECT_EQ(Feed(tracker, {{10, 10}, {200, 10}, {400, 10}}), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(tracker.NextId(), 5);
}

// The window is 60 pixels per axis around the predicted position (strict).
TEST(CameraMarkerTracker, IdentityFollowsMotionWithinTheWindow) {
  struct Case {
    const char* name;
    Blob second;
    bool kept;
  };
  const Case cases[] = {
      {"59 pixels in x", {159, 100}, true},
      {"60 pixels in x", {160, 100}, false},
      {"59 pixels in y", {100, 41}, true},
      {"60 pixels back in y", {100, 40}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cCameraMarkerTracker tracker;
    const int first = Feed(tracker, {{100, 100}})[0];
    const int second = Feed(tracker, {c.second})[0];
    EXPECT_EQ(second == first, c.kept);
  }
}

// The prediction carries the last displacement forward: a marker at 50 pixels per frame
// is found 100 pixels on, where the window alone would lose it.
TEST(CameraMarkerTracker, PredictionUsesTheLastDisplacement) {
  cCameraMarkerTracker tracker;
  const int id = Feed(tracker, {{100, 300}})[0];
  EXPECT_EQ(Feed(tracker, {{150, 300}})[0], id);
  EXPECT_EQ(Feed(tracker, {{250, 300}})[0], id);  // predicted 200, off by 50
  const TrackedMarker& m = tracker.CurrentFrame().markers[0];
  EXPECT_FLOAT_EQ(m.vx, 100.0f);
  EXPECT_FLOAT_EQ(m.vy, 0.0f);
  EXPECT_FLOAT_EQ(m.svx, 0.92f * (0.08f * 50.0f) + 0.08f * 100.0f);
}

// Two markers equidistant from one prediction: the lower index claims it, the other
// cannot beat that claim and gets a new identity.
TEST(CameraMarkerTracker, EqualClaimsGoToTheLowerIndex) {
  cCameraMarkerTracker tracker;
  const int id = Feed(tracker, {{100, 100}})[0];
  const std::vector<int> ids = Feed(tracker, {{90, 100}, {110, 100}});
  EXPECT_EQ(ids[0], id);
  EXPECT_NE(ids[1], id);
  EXPECT_EQ(ids[1], id + 1);
}

// A closer marker later in the frame takes the previous marker over; the one it
// displaced searches again and, finding nothing it beats, gets a new identity.
TEST(CameraMarkerTracker, CloserMarkerReclaimsThePreviousMarker) {
  cCameraMarkerTracker tracker;
  const std::vector<int> before = Feed(tracker, {{100, 100}, {140, 100}});
  // Marker 0 is nearest to previous 0 only; marker 1 is nearest to previous 0 too and
  // closer, so marker 0 loses it and falls back to previous 1 in the next pass.
  const std::vector<int> after = Feed(tracker, {{118, 100}, {103, 100}});
  EXPECT_EQ(after[1], before[0]);
  EXPECT_EQ(after[0], before[1]);
}

// The still-or-moving count follows the smoothed displacement: a marker jittering
// back and forth alternates between moving (1) and still (-1); still frames count down.
TEST(CameraMarkerTracker, MotionCountFollowsSmoothedDisplacement) {
  cCameraMarkerTracker tracker;
  Feed(tracker, {{100, 100}});
  EXPECT_EQ(tracker.CurrentFrame().markers[0].motionCount, 0);
  std::vector<int> counts;
  for (float x : {102.0f, 100.0f, 102.0f, 100.0f, 102.0f}) {
    Feed(tracker, {{x, 100}});
    counts.push_back(tracker.CurrentFrame().markers[0].motionCount);
  }
  EXPECT_EQ(counts, (std::vector<int>{1, -1, 1, -1, 1}));

  cCameraMarkerTracker still;
  Feed(still, {{100, 100}});
  counts.clear();
  for (int i = 0; i < 3; ++i) {
    Feed(still, {{100, 100}});
    counts.push_back(still.CurrentFrame().markers[0].motionCount);
  }
  EXPECT_EQ(counts, (std::vector<int>{-1, -2, -3}));
}

class CountingSelector : public Core::cMarkerSelector {
 public:
  explicit CountingSelector(int* deleted) : mDeleted(deleted) {}
  ~CountingSelector() override { ++*mDeleted; }
  void Select(TrackedFrame& frame) override {
    ++selections;
    lastFrame = &frame;
    lastIds.clear();
    for (int i = 0; i < frame.count; ++i) lastIds.push_back(frame.markers[i].id);
  }
  int selections = 0;
  TrackedFrame* lastFrame = nullptr;
  std::vector<int> lastIds;

 private:
  int* mDeleted;
};

TEST(CameraMarkerTracker, SelectorRunsOnTheMatchedFrameAndIsOwned) {
  int deleted = 0;
  {
    cCameraMarkerTracker tracker;
    auto* selector = new CountingSelector(&deleted);
    tracker.SetSelector(selector);
    Feed(tracker, {{10, 10}, {300, 10}});
    EXPECT_EQ(selector->selections, 1);
    EXPECT_EQ(selector->lastFrame, &tracker.CurrentFrame());
    EXPECT_EQ(selector->lastIds, (std::vector<int>{2, 3}));
    tracker.SetSelector(new CountingSelector(&deleted));
    EXPECT_EQ(deleted, 1);
  }
  EXPECT_EQ(deleted, 2);
}

TEST(CameraMarkerTracker, LookupsStayInsideTheFrame) {
  cCameraMarkerTracker tracker;
  Feed(tracker, {{10, 10}, {300, 10}});
  TrackedFrame& frame = tracker.CurrentFrame();
  EXPECT_EQ(cCameraMarkerTracker::Marker(frame, 1), &frame.markers[1]);
  EXPECT_EQ(cCameraMarkerTracker::Marker(frame, 2), nullptr);
  EXPECT_EQ(cCameraMarkerTracker::Marker(frame, -1), nullptr);
  EXPECT_EQ(cCameraMarkerTracker::FindById(frame, 3), &frame.markers[1]);
  EXPECT_EQ(cCameraMarkerTracker::FindById(frame, 99), nullptr);
}

// Crowded random frames over the whole ring: every update ends with every marker
// identified, and a marker that moves little keeps its identity.
TEST(CameraMarkerTracker, CrowdedFramesAlwaysEndFullyIdentified) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> pos(0.0f, 640.0f);
  std::uniform_real_distribution<float> jitter(-3.0f, 3.0f);
  cCameraMarkerTracker tracker;
  std::vector<Blob> blobs;
  for (int i = 0; i < 256; ++i) blobs.push_back({pos(rng), pos(rng)});
  for (int frame = 0; frame < 25; ++frame) {
    for (Blob& b : blobs) {
      b.x += jitter(rng);
      b.y += jitter(rng);
    }
    const std::vector<int> ids = Feed(tracker, blobs);
    ASSERT_EQ(ids.size(), 256u);
    for (int id : ids) ASSERT_GE(id, 2);
  }
}

}  // namespace
