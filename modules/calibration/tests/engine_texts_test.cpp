/*
 * Checks the engine's fixed tables and the settings around them. The first four tests call static
 * functions of the engine, so they need neither a rig nor a host. The lens tests put one camera of
 * each of four revisions through the intake, because the engine creates its camera records there,
 * and then read or rewrite the intrinsics in those records. The last test takes the wand settings
 * from the fake host into the options and back again.
 */
#include "modules/calibration/tests/calibration_test_support.h"

#include <gtest/gtest.h>

#include <string>

using namespace CalibrationTesting;

// Indexes outside the tables are legal input: quality and state names become empty strings, while
// error codes fall back to "No error". The closing loop makes sure that none of the codes 1 to 9
// ends in that fallback.
TEST(CalibrationTexts, NamesOfQualitiesStatesAndErrors) {
  EXPECT_STREQ(cCalibrationEngine::QualityName(0), "Low");
  EXPECT_STREQ(cCalibrationEngine::QualityName(3), "Very High");
  EXPECT_STREQ(cCalibrationEngine::QualityName(4), "");
  EXPECT_STREQ(cCalibrationEngine::QualityName(-1), "");
  EXPECT_STREQ(cCalibrationEngine::StateName(0), "Ready");
  EXPECT_STREQ(cCalibrationEngine::StateName(6), "Global Optimization: Phase 2");
  EXPECT_STREQ(cCalibrationEngine::StateName(9), "Calibration Error");
  EXPECT_STREQ(cCalibrationEngine::StateName(10), "");
  EXPECT_STREQ(cCalibrationEngine::StateName(-1), "");
  EXPECT_STREQ(cCalibrationEngine::ErrorText(7), "Unable to find camera overlap hierarchy.");
  EXPECT_STREQ(cCalibrationEngine::ErrorText(9), "No cameras to calibrate.");
  EXPECT_STREQ(cCalibrationEngine::ErrorText(0), "No error");
  EXPECT_STREQ(cCalibrationEngine::ErrorText(10), "No error");
  for (int code = 1; code <= 9; ++code) EXPECT_STRNE(cCalibrationEngine::ErrorText(code), "No error") << code;
}

