/*
 * Builds the status view's markup for the ready, wanding, solving and error states, and works out
 * how far the content scrolls. The templates for the two tables stop inside an open row-definition
 * list; the builders add one definition per row, close the list, add the cells, and finish with
 * the closing tags. Pieces pass through Text, which enforces the length limit. Count supplies the
 * camera count for the solving height and for both tables, so loops and sizes agree.
 */
#include "modules/calibration/ui/calibration_status.h"

#include "camera/util/string_util.h"
#include "modules/calibration/calibration_engine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace CalibrationStatus {
namespace Markup {

const char* const kReadyLine =
    "<StackPanel HorizontalAlignment='Center' Margin='0,0,0,8' Orientation='Horizontal'><TextBlock><InlineUIContainer "
    "BaselineAlignment='Center'><Image Source='64000'/></InlineUIContainer></TextBlock><TextBlock "
    "TextAlignment='Center' Foreground='#000000' FontSize='12' Margin='6,0,0,0'>Ready to Apply</TextBlock></StackPanel>";
const char* const kSolvingStandby =
    "<TextBlock TextAlignment='Center' Foreground='#888888' FontSize='10' Margin='0,0,0,2'>... On Standby ..."
    "</TextBlock>";
// Takes the outer colour, the inner colour, the state name and the error text. It closes all its
// own tags.
const char* const kError =
    "<Border Background='#%s' Padding='5'><Border Background='#%s'><StackPanel VerticalAlignment='Top'><TextBlock "
    "TextAlignment='Center' Foreground='#888888' FontSize='16' Margin='2,2,2,4'>%s</TextBlock><TextBlock "
    "TextWrapping='Wrap' TextAlignment='Center' Foreground='#888888' FontSize='13' Margin='20,10,20,26'>%s</TextBlock>"
    "</StackPanel></Border></Border>";
// Takes the outer and inner colours, the top margin, the state name, the overall grade, the
// quality name, and two optional lines that may be empty. It ends inside Grid.RowDefinitions,
// which SolvingMarkup has to fill and close.
const char* const kSolving =
    "<Border Background='#%s' Padding='5'><Border Background='#%s' Margin='0,%d,0,0'><StackPanel "
    "VerticalAlignment='Top'><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='16' "
    "Margin='2,2,2,4'>%s</TextBlock><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='13' "
    "Margin='0,0,0,0'>Overall Result: %s</TextBlock><TextBlock TextAlignment='Center' Foreground='#888888' "
    "FontSize='11' Margin='0,0,0,6'>Overall Quality: %s</TextBlock>%s%s<Grid Background='#eeeeee' "
    "HorizontalAlignment='Center'><Grid.ColumnDefinitions><ColumnDefinition Width='36'/><ColumnDefinition "
    "Width='34'/><ColumnDefinition Width='60'/><ColumnDefinition Width='40'/><ColumnDefinition Width='36'/>"
    "<ColumnDefinition Width='42'/></Grid.ColumnDefinitions><Grid.RowDefinitions>";
const char* const kSolvingHeader =
    "<Border Background='#aaaaaa' BorderBrush='#888888' BorderThickness='1' Grid.Column='0' Grid.Row='0'><TextBlock "
    "HorizontalAlignment='Center'>Cam</TextBlock></Border><Border Background='#aaaaaa' BorderBrush='#888888' "
    "BorderThickness='1' Grid.Column='1' Grid.Row='0'><TextBlock HorizontalAlignment='Center'>Samp</TextBlock>"
    "</Border><Border Background='#aaaaaa' BorderBrush='#888888' BorderThickness='1' Grid.Column='2' Grid.Row='0'>"
    "<TextBlock HorizontalAlignment='Center'>Quality</TextBlock></Border><Border Background='#aaaaaa' "
    "BorderBrush='#888888' BorderThickness='1' Grid.Column='3' Grid.Row='0'><TextBlock "
    "HorizontalAlignment='Center'>Focal</TextBlock></Border><Border Background='#aaaaaa' BorderBrush='#888888' "
    "BorderThickness='1' Grid.Column='4' Grid.Row='0'><TextBlock HorizontalAlignment='Center'>StdD</TextBlock>"
    "</Border><Border Background='#aaaaaa' BorderBrush='#888888' BorderThickness='1' Grid.Column='5' Grid.Row='0'>"
    "<TextBlock HorizontalAlignment='Center'>MeanEr</TextBlock></Border>";
// Every cell names its own grid row, so the row number is passed once per cell. Columns 1 and 3,
// samples and focal length, have no cell in this row or in the wand row.
const char* const kAverageRow =
    "<TextBlock HorizontalAlignment='Center' Grid.Column='0' Grid.Row='%d'>Ave</TextBlock><TextBlock "
    "HorizontalAlignment='Center' Grid.Column='2' Grid.Row='%d'>%s</TextBlock><TextBlock HorizontalAlignment='Center' "
    "Grid.Column='4' Grid.Row='%d'>%.2f</TextBlock><TextBlock HorizontalAlignment='Center' Grid.Column='5' "
    "Grid.Row='%d'>%.3f</TextBlock>";
const char* const kWandRow =
    "<TextBlock HorizontalAlignment='Center' Grid.Column='0' Grid.Row='%d'>Wand</TextBlock><TextBlock "
    "HorizontalAlignment='Center' Grid.Column='2' Grid.Row='%d'>%s</TextBlock><TextBlock HorizontalAlignment='Center' "
    "Grid.Column='4' Grid.Row='%d'>%.2f</TextBlock><TextBlock HorizontalAlignment='Center' Grid.Column='5' "
    "Grid.Row='%d'>%.3f</TextBlock>";
// The first argument is a whole attribute or an empty string, not a value: it shades the camera
// number's cell. The colour before the last row number is the background of the mean error cell.
const char* const kCameraRow =
    "<TextBlock HorizontalAlignment='Center' %s Grid.Column='0' Grid.Row='%d'>%d</TextBlock><TextBlock "
    "HorizontalAlignment='Center' Grid.Column='1' Grid.Row='%d'>%.0f</TextBlock><TextBlock HorizontalAlignment='Center' "
    "Grid.Column='2' Grid.Row='%d'>%s</TextBlock><TextBlock HorizontalAlignment='Center' Grid.Column='3' "
    "Grid.Row='%d'>%.3f</TextBlock><TextBlock HorizontalAlignment='Center' Grid.Column='4' Grid.Row='%d'>%.2f"
    "</TextBlock><TextBlock HorizontalAlignment='Center' Background='#%s' Grid.Column='5' Grid.Row='%d'>%.3f"
    "</TextBlock>";
const char* const kElapsedLine =
    "<TextBlock TextAlignment='Center' Foreground='#888888' FontSize='10' Margin='0,4,0,2'>Elapsed Time:   %s"
    "</TextBlock>";


}  // namespace Markup

