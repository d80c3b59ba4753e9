/*
 * Drives the club tracker with synthetic marker frames whose true pose is known and compares the
 * recorded samples with that pose. The fixture installs the club's definition and Feed passes one
 * frame to Update; results are then read from the history, a linked list that runs from oldest to
 * newest. The tests cover the history limit, filling in a hidden part, refusal of an implausible
 * head pose, interpolation between samples, and input that is not finite. Frames must be fed in
 * time order for the speed checks to hold, since speed comes from movement between samples.
 */
#include "modules/club/club_tracker.h"
#include "modules/club/testing/club_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace ClubTesting;

namespace {

// A tracker holding the club's true definition.
struct TrackerFixture {
  // The same synthetic club supplies both the definition and the markers, so any difference in a
  // solved pose comes from the tracker or from float rounding.
  SyntheticClub club = MakeClub();
  cClubTracker tracker;
  TrackerFixture() {
    ClubTrackerSettings settings;
    InstallClubDefinition(settings, club.Definition());
    tracker.SetClubDefinition(settings);
  }
  void Feed(double time, const std::vector<Marker>& markers) {
    tracker.Update(time, static_cast<int>(markers.size()), markers.data());
  }
};

// Sets the origin alone and leaves the rotation at the Pose default, so a club placed this way
// moves without turning.
Pose At(double x, double y, double z) {
  Pose pose;
  pose.origin = Vec3d(x, y, z);
  return pose;
}

// Fails on the first NaN or infinity among the two solved poses, the hosel, grip, direction and
// deflection vectors, and the scalar results. One bad input can spread through any of these, so
// checking the pose alone would not be enough.
bool SampleFinite(const SwingSample& s) {
  const CSolveState* states[2] = {&s.headState, &s.shaftState};
  for (const CSolveState* st : states) {
    const float v[6] = {st->x, st->y, st->z, st->yaw, st->pitch, st->roll};
    for (float f : v) {
      if (!std::isfinite(f)) return false;
    }
  }
  const Vec3d vectors[6] = {s.hoselByHead, s.gripByHead, s.hoselByShaft, s.gripByShaft, s.direction, s.deflectionVector};
  for (const Vec3d& v : vectors) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  }
  return std::isfinite(s.time) && std::isfinite(s.deflection) && std::isfinite(s.signedDeflection) &&
         std::isfinite(s.headSpeed);
}

TEST(ClubTracker, AnUndefinedClubAddsNoSample) {
  TrackerFixture f;
  ClubTrackerSettings settings;
  ClubDefinition undefined = f.club.Definition();
  undefined.defined = false;
  InstallClubDefinition(settings, undefined);
  // Replaces the valid definition from the fixture. The points are still good; the cleared flag by
  // itself has to stop tracking.
  f.tracker.SetClubDefinition(settings);
  f.Feed(0.0, f.club.ClubMarkers(At(0, 1, 0)));
  EXPECT_EQ(f.tracker.History().Count(), 0);
  EXPECT_FALSE(f.tracker.Tracking());
}

TEST(ClubTracker, TracksTheClubAndKeepsAtMost1500Samples) {
  TrackerFixture f;
  // Times run from 0.00 to 15.00. The 1501st sample pushes out the oldest, so the list then starts
  // at 0.01 and still ends at 15.00.
  for (int i = 0; i < 1501; ++i) f.Feed(i * 0.01, f.club.ClubMarkers(At(0.001 * i, 1.0, 0.0)));
  const SwingSampleList& history = f.tracker.History();
  EXPECT_EQ(history.Count(), 1500);
  EXPECT_DOUBLE_EQ(history.First()->time, 0.01);
  EXPECT_DOUBLE_EQ(history.Last()->time, 15.0);
  const SwingSample& s = *history.Last();
  EXPECT_TRUE(s.headState.tracked);
  EXPECT_TRUE(s.shaftState.tracked);
  // Unbent: hosel and grip agree between head and shaft; the head moves at 0.1 m/s.
  EXPECT_NEAR(s.deflection, 0.0f, 1e-4);
  // The last frame has i = 1500, which puts the club 0.001 * 1500 = 1.5 m along x.
  EXPECT_NEAR(s.hoselByHead.x, f.club.hosel.x + 1.5, 1e-4);
  EXPECT_NEAR(s.gripByShaft.y, f.club.grip.y + 1.0, 1e-4);
  // 0.001 m per 0.01 s is 0.1 m/s, and headSpeed carries the factor 2.2369363, giving about
  // 0.2237.
  EXPECT_NEAR(s.headSpeed, 0.1 * 2.2369363, 1e-3);
  EXPECT_NEAR(s.direction.x, 1.0, 1e-3);
}

