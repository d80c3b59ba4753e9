#pragma once

// The three-marker calibration tool's task-dialog catalogue (resource 9002): wand
// selection, the warnings of the status view, the result report and the ground-plane
// errors. Registered once when the module's pane is first made.
inline constexpr int kCalibrationTaskDialogs = 9002;
void RegisterCalibrationTaskDialogs();
