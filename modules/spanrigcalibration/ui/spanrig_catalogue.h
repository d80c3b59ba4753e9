#pragma once

// The span-rig calibration tool's task-dialog catalogue (resource 16002): wand selection,
// the warnings of the status view, the result report and the ground-plane errors.
inline constexpr int kSpanrigTaskDialogs = 16002;
void RegisterSpanrigTaskDialogs();