namespace {

using namespace Markup;

const char* const kReady =
    "<Border Background='#232323' Padding='5'><Border Background='#5a5a5a'><StackPanel VerticalAlignment='Center'>"
    "<TextBlock TextAlignment='Center' Foreground='#888888' FontSize='16' Margin='2,2,2,2'>Calibration Engine: Ready"
    "</TextBlock></StackPanel></Border></Border>";
// Takes the outer and inner colours, the top margin, the headline and an optional standby line.
// Like kSolving it ends inside the open row-definition list.
const char* const kWanding =
    "<Border Background='#%s' Padding='5'><Border Background='#%s'  Margin='0,%d,0,0'><StackPanel "
    "VerticalAlignment='Top'><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='16' "
    "Margin='2,2,2,4'>Wanding</TextBlock><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='13' "
    "Margin='0,0,0,6'>%s</TextBlock>%s<Grid Background='#eeeeee' HorizontalAlignment='Center'><Grid.ColumnDefinitions>"
    "<ColumnDefinition Width='60'/><ColumnDefinition Width='55'/><ColumnDefinition Width='70'/>"
    "</Grid.ColumnDefinitions><Grid.RowDefinitions>";
const char* const kWandingHeader =
    "<Border Background='#aaaaaa' BorderBrush='#888888' BorderThickness='1' Grid.Column='0' Grid.Row='0'><TextBlock "
    "HorizontalAlignment='Center'>Camera</TextBlock></Border><Border Background='#aaaaaa' BorderBrush='#888888' "
    "BorderThickness='1' Grid.Column='1' Grid.Row='0'><TextBlock HorizontalAlignment='Center'>Samples</TextBlock>"
    "</Border><Border Background='#aaaaaa' BorderBrush='#888888' BorderThickness='1' Grid.Column='2' Grid.Row='0'>"
    "<TextBlock HorizontalAlignment='Center'>Spread</TextBlock></Border>";
const char* const kWandingRow =
    "<TextBlock HorizontalAlignment='Center' Grid.Column='0' Grid.Row='%d'>%d</TextBlock><TextBlock "
    "HorizontalAlignment='Center' Grid.Column='1' Grid.Row='%d'>%d</TextBlock><TextBlock HorizontalAlignment='Center' "
    "Grid.Column='2' Grid.Row='%d'>%.3f</TextBlock>";
const char* const kWandingStandby =
    "<TextBlock TextAlignment='Center' Foreground='#888888' FontSize='10' Margin='2,2,2,2'>... On Standby ..."
    "</TextBlock>";
// The status text: appends stop at the limit, whole pieces only, so the closing tags
// that follow a cut still fit (they are reserved).
class Text {
 public:
  // A piece that would reach into the reserve is dropped whole, so a tag is not cut by the limit.
  // A later, shorter piece may still fit.
  void Append(const std::string& piece) {
    if (mText.size() + piece.size() + kReserve > kStatusTextLimit) return;
    mText += piece;
  }
  // Skips the limit test and draws on the reserve of 256. Tails must therefore stay short; the
  // longest one used here has 38 characters.
  void Close(const std::string& tail) { mText += tail; }
  // The attribute counts the hidden this pointer as argument 1, so the format is 2 and its values
  // start at 3.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char scratch[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    if (n > 0) Append(std::string(scratch, std::min<size_t>(static_cast<size_t>(n), sizeof scratch - 1)));
  }
  // Moves the text out, so it is the last call on the object.
  std::string Take() { return std::move(mText); }

