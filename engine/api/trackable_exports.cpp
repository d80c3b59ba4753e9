// Frame-marker and trackable exports: the last frame step's 3D markers and trackable
// solutions, and the trackable list (create, remove, settings, solution tests). Read and
// written on the caller's thread between frame steps.
#include "QVLumetrax64.h"

#include "camera/frames/frame.h"
#include "camera/frames/object.h"
#include "camera/math/vec3d.h"
#include "core/devices/streamable_trackable.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "engine/api/camera_geometry.h"
#include "engine/api/engine_state.h"
#include "engine/api/solution_test_harness.h"
#include "tracking/trackables/trackable_list.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

using namespace LumetraEngine;

// The public header describes the record callers copy whole; it must stay this record.
static_assert(cTrackableSettings::kSize == LM_TRACKABLE_SETTINGS_SIZE);
// Callers receive this record as raw bytes, so a field that moved would give them wrong values
// without any error. These checks stop the build instead.
static_assert(offsetof(cTrackableSettings, name) == 0 && offsetof(cTrackableSettings, id) == 288 &&
              offsetof(cTrackableSettings, enabled) == 397);

namespace {

// Runs body(core, trackable) for a valid trackable index of a running engine; the failure
// value otherwise, or when the body throws.
template <class Result, class Body>
Result WithTrackable(int index, Result failure, Body&& body) noexcept {
  // The stated return type lets the failure value and the body's result both convert to Result;
  // otherwise all the returns would have to be of exactly the same type.
  return Guarded(failure, [&]() -> Result {
    cAppCore* core = EngineCore();
    // With 3 trackables, 0 to 2 pass and -1 or 3 give the failure value, so the bodies below never
    // check the trackable index themselves.
    if (!core || index < 0 || index >= core->TrackableCount()) return failure;
    cTrackable* trackable = core->TrackableByIndex(index);
    if (!trackable) return failure;
    return body(*core, *trackable);
  });
}

template <class Body>
void WithTrackableVoid(int index, Body&& body) noexcept {
  // The bool is only a filler that lets a body without a result use WithTrackable. It is dropped,
  // so void exports cannot report a bad index.
  WithTrackable(index, false, [&](cAppCore& core, cTrackable& trackable) {
    body(core, trackable);
    return true;
  });
}

template <class Read>
float FrameMarkerValue(int index, Read read) noexcept {
  return Guarded(0.0f, [&] {
    cAppCore* core = EngineCore();
    // The index goes to the core unchecked; a null marker is what becomes 0. As 0 is also a real
    // coordinate, callers should stay below LM_FrameMarkerCount.
    const ::Marker* marker = core ? core->Marker(index) : nullptr;
    return marker ? read(*marker) : 0.0f;
  });
}

// Settings are copied out whole, changed and handed back whole.
template <class Change>
void ChangeTrackableSettings(cTrackable& trackable, Change change) {
  // This must be a copy: changing the trackable's own record would bypass SetSettings.
  cTrackableSettings settings = trackable.Settings();
  change(settings);
  trackable.SetSettings(settings);
}

}  // namespace

// --- frame markers ---

LM_API int LM_FrameMarkerCount(void) {
  return Guarded(0, [] {
    cAppCore* core = EngineCore();
    return core ? core->MarkerCount() : 0;
  });
}

LM_API float LM_FrameMarkerX(int marker) {
  return FrameMarkerValue(marker, [](const ::Marker& m) { return m.x; });
}

LM_API float LM_FrameMarkerY(int marker) {
  return FrameMarkerValue(marker, [](const ::Marker& m) { return m.y; });
}

LM_API float LM_FrameMarkerZ(int marker) {
  return FrameMarkerValue(marker, [](const ::Marker& m) { return m.z; });
}

