/*
 * Checks the pose a trackable reports after being solved on synthetic marker frames: raw against
 * smoothed values, estimates for hidden markers, and state kept while nothing is seen. Most tests
 * build a Scene, place the marker pattern at a known pose, pass it through the list as one frame,
 * then compare State() with that pose. Settings go in before the trackable joins the list. State
 * carries over from frame to frame, so the order and number of frames shown are part of each test.
 */
#include "tracking/trackables/trackable_list.h"

#include "tracking/tests/trackables/trackable_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace TrackableTesting;

namespace {

struct Scene {
  HeldClockList list;
  cTrackable* t = nullptr;

  // An acquisition delay of 1 lets the very first frame be searched. The default for more than
  // four markers is 5, which would leave a five-marker scene untracked at first. The edit callback
  // runs last, so it can override the delay too.
  explicit Scene(int markers, void (*edit)(cTrackableSettings&) = nullptr) {
    t = new cTrackable(markers, Pattern(markers).data(), true);
    cTrackableSettings s = t->Settings();
    s.acquisitionDelay = 1;
    if (edit) edit(s);
    t->SetSettings(s);
    list.AddTrackable(t);
  }
  void Show(const Pose& pose, int hide = -1) {
    std::vector<Marker> markers = PlaceAll(Pattern(t->MarkerCount()), pose);
    // Erasing shifts later markers down by one, so frame indices equal pattern indices only below
    // the hidden marker.
    if (hide >= 0) markers.erase(markers.begin() + hide);
    Frame(list, markers);
  }
};

// Maps an angle difference to -180..180: a smoothed -170 against a true 195 gives -365, which
// becomes -5.
double Wrapped(double degrees) { return std::remainder(degrees, 360.0); }

}  // namespace

TEST(TrackablePose, AllFoundWithoutSmoothingReportsTheRawPose) {
  for (bool precise : {true, false}) {
    SCOPED_TRACE(precise);
    // The unary plus turns each captureless lambda into a plain function pointer, giving both
    // branches of the conditional one type.
    Scene scene(6, precise ? +[](cTrackableSettings& s) { s.preciseOrientation = true; }
                           : +[](cTrackableSettings& s) { s.preciseOrientation = false; });
    scene.Show(Pose{75, -40, 10, 0.2, 0.9, 0.1});
    const CSolveState& s = scene.t->State();
    ASSERT_TRUE(s.tracked);
    EXPECT_EQ(s.framesUntracked, 0);
    // Exact equality is intended: without smoothing the raw value must pass through unchanged, not
    // merely come close.
    EXPECT_EQ(s.yaw, s.rawYaw);
    EXPECT_EQ(s.roll, s.rawRoll);
    EXPECT_EQ(s.x, s.rawX);
    EXPECT_NEAR(s.meanError, 0.0f, 1e-5f);
    for (int j = 0; j < 6; ++j) {
      EXPECT_TRUE(s.found[j]);
      EXPECT_NEAR(s.quality[j], 1.0f, 1e-3f);
      EXPECT_NEAR(s.positions[j].x, scene.t->MatchedPoint(j).x, 1e-5f);
      EXPECT_EQ(s.matched[j].x, scene.t->MatchedPoint(j).x);
    }
  }
}

TEST(TrackablePose, MissingMarkerComesFromThePoseOfThreeFound) {
  Scene scene(5);
  const Pose pose{30, 15, -60, 0.5, 1.2, -0.4};
  scene.Show(pose);
  // The first frame had all five markers. Hiding the last one keeps indices 0 to 3 aligned with
  // the pattern.
  scene.Show(pose, 4);
  const CSolveState& s = scene.t->State();
  ASSERT_TRUE(s.tracked);
  EXPECT_FALSE(s.found[4]);
  const Marker truth = Place(Pattern(5)[4], pose);
  EXPECT_NEAR(s.positions[4].x, truth.x, 2e-4f);
  EXPECT_NEAR(s.positions[4].y, truth.y, 2e-4f);
  EXPECT_NEAR(s.positions[4].z, truth.z, 2e-4f);
  // An estimated marker must rank below every observed one in quality.
  for (int j = 0; j < 4; ++j) EXPECT_LT(s.quality[4], s.quality[j]);
  EXPECT_NEAR(scene.t->Yaw(), 30.0f, 0.05f);
}

TEST(TrackablePose, FlexibilityTradesPullAgainstDistanceCorrection) {
  // One marker observed 4 mm off its model place.
  float error[2];
  for (int i = 0; i < 2; ++i) {
    const float flexibility = i == 0 ? 0.0f : 1.0f;
    HeldClockList list;
    auto* t = new cTrackable(5, Pattern(5).data(), true);
    cTrackableSettings s = t->Settings();
    s.acquisitionDelay = 1;
    s.flexibility = flexibility;
    t->SetSettings(s);
    list.AddTrackable(t);
    std::vector<Marker> markers = PlaceAll(Pattern(5), Pose{0, 0, 0, 0, 1, 0});
    markers[2].x += 0.004f;
    Frame(list, markers);
    ASSERT_TRUE(t->State().tracked);
    error[i] = t->State().meanError;
    if (flexibility == 1.0f) {
      // At full flexibility the reported positions are the observed ones, bit for bit, so the
      // whole 4 mm misfit stays in the mean error.
      for (int j = 0; j < 5; ++j) EXPECT_EQ(t->State().positions[j].x, markers[j].x);
    } else {
      EXPECT_NE(t->State().positions[2].x, markers[2].x);
    }
  }
  EXPECT_LT(error[0], error[1]);
}

