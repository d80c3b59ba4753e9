// Camera-group exports and the two group settings classes. Settings are never edited in
// place: the whole record is copied out, changed and handed back, so the group applies
// the difference (numeric displays, shutter offset, reconstruction ...) itself.
#include "QVLumetrax64.h"

#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "engine/api/engine_state.h"

#include <utility>

using namespace LumetraEngine;

// A new record has the filter off. Passed to LM_SetCameraGroupFilterSettings as it is, it stores
// filter type 0.
cCameraGroupFilterSettings::cCameraGroupFilterSettings() : enabled(0) {}
cCameraGroupFilterSettings::~cCameraGroupFilterSettings() = default;
cCameraGroupFilterSettings& cCameraGroupFilterSettings::operator=(const cCameraGroupFilterSettings& other) = default;

// A size of 0 means "calculate the diameter", so a fresh record passed to
// LM_SetCameraGroupMarkerSize selects calculation and not a fixed size.
cCameraGroupMarkerSizeSettings::cCameraGroupMarkerSizeSettings() : markerSize(0.0f) {}
cCameraGroupMarkerSizeSettings::~cCameraGroupMarkerSizeSettings() = default;
cCameraGroupMarkerSizeSettings& cCameraGroupMarkerSizeSettings::operator=(
    const cCameraGroupMarkerSizeSettings& other) = default;

namespace {

// Null stands for every index outside the list: with 2 groups, 0 and 1 reach the core while -1 and
// 2 do not. Callers need only the null test.
SyncGroup* GroupAt(cAppCore& core, int index) {
  return index >= 0 && index < core.SyncGroupCount() ? core.SyncGroupByIndex(index) : nullptr;
}

// Runs body(settings) on a copy of the group's whole record: 0, or 3 without an engine or
// for a bad group index. A change is handed back whole, so the group applies it itself.
template <class Body>
int WithGroupSettings(int group, bool writeBack, Body&& body) noexcept {
  return Guarded(LM_FAILED, [&] {
    cAppCore* core = EngineCore();
    SyncGroup* target = core ? GroupAt(*core, group) : nullptr;
    if (!target) return LM_FAILED;
    // The body works on this local copy. If it throws, SetSettings is not reached and the group
    // keeps the record it had.
    cCameraGroupSettings settings;
    target->GetSettings(settings);
    body(settings);
    // Reads skip this step, so a query never makes the group apply settings again.
    if (writeBack) target->SetSettings(settings);
    return LM_SUCCESS;
  });
}

template <class Change>
int ChangeGroupSettings(int group, Change&& change) noexcept {
  return WithGroupSettings(group, true, std::forward<Change>(change));
}

template <class Read>
int ReadGroupSettings(int group, Read&& read) noexcept {
  // The const view keeps a reading body from changing the copy, where a change would be lost
  // without a word because nothing is written back.
  return WithGroupSettings(group, false, [&](cCameraGroupSettings& s) { read(static_cast<const cCameraGroupSettings&>(s)); });
}

}  // namespace

LM_API int LM_CameraGroupCount(void) {
  return Guarded(0, [] {
    cAppCore* core = EngineCore();
    return core ? core->SyncGroupCount() : 0;
  });
}

LM_API bool LM_CreateCameraGroup(void) {
  return Guarded(false, [] {
    cAppCore* core = EngineCore();
    return core && core->CreateSyncGroup();
  });
}

// False means no engine or no such group. True means the group was found and the removal call came
// back.
LM_API bool LM_RemoveCameraGroup(int group) {
  return Guarded(false, [group] {
    cAppCore* core = EngineCore();
    SyncGroup* target = core ? GroupAt(*core, group) : nullptr;
    if (!target) return false;
    core->RemoveSyncGroup(target, false);
    return true;
  });
}

LM_API void LM_SetCameraGroup(int camera, int group) {
  GuardedVoid([camera, group] {
    cAppCore* core = EngineCore();
    // GroupAt serves only as a range check here, since the move below takes the group's index. The
    // function returns nothing, so a bad camera or group is simply ignored.
    if (!core || camera < 0 || camera >= core->CameraCount() || !GroupAt(*core, group)) return;
    TrackerCamera* tracker = core->CameraByIndex(camera);
    // A camera that is in no group yet is left alone; this call only moves cameras between groups.
    if (!tracker || !tracker->Group()) return;
    core->MoveCameraToSyncGroup(tracker, group);
  });
}