 private:
  static constexpr size_t kReserve = 256;
  std::string mText;
};

// Keeps the count within the camera table: a negative count becomes 0, and one above
// kMaxCalibrationCameras is cut to it.
int Count(const cCalibrationResult& result) {
  return std::clamp(result.cameraCount, 0, kMaxCalibrationCameras);
}

}  // namespace

std::string ReadyMarkup() { return kReady; }

std::string MarkupColour(uint32_t colour) {
  // Markup wants RRGGBB; the record holds 0x00BBGGRR, which FormatHex24 writes low byte first.
  char digits[7];
  // Writes six digits and a terminator, which is why the buffer has 7 places. For example,
  // 0x00332211 becomes 112233.
  Visorium::FormatHex24(colour, digits);
  return digits;
}

// Drops fractions and shows hours only when there are some: 3725.9 gives 1:02:05, 65 gives 1:05
// and 9 gives 0:09. Zero or negative time gives 0:00.
std::string FormatElapsed(double seconds) {
  const long whole = seconds > 0 ? static_cast<long>(seconds) : 0;
  const long hours = whole / 3600;
  const long minutes = whole / 60 % 60;
  const long secs = whole % 60;
  char text[30];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%ld:%2ld:%2ld", hours, minutes, secs);
  } else if (whole >= 60) {
    std::snprintf(text, sizeof text, "%ld:%2ld", minutes, secs);
  } else {
    std::snprintf(text, sizeof text, "0:%2ld", secs);
  }
  std::string out = text;
  // The two-wide fields are padded with spaces, which become zeros here: "1: 2: 5" turns into
  // "1:02:05".
  std::replace(out.begin(), out.end(), ' ', '0');
  return out;
}