// A value equal to a bound belongs to the next grade: 0.149 is Exceptional in pixels, 0.15 already
// Excellent. Precision matters here, as the float nearest 0.15 lies slightly above the double, so
// an unconverted double would still compare as below a float bound.
TEST(CalibrationTexts, GradesCompareInSinglePrecisionAgainstTheFirstBoundAbove) {
  struct Case {
    double value;
    const char* pixels;
    const char* millimetres;
  };
  const Case cases[] = {
      {0.149, "Exceptional", "Exceptional"}, {0.15, "Excellent", "Exceptional"}, {0.2, "Great", "Exceptional"},
      {0.45, "Fair", "Exceptional"},          {0.5, "Poor", "Excellent"},        {1.99, "Poor", "Good"},
      {4.99, "Poor", "Fair"},                 {5.0, "Poor", "Poor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_STREQ(cCalibrationEngine::ErrorGrade(c.value), c.pixels);
    EXPECT_STREQ(cCalibrationEngine::WandGrade(c.value), c.millimetres);
  }
}

TEST(CalibrationTexts, BlendColourEndsAndMiddle) {
  // Both ends of the range are 1.0 here, so there is no width to divide by; a value below it takes
  // the first colour.
  EXPECT_EQ(cCalibrationEngine::BlendColour(0.5, 1.0, 1.0, 0x102030, 0xFFFFFF), 0x102030u);
  EXPECT_EQ(cCalibrationEngine::BlendColour(0.1, 0.2, 0.4, 0xAAFFAA, 0xAAFFFF), 0xAAFFAAu);
  EXPECT_EQ(cCalibrationEngine::BlendColour(0.4, 0.2, 0.4, 0xAAFFAA, 0xAAFFFF), 0xAAFFFFu);
  EXPECT_EQ(cCalibrationEngine::BlendColour(9.0, 0.2, 0.4, 0xAAFFAA, 0xAAFFFF), 0xAAFFFFu);
  // Half way, each byte truncated: red 0xAA + (0xFF - 0xAA) / 2 = 0xD4.
  EXPECT_EQ(cCalibrationEngine::BlendColour(0.3, 0.2, 0.4, 0xAAFFAA, 0xAAFFFF), 0xAAFFD4u);
}

TEST(CalibrationTexts, WorkingSetBudgets) {
  EXPECT_EQ(cCalibrationEngine::Budget(0, 10), 15);
  EXPECT_EQ(cCalibrationEngine::Budget(1, 10), 25);
  EXPECT_EQ(cCalibrationEngine::Budget(2, 10), 80);
  EXPECT_EQ(cCalibrationEngine::Budget(3, 10), 140);
  // Level 7, past the four named qualities, gets the same budget as level 0.
  EXPECT_EQ(cCalibrationEngine::Budget(7, 10), 15);
}

// One camera of each revision, fed through the intake so the engine has its records.
class InitialIntrinsicsTest : public RigTest {
 protected:
  // Build feeds no frame groups, so the revisions can be changed before the first one creates the
  // camera records and picks their lenses by revision.
  void SetUp() override {
    Build(4, 0, 0.1, true);
    const int revisions[4] = {5, 11, 12, 21};
    for (int i = 0; i < 4; ++i) rig->Device(i)->SetRigRevision(revisions[i]);
    rig->Feed(*engine, 0, 1);
    ASSERT_EQ(engine->CameraCount(), 4);
  }
  const cIntrinsics& Of(int revision) {
    for (int i = 0; i < engine->CameraCount(); ++i) {
      if (engine->Camera(i)->camera->Revision() == revision) return engine->Camera(i)->intrinsics;
    }
    // GoogleTest's ASSERT macros need a void function, so a missing revision throws, which fails
    // the test.
    throw "no camera of that revision";
  }
};

TEST_F(InitialIntrinsicsTest, AddedCamerasTakeTheAutomaticLens) {
  EXPECT_EQ(Of(5).fx, 770.0);
  EXPECT_EQ(Of(11).fx, 776.0);
  EXPECT_EQ(Of(11).k3, 0.0049657);
  EXPECT_EQ(Of(12).fx, 740.0);
  EXPECT_EQ(Of(12).k1, 0.0);  // the factory lens's own distortion stays
  EXPECT_EQ(Of(21).fx, 1206.0);
  EXPECT_EQ(Of(21).k2, -0.247609);
}

TEST_F(InitialIntrinsicsTest, LensTableRowsByRevisionAndOption) {
  struct Expect {
    int revision;
    double focal, k1, k2, k3;
  };
  struct Case {
    const char* name;
    int option;
    int argument;
    std::vector<Expect> expected;
  };
  // Revisions left out of a row are not checked. With "8.0mm", revisions 5 and 12 expect the same
  // focal lengths as with the automatic lens, 770 and 740, while 11 and 21 move to 1054.
  const Case cases[] = {
      {"8.0mm", 3, 3, {{5, 770, 0, 0, 0}, {11, 1054, 0.128, -0.158, 0}, {12, 740, 0, 0, 0}, {21, 1054, 0.128, -0.158, 0}}},
      {"wide", 1, 1, {{5, 600, 0, 0, 0}, {12, 605, 0.09, 0.05, -0.209}, {21, 1206, 0.148853, -0.247609, 0.105524}}},
      {"very wide", 4, 4, {{11, 405, 0, 0, 0}, {12, 373, 0.3, 0.3, 0}, {21, 405, 0.3, 0.3, 0}}},
      {"narrow", 2, 2, {{5, 960, 0, 0, 0}, {12, 960, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < engine->CameraCount(); ++i) {
      cIntrinsics& in = engine->Camera(i)->intrinsics;
      // Clears what the previous case wrote; otherwise a lens that sets only the focal length
      // would still show the 0.3 that "very wide" gives revision 12.
      in.k1 = in.k2 = in.k3 = 0.0;
    }
    options.lensType = c.option;
    engine->InitialIntrinsics(c.argument);
    for (const Expect& e : c.expected) {
      SCOPED_TRACE(e.revision);
      EXPECT_EQ(Of(e.revision).fx, e.focal);
      EXPECT_EQ(Of(e.revision).fy, e.focal);
      EXPECT_EQ(Of(e.revision).k1, e.k1);
      EXPECT_EQ(Of(e.revision).k2, e.k2);
      EXPECT_EQ(Of(e.revision).k3, e.k3);
    }
  }
}

TEST_F(InitialIntrinsicsTest, NegativeOptionOtherThanAutomaticChangesNothing) {
  options.lensType = -1;
  // 123.0 matches no focal length expected in the tests above, so any write by the two calls would
  // show.
  for (int i = 0; i < engine->CameraCount(); ++i) engine->Camera(i)->intrinsics.fx = 123.0;
  engine->InitialIntrinsics(-1);
  engine->InitialIntrinsics(0);
  for (int i = 0; i < engine->CameraCount(); ++i) EXPECT_EQ(engine->Camera(i)->intrinsics.fx, 123.0);
}

TEST(CalibrationOptions, StoredWandSettingsOverrideDefaults) {
  HostScope scope;
  scope.host->ints["WandexType"] = 1;
  scope.host->doubles["WandexLength"] = 0.33;
  // The constructor reads the host, so the fake host and its values must be in place first. No
  // centre offset is stored, hence the default 0.175 below.
  cCalibrationOptions stored;
  EXPECT_EQ(stored.wandType, 1);
  EXPECT_EQ(stored.wandLength, 0.33);
  EXPECT_EQ(stored.centreOffset, 0.175);
  // Type 1 has fixed dimensions that replace even the stored length of 0.33; type 3 below keeps
  // the length it was given.
  stored.ApplyStandardWand();
  EXPECT_EQ(stored.wandLength, 0.4);
  EXPECT_EQ(stored.centreOffset, 0.14);
  stored.wandType = 3;
  stored.wandLength = 0.61;
  stored.ApplyStandardWand();
  EXPECT_EQ(stored.wandLength, 0.61);
  stored.StoreWand();
  EXPECT_EQ(scope.host->ints["WandexType"], 3);
  EXPECT_EQ(scope.host->doubles["WandexLength"], 0.61);
}