LM_API int LM_CamerasGroup(int camera) {
  return Guarded(-1, [camera] {
    cAppCore* core = EngineCore();
    if (!core || camera < 0 || camera >= core->CameraCount()) return -1;
    TrackerCamera* tracker = core->CameraByIndex(camera);
    // -1 covers a missing engine, a bad camera index and a camera without a group, so the caller
    // cannot tell these apart.
    return tracker && tracker->Group() ? core->SyncGroupIndex(tracker->Group()) : -1;
  });
}

LM_API int LM_SetCameraGroupReconstruction(int group, bool enable) {
  return ChangeGroupSettings(group, [enable](cCameraGroupSettings& s) { s.reconstructionEnabled = enable ? 1 : 0; });
}

LM_API int LM_SetCameraGroupInterleaved(int group, bool interleaved) {
  return ChangeGroupSettings(group, [interleaved](cCameraGroupSettings& s) { s.interleaveGroup = interleaved ? 1 : 0; });
}

// Makes the same change as LM_SetCameraGroupInterleaved but drops its result, so a bad group index
// goes unreported.
LM_API void LM_SetGroupInterleaved(int group, bool interleaved) { LM_SetCameraGroupInterleaved(group, interleaved); }

// The delay is stored as given, with no range check at this level, and a failure is not reported.
LM_API void LM_SetGroupShutterDelay(int group, int delay) {
  ChangeGroupSettings(group, [delay](cCameraGroupSettings& s) { s.shutterOffset = delay; });
}

LM_API int LM_SetCameraGroupFilterSettings(int group, const cCameraGroupFilterSettings* settings) {
  if (!settings) return LM_FAILED;
  const cCameraGroupFilterSettings in = *settings;
  return ChangeGroupSettings(group, [&in](cCameraGroupSettings& s) {
    // Any nonzero flag becomes filter type 2. The limits are stored even when the filter is off,
    // so they can be read back later.
    s.filterType = in.enabled != 0 ? 2 : 0;
    s.minimumMarkerSize = in.minimumSize;
    s.maximumMarkerSize = in.maximumSize;
    s.minimumRoundness = in.minimumRoundness;
  });
}

LM_API int LM_CameraGroupFilterSettings(int group, cCameraGroupFilterSettings* out) {
  if (!out) return LM_FAILED;
  return ReadGroupSettings(group, [out](const cCameraGroupSettings& s) {
    // Every nonzero type reads as 1, so the record tells whether a filter is on but not which one.
    // On failure the body does not run and the caller's record stays as it was.
    out->enabled = s.filterType != 0 ? 1 : 0;
    out->minimumSize = s.minimumMarkerSize;
    out->maximumSize = s.maximumMarkerSize;
    out->minimumRoundness = static_cast<float>(s.minimumRoundness);
  });
}

LM_API int LM_SetCameraGroupMarkerSize(int group, const cCameraGroupMarkerSizeSettings* settings) {
  if (!settings) return LM_FAILED;
  const float size = settings->markerSize;
  // Setting 14 stores mode 1 and diameter 14. Setting 0 after that changes only the mode, so the
  // group's record still holds 14.
  return ChangeGroupSettings(group, [size](cCameraGroupSettings& s) {
    if (size != 0.0f) {
      s.markerDiameterMode = 1;
      s.markerDiameter = size;
    } else {
      s.markerDiameterMode = 0;  // calculate; the last diameter stays for a later switch back
    }
  });
}

LM_API int LM_CameraGroupMarkerSize(int group, cCameraGroupMarkerSizeSettings* out) {
  if (!out) return LM_FAILED;
  return ReadGroupSettings(group, [out](const cCameraGroupSettings& s) {
    // The mode decides, not the stored diameter: after 14 and then 0 were set, this gives 0
    // although 14 is still stored.
    out->markerSize = s.markerDiameterMode != 0 ? static_cast<float>(s.markerDiameter) : 0.0f;
  });
}