// The comparison is strict, so the first of several equal cameras wins. Without an error above
// zero, or without cameras, the answer is 0, which callers use as an index.
int WorstCamera(const cCalibrationResult& result) {
  int worst = 0;
  float largest = 0.0f;
  for (int i = 0; i < Count(result); ++i) {
    if (result.cameras[i].meanError > largest) {
      largest = result.cameras[i].meanError;
      worst = i;
    }
  }
  return worst;
}

std::string WandingMarkup(const WandingInput& input, const cCalibrationResult& result) {
  const int cameras = Count(result);
  std::string headline;
  // A missing three-marker wand takes precedence over the grade in the headline. The colours below
  // still follow the grade alone.
  if (input.expectingWand) {
    headline = "Expecting 3-Marker Wand";
  } else if (input.grade == -2) {
    headline = "Begin Wanding";
  } else if (input.grade == -1) {
    headline = "Continue Wanding";
  } else {
    headline = std::string("Sufficient for Quality: ") + cCalibrationEngine::QualityName(input.grade);
  }
  const char* outer = "DCDCDC";
  const char* inner = "DCDCDC";
  // Yellow means usable but below the chosen quality, green means the choice is met, and grey
  // stays for negative grades. With quality 2 chosen, grade 1 is yellow and grade 2 is green.
  if (input.grade >= 0 && input.grade < input.chosenQuality) {
    outer = "FFFFAA";
    inner = "FFFFDC";
  } else if (input.grade >= 0) {
    outer = "AAFFAA";
    inner = "DCFFDC";
  }
  Text text;
  text.Format(kWanding, outer, inner, input.margin, headline.c_str(),
              input.state == kCalibrationWandingComplete ? kWandingStandby : "");
  // Runs one step past the cameras because the header takes row 0: 8 cameras need 9 rows, and
  // camera i sits in row i + 1.
  for (int i = 0; i <= cameras; ++i) text.Append("<RowDefinition/>");
  text.Append("</Grid.RowDefinitions>");
  text.Append(kWandingHeader);
  for (int i = 0; i < cameras; ++i) {
    const cCalibrationResult::CameraEntry& entry = result.cameras[i];
    const int row = i + 1;
    text.Format(kWandingRow, row, entry.hardwareId, row, entry.foundSamples, row, static_cast<double>(entry.spread));
  }
  text.Close("</Grid></StackPanel></Border></Border>");
  return text.Take();
}

// Both limits must hold, 0.2 for the mean image error in pixels and 1.5 for the mean wand error in
// millimetres. SolvingContentHeight and SolvingMarkup share this test, so room is reserved exactly
// when the line is shown.
bool ReadyToApply(const cCalibrationResult& result) {
  return result.meanError <= 0.2 && result.wandMean <= 1.5;
}

// 15 for each camera row, 146 for the fixed parts and 20 for the ready line: 8 cameras with a
// ready result give 120 + 146 + 20 = 286. Changes to the solving layout need matching changes
// here.
int SolvingContentHeight(const cCalibrationResult& result) {
  return 15 * Count(result) + 146 + (ReadyToApply(result) ? 20 : 0);
}

