#include "tracking/trackables/trackable_list.h"

#include "tracking/testing/trackable_rig.h"
#include "tracking/tests/trackables/trackable_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace TrackableTesting;

namespace {

cTrackable* AddPattern(cTrackableList& list, int markers, double scale = 1.0) {
  auto* t = new cTrackable(markers, Pattern(markers, scale).data(), true);
  cTrackableSettings s = t->Settings();
  s.acquisitionDelay = 1;  // search from the first frame
  t->SetSettings(s);
  EXPECT_TRUE(list.AddTrackable(t));
  return t;
}

void Configure(cTrackable* t, void (*edit)(cTrackableSettings&)) {
  cTrackableSettings s = t->Settings();
  edit(s);
  t->SetSettings(s);
}

std::vector<Marker> Labelled(std::vector<Marker> markers, int trackable) {
  for (size_t j = 0; j < markers.size(); ++j) markers[j].label = cTrackableList::Label(trackable, static_cast<int>(j));
  return markers;
}

class RejectEverything : public cTrackableCustomSolutionTest {
 public:
  bool Test(cTrackable*, int markerCount, Marker*, bool* used) override {
    ++calls;
    lastCount = markerCount;
    lastUsed = 0;
    for (int j = 0; j < 7; ++j) lastUsed += used[j] ? 1 : 0;
    return false;
  }
  int calls = 0;
  int lastCount = 0;
  int lastUsed = 0;
};

}  // namespace

TEST(TrackableList, HoldsThirtyTwoAndRenumbersOnRemoval) {
  cTrackableList list;
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(list.AddTrackable(new cTrackable()));
  cTrackable extra;
  EXPECT_FALSE(list.AddTrackable(&extra));
  EXPECT_EQ(list.Count(), 32);
  cTrackable* third = list.GetTrackable(2);
  list.RemoveTrackable(1);
  list.RemoveTrackable(-1);
  list.RemoveTrackable(31);
  EXPECT_EQ(list.Count(), 31);
  EXPECT_EQ(list.GetTrackable(1), third);
  EXPECT_EQ(list.GetTrackable(31), nullptr);
  list.RemoveAll();
  EXPECT_EQ(list.Count(), 0);
}

TEST(TrackableList, SolvesAPatternAndReportsItsPose) {
  for (int markers = 3; markers <= 7; ++markers) {
    for (bool precise : {true, false}) {
      SCOPED_TRACE(std::to_string(markers) + (precise ? " precise" : " plain"));
      cTrackableList list;
      // A held clock: a thread put off for 5 ms before its first try would find the
      // deadline passed and leave the frame unsolved.
      FakeClock clock;
      list.SetClock(clock.Function());
      cTrackable* t = AddPattern(list, markers);
      Configure(t, precise ? +[](cTrackableSettings& s) { s.preciseOrientation = true; }
                           : +[](cTrackableSettings& s) { s.preciseOrientation = false; });
      const Pose pose{-35.0, 20.0, 140.0, 0.4, 1.1, -0.3};
      std::vector<Marker> frame = PlaceAll(Pattern(markers), pose);
      // Spurious markers nearby and far.
      frame.push_back(MakeMarker(0.45, 1.13, -0.27));
      frame.push_back(MakeMarker(2.0, 0.0, 0.0));
      Frame(list, frame);
      ASSERT_TRUE(t->State().tracked);
      // Centring moved the model's origin to the pattern's centroid.
      double c[3] = {0, 0, 0};
      for (const Marker& m : Pattern(markers)) {
        c[0] += m.x / markers;
        c[1] += m.y / markers;
        c[2] += m.z / markers;
      }
      const Marker origin = Place(MakeMarker(c[0], c[1], c[2]), pose);
      EXPECT_NEAR(t->X(), origin.x, 1e-4);
      EXPECT_NEAR(t->Y(), origin.y, 1e-4);
      EXPECT_NEAR(t->Z(), origin.z, 1e-4);
      EXPECT_NEAR(t->Yaw(), -35.0, 0.05);
      EXPECT_NEAR(t->Pitch(), 20.0, 0.05);
      EXPECT_NEAR(t->Roll(), 140.0, 0.05);
      for (int j = 0; j < markers; ++j) {
        EXPECT_EQ(t->MatchedIndex(j), j);
        EXPECT_TRUE(list.Used(j));
      }
      Marker free;
      ASSERT_TRUE(list.NextUnassignedMarker(free));
      EXPECT_FLOAT_EQ(free.x, 0.45f);
      ASSERT_TRUE(list.NextUnassignedMarker(free));
      EXPECT_FALSE(list.NextUnassignedMarker(free));
    }
  }
}