TEST(TrackablePose, TwoMarkerTrackableReportsTheMidpoint) {
  Scene scene(2);
  std::vector<Marker> markers = {MakeMarker(0.1, 1.0, 0.2), MakeMarker(0.1, 1.0, 0.2)};
  // Spacing the pair by the model's own distance makes it match; the expected midpoint is then 0.1
  // plus half that distance.
  markers[1].x += scene.t->PairDistance(0);
  Frame(scene.list, markers);
  const CSolveState& s = scene.t->State();
  ASSERT_TRUE(s.tracked);
  EXPECT_EQ(s.yaw, 0.0f);
  EXPECT_EQ(s.pitch, 0.0f);
  EXPECT_EQ(s.roll, 0.0f);
  EXPECT_NEAR(s.x, 0.1f + scene.t->PairDistance(0) / 2, 1e-6f);
  EXPECT_NEAR(s.z, 0.2f, 1e-6f);
}

TEST(TrackablePose, UntrackedFrameKeepsTheLastPoseUnfiltered) {
  Scene scene(4, [](cTrackableSettings& s) {
    s.translationSmoothing = 0.5;
    s.rotationSmoothing = 0.5;
  });
  const Pose pose{12, 4, -8, 0.3, 1.0, 0.2};
  scene.Show(pose);
  ASSERT_TRUE(scene.t->State().tracked);
  // An empty frame loses the trackable, yet the raw pose must stay at the last solved one, and the
  // reported pose must equal it despite smoothing of 0.5.
  Frame(scene.list, {});
  const CSolveState& s = scene.t->State();
  EXPECT_FALSE(s.tracked);
  EXPECT_EQ(s.framesUntracked, 1);
  for (int j = 0; j < 4; ++j) EXPECT_FALSE(s.found[j]);
  EXPECT_NEAR(s.rawYaw, 12.0f, 0.05f);
  EXPECT_EQ(s.yaw, s.rawYaw);
  EXPECT_EQ(s.x, s.rawX);
  Frame(scene.list, {});
  EXPECT_EQ(scene.t->State().framesUntracked, 2);
}

TEST(TrackablePose, UnwrapKeepsSmoothedYawOnTheShortWayRound) {
  Scene scene(5, [](cTrackableSettings& s) { s.rotationSmoothing = 1.0; });
  // Settle the filters at 165 degrees, then turn across 180 at 3 degrees a frame.
  for (int f = 0; f < 60; ++f) scene.Show(Pose{165.0, 0, 0, 0, 1, 0});
  ASSERT_NEAR(scene.t->Yaw(), 165.0f, 1.0f);
  double lastContinuous = 165.0;
  for (int f = 1; f <= 20; ++f) {
    const double yaw = 165.0 + 3.0 * f;  // 180 is passed at f = 5
    scene.Show(Pose{yaw, 0, 0, 0, 1, 0});
    const CSolveState& s = scene.t->State();
    ASSERT_TRUE(s.tracked) << f;
    // At f = 6 the true yaw is 183 but raw yaw reads -177; the unwrap offset of 360 restores 183,
    // so each step stays 3 degrees.
    const double continuous = s.rawYaw + s.unwrap[0];
    EXPECT_NEAR(continuous - lastContinuous, 3.0, 0.1) << f;
    lastContinuous = continuous;
    // The smoothed yaw lags but never swings back through 0.
    EXPECT_LT(std::fabs(Wrapped(s.yaw - yaw)), 30.0) << f;
  }
  EXPECT_NEAR(lastContinuous, 225.0, 0.1);
  EXPECT_NEAR(scene.t->State().rawYaw, -135.0f, 0.1f);
}

TEST(TrackablePose, TranslationSmoothingDampsSmallNoiseAndFollowsMoves) {
  Scene scene(4, [](cTrackableSettings& s) { s.translationSmoothing = 0.5; });
  // Strength 2 x 0.5^2 = 0.5 m: millimetre jitter is held, a long move is followed.
  double rawLow = 1e9, rawHigh = -1e9, low = 1e9, high = -1e9;
  for (int f = 0; f < 40; ++f) {
    const double jitter = (f % 2 ? 1.0 : -1.0) * 0.001;
    scene.Show(Pose{0, 0, 0, jitter, 1, 0});
    // The first 20 frames let the filter settle and are left out of the ranges.
    if (f < 20) continue;
    rawLow = std::min<double>(rawLow, scene.t->State().rawX);
    rawHigh = std::max<double>(rawHigh, scene.t->State().rawX);
    low = std::min<double>(low, scene.t->X());
    high = std::max<double>(high, scene.t->X());
  }
  EXPECT_NEAR(rawHigh - rawLow, 0.002, 1e-5);
  // Raw jitter spans 2 mm; the smoothed span must stay below a quarter of that.
  EXPECT_LT(high - low, 0.0005);
  const double before = scene.t->X();
  for (int f = 0; f < 60; ++f) scene.Show(Pose{0, 0, 0, 0.4, 1, 0});
  EXPECT_GT(scene.t->X() - before, 0.2);
}

TEST(TrackablePose, ResetOrientationMakesThePresentAttitudeZero) {
  Scene scene(5);
  const Pose pose{35, -25, 70, 0.1, 1.3, 0.0};
  scene.Show(pose);
  ASSERT_TRUE(scene.t->State().tracked);
  scene.t->ResetOrientation();
  // The same pose is solved again, so the angles read afterwards are measured from the new zero.
  scene.Show(pose);
  ASSERT_TRUE(scene.t->State().tracked);
  EXPECT_NEAR(scene.t->Yaw(), 0.0f, 0.05f);
  EXPECT_NEAR(scene.t->Pitch(), 0.0f, 0.05f);
  EXPECT_NEAR(scene.t->Roll(), 0.0f, 0.05f);
}