std::string SolvingMarkup(const SolvingInput& input, const cCalibrationResult& result, const char* stateName) {
  const int cameras = Count(result);
  const int worst = WorstCamera(result);
  // Before kCalibrationGlobalInitial the grades read "Estimating", though the figures beside them
  // are still printed. The state comes from the result copy, so it belongs to the figures shown.
  const bool estimating = result.state < kCalibrationGlobalInitial;
  // The headline is graded by the worst camera, while the "Ave" row below is graded by the mean
  // over the result.
  const std::string overall = estimating ? "Estimating" : cCalibrationEngine::ErrorGrade(result.cameras[worst].meanError);
  const std::string outer = MarkupColour(result.statusColours[0]);
  const std::string inner = MarkupColour(result.statusColours[1]);
  Text text;
  text.Format(kSolving, outer.c_str(), inner.c_str(), input.margin, stateName, overall.c_str(),
              cCalibrationEngine::QualityName(result.quality), ReadyToApply(result) ? kReadyLine : "",
              input.solverRunning ? "" : kSolvingStandby);
  // The three extra rows are the header, the average and the wand, so 8 cameras need 11 rows and
  // the first camera sits in row 3.
  for (int i = 0; i < cameras + 3; ++i) text.Append("<RowDefinition/>");
  text.Append("</Grid.RowDefinitions>");
  text.Append(kSolvingHeader);
  const char* averageGrade = estimating ? "Estimating" : cCalibrationEngine::ErrorGrade(result.meanError);
  const char* wandGrade = estimating ? "Estimating" : cCalibrationEngine::WandGrade(result.wandMean);
  text.Format(kAverageRow, 1, 1, averageGrade, 1, result.cameraSpread, 1, result.meanError);
  text.Format(kWandRow, 2, 2, wandGrade, 2, result.wandSpread, 2, result.wandMean);
  for (int i = 0; i < cameras; ++i) {
    const cCalibrationResult::CameraEntry& entry = result.cameras[i];
    const int row = i + 3;
    // The sample figure is the number of drawing entries, capped at kMaxDrawingEntries. It is a
    // double because the row prints it with %.0f.
    const double samples = static_cast<double>(std::min<size_t>(entry.drawing.size(), kMaxDrawingEntries));
    const char* grade = estimating ? "Estimating" : cCalibrationEngine::ErrorGrade(entry.meanError);
    // Shows one focal length, the mean of the two axes: 5.5 and 5.7 give 5.600.
    const double focal = (static_cast<double>(entry.focalMmX) + entry.focalMmY) / 2.0;
    // The string from MarkupColour lives until the end of this statement, so its c_str() stays
    // valid throughout the call.
    text.Format(kCameraRow, input.flagged[i] ? "Background='#d0d0d0'" : "", row, entry.hardwareId, row, samples, row,
                grade, row, focal, row, static_cast<double>(entry.errorSd), MarkupColour(entry.colour).c_str(), row,
                static_cast<double>(entry.meanError));
  }
  // The grid is closed here and not in the final tail, because the elapsed time line goes below
  // the table, inside the same panel.
  text.Append("</Grid>");
  text.Format(kElapsedLine, FormatElapsed(input.elapsedSeconds).c_str());
  text.Close("</StackPanel></Border></Border>");
  return text.Take();
}

// Uses fixed red shades instead of the result's colours, and needs no Close because kError is
// already complete.
std::string ErrorMarkup(const char* stateName, const char* errorText) {
  Text text;
  text.Format(kError, "FF0000", "FFE6E6", stateName, errorText);
  return text.Take();
}

// Gives the top margin that scrolls the content, zero or negative for a thumb position from 0
// upwards in thousandths. With content 286, available 186 and thumb 500 the result is -50.
int ScrollState::Offset(int available, int content) {
  if (content > available) {
    enabled = true;
    return static_cast<int>(-(thumb / 1000.0) * (content - available));
  }
  // When the content fits again, the thumb returns to the top once, so a later overflow starts
  // unscrolled.
  if (enabled) {
    enabled = false;
    thumb = 0;
  }
  return 0;
}

}  // namespace CalibrationStatus