TEST(TrackableList, LabelPassAloneSolvesATrackedTrackable) {
  HeldClockList list;
  cTrackable* t = AddPattern(list, 5);
  Frame(list, PlaceAll(Pattern(5), Pose{0, 0, 0, 0, 1, 0}));
  ASSERT_TRUE(t->State().tracked);
  Frame(list, Labelled(PlaceAll(Pattern(5), Pose{2, 0, 0, 0.01, 1, 0}), 0));
  EXPECT_TRUE(t->State().tracked);
  EXPECT_EQ(list.Batches(), 1);  // the label pass, no search pass
  EXPECT_EQ(list.Tests(), 1);

  // Labels of a second trackable in the list are its own block.
  cTrackable* u = AddPattern(list, 4, 1.5);
  std::vector<Marker> frame = Labelled(PlaceAll(Pattern(5), Pose{2, 0, 0, 0.01, 1, 0}), 0);
  for (const Marker& m : PlaceAll(Pattern(4, 1.5), Pose{0, 0, 0, 1.0, 1, 0})) frame.push_back(m);
  Frame(list, frame);
  ASSERT_TRUE(u->State().tracked);
  for (int j = 0; j < 4; ++j) frame[5 + j].label = cTrackableList::Label(1, j);
  Frame(list, frame);
  EXPECT_EQ(list.Batches(), 2);
}

// Markers still carrying an untracked trackable's labels are searched once around their
// centroid; a repeat would meet the same candidates again.
TEST(TrackableList, CentroidPassRunsOnceAroundLabelledMarkers) {
  HeldClockList list;
  cTrackable* t = AddPattern(list, 4);
  Frame(list, Labelled(PlaceAll(Pattern(4), Pose{15, 0, 0, 0.2, 1, 0}), 0));
  EXPECT_TRUE(t->State().tracked);
  EXPECT_EQ(list.Batches(), 1);
  EXPECT_EQ(list.Tries(), 24);  // the orderings of the one combination of four
}

TEST(TrackableList, FillTakesOneFreeMarkerForAMarkerLostLastFrame) {
  HeldClockList list;
  cTrackable* t = AddPattern(list, 5);
  Frame(list, PlaceAll(Pattern(5), Pose{0, 0, 0, 0, 1, 0}));
  ASSERT_TRUE(t->State().tracked);
  // Marker 3 hidden: the label pass finds the other four.
  std::vector<Marker> frame = Labelled(PlaceAll(Pattern(5), Pose{1, 0, 0, 0.005, 1, 0}), 0);
  std::vector<Marker> hidden = frame;
  hidden.erase(hidden.begin() + 3);
  Frame(list, hidden);
  ASSERT_TRUE(t->State().tracked);
  EXPECT_FALSE(t->State().found[3]);
  EXPECT_EQ(t->MatchedIndex(3), -1);
  // Back without a label: the fill gives it to the trackable without a search.
  frame[3].label = 0;
  Frame(list, frame);
  EXPECT_TRUE(t->State().tracked);
  EXPECT_TRUE(t->State().found[3]);
  EXPECT_EQ(t->MatchedIndex(3), 3);
  EXPECT_EQ(list.Batches(), 1);
}

