/*
 * Plays generated swings through a fresh tracker and compares the captured impact and the
 * extracted swing with the truth the generator knows. RunSwing installs the club, ball and
 * handedness before the frames are fed; tests that need a listener, a moved ball or an altered
 * definition do these steps themselves. The tests cover the measured values, the interpolation
 * settings, the conditions that prevent a capture, the life of an impact across resets, and the
 * samples of the extracted swing. Tolerances in time are scaled by the frame interval, since the
 * strike falls between frames.
 */
#include "modules/club/club_geometry.h"
#include "modules/club/club_tracker.h"
#include "modules/club/testing/club_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ClubTesting;

namespace {

double Degrees(double radians) { return radians * 57.29577950560105; }

// Heading and elevation of a vector in the tracker's sign conventions.
double Heading(const Vec3d& v) {
  const double a = Degrees(Vec3d(v.x, 0.0, v.z).AngleTo(Vec3d(0.0, 0.0, 1.0)));
  // AngleTo gives no sign, so it is taken from x: a direction toward -x has a positive heading.
  // The generator uses the same rule, its path of 3 degrees having x = -sin 3 cos v.
  return v.x > 0.0 ? -a : a;
}
// The angle between the vector and its own horizontal projection, with the sign taken from y.
double Elevation(const Vec3d& v) {
  const double a = Degrees(v.AngleTo(Vec3d(v.x, 0.0, v.z)));
  return v.y < 0.0 ? -a : a;
}

// Feeds the swing to a fresh tracker holding the club's true definition; returns the
// frame whose update captured the impact.
int RunSwing(cClubTracker& tracker, const SyntheticClub& club, const SyntheticSwing& swing,
             const ClubTrackerSettings& settings = ClubTrackerSettings()) {
  tracker.SetClubDefinition(SettingsFor(club, swing, settings));
  return Play(tracker, swing);
}

TEST(ClubImpact, AKnownSwingGivesItsImpactTimeSpeedAndAngles) {
  struct Case {
    const char* name;
    SwingSetup setup;
  };
  SwingSetup straight;
  SwingSetup open;
  open.headSpeedMph = 85.0;
  open.pathHorizontal = -4.0;
  open.pathVertical = 2.0;
  open.face = -3.0;
  open.loft = 20.0;
  SwingSetup fast;
  fast.headSpeedMph = 115.0;
  fast.frameRate = 500.0;
  // Same swing as the open case, so only the handedness differs between the two sets of
  // expectations.
  SwingSetup left = open;
  left.leftHanded = true;
  const Case cases[] = {{"straight", straight},
                        {"open face, in to out", open},
                        {"fast at 500 Hz", fast},
                        {"left handed: strike x mirrored, face sign flipped", left}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SyntheticClub club = MakeClub();
    const SyntheticSwing swing(club, c.setup);
    cClubTracker tracker;
    const int impactFrame = RunSwing(tracker, club, swing);
    ASSERT_TRUE(tracker.ImpactCaptured());
    const ClubImpact& impact = tracker.Impact();
    // Captured on the update after the head passed the ball (h1 is past it, h2 not).
    const int crossing = static_cast<int>(std::ceil(swing.ImpactTime() * c.setup.frameRate));
    // With the default timing the impact is at 1.7998 s, or 647.94 frames at 360 Hz, so crossing
    // is 648 and the capture is expected at frame 649.
    EXPECT_EQ(impactFrame, crossing + 1);
    // A tenth of a frame: 0.28 ms at 360 Hz, in which a head at 100 mph travels about 12 mm.
    EXPECT_NEAR(impact.time, swing.ImpactTime(), 0.1 / c.setup.frameRate);
    EXPECT_NEAR(impact.headSpeed, c.setup.headSpeedMph, 1.0);
    EXPECT_NEAR(impact.clubPathHorizontal, c.setup.pathHorizontal, 0.5);
    EXPECT_NEAR(impact.clubPathVertical, c.setup.pathVertical, 0.5);
    EXPECT_NEAR(impact.clubFace, c.setup.leftHanded ? -c.setup.face : c.setup.face, 0.5);
    EXPECT_NEAR(impact.clubLoft, c.setup.loft, 0.5);
    // The truth is the elevation of the generated x axis and not setup.lie, since squaring the toe
    // to the lofted face changes its angle. For the left-handed club that axis points away from
    // the toe, so the expected lie is negative.
    EXPECT_NEAR(impact.clubLie, Elevation(swing.ToeDirection()), 0.5);
    // For the left-handed club the ball lies at x = -0.01 in the head frame, yet the strike is
    // expected as +0.01.
    EXPECT_NEAR(impact.strikeX, c.setup.strikeX, 0.003);
    EXPECT_NEAR(impact.strikeY, c.setup.strikeY, 0.003);
    // Checks the generator against Heading's sign convention, not the tracker.
    EXPECT_NEAR(Heading(swing.FaceNormal()), c.setup.face, 1e-6);
    // The swing is extracted once the post-strike time has passed.
    ASSERT_NE(tracker.ExtractedSwing(), nullptr);
    EXPECT_GT(tracker.ExtractedSwing()->Count(), 100);
    // A wider tolerance than at impact, because the generated head slows down as soon as the
    // follow-through begins.
    EXPECT_NEAR(tracker.Impact().postHeadSpeed, c.setup.headSpeedMph, 3.0);
  }
}

// The interpolation choices all land on the same strike.
TEST(ClubImpact, EveryExtrapolationAndFaceFitChoiceMeasuresTheSameStrike) {
  struct Case {
    int forward, faceForward, faceFit;
  };
  // Face fit 2 runs with all four pairs of directions, face fit 1 with the two mixed pairs.
  const Case cases[] = {{1, 0, 2}, {1, 1, 2}, {0, 0, 2}, {0, 1, 2}, {1, 0, 1}, {0, 1, 1}};
  const SwingSetup setup;
  const SyntheticClub club = MakeClub();
  const SyntheticSwing swing(club, setup);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "forward " << c.forward << " face forward " << c.faceForward << " fit "
                                    << c.faceFit);
    ClubTrackerSettings settings;
    settings.extrapolateForward = c.forward;
    settings.faceExtrapolateForward = c.faceForward;
    settings.faceFit = c.faceFit;
    cClubTracker tracker;
    RunSwing(tracker, club, swing, settings);
    ASSERT_TRUE(tracker.ImpactCaptured());
    const ClubImpact& impact = tracker.Impact();
    EXPECT_NEAR(impact.time, swing.ImpactTime(), 0.1 / setup.frameRate);
    EXPECT_NEAR(impact.headSpeed, setup.headSpeedMph, 1.0);
    EXPECT_NEAR(impact.clubPathHorizontal, setup.pathHorizontal, 0.5);
    EXPECT_NEAR(impact.clubFace, setup.face, 0.5);
    EXPECT_NEAR(impact.clubLoft, setup.loft, 0.5);
  }
}