LM_API int LM_FrameMarkerLabel(int marker) {
  return Guarded(0, [marker] {
    cAppCore* core = EngineCore();
    const ::Marker* m = core ? core->Marker(marker) : nullptr;
    // The label is cut down to an int for the public interface, and 0 also stands for a missing
    // marker.
    return m ? static_cast<int>(m->label) : 0;
  });
}

LM_API double LM_FrameTimeStamp(void) {
  return Guarded(0.0, [] {
    cAppCore* core = EngineCore();
    // The time comes from the first group alone, whatever other groups exist. Without an engine or
    // a group it is 0.
    SyncGroup* group = core && core->SyncGroupCount() > 0 ? core->SyncGroupByIndex(0) : nullptr;
    return group ? group->Timestamp() : 0.0;
  });
}

// Finds the 2D object in one camera's current frame that belongs to a 3D marker. Each object's
// image point is turned into a ray into the scene, and the first ray that passes close enough to
// the marker wins. When none does, x and y stay untouched.
LM_API bool LM_FrameCameraCentroid(int marker, int camera, float* x, float* y) {
  if (!x || !y) return false;
  return Guarded(false, [&] {
    cAppCore* core = EngineCore();
    if (!core || camera < 0 || camera >= core->CameraCount()) return false;
    const ::Marker* target = core->Marker(marker);
    TrackerCamera* tracker = core->CameraByIndex(camera);
    if (!target || !tracker) return false;
    Visorium::Frame* frame = tracker->CurrentFrame();
    SyncGroup* group = tracker->Group();
    if (!frame || !group) return false;
    // The limit is twice the group's residual, divided by 1000 to match the marker coordinates: a
    // residual of 1.5 allows a distance of 0.003.
    const double threshold = 2.0 * group->GetSettings().residual / 1000.0;
    const Vec3d point(target->x, target->y, target->z);
    const ApiCameraModel model = ModelOf(*tracker);
    for (int i = 0; i < frame->ObjectCount(); ++i) {
      const Visorium::Object* object = frame->Object(i);
      float u = object->X(), v = object->Y();
      // The ray is built from the undistorted point, and that point is also what the caller gets,
      // not the object's raw image position.
      tracker->UndistortPoint(u, v);
      float near[3], far[3];
      ImageRay(model, u, v, near, far);
      // The search stops at the first hit, not the nearest, so with two rays inside the limit the
      // frame's object order decides. The comparison is strict, so a residual of 0 matches
      // nothing.
      if (Vec3d::DistanceToLine(point, Vec3d(near[0], near[1], near[2]), Vec3d(far[0], far[1], far[2])) < threshold) {
        *x = u;
        *y = v;
        return true;
      }
    }
    return false;
  });
}

// --- trackables ---

LM_API int LM_TrackableCount(void) {
  return Guarded(0, [] {
    cAppCore* core = EngineCore();
    return core ? core->TrackableCount() : 0;
  });
}

// The list is flat, three floats per marker: marker 1 takes entries 3, 4 and 5. The caller must
// supply at least three times as many floats as markers kept.
LM_API int LM_CreateTrackable(const char* name, int id, int markerCount, const float* markerList) {
  return Guarded(LM_FAILED, [&] {
    cAppCore* core = EngineCore();
    if (!core || markerCount < 0) return LM_FAILED;
    // A null list is fine only with a count of 0, which makes a trackable without markers.
    if (markerCount > 0 && !markerList) return LM_FAILED;
    ::Marker markers[cTrackable::kMaxMarkers] = {};
    // Markers beyond the maximum are dropped silently and their floats are never read; the call
    // can still succeed.
    const int kept = std::min(markerCount, cTrackable::kMaxMarkers);
    for (int i = 0; i < kept; ++i) {
      markers[i].x = markerList[i * 3 + 0];
      markers[i].y = markerList[i * 3 + 1];
      markers[i].z = markerList[i * 3 + 2];
    }
    auto trackable = std::make_unique<cStreamableTrackable>(kept, markers, false);
    // The id and name are set before the trackable joins the core's list, so it is never listed
    // without them.
    ChangeTrackableSettings(*trackable, [&](cTrackableSettings& s) {
      s.id = id;
      if (name) {
        // strncpy adds no terminator when the name fills the space it is given, so the last byte
        // is set by hand. A longer name is cut, and a null name leaves the default in place.
        std::strncpy(s.name, name, sizeof(s.name) - 1);
        s.name[sizeof(s.name) - 1] = '\0';
      }
    });
    // The core takes ownership here. Until then the unique_ptr frees the trackable if anything
    // throws.
    return core->AddTrackable(std::move(trackable)) ? LM_SUCCESS : LM_FAILED;
  });
}