TEST(TrackableList, AcquisitionDelayLimitsTheSearchWhileUntracked) {
  for (int markers : {5, 4}) {
    SCOPED_TRACE(markers);
    HeldClockList list;
    auto* t = new cTrackable(markers, Pattern(markers).data(), true);
    list.AddTrackable(t);
    EXPECT_EQ(t->Settings().acquisitionDelay, markers > 4 ? 5 : 1);
    for (int f = 0; f < 3; ++f) Frame(list, {});
    // Frames untracked is 4 now: only a multiple of 5 lets the search run.
    EXPECT_EQ(t->State().framesUntracked, 4);
    const std::vector<Marker> frame = PlaceAll(Pattern(markers), Pose{10, 0, 0, 0, 1, 0});
    Frame(list, frame);
    EXPECT_EQ(t->State().tracked, markers <= 4);
    Frame(list, frame);
    EXPECT_TRUE(t->State().tracked);
  }
}

TEST(TrackableList, SharedMarkersOnlyWhenTheFirstAllowsIt) {
  for (bool share : {false, true}) {
    SCOPED_TRACE(share);
    HeldClockList list;
    cTrackable* first = AddPattern(list, 4);
    cTrackable* second = AddPattern(list, 4);  // the same pattern
    if (share) Configure(first, [](cTrackableSettings& s) { s.shareMarkers = true; });
    Frame(list, PlaceAll(Pattern(4), Pose{0, 0, 0, 0, 1, 0}));
    EXPECT_TRUE(first->State().tracked);
    EXPECT_EQ(second->State().tracked, share);
  }
}

// Three markers of one body fit another body's pattern within the tolerance (the
// simulator's second and third bodies). A trackable that starts on them while its own body
// is hidden must come back to its own markers once they are seen, although the labels
// carried from frame to frame keep offering it the wrong three.
TEST(TrackableList, ATrackableStartedOnAnotherBodysMarkersFindsItsOwn) {
  const std::vector<Marker> own = {MakeMarker(0, 0, 0), MakeMarker(0.09, 0, 0), MakeMarker(0, 0, 0.15),
                                   MakeMarker(-0.05, 0.08, 0.04)};
  const std::vector<Marker> other = {MakeMarker(0, 0, 0), MakeMarker(0.16, 0, 0), MakeMarker(0, 0, 0.06),
                                     MakeMarker(0.07, 0.04, -0.03)};
  cTrackableList list;
  // A held clock: a search put off past its deadline on a busy machine would leave the
  // trackable untracked in a frame the test reads.
  FakeClock clock;
  list.SetClock(clock.Function());
  cTrackable* first = new cTrackable(4, own.data(), true);
  cTrackable* second = new cTrackable(4, other.data(), true);
  ASSERT_TRUE(list.AddTrackable(first));
  ASSERT_TRUE(list.AddTrackable(second));
  const Pose ownPose{20, 0, 0, 0.4, 1.0, 0.0};
  const Pose otherPose{-35, 0, 0, -0.5, 1.4, 0.3};

  // Markers keep an identity (body * 16 + marker); a tracked trackable's matched markers
  // carry its labels into the next frame, as the identification module carries them.
  SyntheticRig::cTrackableLabeller labeller;
  auto step = [&](bool ownSeen) {
    SyntheticRig::TrackableFrame frame;
    for (int body = ownSeen ? 0 : 1; body < 2; ++body) {
      const std::vector<Marker>& model = body == 0 ? own : other;
      for (int j = 0; j < 4; ++j) {
        frame.markers.push_back(Place(model[static_cast<size_t>(j)], body == 0 ? ownPose : otherPose));
        frame.identity.push_back(body * 16 + j);
      }
    }
    labeller.Apply(frame);
    Frame(list, frame.markers);
    labeller.Learn(list, frame);
  };
  auto near = [](const cTrackable* t, const Pose& p) {
    return std::hypot(t->X() - p.x, t->Y() - p.y, t->Z() - p.z) < 0.2;
  };

  step(false);  // the first trackable's body is hidden: it takes three of the other's
  ASSERT_TRUE(first->State().tracked);
  ASSERT_TRUE(near(first, otherPose)) << "the start this test needs";
  for (int frame = 0; frame < 3 * static_cast<int>(cTrackableList::kRecheckFrames); ++frame) step(true);
  ASSERT_TRUE(first->State().tracked);
  ASSERT_TRUE(second->State().tracked);
  // Each on its own markers, every marker found, at its body's pose.
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(first->MatchedIndex(j), j);
    EXPECT_EQ(second->MatchedIndex(j), 4 + j);
  }
  struct Check {
    const cTrackable* trackable;
    const std::vector<Marker>& model;
    Pose pose;
  };
  for (const Check& c : {Check{first, own, ownPose}, Check{second, other, otherPose}}) {
    double centre[3] = {0.0, 0.0, 0.0};  // the trackable reports its markers' centroid
    for (const Marker& m : PlaceAll(c.model, c.pose)) {
      centre[0] += m.x / 4.0;
      centre[1] += m.y / 4.0;
      centre[2] += m.z / 4.0;
    }
    EXPECT_NEAR(c.trackable->X(), centre[0], 1e-4);
    EXPECT_NEAR(c.trackable->Y(), centre[1], 1e-4);
    EXPECT_NEAR(c.trackable->Z(), centre[2], 1e-4);
    EXPECT_NEAR(c.trackable->Yaw(), c.pose.yaw, 0.05);
  }
}

