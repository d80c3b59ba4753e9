#pragma once

#include "files/export/export_take.h"

#include <functional>

// Called after every replayed frame with the frames done and the frames the replay will
// visit; returning false cancels the export.
using ExportProgress = std::function<bool(int done, int total)>;

// The replay that the take exports share: it counts the frames of the take, stops the
// cameras, replays the take one visit at a time through the live engine and hands each
// visit (frame index n from 0, timestamp t in seconds) to the exporter. The stopped
// cameras are started again when the replay is destroyed, whatever way the export ends.
// By index it visits the frame groups of the first track; in time mode (some camera
// group interleaved) every distinct timestamp of the timeline from the first one on.
class cExportReplay {
 public:
  explicit cExportReplay(cExportTake& take);   // counts the frames; changes nothing
  ~cExportReplay();
  cExportReplay(const cExportReplay&) = delete;
  cExportReplay& operator=(const cExportReplay&) = delete;

  bool TimeMode() const { return mTimeMode; }
  int FrameCount() const { return mFrameCount; }

  void StopCamerasAndSettle();
  // Resets the read cursors and visits the frames; false when progress cancelled it.
  // Errors the engine raises pass through.
  bool Run(bool moduleHooks, const std::function<void(int n, double t)>& visit,
           const ExportProgress& progress);

 private:
  cExportTake& mTake;
  bool mTimeMode = false;
  int mFrameCount = 0;
  double mFirstTime = 0;
  bool mCamerasStopped = false;
};
