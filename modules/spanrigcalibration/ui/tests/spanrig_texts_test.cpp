// The status view's and the result report's texts as tables: grades, quality names,
// elapsed times, the "Ready to Apply" bounds, colours, the error view and the report.
#include "modules/spanrigcalibration/calibration_engine2.h"
#include "modules/spanrigcalibration/ui/spanrig_status.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Spanrig::cCalibrationResult;

// Pins the wording, rounding and thresholds of the status markup and the result report by
// comparing what SpanrigStatus returns with literal values and tables. Solved builds the finished
// result that the view and report tests start from; they then change fields in place and build the
// text again where a case needs it. Checks made through Has are case-sensitive substring searches,
// so they fix attributes and grid positions but not the order of the parts.
bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(SpanrigTexts, ElapsedTimes) {
  // Seconds are cut, not rounded (5.99 reads 0:05). Minutes get a leading zero only once there is
  // an hour: 65 reads 1:05, 3725 reads 1:02:05. A negative time reads as zero.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00"}, {5, "0:05"}, {5.99, "0:05"}, {59, "0:59"}, {60, "1:00"},
               {65, "1:05"}, {600, "10:00"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"},
               {-3, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(SpanrigStatus::FormatElapsed(c.seconds), c.text) << c.seconds;
}

TEST(SpanrigTexts, GradesAndQualityNames) {
  // A bound belongs to the worse grade: 0.149 is still Exceptional as a reprojection error, 0.15
  // is already Excellent. The two scales differ, so 0.5 is Poor for reprojection but Excellent for
  // the wand.
  const struct {
    double value;
    const char* reprojection;
    const char* wand;
  } cases[] = {{0.0, "Exceptional", "Exceptional"}, {0.149, "Exceptional", "Exceptional"},
               {0.15, "Excellent", "Exceptional"},  {0.2, "Great", "Exceptional"},
               {0.35, "Good", "Exceptional"},       {0.45, "Fair", "Exceptional"},
               {0.5, "Poor", "Excellent"},          {1.2, "Poor", "Great"},
               {1.7, "Poor", "Good"},               {3.0, "Poor", "Fair"},
               {5.0, "Poor", "Poor"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(SpanrigStatus::ReprojectionGrade(c.value), c.reprojection) << c.value;
    EXPECT_STREQ(SpanrigStatus::WandGrade(c.value), c.wand) << c.value;
    // The view has to use the same word as the engine, also at bounds such as 0.15, where
    // narrowing to float could tip a comparison.
    EXPECT_STREQ(SpanrigStatus::ReprojectionGrade(c.value), cCalibrationEngine2::QualityName(static_cast<float>(c.value)));
  }
  const char* names[] = {"", "Low", "Medium", "High", "Very High", ""};
  // The table is shifted by one to cover an index on either side of the valid 0 to 3; both must
  // give an empty string, as a null pointer would fail the comparison.
  for (int q = -1; q <= 4; ++q) EXPECT_STREQ(SpanrigStatus::QualityName(q), names[q + 1]) << q;
}

// Camera i gets id 100 + i and mean error 0.1 + 0.01 * i, so the last camera is the worst. The
// overall mean of 0.18 px is set on its own and is not the cameras' average, which lets a test
// tell whether a text uses the mean or the worst camera.
cCalibrationResult Solved(int cameras, int state) {
  cCalibrationResult result;
  result.cameraCount = cameras;
  result.state = state;
  result.quality = 2;
  result.meanError = 0.18;
  result.deviation = 0.05;
  result.wandMean = 0.9;
  result.wandDeviation = 0.3;
  result.colours[0] = 0x00AAFFAA;
  result.colours[1] = 0x00DDFFDD;
  for (int i = 0; i < cameras; ++i) {
    result.cameras[i].hardwareId = 100 + i;
    result.cameras[i].meanError = 0.1f + 0.01f * i;
    result.cameras[i].deviation = 0.04f;
    result.cameras[i].focalX = 5.5f;
    result.cameras[i].focalY = 5.7f;
    result.cameras[i].drawnCount = 250;
    result.cameras[i].colour = 0x0000FF;  // red
  }
  return result;
}

TEST(SpanrigTexts, SolvingViewGradesFromStateFiveAndReadyBounds) {
  SpanrigStatus::SolvingInput input;
  input.stateName = "Global Optimization: Final";
  input.solverRunning = true;
  input.elapsedSeconds = 65;
  cCalibrationResult result = Solved(3, Spanrig::kStateGlobalFinal);
  std::string text = SpanrigStatus::SolvingMarkup(input, result);
  // The overall grade follows the worst camera: 0.1 + 0.01 * 2 = 0.12 px is Exceptional, whereas
  // the overall mean of 0.18 px would read Excellent.
  EXPECT_TRUE(Has(text, "Overall Result: Exceptional")) << "worst camera 0.12 px";
  EXPECT_TRUE(Has(text, "Overall Quality: High")) << "index 2 reads High";
  EXPECT_TRUE(Has(text, ">Ready to Apply<"));
  EXPECT_FALSE(Has(text, "On Standby"));
  EXPECT_TRUE(Has(text, "Elapsed Time:   1:05"));
  EXPECT_TRUE(Has(text, "Background='#aaffaa'") || Has(text, "Background='#AAFFAA'"));
  // The stored colour 0x0000FF has red in its low byte, while the markup wants red first. Row 3
  // belongs to the first camera.
  EXPECT_TRUE(Has(text, "Background='#FF0000' Grid.Column='5' Grid.Row='3'>0.100<")) << "camera colour, red first";
  EXPECT_TRUE(Has(text, "Grid.Row='3'>100</TextBlock>"));
  EXPECT_TRUE(Has(text, "Grid.Column='3' Grid.Row='3'>5.600<")) << "mean focal";
  EXPECT_TRUE(Has(text, "Grid.Column='1' Grid.Row='3'>250<"));
  EXPECT_EQ(SpanrigStatus::ContentHeight(result), 146 + 45 + 20);

  // The errors in the result stay as they were, so the grade disappears because of the changed
  // inputs and not because of the numbers.
  result.state = Spanrig::kStateRefineInitial;
  input.solverRunning = false;
  text = SpanrigStatus::SolvingMarkup(input, result);
  EXPECT_TRUE(Has(text, "Overall Result: Estimating"));
  EXPECT_FALSE(Has(text, "Exceptional"));
  EXPECT_TRUE(Has(text, "... On Standby ..."));

  // Exactly 0.2 px and 1.5 mm are ready; a hair more is not.
  const struct {
    double mean, wand;
    bool ready;
  } bounds[] = {{0.2, 1.5, true}, {0.2001, 1.5, false}, {0.2, 1.5001, false}, {0.0, 0.0, true}};
  // The state is still kStateRefineInitial here, so readiness depends on the two means even while
  // the grade is withheld. Both bounds must hold together: 0.2 with 1.5001 is not ready.
  for (const auto& b : bounds) {
    result.meanError = b.mean;
    result.wandMean = b.wand;
    EXPECT_EQ(SpanrigStatus::ReadyToApply(result), b.ready) << b.mean << " " << b.wand;
    EXPECT_EQ(Has(SpanrigStatus::SolvingMarkup(input, result), "Ready to Apply"), b.ready);
  }
}

TEST(SpanrigTexts, WorstCameraAndHighlight) {
  cCalibrationResult result = Solved(4, Spanrig::kStateGlobalFinal);
  for (int i = 0; i < 4; ++i) result.cameras[i].meanError = 0.0f;
  EXPECT_EQ(SpanrigStatus::WorstCamera(result), 0) << "none above 0";
  result.cameras[1].meanError = 0.3f;
  result.cameras[3].meanError = 0.3f;
  EXPECT_EQ(SpanrigStatus::WorstCamera(result), 1) << "the first of equals";
  result.cameras[2].highlight = 1;
  const std::string text = SpanrigStatus::SolvingMarkup({}, result);
  // Camera 2 has id 102 and sits in grid row 3 + 2 = 5; its highlight shows as the background of
  // the id cell.
  EXPECT_TRUE(Has(text, "Background='#d0d0d0' Grid.Column='0' Grid.Row='5'>102<"));
}

TEST(SpanrigTexts, ErrorViewAndLimit) {
  const std::string text = SpanrigStatus::ErrorMarkup("Calibration Error", cCalibrationEngine2::ErrorText(3));
  EXPECT_TRUE(Has(text, "<Border Background='#FF0000' Padding='5'><Border Background='#FFE6E6'>"));
  EXPECT_TRUE(Has(text, ">Calibration Error<"));
  EXPECT_TRUE(Has(text, "Insufficient data for calculation."));

  // A full group of cameras: the markup stays within its limit and stays closed.
  cCalibrationResult result = Solved(Spanrig::kMaxCameras, Spanrig::kStateGlobalFinal);
  const std::string big = SpanrigStatus::SolvingMarkup({}, result);
  EXPECT_LE(big.size(), SpanrigStatus::kStatusTextLimit);
  // Markup simply cut off at the limit would pass the size check but no longer parse, hence the
  // check on the closing tags.
  EXPECT_TRUE(big.ends_with("</StackPanel></Border></Border>"));
  EXPECT_TRUE(Has(big, "Elapsed Time:"));
}

TEST(SpanrigTexts, Report) {
  cCalibrationResult result = Solved(2, Spanrig::kStateGlobalFinal);
  // Residuals are held in metres and printed in millimetres: 0.0013 becomes 1.300 with three
  // decimals, while 0.0021 and 0.0062 become 2.1 and 6.2 with one.
  result.suggestedResidual = 0.0062;
  result.residualMean = 0.0021;
  result.residualDeviation = 0.0013;
  SpanrigStatus::ReportTexts texts = SpanrigStatus::BuildReport(result, 2);
  // The headline grades the worst camera (0.11 px); the summary prints the overall mean of 0.180
  // beside that same grade.
  EXPECT_EQ(texts.mainInstruction, "Calibration Result: Exceptional");
  EXPECT_EQ(texts.summary, "High Quality Exceptional (MeanErr 0.180)");
  EXPECT_TRUE(texts.content.starts_with("Calibration Quality: High\n\n"));
  EXPECT_TRUE(Has(texts.content, "Triangulation Residual     Std Dev: 1.300 mm  Mean: 2.1 mm  Suggested: 6.2 mm"));
  EXPECT_TRUE(Has(texts.content, "Worst Camera                 Std Dev: 0.040 pixels  Mean Error: 0.110 pixels (Exceptional)"));
  EXPECT_TRUE(texts.footer.starts_with("The best calibration results"));
  EXPECT_TRUE(Has(texts.footer, "       Camera #101:  Std Dev:0.040 pixels  Mean 2D Error:0.110 pixels (Exceptional)\n"));

  // The second argument changes the advice: with 2, a mean of 0.18 px got the best-results footer,
  // with 3 it gets the advice to continue. At 0.1 px the footer opens with the summary instead.
  texts = SpanrigStatus::BuildReport(result, 3);
  EXPECT_TRUE(texts.footer.starts_with("Allowing the calculation to continue")) << "0.18 > 0.12";
  result.meanError = 0.1;
  texts = SpanrigStatus::BuildReport(result, 3);
  EXPECT_TRUE(texts.footer.starts_with("Camera Calibration Result Summary"));
}

}  // namespace