// The machine stalls the frame step right after a search's first acceptable fit: the
// clock jumps past the deadline there. A fit that leaves a marker out may then be three
// of another body's markers (these two shapes share a triangle within the tolerance),
// with the trackable's own full set among the candidates the search never reached.
TEST(TrackableList, ASearchCutShortReportsOnlyAFitOfEveryMarker) {
  const std::vector<Marker> own = {MakeMarker(0, 0, 0), MakeMarker(0.09, 0, 0), MakeMarker(0, 0, 0.15),
                                   MakeMarker(-0.05, 0.08, 0.04)};
  const std::vector<Marker> other = {MakeMarker(0, 0, 0), MakeMarker(0.16, 0, 0), MakeMarker(0, 0, 0.06),
                                     MakeMarker(0.07, 0.04, -0.03)};
  const Pose ownPose{20, 0, 0, 0.4, 1.0, 0.0};
  const Pose otherPose{-35, 0, 0, -0.5, 1.4, 0.3};
  class StallAfterFirstFit : public cTrackableCustomSolutionTest {
   public:
    bool Test(cTrackable*, int, Marker*, bool*) override {
      if (stall) now = 1.0;
      return true;
    }
    bool stall = true;
    double now = 0.0;
  };
  struct Case {
    const char* what;
    bool stall;
    int ownSeen;  // markers of the trackable's own body in the frame
  };
  const Case cases[] = {{"stalled, own body whole", true, 4},
                        {"not stalled, own body whole", false, 4},
                        {"not stalled, own body short of a marker", false, 3}};
  for (const Case& c : cases) {
    int untracked = 0;
    // Each seed starts the search on other markers.
    for (uint32_t seed = 1; seed <= 16; ++seed) {
      SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
      cTrackableList list;
      list.SeedRandom(seed);
      StallAfterFirstFit stall;
      stall.stall = c.stall;
      list.SetClock([&stall] { return stall.now; });
      cTrackable* t = new cTrackable(4, own.data(), false);
      cTrackableSettings s = t->Settings();
      s.acquisitionDelay = 1;
      t->SetSettings(s);
      t->SetSolutionTest(&stall);
      ASSERT_TRUE(list.AddTrackable(t));
      std::vector<Marker> frame = PlaceAll(other, otherPose);
      const std::vector<Marker> ownPlaced = PlaceAll(own, ownPose);
      frame.insert(frame.end(), ownPlaced.begin(), ownPlaced.begin() + c.ownSeen);
      Frame(list, frame);
      t->SetSolutionTest(nullptr);
      if (!t->State().tracked) {
        ++untracked;
        continue;
      }
      // Tracked means at its own body's pose (the model's origin, unturned).
      EXPECT_NEAR(t->X(), ownPose.x, 1e-4);
      EXPECT_NEAR(t->Y(), ownPose.y, 1e-4);
      EXPECT_NEAR(t->Z(), ownPose.z, 1e-4);
      EXPECT_NEAR(t->Yaw(), ownPose.yaw, 0.05);
      EXPECT_NEAR(t->Pitch(), 0.0, 0.05);
      EXPECT_NEAR(t->Roll(), 0.0, 0.05);
    }
    SCOPED_TRACE(c.what);
    if (c.stall) {
      // Some starts met the other body first and gave up; some met the own body whole.
      EXPECT_GT(untracked, 0);
      EXPECT_LT(untracked, 16);
    } else {
      EXPECT_EQ(untracked, 0);
    }
  }
}