LM_API int LM_RemoveTrackable(int trackable) {
  return WithTrackable(trackable, LM_FAILED, [trackable](cAppCore& core, cTrackable&) {
    core.RemoveTrackable(trackable);
    // The sweep must follow the removal: while the trackable is still listed, its harness would be
    // kept.
    ForgetRemovedSolutionTests(&core);
    return LM_SUCCESS;
  });
}

LM_API void LM_DeleteTrackable(int trackable) { LM_RemoveTrackable(trackable); }

LM_API int LM_ClearTrackableList(void) {
  GuardedVoid([] {
    cAppCore* core = EngineCore();
    if (!core) return;
    while (core->TrackableCount() > 0) core->RemoveTrackable(0);
    // The list is empty by now, so this drops every harness.
    ForgetRemovedSolutionTests(core);
  });
  // Success is returned even without an engine, so the result does not prove that anything was
  // cleared.
  return LM_SUCCESS;
}

LM_API int LM_TrackableMarkerCount(int trackable) {
  return WithTrackable(trackable, 0, [](cAppCore&, cTrackable& t) { return t.MarkerCount(); });
}

LM_API void LM_TrackableMarker(int trackable, int marker, float* x, float* y, float* z) {
  if (!x || !y || !z) return;
  WithTrackableVoid(trackable, [&](cAppCore&, cTrackable& t) {
    const ::Marker* m = t.GetMarker(marker);
    // For a bad marker index the outputs keep their old values and nothing is reported, so callers
    // should set them beforehand.
    if (!m) return;
    *x = m->x, *y = m->y, *z = m->z;
  });
}

LM_API void LM_TrackablePointCloudMarker(int trackable, int marker, bool* found, float* x, float* y, float* z) {
  if (!found || !x || !y || !z) return;
  WithTrackableVoid(trackable, [&](cAppCore&, cTrackable& t) {
    // The index is checked here because the state's arrays are read directly below. The position
    // is written even when found is false, so callers must look at found before using it.
    if (marker < 0 || marker >= t.MarkerCount()) return;
    const CSolveState& state = t.State();
    *found = state.found[marker];
    *x = state.matched[marker].x, *y = state.matched[marker].y, *z = state.matched[marker].z;
  });
}

LM_API void LM_TrackableLocation(int trackable, float* x, float* y, float* z, float* qx, float* qy, float* qz,
                                 float* qw, float* yaw, float* pitch, float* roll) {
  // One null pointer makes the whole call do nothing; there is no way to ask for just some of the
  // values.
  if (!x || !y || !z || !qx || !qy || !qz || !qw || !yaw || !pitch || !roll) return;
  WithTrackableVoid(trackable, [&](cAppCore&, cTrackable& t) {
    float q[4];
    // The quaternion is worked out from the three angles on each call, in the order x, y, z, w, so
    // both forms describe the same rotation.
    cAppCore::EulerToQuaternion(t.Yaw(), t.Pitch(), t.Roll(), q[0], q[1], q[2], q[3]);
    *x = t.X(), *y = t.Y(), *z = t.Z();
    *qx = q[0], *qy = q[1], *qz = q[2], *qw = q[3];
    *yaw = t.Yaw(), *pitch = t.Pitch(), *roll = t.Roll();
  });
}

