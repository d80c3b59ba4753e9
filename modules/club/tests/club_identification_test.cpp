#include "modules/club/club_identification.h"
#include "modules/club/testing/club_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace ClubTesting;

namespace {

// A pose of the club somewhere in the volume, turned about all three axes.
Pose SomePose() {
  Pose pose;
  pose.rotation = Multiply(RotationAbout(Vec3d(0, 1, 0), 35.0),
                           Multiply(RotationAbout(Vec3d(1, 0, 0), -20.0), RotationAbout(Vec3d(0, 0, 1), 10.0)));
  pose.origin = Vec3d(0.4, 0.3, -0.8);
  return pose;
}

void ExpectDefinitionMatches(const ClubDefinition& found, const ClubDefinition& truth) {
  ASSERT_TRUE(found.defined);
  for (int i = 0; i < ClubDefinition::kPointCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(found.points[i].x, truth.points[i].x, 1e-4);
    EXPECT_NEAR(found.points[i].y, truth.points[i].y, 1e-4);
    EXPECT_NEAR(found.points[i].z, truth.points[i].z, 1e-4);
  }
}

TEST(ClubIdentification, IdentifiesA13And14MarkerClubInTheHeadJigFrame) {
  for (const bool gripEnd : {false, true}) {
    SCOPED_TRACE(gripEnd ? "14 markers" : "13 markers");
    ClubIdentificationParameters parameters;
    parameters.gripEndMarker = gripEnd ? 1 : 0;
    const SyntheticClub club = MakeClub(parameters);
    cClubIdentification identification;
    identification.Reset(parameters);
    const std::vector<Marker> markers = club.Selection(SomePose(), gripEnd);
    identification.Identify(static_cast<int>(markers.size()), markers.data());
    EXPECT_EQ(identification.Status(), 0);
    EXPECT_STREQ(identification.StatusText(), "Success");
    ClubDefinition truth = club.Definition();
    // Without the grip-end marker the grip point is the farthest shaft marker's projection.
    if (!gripEnd) {
      Vec3d projection;
      Vec3d::ClosestPointOnLine(projection, club.shaft[2], club.hosel, club.grip);
      truth.points[7].x = static_cast<float>(projection.x);
      truth.points[7].y = static_cast<float>(projection.y);
      truth.points[7].z = static_cast<float>(projection.z);
    }
    ExpectDefinitionMatches(identification.Definition(), truth);
    // The display copy is in capture-volume coordinates.
    const Vec3d hoselWorld = SomePose().ToWorld(club.hosel);
    EXPECT_NEAR(identification.DisplayPoints()[6].x, hoselWorld.x, 1e-4);
    EXPECT_TRUE(identification.DisplayIdentified());
  }
}

TEST(ClubIdentification, EachFailureLeavesItsStatusAndNoClub) {
  struct Case {
    const char* name;
    int gripEndParameter;  // the parameters' grip-end switch
    bool gripEndMarker;    // whether the selection holds it
    int dropMarker;        // index of the selection to leave out, -1 for none
    double minDistance, maxDistance, tiltRatio;
    double jigLean;
    int status;
  };
  const Case cases[] = {
      {"13 markers with the grip-end switch on", 1, false, -1, 200, 1000, 0.6, 0, 3},
      {"14 markers with the grip-end switch off", 0, true, -1, 200, 1000, 0.6, 0, 2},
      {"head jig marker missing", 0, false, 1, 200, 1000, 0.6, 0, 5},
      {"shaft jig too close to the head", 0, false, -1, 450, 1000, 0.6, 0, 8},
      {"shaft jig too far from the head", 0, false, -1, 200, 500, 0.6, 0, 9},
      {"shaft jigs lean too far", 0, false, -1, 200, 1000, 0.9, 45, 10},
      {"too close and leaning: the highest code stays", 0, false, -1, 450, 1000, 0.9, 45, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClubIdentificationParameters parameters;
    parameters.gripEndMarker = c.gripEndParameter;
    parameters.minDistance = c.minDistance;
    parameters.maxDistance = c.maxDistance;
    parameters.tiltRatio = c.tiltRatio;
    const SyntheticClub club = MakeClub(parameters, c.jigLean);
    cClubIdentification identification;
    identification.Reset(parameters);
    std::vector<Marker> markers = club.Selection(SomePose(), c.gripEndMarker);
    if (c.dropMarker >= 0) markers.erase(markers.begin() + c.dropMarker);
    identification.Identify(static_cast<int>(markers.size()), markers.data());
    EXPECT_EQ(identification.Status(), c.status);
    EXPECT_STREQ(identification.StatusText(), cClubIdentification::StatusText(c.status));
    EXPECT_FALSE(identification.Identified());
    EXPECT_FALSE(identification.Definition().defined);
    EXPECT_FALSE(identification.DisplayIdentified());
  }
}

TEST(ClubIdentification, SolutionTestCodes) {
  ClubIdentificationParameters equalArms;
  equalArms.verticalUpLength = equalArms.verticalDownLength = 110.0;
  cClubIdentification identification;
  identification.Reset(equalArms);
  auto* head = const_cast<cTrackable*>(identification.HeadJig());
  auto* small = const_cast<cTrackable*>(identification.SmallShaftJig());
  const Marker upright[3] = {{0.1f, 0, 0, 0, 0, 0}, {0, 0.11f, 0, 0, 0, 0}, {0, -0.11f, 0, 0, 0, 0}};
  const Marker upsideDown[3] = {{0.1f, 0, 0, 0, 0, 0}, {0, -0.11f, 0, 0, 0, 0}, {0, 0.11f, 0, 0, 0, 0}};
  const bool all[3] = {true, true, true};
  EXPECT_TRUE(identification.TestSolution(head, 3, upright, all));
  EXPECT_FALSE(identification.TestSolution(head, 3, upsideDown, all));
  EXPECT_EQ(identification.Status(), 4);

  // Unequal arms cannot be matched upside down: no test is made.
  cClubIdentification unequal;
  EXPECT_TRUE(unequal.TestSolution(const_cast<cTrackable*>(unequal.HeadJig()), 3, upsideDown, all));
  EXPECT_EQ(unequal.Status(), 0);

  // Shaft jig candidates: with the head jig untracked, then with its wrong shapes.
  const Marker pair[2] = {{0.3f, 0, 0, 0, 0, 0}, {0.3f, 0.16f, 0, 0, 0, 0}};
  EXPECT_FALSE(identification.TestSolution(small, 2, pair, all));
  EXPECT_EQ(identification.Status(), 5);

  // Track the head jig alone so that the shaft jig tests run on.
  const SyntheticClub club = MakeClub(equalArms);
  std::vector<Marker> markers = club.Selection(Pose(), false);
  identification.Identify(static_cast<int>(markers.size()), markers.data());
  ASSERT_TRUE(identification.HeadJig()->State().tracked);
  const bool oneHidden[2] = {true, false};
  struct Case {
    const char* name;
    int count;
    const bool* found;
    int status;
  };
  const Case cases[] = {{"three markers", 3, all, 6}, {"one marker hidden", 2, oneHidden, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cClubIdentification fresh;
    fresh.Reset(equalArms);
    fresh.Identify(static_cast<int>(markers.size()), markers.data());
    // Status 0 after the success above; the candidate raises it.
    EXPECT_FALSE(fresh.TestSolution(const_cast<cTrackable*>(fresh.SmallShaftJig()), c.count, pair, c.found));
    EXPECT_EQ(fresh.Status(), c.status);
  }
  EXPECT_STREQ(cClubIdentification::StatusText(14), "Expected 6 markers in addition to jig markers.");
  EXPECT_STREQ(cClubIdentification::StatusText(15), "Unknown identification result.");
  EXPECT_STREQ(cClubIdentification::StatusText(-1), "Unknown identification result.");
}

TEST(ClubIdentification, ACrowdedSearchRunsToItsEndAndRepeats) {
  // Thirty stray markers within a centimetre by the club head, listed before the jigs:
  // the head jig's three markers are the last of some 12000 combinations the search
  // meets, well past the 5 ms a live frame allows under a sanitizer or a loaded machine.
  ClubIdentificationParameters parameters;
  parameters.gripEndMarker = 0;
  const SyntheticClub club = MakeClub(parameters);
  std::vector<Marker> markers = club.Selection(SomePose(), false);
  for (int i = 0; i < 30; ++i) {
    const Vec3d stray = SomePose().ToWorld(
        Vec3d(0.05 + 0.005 * std::sin(i * 1.7), 0.02 + 0.005 * std::cos(i * 2.3), 0.04 + 0.005 * std::sin(i * 0.9)));
    Marker m{};
    m.x = static_cast<float>(stray.x);
    m.y = static_cast<float>(stray.y);
    m.z = static_cast<float>(stray.z);
    m.size = 0.012f;
    markers.insert(markers.begin(), m);
  }
  cClubIdentification identification;
  identification.Reset(parameters);
  identification.Identify(static_cast<int>(markers.size()), markers.data());
  // The jigs are found; the count is the only fault.
  EXPECT_EQ(identification.Status(), 2);
  for (int j = 0; j < 3; ++j) EXPECT_TRUE(identification.JigTracked(j)) << j;
  EXPECT_FALSE(identification.Identified());
  Marker first[3][3];
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) first[j][k] = identification.JigMarker(j, k);
  }

  // The same selection again, after another, on this object and on a fresh one: the
  // same status and the same jig markers.
  const std::vector<Marker> clean = club.Selection(SomePose(), false);
  cClubIdentification fresh;
  fresh.Reset(parameters);
  for (cClubIdentification* again : {&identification, &fresh}) {
    again->Identify(static_cast<int>(clean.size()), clean.data());
    ASSERT_TRUE(again->Identified());
    again->Identify(static_cast<int>(markers.size()), markers.data());
    EXPECT_EQ(again->Status(), 2);
    for (int j = 0; j < 3; ++j) {
      ASSERT_TRUE(again->JigTracked(j)) << j;
      for (int k = 0; k < (j == 0 ? 3 : 2); ++k) {
        EXPECT_EQ(again->JigMarker(j, k).x, first[j][k].x);
        EXPECT_EQ(again->JigMarker(j, k).y, first[j][k].y);
        EXPECT_EQ(again->JigMarker(j, k).z, first[j][k].z);
      }
    }
  }
}

TEST(ClubIdentification, MarkersThatAreNotPositionsNeverReachTheResult) {
  ClubIdentificationParameters parameters;
  parameters.gripEndMarker = 0;
  const SyntheticClub club = MakeClub(parameters);
  cClubIdentification identification;
  identification.Reset(parameters);
  std::vector<Marker> markers = club.Selection(SomePose(), false);
  Marker bad{};
  bad.x = std::numeric_limits<float>::quiet_NaN();
  markers.push_back(bad);
  identification.Identify(static_cast<int>(markers.size()), markers.data());
  // 14 given for 13 expected: status 2 raised, but the NaN is no marker and the club is found.
  ASSERT_TRUE(identification.Identified());
  for (const Marker& p : identification.Definition().points) {
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  }
}

}  // namespace