// Static constraints judge the assignment under test (the search may still accept a
// partial candidate whose first three markers give another attitude).
// An export restarts the list before its replay: how many frames the list solved before
// (which times the rechecks of a trackable held by fewer markers than it has) and the
// random numbers it drew then change nothing of the sequence it solves after.
TEST(TrackableList, ARestartedListSolvesASequenceAsANewListDoes) {
  const std::vector<Marker> own = {MakeMarker(0, 0, 0), MakeMarker(0.09, 0, 0), MakeMarker(0, 0, 0.15),
                                   MakeMarker(-0.05, 0.08, 0.04)};
  const std::vector<Marker> other = {MakeMarker(0, 0, 0), MakeMarker(0.16, 0, 0), MakeMarker(0, 0, 0.06),
                                     MakeMarker(0.07, 0.04, -0.03)};
  const Pose ownPose{20, 0, 0, 0.4, 1.0, 0.0};
  const Pose otherPose{-35, 0, 0, -0.5, 1.4, 0.3};
  // Per frame, the frame markers the first trackable holds; the first frame hides its
  // body, so it starts on three of the other's and a recheck moves it to its own.
  auto run = [&](int solvedBefore) {
    cTrackableList list;
    // A held clock: a search put off past its deadline on a busy machine would leave the
    // first frame's start untaken.
    FakeClock clock;
    list.SetClock(clock.Function());
    for (int i = 0; i < 2; ++i) list.AddTrackable(new cTrackable(4, (i == 0 ? own : other).data(), true));
    for (int i = 0; i < solvedBefore; ++i) Frame(list, PlaceAll(other, otherPose));
    list.RemoveAll();
    cTrackable* first = new cTrackable(4, own.data(), true);
    list.AddTrackable(first);
    list.AddTrackable(new cTrackable(4, other.data(), true));
    list.SeedRandom(1);
    list.RestartFrameCount();
    SyntheticRig::cTrackableLabeller labeller;
    std::vector<std::array<int, 4>> held;
    for (int n = 0; n <= 3 * static_cast<int>(cTrackableList::kRecheckFrames); ++n) {
      SyntheticRig::TrackableFrame frame;
      for (int body = n == 0 ? 1 : 0; body < 2; ++body) {
        for (int j = 0; j < 4; ++j) {
          frame.markers.push_back(Place((body == 0 ? own : other)[static_cast<size_t>(j)], body == 0 ? ownPose : otherPose));
          frame.identity.push_back(body * 16 + j);
        }
      }
      labeller.Apply(frame);
      Frame(list, frame.markers);
      labeller.Learn(list, frame);
      std::array<int, 4> indices{};
      for (int j = 0; j < 4; ++j) {
        const int m = first->State().tracked ? first->MatchedIndex(j) : -2;
        indices[static_cast<size_t>(j)] = m >= 0 ? frame.identity[static_cast<size_t>(m)] : m;
      }
      held.push_back(indices);
    }
    return held;
  };
  const auto fresh = run(0);
  ASSERT_GE(std::count_if(fresh.front().begin(), fresh.front().end(), [](int id) { return id >= 16; }), 3)
      << "the start this test needs";
  ASSERT_EQ(fresh.back(), (std::array<int, 4>{0, 1, 2, 3}));
  for (int before = 1; before < static_cast<int>(cTrackableList::kRecheckFrames); ++before) {
    EXPECT_EQ(run(before), fresh) << before << " frames solved before the restart";
  }
}

