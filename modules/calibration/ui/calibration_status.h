#pragma once

#include "modules/calibration/calibration_records.h"

#include <string>

// The calibration pane's status view as text: the markup of the engine's wanding
// coverage, of the solver's progress and result, of an engine error and of the engine
// at rest. Pure functions of what the pane read from the engine, so that a table can
// pin every headline, colour and row without a window. Texts are 8-bit, at most
// kStatusTextLimit characters; the limit holds every row of a full group of 256 cameras
// (a row of the solving table is up to ~760 characters), and content past it would be
// cut at a whole row so the markup always stays well formed.
namespace CalibrationStatus {

inline constexpr size_t kStatusTextLimit = 262144;

// The solving view's markup pieces, shared with the span-rig calibration's status view.
namespace Markup {
extern const char* const kReadyLine;
extern const char* const kSolvingStandby;
extern const char* const kSolving;        // header: colours, margin, state, result, quality, two lines
extern const char* const kSolvingHeader;  // the table's title row
extern const char* const kAverageRow;
extern const char* const kWandRow;
extern const char* const kCameraRow;
extern const char* const kElapsedLine;
}  // namespace Markup

// "Calibration Engine: Ready".
std::string ReadyMarkup();

// What the wanding view shows (engine states 0 to 2).
struct WandingInput {
  int state = 1;
  int grade = -2;               // -2 begin, -1 continue, 0..3 a quality level reached
  bool expectingWand = false;   // the engine sees something that is no three-marker wand
  int chosenQuality = 1;        // the "Quality" option
  int margin = 0;               // top margin (0 or less: scrolled up)
};
std::string WandingMarkup(const WandingInput& input, const cCalibrationResult& result);
// Content height of the wanding view, pixels.
inline int WandingContentHeight(int cameras) { return 15 * cameras + 96; }

// What the solving view shows (engine states 3 to 8).
struct SolvingInput {
  int state = 3;
  bool solverRunning = false;
  double elapsedSeconds = 0.0;
  int margin = 0;
  bool flagged[kMaxCalibrationCameras] = {};   // cameras the engine highlights
};
std::string SolvingMarkup(const SolvingInput& input, const cCalibrationResult& result, const char* stateName);
// Content height of the solving view and whether it shows "Ready to Apply".
bool ReadyToApply(const cCalibrationResult& result);
int SolvingContentHeight(const cCalibrationResult& result);

// State 9: the state name and the error text on red.
std::string ErrorMarkup(const char* stateName, const char* errorText);

// The camera with the largest mean 2D error; the first of equals; 0 when none is above 0.
int WorstCamera(const cCalibrationResult& result);
// Whole seconds as "h:mm:ss", "m:ss" or "0:ss".
std::string FormatElapsed(double seconds);
// A 0x00BBGGRR colour as the six digits RRGGBB of markup.
std::string MarkupColour(uint32_t colour);

// The status scroll bar's part of the layout: a thumb position 0..1000 and whether the
// bar is enabled. Offset gives the top margin and updates the bar as the view does.
struct ScrollState {
  int thumb = 0;
  bool enabled = false;
  int Offset(int available, int content);
};

}  // namespace CalibrationStatus
