// The status view's and the result report's texts: headlines, colours, grades, the ready
// line, elapsed times and the scroll offset, from tables of published results.
#include "app/kit/markup_translation.h"
#include "modules/calibration/calibration_engine.h"
#include "modules/calibration/ui/calibration_report.h"
#include "modules/calibration/ui/calibration_status.h"
#include "modules/calibration/ui/ground_plane_dialog.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

using namespace CalibrationStatus;

// Builds a result whose cameras can be told apart in the text: ids run from 1000 and found samples
// from 0 in steps of ten, so camera 2 is #1002 with 20 samples. The one error argument goes both
// to each camera and to the overall mean, and tests overwrite single fields to reach a threshold.
// The state is a late global phase because the solving view grades errors there and only says
// "Estimating" in the refine phase tried further down.
std::unique_ptr<cCalibrationResult> ResultOf(int cameras, float meanError = 0.1f) {
  auto result = std::make_unique<cCalibrationResult>();
  result->cameraCount = cameras;
  for (int i = 0; i < cameras; ++i) {
    result->cameras[i].hardwareId = 1000 + i;
    result->cameras[i].foundSamples = 10 * i;
    result->cameras[i].spread = 0.5f;
    result->cameras[i].meanError = meanError;
    result->cameras[i].errorSd = 0.05f;
    result->cameras[i].focalMmX = 3.6f;
    result->cameras[i].focalMmY = 3.7f;
  }
  result->meanError = meanError;
  result->wandMean = 0.8;
  result->state = kCalibrationGlobalPhase2;
  result->quality = 2;
  return result;
}

// The leading field is not padded and hours appear only when there are some: 3725 s is 1 h, 2 min
// and 5 s, while 65 s is just "1:05". Fractions are cut rather than rounded, so 59.9 s must not
// turn into a minute.
TEST(CalibrationStatus, ElapsedTimeIsHoursMinutesSecondsWithZeroPaddedFields) {
  struct Case { double seconds; const char* text; };
  const Case cases[] = {{3725, "1:02:05"}, {65, "1:05"}, {9, "0:09"}, {0, "0:00"}, {59.9, "0:59"}, {36000, "10:00:00"}};
  for (const Case& c : cases) EXPECT_EQ(FormatElapsed(c.seconds), c.text) << c.seconds;
}

// A later camera has to exceed the largest error so far, not equal it, so cameras 1 and 3 tied at
// 0.3 give 1. With all errors at 0 nothing exceeds the start value and index 0 comes back, which
// keeps the answer a valid index.
TEST(CalibrationStatus, WorstCameraIsTheFirstWithTheLargestMeanError) {
  auto result = ResultOf(4, 0.0f);
  EXPECT_EQ(WorstCamera(*result), 0) << "no error above 0";
  result->cameras[1].meanError = 0.3f;
  result->cameras[3].meanError = 0.3f;
  EXPECT_EQ(WorstCamera(*result), 1);
  result->cameras[3].meanError = 0.31f;
  EXPECT_EQ(WorstCamera(*result), 3);
}

// Grade 1 with quality 2 chosen is still announced as sufficient, but only for Medium. The last
// row shows that a missing wand replaces the headline while the colours go on following the grade.
// Finding the borders at position 0 also pins them as the outermost elements of the markup.
TEST(CalibrationStatus, WandingHeadlineAndColoursFollowTheGrade) {
  struct Case { int grade; int quality; bool expecting; const char* headline; const char* outer; const char* inner; };
  const Case cases[] = {
      {-2, 1, false, "Begin Wanding", "DCDCDC", "DCDCDC"},
      {-1, 1, false, "Continue Wanding", "DCDCDC", "DCDCDC"},
      {1, 2, false, "Sufficient for Quality: Medium", "FFFFAA", "FFFFDC"},
      {2, 2, false, "Sufficient for Quality: High", "AAFFAA", "DCFFDC"},
      {3, 2, true, "Expecting 3-Marker Wand", "AAFFAA", "DCFFDC"},
  };
  auto result = ResultOf(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headline);
    WandingInput input;
    input.grade = c.grade;
    input.chosenQuality = c.quality;
    input.expectingWand = c.expecting;
    const std::string text = WandingMarkup(input, *result);
    EXPECT_NE(text.find(std::string(">") + c.headline + "<"), std::string::npos);
    EXPECT_EQ(text.find("<Border Background='#" + std::string(c.outer) + "' Padding='5'><Border Background='#" + c.inner),
              0u);
    EXPECT_EQ(text.find("On Standby"), std::string::npos);
  }
  // Only the state differs from a default input here, so the standby line must come from the
  // paused state and not from the grade.
  WandingInput paused;
  paused.state = kCalibrationWandingComplete;
  EXPECT_NE(WandingMarkup(paused, *result).find("... On Standby ..."), std::string::npos);
}

