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
  return v.x > 0.0 ? -a : a;
}
double Elevation(const Vec3d& v) {
  const double a = Degrees(v.AngleTo(Vec3d(v.x, 0.0, v.z)));
  return v.y < 0.0 ? -a : a;
}

struct SwingRun {
  int impactFrame = -1;  // the frame whose update captured the impact
  int frames = 0;
};

// Feeds the swing to a tracker holding the club's true definition.
SwingRun RunSwing(cClubTracker& tracker, const SyntheticClub& club, const SyntheticSwing& swing,
             ClubTrackerSettings settings = ClubTrackerSettings(), int lastFrame = -1) {
  InstallClubDefinition(settings, club.Definition());
  swing.ApplyBall(settings);
  tracker.SetClubDefinition(settings);
  SwingRun run;
  const int end = lastFrame < 0 ? swing.FrameCount() : lastFrame;
  for (int i = 0; i < end; ++i) {
    const std::vector<Marker> markers = swing.Markers(i);
    tracker.Update(swing.FrameTime(i), static_cast<int>(markers.size()), markers.data());
    if (run.impactFrame < 0 && tracker.ImpactCaptured()) run.impactFrame = i;
    ++run.frames;
  }
  return run;
}

TEST(ClubImpact, AKnownSwingGivesItsImpactTimeSpeedAndAngles) {
  struct Case {
    const char* name;
    SwingSpec spec;
    int swing;  // handedness setting
  };
  SwingSpec straight;
  SwingSpec open;
  open.headSpeedMph = 85.0;
  open.pathHorizontal = -4.0;
  open.pathVertical = 2.0;
  open.face = -3.0;
  open.loft = 20.0;
  SwingSpec fast;
  fast.headSpeedMph = 115.0;
  fast.frameRate = 500.0;
  const Case cases[] = {{"straight", straight, 0}, {"open face, in to out", open, 0}, {"fast at 500 Hz", fast, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SyntheticClub club = MakeClub();
    const SyntheticSwing swing(club, c.spec);
    cClubTracker tracker;
    const SwingRun run = RunSwing(tracker, club, swing);
    ASSERT_TRUE(tracker.ImpactCaptured());
    const ClubImpact& impact = tracker.Impact();
    // Captured on the update after the head passed the ball (h1 is past it, h2 not).
    const int crossing = static_cast<int>(std::ceil(swing.ImpactTime() * c.spec.frameRate));
    EXPECT_EQ(run.impactFrame, crossing + 1);
    EXPECT_NEAR(impact.time, swing.ImpactTime(), 0.1 / c.spec.frameRate);
    EXPECT_NEAR(impact.headSpeed, c.spec.headSpeedMph, 1.0);
    EXPECT_NEAR(impact.clubPathHorizontal, c.spec.pathHorizontal, 0.5);
    EXPECT_NEAR(impact.clubPathVertical, c.spec.pathVertical, 0.5);
    EXPECT_NEAR(impact.clubFace, c.spec.face, 0.5);
    EXPECT_NEAR(impact.clubLoft, c.spec.loft, 0.5);
    EXPECT_NEAR(impact.clubLie, Elevation(swing.ToeDirection()), 0.5);
    EXPECT_NEAR(impact.strikeX, c.spec.strikeX, 0.003);
    EXPECT_NEAR(impact.strikeY, c.spec.strikeY, 0.003);
    EXPECT_NEAR(Heading(swing.FaceNormal()), c.spec.face, 1e-6);
    // The swing is extracted once the post-strike time has passed.
    ASSERT_NE(tracker.ExtractedSwing(), nullptr);
    EXPECT_GT(tracker.ExtractedSwing()->Count(), 100);
    EXPECT_NEAR(tracker.Impact().postHeadSpeed, c.spec.headSpeedMph, 3.0);
  }
}

}  // namespace
