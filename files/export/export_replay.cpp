#include "files/export/export_replay.h"

#include <climits>

cExportReplay::cExportReplay(cExportTake& take) : mTake(take) {
  mTimeMode = take.Interleaved();
  if (!take.HasFirstTrack()) return;
  mFirstTime = take.FirstTrackTimestamp(0);
  if (!mTimeMode) {
    mFrameCount = take.FirstTrackFrameCount();
    return;
  }
  // Only a strictly later timestamp counts as a step, so a timeline that answers out of
  // order cannot keep the count going round.
  mFrameCount = 1;
  for (double t = mFirstTime; mFrameCount < INT_MAX; ++mFrameCount) {
    const double next = take.NextTimestamp(t);
    if (!(next > t)) break;
    t = next;
  }
}

cExportReplay::~cExportReplay() {
  if (!mCamerasStopped) return;
  try {
    mTake.StartCameras();
  } catch (...) {
    // A destructor cannot pass it on; the export's own result already stands.
  }
}

void cExportReplay::StopCamerasAndSettle() {
  mCamerasStopped = true;
  mTake.StopCameras();
  mTake.Settle();
}

bool cExportReplay::Run(bool moduleHooks, const std::function<void(int n, double t)>& visit,
                        const ExportProgress& progress) {
  mTake.ResetReadCursors();
  if (!mTake.HasFirstTrack() || !(mTake.Duration() > 0)) return true;
  double t = mFirstTime;
  for (int n = 0;; ++n) {
    // By index there is no frame group past the count, not even for the first visit.
    if (!mTimeMode && n >= mFrameCount) break;
    if (!mTimeMode) t = mTake.FirstTrackTimestamp(n);
    mTake.Replay(n, t, mTimeMode, moduleHooks);
    visit(n, t);
    if (progress && !progress(n + 1, mFrameCount)) return false;
    if (mTimeMode) {
      const double next = mTake.NextTimestamp(t);
      if (!(next > t)) break;
      t = next;
    }
  }
  return true;
}
