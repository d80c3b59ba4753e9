// The timeline panel's arithmetic without widgets: time codes, gaps, velocities and
// spikes, and key N's walk from gap to gap.
#include "modules/timeline/ui/marker_tracks.h"

#include "core/tests/timeline/timeline_test_support.h"
#include "core/timeline/timeline.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace MarkerTracks;

// Builds one coordinate of a marker: every frame holds value except the runs in zeroRuns, whose
// two ends are both included. The runs must lie inside the track, as the index is not checked.
std::vector<double> Track(int frames, std::initializer_list<std::pair<int, int>> zeroRuns, double value = 5.0) {
  std::vector<double> x(static_cast<size_t>(frames), value);
  for (auto [from, to] : zeroRuns) {
    for (int j = from; j <= to; ++j) x[static_cast<size_t>(j)] = 0.0;
  }
  return x;
}

}  // namespace

TEST(TimelineTimeCode, MinutesSecondsAndFramesWithHoursDropped) {
  struct Case { int frame, rate; const char* text; };
  // 342 frames at 120 are 2 seconds (240 frames) and 102 over. 432000 frames are exactly one hour,
  // which shows as zero because the hours are dropped.
  const Case cases[] = {
      {342, 120, "00:02:102"}, {7200, 120, "01:00:000"}, {432000, 120, "00:00:000"},
      {0, 120, "00:00:000"},   {119, 120, "00:00:119"},  {59, 30, "00:01:029"},
      {10, 0, "00:10:000"},    // no rate: counted as one frame a second, never a division by 0
      {-1, 120, "00:00:000"},  // the frame before the first (key N to a gap at 0)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    EXPECT_EQ(FormatTime(c.frame, c.rate), c.text);
  }
}

TEST(TimelineMarkerGaps, RunsOfZeroXAreGapsUnlessTheyReachTheEnd) {
  std::vector<TimelineGap> gaps;
  AppendGaps(Track(20, {{0, 4}, {10, 11}}), 3, gaps);
  // The runs given to Track include their last frame, but a gap's second number is the first frame
  // after it: zeros on 10 and 11 give {10, 12}. The third number is the one passed to AppendGaps.
  EXPECT_EQ(gaps, (std::vector<TimelineGap>{{0, 5, 3}, {10, 12, 3}}));

  gaps.clear();
  AppendGaps(Track(20, {{15, 19}}), 0, gaps);
  EXPECT_TRUE(gaps.empty()) << "a run of zeros reaching the last frame is no gap";

  gaps.clear();
  AppendGaps({}, 0, gaps);
  EXPECT_TRUE(gaps.empty());
}

TEST(TimelineMarkerGaps, UnlabeledAndRootMarkersAreNotCounted) {
  EXPECT_TRUE(GapsCounted("LeftKnee  "));
  // Neither a number after the word nor a prefix before it keeps these names in the count.
  EXPECT_FALSE(GapsCounted("Unlabeled 12"));
  EXPECT_FALSE(GapsCounted("Body:root"));
  EXPECT_TRUE(GapsCounted("Root")) << "the search is case-sensitive";
}

TEST(TimelineMarkerSpikes, AMoveAboveAHundredIsASpikeAtTheLaterFrame) {
  // x moves by 150 into frame 5 and by exactly 100 into frame 12.
  std::vector<double> x(20), y(20, 1.0), z(20, 1.0);
  // x is 10 up to frame 4, 160 from frame 5 and 260 from frame 12. With y and z constant, the
  // velocity is the change in x alone, and the step of exactly 100 shows that the limit itself is
  // not a spike.
  for (int j = 0; j < 20; ++j) x[static_cast<size_t>(j)] = 10.0 + (j >= 5 ? 150.0 : 0.0) + (j >= 12 ? 100.0 : 0.0);
  std::vector<Spike> spikes;
  const std::vector<double> v = Velocity(x, y, z, 7, &spikes);
  ASSERT_EQ(spikes.size(), 1u);
  EXPECT_EQ(spikes[0].frame, 5);
  EXPECT_EQ(spikes[0].marker, 7);
  EXPECT_DOUBLE_EQ(v[5], 150.0);
  EXPECT_DOUBLE_EQ(v[12], 100.0);
  // x stands still at both ends of the track, so the first and last frames must agree with their
  // neighbours.
  EXPECT_DOUBLE_EQ(v[0], v[1]);
  EXPECT_DOUBLE_EQ(v[19], v[18]);

  spikes.clear();
  // A null list asks for the velocities alone.
  Velocity(x, y, z, 7, nullptr);
  EXPECT_TRUE(spikes.empty());
}

