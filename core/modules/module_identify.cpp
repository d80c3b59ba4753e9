/*
 * Labels markers by following them from frame to frame. Before the trackable solve the markers go
 * into the trajectorizer and come back with its ids as labels; after the solve, points lying on a
 * tracked trackable's markers take trackable labels, and outdated trackable labels are replaced.
 * The second pass works on the points left by the first, so both must run on the same frame, in
 * that order. Frame times decide whether old trajectories still count.
 */
#include "core/modules/module_identify.h"

#include "camera/util/timer.h"
#include "core/app_core.h"
#include "tracking/trackables/trackable.h"
#include "tracking/trackables/trackable_list.h"

#include <algorithm>
#include <cmath>

bool cFrameSpacing::Follows(double time) {
  if (!mStarted) {
    mStarted = true;
    mLast = time;
    return true;
  }
  const double step = time - mLast;
  mLast = time;
  // A repeated time leaves mStep and mUsual alone, so a zero spacing never becomes the yardstick
  // for later frames.
  if (step == 0.0) return true;
  const double size = std::fabs(step);
  const bool reversed = mStep != 0.0 && (step > 0.0) != (mStep > 0.0);
  // If frames slow from 0.01 s to 0.05 s apart, the limit is 0.03, then 0.045, then 0.0675, so two
  // frames count as gaps before the new rate is accepted.
  const bool gap = mUsual > 0.0 && size > kGapSpacings * mUsual;
  // Stored even after a reversal, so steady backward play breaks the trajectories only at the
  // turn.
  mStep = step;
  // Up at once to a faster rate, down by half again a frame to a slower one.
  mUsual = mUsual > 0.0 ? std::min(size, mUsual * 1.5) : size;
  return !reversed && !gap;
}

bool cModuleIdentify::ActiveLabelling() {
  cAppCore* core = cAppCore::Existing();
  return core && core->ApplicationSettings().activeLabelling == 1;
}

void cModuleIdentify::PreTrackingUpdate(int markerCount, Marker* markers) {
  if (ActiveLabelling()) return;
  Visorium::cTimer timer;
  const cAppCore* core = cAppCore::Existing();
  // Without an engine the time is 0.0 in each frame, which counts as following.
  if (!mSpacing.Follows(core ? core->LastProcessedTimestamp() : 0.0)) mTrajectorizer.BreakTrajectories();
  mTrajectorizer.NextFrame();
  for (int i = 0; i < markerCount; ++i) {
    // The marker's index travels with the point as valueB, which is how the id finds its way back
    // to the marker below.
    mTrajectorizer.AddPoint(markers[i].x, markers[i].y, markers[i].z, static_cast<int32_t>(markers[i].size), i);
  }
  mTrajectorizer.Update();
  for (int p = 0; p < mTrajectorizer.PointCount(); ++p) {
    const Predictive::TrajectoryPoint3D* point = mTrajectorizer.Point(p);
    if (point->valueB >= 0 && point->valueB < markerCount) markers[point->valueB].label = point->id;
  }
  mProcessingTime = timer.Elapsed();
}

void cModuleIdentify::PostTrackingUpdate(int markerCount, Marker* markers) {
  if (ActiveLabelling()) return;
  cAppCore* core = cAppCore::Existing();
  cTrackableList* list = core ? core->Trackables() : nullptr;
  if (!list) return;
  Visorium::cTimer timer;
  const int points = mTrajectorizer.PointCount();
  for (int i = 0; i < list->Count(); ++i) {
    const cTrackable* trackable = list->GetTrackable(i);
    const CSolveState& state = trackable->State();
    if (!state.tracked) continue;
    for (int j = 0; j < trackable->MarkerCount() && j < cTrackable::kMaxMarkers; ++j) {
      if (!state.found[j]) continue;
      const Marker& matched = state.matched[j];
      for (int p = 0; p < points; ++p) {
        Predictive::TrajectoryPoint3D* point = mTrajectorizer.Point(p);
        // Positions must be exactly equal, with no tolerance, so coordinates altered between the
        // two passes would match no point.
        if (point->x != matched.x || point->y != matched.y || point->z != matched.z) continue;
        const int oldId = point->id;
        point->id = cTrackableList::Label(i, j);
        if (point->id != oldId) {
          for (int m = 0; m < markerCount; ++m) {
            if (markers[m].label == oldId) {
              markers[m].label = point->id;
              break;
            }
          }
        }
        break;
      }
    }
  }
  // Trackable labels that no longer sit on their trackable's marker become plain ones.
  for (int p = 0; p < points; ++p) {
    Predictive::TrajectoryPoint3D* point = mTrajectorizer.Point(p);
    if (point->id > 999 || point->id < 1) continue;
    // Undoes the trackable label: 23 gives trackable 2 and marker 2, since 10 x 2 + 2 + 1 is 23.
    const int i = (point->id - 1) / 10;
    const int j = (point->id - 1) % 10;
    const cTrackable* trackable = list->GetTrackable(i);
    bool holds = trackable && j < trackable->MarkerCount() && j < cTrackable::kMaxMarkers && trackable->State().tracked;
    if (holds) {
      const Marker& matched = trackable->State().matched[j];
      holds = point->x == matched.x && point->y == matched.y && point->z == matched.z;
    }
    if (!holds) mTrajectorizer.SetNewId(p);
  }
  // Added to the time the first pass stored, so the figure covers both passes of the frame.
  mProcessingTime += timer.Elapsed();
}
