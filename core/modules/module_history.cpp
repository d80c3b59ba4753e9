/*
 * Records the recent positions of labelled markers and draws them as fading lines. FrameUpdate
 * matches trails to markers by label, drops trails whose label is absent, extends the others and
 * starts new ones; Draw3D then reads the same array. The active trails are the first mActive
 * entries, so dropping one is a swap and a decrement.
 */
#include "core/modules/module_history.h"

#include "camera/util/timer.h"
#include "core/app_core.h"
#include "core/drawing/engine_drawing.h"

#include <memory>
#include <utility>

void cModuleHistory::MarkerTrail::Append(const Marker& marker) {
  if (marker.label != label) Reset(marker.label);
  markers[head] = marker;
  // The buffer is a ring: after slot 249 the next write goes to slot 0, over the oldest position.
  head = (head + 1) % kTrailLength;
  if (fill < kTrailLength) ++fill;
}

cModuleHistory::cModuleHistory() = default;

cModuleHistory::~cModuleHistory() = default;

void cModuleHistory::ClearTrails() {
  // Only the count is reset; the array stays allocated for the next trail.
  mActive = 0;
  mProcessingTime = 0.0;
}

void cModuleHistory::FrameUpdate(double frameTime, int markerCount, Marker* markers) {
  (void)frameTime;
  cAppCore* core = cAppCore::Existing();
  if (core && !core->DisplaySettings().markerHistory) {
    ClearTrails();
    return;
  }
  if (core && core->DisplaySettings().selectedHistoryOnly) {
    // From here on the selection replaces the caller's markers, so trails of unselected markers
    // end in this frame.
    markerCount = core->SelectedMarkerCount();
    markers = core->SelectedMarker(0);
  }
  if (!markers) markerCount = 0;
  Visorium::cTimer timer;
  for (int t = 0; t < mActive; ++t) {
    mTrails[t].seen = false;
    for (int m = 0; m < markerCount && !mTrails[t].seen; ++m) mTrails[t].seen = mTrails[t].label == markers[m].label;
  }
  // An unseen trail takes the last active one's place; the trail moved in is not
  // looked at again in this pass.
  for (int t = 0; t < mActive; ++t) {
    if (mTrails[t].seen) continue;
    std::swap(mTrails[t], mTrails[mActive - 1]);
    --mActive;
  }
  // Fixed before the loop, so the search covers only trails that were active before this frame's
  // new ones.
  const int existing = mActive;
  for (int m = 0; m < markerCount; ++m) {
    bool appended = false;
    for (int t = 0; t < existing && !appended; ++t) {
      if (mTrails[t].label != markers[m].label) continue;
      mTrails[t].Append(markers[m]);
      appended = true;
    }
    // Labels of 0 or less start no trail, and with 512 active a new marker waits until one is
    // dropped.
    if (appended || markers[m].label <= 0 || mActive >= kMaxTrails) continue;
    if (!mTrails) mTrails = std::make_unique_for_overwrite<MarkerTrail[]>(kMaxTrails);
    MarkerTrail& trail = mTrails[mActive++];
    trail.Reset(markers[m].label);
    trail.Append(markers[m]);
  }
  mProcessingTime = timer.Elapsed();
}

void cModuleHistory::Draw3D() {
  cAppCore* core = cAppCore::Existing();
  if (!core) return;
  cEngineDrawing& drawing = core->Drawing();
  for (int t = 0; t < mActive; ++t) {
    const MarkerTrail& trail = mTrails[t];
    drawing.BeginLineStrip();
    for (int k = 0; k < trail.fill; ++k) {
      const Marker& m = trail.Newest(k);
      // Brightness falls evenly with age: with 250 positions the newest is 1.0 and the oldest
      // 0.004.
      const float grey = static_cast<float>(trail.fill - k) / static_cast<float>(trail.fill);
      drawing.Vertex(m.x, m.y, m.z, grey, grey, grey, 1.0f);
    }
    drawing.EndLineStrip();
  }
}

void cModuleHistory::DrawDXView(void* view) { (void)view; }