TEST(TrackableFit, StaticYawConstraint) {
  struct Case {
    float greaterThan, lessThan, yaw;
    bool accepted;
  };
  const Case cases[] = {
      {80.0f, -80.0f, 0.0f, false},   {80.0f, -80.0f, 170.0f, true}, {80.0f, -80.0f, -170.0f, true},
      {-30.0f, 30.0f, 40.0f, false},  {-30.0f, 30.0f, 10.0f, true},  {-30.0f, 30.0f, -31.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.greaterThan) + " " + std::to_string(c.lessThan) + " " + std::to_string(c.yaw));
    cTrackable t(5, Pattern(5).data(), false);
    cTrackableSettings s = t.Settings();
    s.staticYaw = true;
    s.yawGreaterThan = c.greaterThan;
    s.yawLessThan = c.lessThan;
    t.SetSettings(s);
    const std::vector<Marker> markers = PlaceAll(Pattern(5), Pose{c.yaw, 0, 0, 0, 1, 0});
    const int assignment[5] = {0, 1, 2, 3, 4};
    t.BeginSolve();
    bool strike = false;
    EXPECT_EQ(t.Fit(assignment, markers.data(), &strike), c.accepted);
    EXPECT_TRUE(strike);
    EXPECT_EQ(t.Solved(), c.accepted);
  }
}