TEST(TimelineMarkerSpikes, AJumpThenAGapRepeatsTheSpikeOnEveryMissingFrame) {
  // 200 units into frame 3, then missing on frames 4 and 5.
  std::vector<double> x = {10, 10, 10, 210, 0, 0, 210, 210}, y(8, 0.0), z(8, 0.0);
  y[4] = y[5] = 0.0;
  // Present frames get a y other than 0, which leaves 4 and 5 as the frames with all three
  // coordinates 0.
  for (size_t j : {0u, 1u, 2u, 3u, 6u, 7u}) y[j] = 1.0;
  std::vector<Spike> spikes;
  Velocity(x, y, z, 0, &spikes);
  std::vector<int> frames;
  for (const Spike& s : spikes) frames.push_back(s.frame);
  // Frame 5 proves the repeat: plain differences between neighbours would give 0 there and list
  // only 3, 4 and 6. Frame 6 has its marker back but follows a missing frame, and is still listed;
  // frame 7 follows a present frame without moving, which ends the run.
  EXPECT_EQ(frames, (std::vector<int>{3, 4, 5, 6}));
}

TEST(TimelineMarkerSpikes, ShortAndMissingTracksHaveDefinedVelocities) {
  struct Case { std::vector<double> x; };
  // {5, 500} jumps by 495, far above the limit, yet a track of two frames must still give zero
  // velocities and no spike.
  const Case cases[] = {{{}}, {{5}}, {{5, 500}}, {{0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x.size());
    std::vector<Spike> spikes;
    const std::vector<double> v = Velocity(c.x, c.x, c.x, 0, &spikes);
    ASSERT_EQ(v.size(), c.x.size());
    for (double value : v) EXPECT_EQ(value, 0.0);
    EXPECT_TRUE(spikes.empty());
  }
}

TEST(TimelineNextGap, WalksTheGapsAndWraps) {
  const std::vector<TimelineGap> gaps = {{3, 7, 0}, {20, 25, 1}};
  // This cursor matches no gap in the list; with set false, the walk starts at the first gap
  // instead.
  TimelineGap cursor{0, 0, -1}, target;
  bool set = false;
  ASSERT_TRUE(NextGap(gaps, cursor, set, target));
  EXPECT_EQ(target, (TimelineGap{3, 7, 0}));
  // One call does two things: target receives the gap to visit now, and cursor already holds the
  // one for the next call.
  EXPECT_EQ(cursor, (TimelineGap{20, 25, 1}));
  ASSERT_TRUE(NextGap(gaps, cursor, set, target));
  EXPECT_EQ(target, (TimelineGap{20, 25, 1}));
  ASSERT_TRUE(NextGap(gaps, cursor, set, target));
  EXPECT_EQ(target, (TimelineGap{3, 7, 0})) << "wraps after the last gap";

  TimelineGap none{0, 0, -1};
  bool noneSet = false;
  EXPECT_FALSE(NextGap({}, none, noneSet, target));
  // With no gaps the flag stays false, so a later call can still start from the first gap.
  EXPECT_FALSE(noneSet);

  // A cursor gap that has gone from the list is visited once and stays.
  TimelineGap stale{50, 60, 4};
  bool staleSet = true;
  ASSERT_TRUE(NextGap(gaps, stale, staleSet, target));
  EXPECT_EQ(target, (TimelineGap{50, 60, 4}));
  EXPECT_EQ(stale, (TimelineGap{50, 60, 4}));
}

TEST(TimelineTakeFrames, CountsFrameIntervalsAndTheirRateOnTrackZero) {
  struct Case { const char* name; int frames; double interval; bool known; int count, rate; };
  const Case cases[] = {
      {"201 frames at 120 Hz", 201, 1.0 / 120, true, 200, 120},
      {"31 frames at 30 Hz", 31, 1.0 / 30, true, 30, 30},
      {"one frame: no duration", 1, 0.01, false, -7, -7},
      {"no frames", 0, 0.01, false, -7, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> times;
    for (int i = 0; i < c.frames; ++i) times.push_back(i * c.interval);
    cTimeline timeline;
    timeline.AddTrack(TimelineTesting::TrackOf(times, {{10, 7}}));
    // The -7 values show whether the outputs were written: a take without a known duration must
    // leave both as they were. For 201 frames at 120 Hz there are 200 intervals over 200/120
    // seconds, which gives the rate of 120.
    int count = -7, rate = -7;
    EXPECT_EQ(TakeFrames(timeline, count, rate), c.known);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(rate, c.rate);
  }
  cTimeline empty;
  int count = -7, rate = -7;
  EXPECT_FALSE(TakeFrames(empty, count, rate)) << "a take without tracks";
}