// The markup must stay valid (and whole) from one camera to the most a group can hold.
TEST(CalibrationStatus, MarkupIsValidForOneAndForTwoHundredFiftySixCameras) {
  // One camera and 256 are the two ends of the range. The size check matters because the pane cuts
  // text beyond kStatusTextLimit, and a cut inside a tag would leave markup that no longer
  // translates.
  for (int cameras : {1, 256}) {
    SCOPED_TRACE(cameras);
    auto result = ResultOf(cameras);
    const std::string wanding = WandingMarkup(WandingInput(), *result);
    SolvingInput solving;
    solving.elapsedSeconds = 3725;
    const std::string solved = SolvingMarkup(solving, *result, "Global Optimization: Phase 2");
    for (const std::string& text : {wanding, solved, ErrorMarkup("Calibration Error", "No error"), ReadyMarkup()}) {
      EXPECT_LE(text.size(), kStatusTextLimit);
      const Kit::MarkupTranslation translation = Kit::TranslateMarkup(QString::fromStdString(text));
      EXPECT_TRUE(translation.ok) << translation.error.toStdString();
    }
    // With 256 cameras the last id is 1255 and its solving row is 258, so a table that stopped
    // early or a text that was cut short would fail here.
    EXPECT_NE(wanding.find(">" + std::to_string(1000 + cameras - 1) + "<"), std::string::npos) << "last camera row";
    EXPECT_NE(solved.find("Grid.Row='" + std::to_string(cameras + 2) + "'>"), std::string::npos) << "last camera row";
    EXPECT_NE(solved.find("Elapsed Time:   1:02:05"), std::string::npos);
  }
}

// An overall error of exactly 0.2 px is the edge case: it already falls out of the best grade but
// still earns the ready line. Just above it, at 0.21 and with the solver stopped, the ready line
// has gone and the standby line is there.
TEST(CalibrationStatus, SolvingViewGradesEstimatesBeforeTheGlobalPhasesAndShowsTheReadyLine) {
  auto result = ResultOf(2, 0.2f);
  result->meanError = 0.2;
  result->wandMean = 1.5;
  SolvingInput input;
  input.solverRunning = true;
  std::string text = SolvingMarkup(input, *result, "Global Optimization: Phase 2");
  EXPECT_NE(text.find("Overall Result: Great"), std::string::npos) << "0.2 px is not below 0.2";
  EXPECT_NE(text.find("Ready to Apply"), std::string::npos);
  // 64000 is the number under which the pane's constructor registers its tick picture, so the two
  // must change together.
  EXPECT_NE(text.find("<Image Source='64000'/>"), std::string::npos);
  EXPECT_EQ(text.find("On Standby"), std::string::npos);
  // The height grows by 15 for each camera; two cameras give 30 + 146 + 20 = 196.
  EXPECT_EQ(SolvingContentHeight(*result), 15 * 2 + 146 + 20);

  result->meanError = 0.21;
  input.solverRunning = false;
  text = SolvingMarkup(input, *result, "Global Optimization: Phase 2");
  EXPECT_EQ(text.find("Ready to Apply"), std::string::npos);
  EXPECT_NE(text.find("... On Standby ..."), std::string::npos);

  // The errors stay as they were and only the state moves back to a refine phase, so the missing
  // grade is due to the phase alone.
  result->state = kCalibrationRefineInitial;
  text = SolvingMarkup(input, *result, "Refine Initial Solution");
  EXPECT_NE(text.find("Overall Result: Estimating"), std::string::npos);
  EXPECT_EQ(text.find("Great"), std::string::npos);
}

TEST(CalibrationStatus, ErrorViewShowsOnlyTheStateNameAndTheErrorTextOnRed) {
  const std::string text = ErrorMarkup("Calibration Error", cCalibrationEngine::ErrorText(3));
  EXPECT_EQ(text.find("<Border Background='#FF0000' Padding='5'><Border Background='#FFE6E6'>"), 0u);
  EXPECT_NE(text.find(">Calibration Error<"), std::string::npos);
  EXPECT_NE(text.find("Insufficient data for calculation.  Ensure all cameras receive sufficient wanding data."),
            std::string::npos);
  EXPECT_EQ(text.find("<Grid"), std::string::npos);
}