LM_API bool LM_IsTrackableTracked(int trackable) {
  return WithTrackable(trackable, false, [](cAppCore&, cTrackable& t) { return t.State().tracked; });
}

LM_API bool LM_TrackableEnabled(int trackable) {
  return WithTrackable(trackable, false, [](cAppCore&, cTrackable& t) { return t.Settings().enabled; });
}

LM_API void LM_SetTrackableEnabled(int trackable, bool enabled) {
  WithTrackableVoid(trackable, [enabled](cAppCore&, cTrackable& t) {
    ChangeTrackableSettings(t, [enabled](cTrackableSettings& s) { s.enabled = enabled; });
  });
}

LM_API int LM_TrackableID(int trackable) {
  return WithTrackable(trackable, 0, [](cAppCore&, cTrackable& t) { return static_cast<int>(t.Settings().id); });
}

LM_API void LM_SetTrackableID(int trackable, int id) {
  WithTrackableVoid(trackable, [id](cAppCore&, cTrackable& t) {
    ChangeTrackableSettings(t, [id](cTrackableSettings& s) { s.id = id; });
  });
}

LM_API const char* LM_TrackableName(int trackable) {
  // The result type is spelled out because nullptr alone would not give it. The pointer leads into
  // the trackable's own settings record, so callers should copy the text before changing the
  // settings or removing the trackable.
  return WithTrackable<const char*>(trackable, nullptr,
                                    [](cAppCore&, cTrackable& t) { return static_cast<const char*>(t.Settings().name); });
}

LM_API int LM_TrackableSettings(int trackable, cTrackableSettings* out) {
  if (!out) return LM_FAILED;
  return WithTrackable(trackable, LM_FAILED, [out](cAppCore&, cTrackable& t) {
    std::memcpy(static_cast<void*>(out), &t.Settings(), sizeof(cTrackableSettings));
    return LM_SUCCESS;
  });
}

LM_API int LM_SetTrackableSettings(int trackable, const cTrackableSettings* in) {
  if (!in) return LM_FAILED;
  return WithTrackable(trackable, LM_FAILED, [in](cAppCore&, cTrackable& t) {
    // Read as the trackables file is: a flag byte other than 0 or 1 becomes a true bool
    // (stored as it came, it would be an invalid bool). The trackable ends the texts
    // within their fields and bounds the history length.
    cTrackableSettings settings;
    settings.Read(reinterpret_cast<const uint8_t*>(in));
    t.SetSettings(settings);
    return LM_SUCCESS;
  });
}

LM_API int LM_TrackableTranslatePivot(int trackable, float x, float y, float z) {
  return WithTrackable(trackable, LM_FAILED, [&](cAppCore&, cTrackable& t) {
    // Moving the pivot one way equals moving the markers the other way: with x = 0.1, a marker at
    // 0.3 goes to 0.2.
    t.TranslateMarkers(-x, -y, -z);
    return LM_SUCCESS;
  });
}

LM_API void LM_AttachTrackableSolutionTest(int trackable, cTrackableSolutionTest* test) {
  WithTrackableVoid(trackable, [test](cAppCore& core, cTrackable& t) {
    // Clears harnesses of trackables that left the core's list by some way other than the removal
    // exports, before a new one is filed.
    ForgetRemovedSolutionTests(&core);
    // The harness keeps only a bare pointer, so the caller's test must live as long as it is
    // attached. A null test still installs a harness, which then answers true.
    AttachSolutionTest(t, test);
  });
}

LM_API void LM_DetachTrackableSolutionTest(int trackable, cTrackableSolutionTest* test) {
  // Passing a test other than the attached one changes nothing, and the caller is not told.
  WithTrackableVoid(trackable, [test](cAppCore&, cTrackable& t) { DetachSolutionTest(t, test); });
}