TEST(TrackableFit, DistancesCountsAndErrorDecideAcceptance) {
  cTrackable t(5, Pattern(5).data(), false);
  std::vector<Marker> markers = PlaceAll(Pattern(5), Pose{20, 10, 5, 0, 1, 0});
  markers.push_back(MakeMarker(5, 5, 5));
  struct Case {
    const char* name;
    std::array<int, 5> assignment;
    bool accepted;
    std::array<int, 5> matched;
  };
  const Case cases[] = {
      {"all in place", {0, 1, 2, 3, 4}, true, {0, 1, 2, 3, 4}},
      {"one missing", {0, 1, 2, 3, -1}, true, {0, 1, 2, 3, -1}},
      {"two missing (4 needed)", {0, 1, -1, 3, -1}, false, {}},
      {"one wrong point", {0, 1, 2, 3, 5}, true, {0, 1, 2, 3, -1}},
      {"two swapped", {1, 0, 2, 3, 4}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.BeginSolve();
    EXPECT_EQ(t.Fit(c.assignment.data(), markers.data()), c.accepted);
    if (!c.accepted) continue;
    for (int j = 0; j < 5; ++j) EXPECT_EQ(t.MatchedIndex(j), c.matched[j]) << j;
  }
  // A worse candidate after a better one is refused; an equal one is taken again.
  t.BeginSolve();
  const int best[5] = {0, 1, 2, 3, 4};
  const int worse[5] = {0, 1, 2, 3, -1};
  ASSERT_TRUE(t.Fit(best, markers.data()));
  EXPECT_FALSE(t.Fit(worse, markers.data()));
  EXPECT_TRUE(t.Fit(best, markers.data()));
}

TEST(TrackableList, DynamicConstraintsAndTheirOverrides) {
  struct Case {
    const char* name;
    bool rotation;
    int dynamicOverride;
    Pose jump;
    int untrackedFramesBefore;  // empty frames between the two poses
    bool accepted;
  };
  const Case cases[] = {
      {"small turn", true, 100, {20, 0, 0, 0, 0, 0}, 0, true},
      {"turn beyond 30 degrees", true, 100, {45, 0, 0, 0, 0, 0}, 0, false},
      {"turn after 100 lost frames", true, 100, {45, 0, 0, 0, 0, 0}, 100, true},
      {"turn after 99 lost frames", true, 100, {45, 0, 0, 0, 0, 0}, 99, false},
      {"turn, override never", true, 0, {45, 0, 0, 0, 0, 0}, 150, false},
      {"step of 5 cm", false, 100, {0, 0, 0, 0.05, 0, 0}, 0, true},
      {"step of 15 cm", false, 100, {0, 0, 0, 0.15, 0, 0}, 0, false},
      {"15 cm after one lost frame", false, 100, {0, 0, 0, 0.15, 0, 0}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldClockList list;
    cTrackable* t = AddPattern(list, 4);
    cTrackableSettings s = t->Settings();
    s.dynamicRotation = c.rotation;
    s.dynamicTranslation = !c.rotation;
    s.dynamicOverride = c.dynamicOverride;
    t->SetSettings(s);
    // Near the origin, where the raw pose of a new trackable starts.
    Frame(list, PlaceAll(Pattern(4), Pose{0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(t->State().tracked);
    for (int f = 0; f < c.untrackedFramesBefore; ++f) Frame(list, {});
    Frame(list, PlaceAll(Pattern(4), c.jump));
    EXPECT_EQ(t->State().tracked, c.accepted);
  }
}

TEST(TrackableList, SolutionTestCanRejectEveryCandidate) {
  HeldClockList list;
  cTrackable* t = AddPattern(list, 4);
  RejectEverything test;
  t->SetSolutionTest(&test);
  for (int f = 0; f < 3; ++f) Frame(list, PlaceAll(Pattern(4), Pose{0, 0, 0, 0, 1, 0}));
  EXPECT_FALSE(t->State().tracked);
  EXPECT_GT(test.calls, 0);
  EXPECT_EQ(test.lastCount, 4);
  EXPECT_GE(test.lastUsed, 3);
}

TEST(TrackableList, DisabledTrackablesAreNotSolvedButRecordHistory) {
  HeldClockList list;
  cTrackable* t = AddPattern(list, 4);
  Frame(list, PlaceAll(Pattern(4), Pose{0, 0, 0, 0, 1, 0}));
  ASSERT_TRUE(t->State().tracked);
  Configure(t, [](cTrackableSettings& s) {
    s.enabled = false;
    s.positionHistory = true;
  });
  Frame(list, PlaceAll(Pattern(4), Pose{0, 0, 0, 0, 1, 0}));
  EXPECT_FALSE(t->State().tracked);
  EXPECT_EQ(list.Tests(), 0);
  EXPECT_EQ(t->HistoryCount(), 1);
  EXPECT_FALSE(t->GetHistoryPose(0)->tracked);
}

TEST(TrackableList, TheDeadlineAndTheTryCapBoundTheSearch) {
  // Forty markers within a centimetre, closer than any of the pattern's distances: every combination is
  // tried until a bound stops it.
  std::vector<Marker> cloud;
  for (int i = 0; i < 40; ++i) {
    cloud.push_back(MakeMarker(0.005 * std::sin(i * 1.7), 1.0 + 0.005 * std::cos(i * 2.3), 0.005 * std::sin(i * 0.9)));
  }
  {
    cTrackableList list;
    FakeClock clock;
    list.SetClock(clock.Function());
    cTrackable* t = AddPattern(list, 7);
    Frame(list, cloud);
    EXPECT_FALSE(t->State().tracked);
    EXPECT_GE(list.Tries(), cTrackableList::kMaxTries);
    EXPECT_LE(list.Tries(), cTrackableList::kMaxTries + 7 * 16);
  }
  {
    // A clock that passes the deadline at its third reading: the deadline itself, the
    // search's start, then the check after sixteen tries.
    cTrackableList list;
    int calls = 0;
    list.SetClock([&calls] { return calls++ < 2 ? 0.0 : 1.0; });
    AddPattern(list, 7);
    Frame(list, cloud);
    EXPECT_EQ(list.Tries(), 16);
  }
}

TEST(TrackableList, OneMarkerTrackablesAreNeverSolved) {
  HeldClockList list;
  cTrackable* t = AddPattern(list, 1);
  Frame(list, {MakeMarker(0, 1, 0)});
  EXPECT_FALSE(t->State().tracked);
  EXPECT_EQ(list.Tests(), 0);
}

TEST(TrackableList, KeepsTheFirst512Markers) {
  HeldClockList list;
  list.BeginFrame();
  for (int i = 0; i < 600; ++i) list.AddMarker(MakeMarker(i, 0, 0));
  EXPECT_EQ(list.MarkerCount(), 512);
  EXPECT_FLOAT_EQ(list.FrameMarker(511).x, 511.0f);
}