// The window's half width is pinned between 0.09 m and 0.11 m. The refused strike differs from the
// first case only in its listener, so the refusal alone must prevent the capture.
TEST(ClubImpact, StrikesOutsideTheWindowTooSlowOrRefusedAreNotCaptured) {
  SwingSetup square;
  square.face = 0.0;
  square.pathHorizontal = 0.0;
  square.strikeX = 0.0;
  class Refuse : public cClubTrackerListener {
   public:
    bool Approve() override { return false; }
  };
  struct Case {
    const char* name;
    double speed;
    double ballShiftX;  // the tracker's ball, moved sideways from where the head passes
    bool refuse;
    bool captured;
  };
  const Case cases[] = {
      {"square strike", 100.0, 0.0, false, true},
      {"0.09 m beside the ball", 100.0, 0.09, false, true},
      {"0.11 m beside the ball", 100.0, 0.11, false, false},
      {"slower than the impact minimum", 25.0, 0.0, false, false},
      {"listener refuses", 100.0, 0.0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SwingSetup setup = square;
    setup.headSpeedMph = c.speed;
    const SyntheticClub club = MakeClub();
    const SyntheticSwing swing(club, setup);
    ClubTrackerSettings settings = SettingsFor(club, swing);
    // The ball, moved sideways from where the head origin passes; a square face keeps
    // the moment of the crossing.
    settings.ball[0] = static_cast<float>(swing.PoseAt(swing.ImpactTime()).origin.x + c.ballShiftX);
    cClubTracker tracker;
    Refuse refuse;
    if (c.refuse) tracker.SetListener(&refuse);
    tracker.SetClubDefinition(settings);
    Play(tracker, swing);
    EXPECT_EQ(tracker.ImpactCaptured(), c.captured);
    // A swing is extracted exactly when an impact is captured.
    EXPECT_EQ(tracker.ExtractedSwing() != nullptr, c.captured);
    // The crossing point moves whenever the head crosses fast enough.
    EXPECT_EQ(tracker.CrossingPoint().valid, c.speed >= 30.0);
    if (tracker.CrossingPoint().valid) {
      // The crossing lies in the ball's z plane. The ball was placed ballShiftX from the head's
      // path, so the crossing seen from the ball is at minus that: -0.09 for a shift of 0.09.
      EXPECT_NEAR(tracker.CrossingPoint().z, settings.ball[2], 1e-3);
      EXPECT_NEAR(tracker.CrossingPoint().x - settings.ball[0], -c.ballShiftX, 2e-3);
    }
  }
}

TEST(ClubImpact, ASecondCrossingChangesNothingUntilReset) {
  const SwingSetup setup;
  const SyntheticClub club = MakeClub();
  const SyntheticSwing swing(club, setup);
  cClubTracker tracker;
  tracker.SetClubDefinition(SettingsFor(club, swing));
  // The time one frame past the last, so a replay shifted by it continues at the same frame
  // spacing and the times keep increasing.
  const double length = swing.FrameTime(swing.FrameCount());
  auto play = [&](double offset) { Play(tracker, swing, offset); };
  play(0.0);
  ASSERT_TRUE(tracker.ImpactCaptured());
  const double first = tracker.Impact().time;
  const SwingSampleList* extracted = tracker.ExtractedSwing();
  play(length);
  // Exact equality is meant: the second strike must leave the first impact untouched, not measure
  // a similar one.
  EXPECT_EQ(tracker.Impact().time, first);
  EXPECT_EQ(tracker.ExtractedSwing(), extracted);
  tracker.ResetImpact();
  EXPECT_FALSE(tracker.ImpactCaptured());
  EXPECT_EQ(tracker.ExtractedSwing(), nullptr);
  // Two plays have gone by, so the third starts at twice the length and its impact is expected at
  // that offset plus the swing's own impact time.
  play(2.0 * length);
  ASSERT_TRUE(tracker.ImpactCaptured());
  EXPECT_NEAR(tracker.Impact().time, 2.0 * length + swing.ImpactTime(), 0.1 / setup.frameRate);

  // Installing a definition again drops the impact and the swing but keeps the history.
  ASSERT_NE(tracker.ExtractedSwing(), nullptr);
  const int samples = tracker.History().Count();
  tracker.SetClubDefinition(tracker.Settings());
  EXPECT_FALSE(tracker.ImpactCaptured());
  EXPECT_EQ(tracker.ExtractedSwing(), nullptr);
  EXPECT_FALSE(tracker.CrossingPoint().valid);
  EXPECT_EQ(tracker.History().Count(), samples);
}

TEST(ClubImpact, ExtractedSwingRunsFromAddressWithItsUpsamplingAndPhase) {
  const SwingSetup setup;
  const SyntheticClub club = MakeClub();
  const SyntheticSwing swing(club, setup);
  const double interval = 1.0 / setup.frameRate;

  // Normal strike track without time shifting: copies of the history from the address
  // (or 3 s before the impact) on, with the impact sample in its place.
  {
    ClubTrackerSettings settings;
    settings.strikeTrack = 0;
    settings.timeShifting = 0;
    cClubTracker tracker;
    RunSwing(tracker, club, swing, settings);
    const SwingSampleList* extracted = tracker.ExtractedSwing();
    ASSERT_NE(extracted, nullptr);
    const double impact = tracker.Impact().time;
    EXPECT_GT(extracted->First()->time, impact - 3.0);
    // The walk stops at the address, before the takeaway.
    EXPECT_LE(extracted->First()->time, setup.address);
    // The top is at 0.6 + 0.9 = 1.5 s, where the club is momentarily still.
    EXPECT_NEAR(tracker.Impact().topOfBackswingTime, setup.address + setup.backswing, 0.05);
    int impacts = 0;
    for (const SwingSample* s = extracted->First(); s; s = s->next) {
      // Exactly one sample may carry both the impact's time and the mark; a second would mean the
      // impact was inserted twice.
      if (s->time == impact && s->marked) ++impacts;
      if (s->next) {
        EXPECT_GT(s->next->time, s->time);
      }
    }
    EXPECT_EQ(impacts, 1);
  }

  // Upsamples 3 with time shifting: four samples per interval, one exactly at the impact.
  {
    ClubTrackerSettings settings;
    // Three inserted samples split each interval of 2.78 ms into four steps of 0.69 ms.
    settings.upsamples = 3;
    cClubTracker tracker;
    RunSwing(tracker, club, swing, settings);
    const SwingSampleList* extracted = tracker.ExtractedSwing();
    ASSERT_NE(extracted, nullptr);
    const double impact = tracker.Impact().time;
    // Starts far above the sample spacing, so the first samples near the impact replace it.
    double nearest = 1.0;
    int upsampled = 0, total = 0;
    for (const SwingSample* s = extracted->First(); s; s = s->next) {
      nearest = std::min(nearest, std::fabs(s->time - impact));
      if (s->next) {
        EXPECT_NEAR(s->next->time - s->time, interval / 4.0, interval * 1e-3);
      }
      upsampled += s->upsampled ? 1 : 0;
      ++total;
    }
    // Without an aligned grid the nearest sample could be up to an eighth of an interval away; the
    // bound is a thousandth.
    EXPECT_LT(nearest, interval * 1e-3);
    // Three of every four samples are inserted ones, compared by whole-number products: 300 of 400
    // gives 1200 on both sides.
    EXPECT_EQ(upsampled * 4, total * 3);
  }
}

TEST(ClubImpact, SignedDeflectionIsNegatedBeforeTheTopInTheExtractedSwingOnly) {
  const SwingSetup setup;
  const SyntheticClub club = MakeClub();
  const SyntheticSwing swing(club, setup);
  // The head sits 5 mm off where the definition puts it: a steady bend of the shaft.
  ClubDefinition bent = club.Definition();
  // Only the head points move; hosel, grip and shaft keep their places. The markers played still
  // come from the unaltered club, so head and shaft disagree by the same amount in every frame.
  for (int i = 0; i < 3; ++i) bent.points[i].z -= 0.005f;
  ClubTrackerSettings settings;
  settings.strikeTrack = 0;
  settings.timeShifting = 0;
  // Installed directly, because SettingsFor would put the club's true definition in place of the
  // bent one.
  InstallClubDefinition(settings, bent);
  swing.ApplyBall(settings);
  cClubTracker tracker;
  tracker.SetClubDefinition(settings);
  Play(tracker, swing);
  const SwingSampleList* extracted = tracker.ExtractedSwing();
  ASSERT_NE(extracted, nullptr);
  const double top = tracker.Impact().topOfBackswingTime;
  int before = 0, after = 0;
  for (const SwingSample* s = extracted->First(); s; s = s->next) {
    // The impact sample has a time of its own between frames, so the history need not hold a
    // sample to compare it with.
    if (s->marked) continue;
    // Matching by exact time works because time shifting and the upsampled strike track are off,
    // which leaves the history's times unchanged in the copies.
    const SwingSample* h = tracker.History().First();
    while (h && h->time != s->time) h = h->next;
    ASSERT_NE(h, nullptr);
    // Where the bend is almost square to the travel, or the head has no direction, the value is
    // near zero and its sign says nothing.
    if (std::fabs(h->signedDeflection) < 1e-4f) continue;
    if (s->time < top) {
      // The history keeps the sign as measured; only the extracted copy is flipped. Negating a
      // float is exact, so equality can be tested.
      EXPECT_EQ(s->signedDeflection, -h->signedDeflection);
      ++before;
    } else {
      EXPECT_EQ(s->signedDeflection, h->signedDeflection);
      ++after;
    }
  }
  // Guards against a pass without comparisons, as the loop skips samples with little signed bend.
  EXPECT_GT(before, 10);
  EXPECT_GT(after, 10);
}

}  // namespace
