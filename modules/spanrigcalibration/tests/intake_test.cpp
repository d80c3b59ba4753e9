// Wand sample intake: which frame groups are taken, the camera records and their order,
// the warnings and the intake's errors.

#include "modules/spanrigcalibration/tests/spanrig_test_support.h"

#include <numeric>

namespace SpanrigTesting {

namespace {

int ValidSamples(Spanrig::cWandCamera* camera) {
  int valid = 0;
  for (const Spanrig::cWandSample& s : camera->samples) valid += s.valid;
  return valid;
}

// Playback takes no arguments, so the test steers its answer through this variable.
bool gPlayback = false;
bool Playback() { return gPlayback; }

}  // namespace

TEST_F(SpanrigTest, SamplingSpeedTakesEveryNthFrameGroup) {
  struct Case { int speed; int accepted; };
  // Of 30 groups, 10 taken at speed 80 means one in three, 5 at speed 55 one in six and 3 at speed
  // 10 one in ten. A speed of 250 has to behave like 100.
  const Case cases[] = {{100, 30}, {80, 10}, {55, 5}, {10, 3}, {250, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    Build(3, 0);
    settings->samplingSpeed = c.speed;
    settings->minimumCoverage = 0;  // every examined group is kept
    rig->Feed(*engine, 0, 30);
    // Groups passed over by the sampling speed still count as offered.
    EXPECT_EQ(engine->OfferedCount(), 30);
    EXPECT_EQ(engine->AcceptedCount(), c.accepted);
    EXPECT_EQ(engine->Camera(0)->samples.size(), static_cast<size_t>(c.accepted));
  }
}

TEST_F(SpanrigTest, CamerasAreKeptInHardwareIdentifierOrder) {
  config.stationaryBlobs = config.strayBlobs = 0;
  Build(3, 0);
  const int ids[] = {5, 7, 3};
  for (int i = 0; i < 3; ++i) rig->Device(i)->SetRigHardwareId(ids[i]);
  auto order = [&] {
    std::vector<int> out;
    for (int k = 0; k < engine->CameraCount(); ++k) out.push_back(engine->Camera(k)->hardwareId);
    return out;
  };
  rig->Feed(*engine, 0, 1);
  // The order settles over several groups: from 5, 7, 3 the first group swaps only the last two,
  // and the second brings 3 to the front.
  EXPECT_EQ(order(), (std::vector<int>{5, 3, 7}));
  rig->Feed(*engine, 1, 1);
  EXPECT_EQ(order(), (std::vector<int>{3, 5, 7}));
}

// Each case gets a fresh engine, provokes one error and then checks that the engine stays stopped.
TEST_F(SpanrigTest, IntakeErrorsStopWanding) {
  struct Case {
    const char* name;
    std::function<void(SpanrigTest&)> act;
    int error;
  };
  const Case cases[] = {
      {"frame ids differ", [](SpanrigTest& t) {
         Visorium::Frame** frames = t.rig->FrameGroup(5);
         frames[2]->SetFrameID(6);
         t.engine->AddFrameGroup(t.rig->Time(5), 0, 3, frames);
       }, Spanrig::kErrorSynchronisation},
      {"camera joins late", [](SpanrigTest& t) {
         t.settings->minimumCoverage = 1;
         // Only two of the three frames are handed over here; the third camera first appears with
         // group 6.
         Visorium::Frame** frames = t.rig->FrameGroup(5);
         t.engine->AddFrameGroup(t.rig->Time(5), 0, 2, frames);
         frames = t.rig->FrameGroup(6);
         t.engine->AddFrameGroup(t.rig->Time(6), 0, 3, frames);
       }, Spanrig::kErrorSynchronisation},
      {"duplicate identifier", [](SpanrigTest& t) {
         t.rig->Device(2)->SetRigHardwareId(t.rig->Device(0)->HardwareID());
         t.rig->Feed(*t.engine, 5, 1);
       }, Spanrig::kErrorDuplicateIdentifier},
      {"identifier changed", [](SpanrigTest& t) {
         t.rig->Feed(*t.engine, 5, 2);
         // The identifier changes after two groups have already been taken with the old one.
         t.rig->Device(1)->SetRigHardwareId(99);
         t.rig->Feed(*t.engine, 7, 1);
       }, Spanrig::kErrorIdentifierChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(3, 0);
    c.act(*this);
    EXPECT_EQ(engine->State(), Spanrig::kStateError);
    EXPECT_EQ(engine->ErrorCode(), c.error);
    // Nothing more is taken once wanding has failed.
    const int accepted = engine->AcceptedCount();
    rig->Feed(*engine, 20, 3);
    EXPECT_EQ(engine->AcceptedCount(), accepted);
  }
}

TEST_F(SpanrigTest, GroupsThatCannotKeepTheListsInStepAreNotTaken) {
  Build(3, 10);
  const size_t kept = engine->Camera(0)->samples.size();
  // A group without the third camera's frame, one of another camera group, a paused
  // engine, a replayed group and a broken one.
  engine->AddFrameGroup(rig->Time(10), 0, 2, rig->FrameGroup(10));
  engine->AddFrameGroup(rig->Time(11), 1, 3, rig->FrameGroup(11));
  // Group 3 was already fed by Build, so its time lies before the latest one taken.
  engine->AddFrameGroup(rig->Time(3), 0, 3, rig->FrameGroup(3));
  Visorium::Frame* broken[3] = {rig->FrameGroup(12)[0], nullptr, rig->FrameGroup(12)[2]};
  engine->AddFrameGroup(rig->Time(12), 0, 3, broken);
  engine->SetState(Spanrig::kStateWandingComplete);
  rig->Feed(*engine, 13, 2);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(engine->Camera(k)->samples.size(), kept);
  // The groups fed after SetState neither resumed wanding nor raised an error.
  EXPECT_EQ(engine->State(), Spanrig::kStateWandingComplete);
}

TEST_F(SpanrigTest, CameraModeWarningHoldsLiveGroupsBack) {
  Build(3, 0);
  settings->minimumCoverage = 0;
  // One camera in the wrong mode is enough to hold back the whole group.
  rig->Device(1)->SetRigVideoType(Visorium::kVideoTypeObject);
  rig->Feed(*engine, 0, 5);
  EXPECT_EQ(engine->CameraModeWarning(), Spanrig::kWarningPrecisionMode);
  EXPECT_TRUE(engine->CameraModeWarningPending());
  // Groups held back by the warning are not even counted as offered.
  EXPECT_EQ(engine->OfferedCount(), 0);
  // Played-back takes are taken as they are.
  gPlayback = true;
  Spanrig::SetPlaybackQuery(&Playback);
  rig->Feed(*engine, 5, 5);
  // The query outlives this test's engine, so it is removed before the live groups follow and
  // before other tests run.
  Spanrig::SetPlaybackQuery(nullptr);
  gPlayback = false;
  EXPECT_EQ(engine->AcceptedCount(), 5);
  // Once the pane has shown the warning, live groups are taken too.
  engine->SetCameraModeWarningShown(true);
  rig->Feed(*engine, 10, 5);
  // Five played-back groups plus five live ones; the five held back earlier are not made up for.
  EXPECT_EQ(engine->AcceptedCount(), 10);
}

TEST_F(SpanrigTest, ExtraMarkersAreNotedOnTheFirstGroupOnly) {
  struct Case { bool strays; bool extra; };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.strays);
    // Build feeds the one group that decides the flag, so the strays have to be configured before
    // it.
    Build(3, 1, 0.1, c.strays);
    EXPECT_EQ(engine->ExtraMarkers(), c.extra);
  }
  // Without strays at first, a later crowded frame sets nothing.
  Build(3, 1, 0.1, false);
  Visorium::Frame** frames = rig->FrameGroup(1);
  // The raised object count comes with the second group, when the decision has already been made.
  frames[0]->SetObjectCount(5);
  engine->AddFrameGroup(rig->Time(1), 0, 3, frames);
  EXPECT_FALSE(engine->ExtraMarkers());
}

TEST_F(SpanrigTest, SamplesNeedTheWandFarEnoughAndEnoughCamerasSeeingIt) {
  Build(4, 0);
  rig->Feed(*engine, 0, 40);
  int valid = 0;
  for (int k = 0; k < 4; ++k) valid += ValidSamples(engine->Camera(k));
  // Four cameras over 40 groups can give at most 160 valid samples; more than 40 means that more
  // than one camera per group contributes on average.
  EXPECT_GT(valid, 40);
  // Nearest wand distance beyond the whole rig: no sample is valid, so no group has the
  // coverage and nothing is kept.
  Build(4, 0);
  settings->minimumCameraDistance = 20000;
  rig->Feed(*engine, 0, 40);
  EXPECT_EQ(engine->AcceptedCount(), 0);
  // With no coverage demanded, the same kind of group is kept although its samples are invalid:
  // acceptance and validity are separate decisions.
  settings->minimumCoverage = 0;
  rig->Feed(*engine, 40, 10);
  EXPECT_EQ(engine->AcceptedCount(), 10);
  EXPECT_EQ(ValidSamples(engine->Camera(0)), 0);
}

TEST_F(SpanrigTest, CoverageGradeFollowsTheFewestValidSamples) {
  Build(3, 0);
  // A zero interval lets the grade be checked right after each group instead of after a wait.
  engine->SetGradeInterval(0.0);
  auto fewestValid = [&] {
    return std::min({ValidSamples(engine->Camera(0)), ValidSamples(engine->Camera(1)),
                     ValidSamples(engine->Camera(2))});
  };
  // The group limits in the loops below make a failing intake end in a failed check and not in an
  // endless loop.
  int group = 0;
  rig->Feed(*engine, group++, 1);
  EXPECT_EQ(engine->ResultCopy().coverageGrade, -2);
  while (fewestValid() == 0 && group < 100) rig->Feed(*engine, group++, 1);
  // Expected as soon as every camera has at least one valid sample; before that the grade is -2.
  EXPECT_EQ(engine->ResultCopy().coverageGrade, -1);
  while (fewestValid() < 100 && group < 400) rig->Feed(*engine, group++, 1);
  const int fewest = fewestValid();
  // These stop the test if the loop ran out of groups, since the grade checked below applies to a
  // fewest count from 100 up to 199.
  ASSERT_GE(fewest, 100);
  ASSERT_LT(fewest, 200);
  // One copy serves all the checks, so they describe the same moment.
  const Spanrig::cCalibrationResult result = engine->ResultCopy();
  EXPECT_EQ(result.coverageGrade, 0);
  EXPECT_EQ(result.cameraCount, 3);
  EXPECT_GT(result.cameras[0].coverage, 0.0f);
  EXPECT_LE(result.cameras[0].coverage, 1.0f);
}

}  // namespace SpanrigTesting