// The thumb runs from 0 to 1000 whatever the content's size, and the offset is that share of the
// overflow. With 100 visible of 350, the overflow is 250 and a full thumb gives -250; with 351,
// half of 251 is 125.5 and is cut to -125. Content that fits also clears the stored thumb, so
// later growth starts at the top again.
TEST(CalibrationStatus, ScrollOffsetMovesTheOverflowAndResetsWhenTheContentFits) {
  ScrollState scroll;
  EXPECT_EQ(scroll.Offset(100, 80), 0);
  EXPECT_FALSE(scroll.enabled);
  EXPECT_EQ(scroll.Offset(100, 350), 0);
  EXPECT_TRUE(scroll.enabled);
  scroll.thumb = 1000;
  EXPECT_EQ(scroll.Offset(100, 350), -250);
  scroll.thumb = 500;
  EXPECT_EQ(scroll.Offset(100, 351), -125);
  EXPECT_EQ(scroll.Offset(400, 351), 0);
  EXPECT_FALSE(scroll.enabled);
  EXPECT_EQ(scroll.thumb, 0);
}

// A null advice means the footer opens directly with the camera summary. At quality 3 the hint to
// keep calculating starts between 0.12 and 0.13 px, while quality 2 gets its own advice even at
// 0.05.
TEST(CalibrationReport, AdviceDependsOnQualityAndTheOverallError) {
  struct Case { int quality; double meanError; const char* advice; };
  const Case cases[] = {
      {2, 0.05, "The best calibration results are achieved"},
      {3, 0.12, nullptr},
      {3, 0.13, "Allowing the calculation to continue may yield"},
  };
  for (const Case& c : cases) {
    auto result = ResultOf(2);
    result->meanError = c.meanError;
    const CalibrationReport::Texts texts = CalibrationReport::Build(*result, c.quality);
    if (c.advice) {
      EXPECT_EQ(texts.footer.find(c.advice), 0u) << c.quality << " " << c.meanError;
    } else {
      EXPECT_EQ(texts.footer.find("Camera Calibration Result Summary\n\n"), 0u);
    }
  }
}

TEST(CalibrationReport, TextsGradeEachCameraTheWorstCameraAndTheWand) {
  auto result = ResultOf(3, 0.1f);
  result->cameras[1].meanError = 0.15f;  // exactly 0.15 is no longer "Exceptional"
  result->cameras[2].meanError = 0.149f;
  result->wandMean = 5.0;                // exactly 5 mm is "Poor"
  result->meanError = 0.133;
  result->quality = 1;
  result->suggestedResidual = 0.0042;
  result->residualMean = 0.0011;
  result->residualSd = 0.0005;
  const CalibrationReport::Texts texts = CalibrationReport::Build(*result, 1);
  EXPECT_EQ(texts.mainInstruction, "Calibration Result: Excellent");
  EXPECT_EQ(texts.summary, "Medium Quality Excellent (MeanErr 0.133)");
  EXPECT_NE(texts.footer.find("       Camera #1001:  Std Dev:0.050 pixels  Mean 2D Error:0.150 pixels (Excellent)\n"),
            std::string::npos);
  EXPECT_NE(texts.footer.find("Camera #1002:  Std Dev:0.050 pixels  Mean 2D Error:0.149 pixels (Exceptional)"),
            std::string::npos);
  EXPECT_EQ(texts.content.find("Calibration Quality: Medium\n\n"), 0u);
  EXPECT_NE(texts.content.find("Mean Error: 5.000 mm     (Poor)"), std::string::npos);
  EXPECT_NE(texts.content.find("Worst Camera                 Std Dev: 0.050 pixels  Mean Error: 0.150 pixels (Excellent)"),
            std::string::npos);
  EXPECT_NE(texts.content.find("Triangulation Residual     Std Dev: 0.500 mm  Mean: 1.1 mm  Suggested: 4.2 mm"),
            std::string::npos);
}

// Blanks and a sign may come before the digits, and whatever follows them is ignored, so "12.9"
// gives 12 and "-20mm" gives -20. Text without leading digits counts as 0, and a number too large
// for an int stops at INT_MAX instead of wrapping.
TEST(GroundPlanePane, OffsetTextIsADecimalIntegerUpToTheFirstNonDigit) {
  struct Case { const char* text; int value; };
  const Case cases[] = {{"100", 100}, {"", 0},        {"abc", 0},  {"-20mm", -20},
                        {"+7", 7},    {" 55 ", 55},   {"12.9", 12}, {"99999999999999", INT_MAX}};
  for (const Case& c : cases) EXPECT_EQ(cQVGroundPlaneDialog::ParseOffset(QString::fromLatin1(c.text)), c.value) << c.text;
}

}  // namespace