TEST(ClubTracker, AHiddenHeadOrShaftIsFilledInFromTheOther) {
  struct Case {
    const char* name;
    std::vector<int> hidden;  // club marker indices (0-2 head, 3-5 shaft)
  };
  const Case cases[] = {{"head hidden", {0, 1, 2}}, {"shaft hidden", {3, 4, 5}}, {"one shaft marker hidden", {5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackerFixture f;
    const double speed = 10.0;  // m/s along x
    for (int i = 0; i < 8; ++i) {
      std::vector<Marker> markers = f.club.ClubMarkers(At(speed * i * 0.005, 1.0, 0.0));
      // Markers go missing in frame 6 of 0 to 7: earlier frames give the tracker a history, and
      // frame 7 shows whether it recovers without a jump.
      if (i == 6) {
        std::vector<Marker> kept;
        for (int k = 0; k < 6; ++k) {
          if (std::find(c.hidden.begin(), c.hidden.end(), k) == c.hidden.end()) kept.push_back(markers[k]);
        }
        markers = kept;
      }
      f.Feed(i * 0.005, markers);
    }
    // Frame 7 is the last sample, so the one before it is the frame with hidden markers.
    const SwingSample* filled = f.tracker.History().Last()->previous;
    EXPECT_TRUE(filled->headState.tracked);
    EXPECT_TRUE(filled->shaftState.tracked);
    // The true position in frame 6 is 10 * 6 * 0.005 = 0.3 m. Repeating the pose of frame 5 would
    // give 0.25 and fail.
    EXPECT_NEAR(filled->headState.x, speed * 6 * 0.005, 1e-4);
    // The club does not turn, so the offset from head to shaft must match that of the next frame,
    // where all six markers are visible.
    EXPECT_NEAR(filled->shaftState.x - filled->headState.x, f.tracker.History().Last()->shaftState.x -
                                                                f.tracker.History().Last()->headState.x,
                1e-4);
    // The head speed runs on without a step.
    EXPECT_NEAR(filled->headSpeed, speed * 2.2369363, 0.05);
    EXPECT_NEAR(f.tracker.History().Last()->headSpeed, speed * 2.2369363, 0.05);
  }
}

// The head is turned (about the world y axis, through its markers' centre) or moved
// against the shaft: within the limits it is tracked where it is, beyond them the
// solution is refused and the head is filled in from the shaft.
TEST(ClubTracker, TheSolutionTestKeepsTheHeadConsistentWithTheShaft) {
  struct Case {
    const char* name;
    double turnDegrees;
    double shiftMetres;  // along the line from shaft marker 0 to head marker 0
    bool accepted;
  };
  // The pairs bracket the limits: the permitted turn lies between 19 and 21 degrees, the permitted
  // shift between 20 and 40 mm. Turn and shift are varied separately so that one test cannot hide
  // the other.
  const Case cases[] = {{"turned 19 degrees", 19.0, 0.0, true},
                        {"turned 21 degrees", 21.0, 0.0, false},
                        {"moved 20 mm", 0.0, 0.020, true},
                        {"moved 40 mm", 0.0, 0.040, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackerFixture f;
    std::vector<Marker> markers = f.club.ClubMarkers(At(0.0, 1.0, 0.0));
    // Turning about the mean of the three head markers leaves that mean in place, so a turn case
    // adds no shift of the markers' centre.
    Vec3d centre(0, 0, 0);
    for (int i = 0; i < 3; ++i) centre = Vec3d(centre.x + markers[i].x / 3, centre.y + markers[i].y / 3, centre.z + markers[i].z / 3);
    const auto turn = RotationAbout(Vec3d(0, 1, 0), c.turnDegrees);
    Vec3d away(markers[0].x - markers[3].x, markers[0].y - markers[3].y, markers[0].z - markers[3].z);
    away.Normalize();
    for (int i = 0; i < 3; ++i) {
      const Vec3d p(markers[i].x - centre.x, markers[i].y - centre.y, markers[i].z - centre.z);
      // The matrix is stored row by row: elements 0 to 2 give the new x, 3 to 5 the new y and 6 to
      // 8 the new z.
      const Vec3d q(turn[0] * p.x + turn[1] * p.y + turn[2] * p.z, turn[3] * p.x + turn[4] * p.y + turn[5] * p.z,
                    turn[6] * p.x + turn[7] * p.y + turn[8] * p.z);
      markers[i].x = static_cast<float>(centre.x + q.x + away.x * c.shiftMetres);
      markers[i].y = static_cast<float>(centre.y + q.y + away.y * c.shiftMetres);
      markers[i].z = static_cast<float>(centre.z + q.z + away.z * c.shiftMetres);
    }
    f.Feed(0.0, markers);
    const CSolveState& head = f.tracker.History().Last()->headState;
    ASSERT_TRUE(head.tracked);
    // Accepted: the head's pose follows its markers. Refused: it is the shaft's.
    const double turned = std::fabs(head.yaw) + std::fabs(head.pitch) + std::fabs(head.roll);
    const double moved = std::fabs(head.x - 0.0) + std::fabs(head.y - 1.0) + std::fabs(head.z - 0.0);
    if (c.accepted) {
      // Adds degrees and millimetres into one rough measure. A head that follows its markers gives
      // about 19 or more for the turn, or at least about 20 for the shift, while one taken from
      // the shaft stays near 0.
      EXPECT_GT(turned + moved * 1000.0, 5.0);
    } else {
      // The shaft markers were not touched, so a head derived from them sits at the fed pose,
      // unturned at (0, 1, 0).
      EXPECT_LT(turned, 0.01);
      EXPECT_LT(moved, 1e-4);
    }
  }
}

TEST(ClubTracker, InterpolateAngleTakesTheShortWayAndFitsAParabola) {
  struct Case {
    const char* name;
    float a, b, c, t;
    int fit;
    float expected;
  };
  // t = 0 is b and t = 1 is c; the parabola also passes through a at t = -1. Neighbours are first
  // shifted by 360 to lie nearest b: with b = 179, c = -179 counts as 181, so halfway is 180.
  // Results are not wrapped back, hence 181. In the last case a = -178 counts as 182, and 182,
  // 178, 174 is a straight run that gives 176 at t = 0.5.
  const Case cases[] = {
      {"first order across +180", 177, 179, -179, 0.5f, 1, 180.0f},
      {"first order across -180", -177, -179, 179, 0.5f, 1, -180.0f},
      {"first order at t = 1 lands on c nearest b", 177, 179, -179, 1.0f, 1, 181.0f},
      {"first order extrapolates", 0, 10, 20, 1.5f, 1, 25.0f},
      {"parabola at t = 0 is b", 5, 10, 40, 0.0f, 2, 10.0f},
      {"parabola at t = 1 is c", 5, 10, 40, 1.0f, 2, 40.0f},
      {"parabola at t = -1 is a", 5, 10, 40, -1.0f, 2, 5.0f},
      {"parabola across +180", 175, 179, -177, 0.5f, 2, 181.0f},
      {"a wrapped as well", -178, 178, 174, 0.5f, 2, 176.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(cClubTracker::InterpolateAngle(c.a, c.b, c.c, c.t, c.fit), c.expected, 1e-3);
  }
}

TEST(ClubTracker, InterpolateRunsFromBToCAndTakesSpeedAndTimeFromCToDPastOne) {
  TrackerFixture f;
  // Four samples on a curve, turning about y.
  for (int i = 0; i < 4; ++i) {
    // x takes the values 0, 0.11, 0.24 and 0.39, so the steps grow and the path is truly curved.
    // The turn runs through 170, 175, 180 and 185 degrees.
    Pose pose = At(0.1 * i + 0.01 * i * i, 1.0, 0.02 * i);
    pose.rotation = RotationAbout(Vec3d(0, 1, 0), 170.0 + 5.0 * i);  // crosses 180
    f.Feed(0.01 * i, f.club.ClubMarkers(pose));
  }
  const SwingSample* d = f.tracker.History().Last();
  const SwingSample* c = d->previous;
  const SwingSample* b = c->previous;
  const SwingSample* a = b->previous;
  SwingSample out;
  f.tracker.Interpolate(*a, *b, *c, *d, 0.0f, out);
  EXPECT_NEAR(out.headState.x, b->headState.x, 1e-6);
  EXPECT_NEAR(out.headState.z, b->headState.z, 1e-6);
  EXPECT_DOUBLE_EQ(out.time, b->time);
  // The result is a free-standing sample: it must not carry b's link into the history.
  EXPECT_EQ(out.next, nullptr);
  f.tracker.Interpolate(*a, *b, *c, *d, 1.0f, out);
  EXPECT_NEAR(out.headState.x, c->headState.x, 1e-6);
  EXPECT_NEAR(out.hoselByShaft.y, c->hoselByShaft.y, 1e-6);
  EXPECT_NEAR(out.time, c->time, 1e-9);
  // The solved markers follow the interpolated pose.
  EXPECT_NEAR(out.headState.positions[1].x, c->headState.positions[1].x, 1e-4);
  f.tracker.Interpolate(*a, *b, *c, *d, 0.5f, out);
  EXPECT_NEAR(out.time, 0.5 * (b->time + c->time), 1e-9);
  f.tracker.Interpolate(*a, *b, *c, *d, 1.5f, out);
  // Past t = 1 the time runs on from c towards d: 1.5 lies halfway between 0.02 and 0.03, which is
  // 0.025. Speed follows the same rule.
  EXPECT_NEAR(out.time, c->time + 0.5 * (d->time - c->time), 1e-9);
  EXPECT_NEAR(out.headSpeed, c->headSpeed + 0.5f * (d->headSpeed - c->headSpeed), 1e-4);
}

TEST(ClubTracker, MarkersOrTimesThatAreNotNumbersNeverReachASample) {
  TrackerFixture f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int i = 0; i < 12; ++i) {
    std::vector<Marker> markers = f.club.ClubMarkers(At(0.02 * i, 1.0, 0.0));
    // Hits frames 1, 4, 7 and 10, breaking marker 1 in frames 1 and 7 (head) and marker 4 in
    // frames 4 and 10 (shaft), so both parts are covered.
    if (i % 3 == 1) markers[i % 6].x = nan;                         // one marker broken
    if (i == 5) markers.assign(6, Marker{nan, nan, nan, 0, 0, 0});  // all broken
    if (i == 7) markers.push_back(Marker{0, std::numeric_limits<float>::infinity(), 0, 0, 0, 0});
    f.Feed(i == 9 ? std::nan("") : 0.01 * i, markers);
    if (i == 10) f.Feed(0.01 * i, markers);  // the same time again: no speed to divide by
  }
  // Frame 5, in which no marker is usable, still adds a sample; the NaN time of frame 9 adds none,
  // and the repeated frame 10 makes up for it.
  EXPECT_EQ(f.tracker.History().Count(), 12);  // 12 frames, one without a time, one twice
  for (const SwingSample* s = f.tracker.History().First(); s; s = s->next) EXPECT_TRUE(SampleFinite(*s));

  // A definition whose points are not finite tracks nothing.
  ClubTrackerSettings settings;
  ClubDefinition broken = f.club.Definition();
  // The defined flag stays true, so the tracker itself must notice the bad coordinate.
  broken.points[4].y = nan;
  InstallClubDefinition(settings, broken);
  f.tracker.SetClubDefinition(settings);
  EXPECT_FALSE(f.tracker.Tracking());
  f.Feed(1.0, f.club.ClubMarkers(At(0, 1, 0)));
  // Still 12: the new definition left the existing samples in place, and the frame fed after it
  // added none.
  EXPECT_EQ(f.tracker.History().Count(), 12);
}

}  // namespace
