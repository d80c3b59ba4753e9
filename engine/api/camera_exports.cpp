// Camera exports: cameras by their index in the engine core's camera list. Every export
// tests the engine, the index and the caller's pointers before it touches anything.
#include "QVLumetrax64.h"

#include "camera/core/camera.h"
#include "camera/frames/bmp_file.h"
#include "camera/frames/frame.h"
#include "camera/frames/object.h"
#include "camera/util/startup_settings.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "engine/api/camera_geometry.h"
#include "engine/api/engine_state.h"
#include "platform/replace_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace LumetraEngine;

namespace {

// Runs body(tracker, camera) for a valid camera index of a running engine; the failure
// value otherwise, or when the body throws.
template <class Result, class Body>
Result WithCamera(int index, Result failure, Body&& body) noexcept {
  // Both the tracker camera and the camera it wraps must exist before body runs, so the bodies
  // below take references and need no null tests of their own. The tests sit inside Guarded too,
  // so a throwing lookup also ends in the failure value.
  return Guarded(failure, [&]() -> Result {
    cAppCore* core = EngineCore();
    if (!core || index < 0 || index >= core->CameraCount()) return failure;
    TrackerCamera* tracker = core->CameraByIndex(index);
    if (!tracker || !tracker->Camera()) return failure;
    return body(*tracker, *tracker->Camera());
  });
}

template <class Body>
void WithCameraVoid(int index, Body&& body) noexcept {
  // The bool only gives WithCamera a result type and is dropped here: a void export ignores a bad
  // index without telling the caller.
  WithCamera(index, false, [&](TrackerCamera& tracker, Visorium::Camera& camera) {
    body(tracker, camera);
    return true;
  });
}

// The observed centroid of 2D object `marker` of the camera's current frame.
bool ObjectCentroid(TrackerCamera& tracker, int marker, float& x, float& y) {
  // x and y are written only on success. The marker index is tested against the frame fetched in
  // this call, not against a count the caller got earlier.
  Visorium::Frame* frame = tracker.CurrentFrame();
  if (!frame || marker < 0 || marker >= frame->ObjectCount()) return false;
  const Visorium::Object* object = frame->Object(marker);
  x = object->X();
  y = object->Y();
  return true;
}

// Names handed out stay valid until the next name query of the same camera index: the
// camera object keeps its name behind a lock and may rename itself on another thread.
constexpr int kNameLength = 128;
// One slot for each camera index, so the names of two cameras can be held at the same time. The
// extra byte is for the terminator.
char gNames[cAppCore::kMaxCameras][kNameLength + 1];

}  // namespace

// Zero stands both for an engine without cameras and for no engine core at all.
LM_API int LM_CameraCount(void) {
  return Guarded(0, [] {
    cAppCore* core = EngineCore();
    return core ? core->CameraCount() : 0;
  });
}

// Hands out the address of the engine's own camera object, not a copy; null for a bad index or
// when no engine is running.
LM_API LMCamera* LM_GetCamera(int camera) {
  return WithCamera<LMCamera*>(camera, nullptr, [](TrackerCamera&, Visorium::Camera& c) { return &c; });
}

LM_API const char* LM_CameraName(int camera) {
  return WithCamera<const char*>(camera, nullptr, [camera](TrackerCamera&, Visorium::Camera& c) {
    // Length and bytes both come from this local string, so a rename on another thread cannot mix
    // two names in the slot.
    const std::string name = c.Name();
    char* slot = gNames[camera];
    // Longer names are cut: of a 200-byte name the first 128 bytes are kept and the terminator
    // goes to slot[128], the last byte of the slot.
    const size_t length = std::min(name.size(), static_cast<size_t>(kNameLength));
    std::memcpy(slot, name.data(), length);
    slot[length] = '\0';
    return static_cast<const char*>(slot);
  });
}

// A camera that has no current frame yet reports 0, just like a frame without objects.
LM_API int LM_CameraMarkerCount(int camera) {
  return WithCamera(camera, 0, [](TrackerCamera& tracker, Visorium::Camera&) {
    Visorium::Frame* frame = tracker.CurrentFrame();
    return frame ? frame->ObjectCount() : 0;
  });
}

// Looks the current frame up again, so an index taken from LM_CameraMarkerCount can be refused
// here if the frame now has fewer objects. On false, a missing marker leaves the caller's values
// as they were.
LM_API bool LM_CameraMarker(int camera, int marker, float* x, float* y) {
  if (!x || !y) return false;
  return WithCamera(camera, false, [&](TrackerCamera& tracker, Visorium::Camera&) {
    return ObjectCentroid(tracker, marker, *x, *y);
  });
}

LM_API bool LM_CameraMarkerPredistorted(int camera, int marker, float* x, float* y) {
  if (!x || !y) return false;
  return WithCamera(camera, false, [&](TrackerCamera& tracker, Visorium::Camera&) {
    // Worked out in locals, so the caller's values change only once both the lookup and the
    // conversion have succeeded.
    float cx = 0.0f, cy = 0.0f;
    if (!ObjectCentroid(tracker, marker, cx, cy)) return false;
    tracker.DistortPoint(cx, cy);
    *x = cx;
    *y = cy;
    return true;
  });
}

// The three location exports each take one component of the position from a freshly built model. A
// result of 0 can be a real coordinate or a failed lookup; the caller cannot tell them apart from
// the value alone.
LM_API float LM_CameraXLocation(int camera) {
  return WithCamera(camera, 0.0f, [](TrackerCamera& t, Visorium::Camera&) { return ModelOf(t).position[0]; });
}

LM_API float LM_CameraYLocation(int camera) {
  return WithCamera(camera, 0.0f, [](TrackerCamera& t, Visorium::Camera&) { return ModelOf(t).position[1]; });
}

LM_API float LM_CameraZLocation(int camera) {
  return WithCamera(camera, 0.0f, [](TrackerCamera& t, Visorium::Camera&) { return ModelOf(t).position[2]; });
}

LM_API float LM_CameraOrientationMatrix(int camera, int index) {
  if (index < 0 || index > 8) return 0.0f;
  return WithCamera(camera, 0.0f,
                    [index](TrackerCamera& t, Visorium::Camera&) { return ModelOf(t).orientation[index]; });
}

LM_API bool LM_CameraRay(int camera, float x, float y, float* x0, float* y0, float* z0, float* x1, float* y1,
                         float* z1) {
  if (!x0 || !y0 || !z0 || !x1 || !y1 || !z1) return false;
  return WithCamera(camera, false, [&](TrackerCamera& tracker, Visorium::Camera&) {
    // The ray depends only on the model and the image point, yet a camera without a current frame
    // is refused.
    if (!tracker.CurrentFrame()) return false;
    const ApiCameraModel model = ModelOf(tracker);
    float near[3], far[3];
    // ImageRay applies no lens correction, so x and y are taken as already corrected. The second
    // point minus the first gives the ray's direction, scaled to unit depth rather than unit
    // length.
    ImageRay(model, x, y, near, far);
    *x0 = near[0], *y0 = near[1], *z0 = near[2];
    *x1 = far[0], *y1 = far[1], *z1 = far[2];
    return true;
  });
}

LM_API void LM_CameraBackproject(int camera, float x, float y, float z, float* cameraX, float* cameraY) {
  if (!cameraX || !cameraY) return;
  WithCameraVoid(camera, [&](TrackerCamera& tracker, Visorium::Camera&) {
    // Backproject yields the position of an ideal lens, which DistortPoint then adjusts in place.
    // Both work on locals, so a failed call leaves the outputs untouched, and that is the only
    // sign of failure a caller gets.
    float u = 0.0f, v = 0.0f;
    Backproject(ModelOf(tracker), x, y, z, u, v);
    tracker.DistortPoint(u, v);
    *cameraX = u;
    *cameraY = v;
  });
}

LM_API void LM_CameraDistort2DPoint(int camera, float* x, float* y) {
  if (!x || !y) return;
  WithCameraVoid(camera, [&](TrackerCamera& tracker, Visorium::Camera&) { tracker.UndistortPoint(*x, *y); });
}

LM_API void LM_CameraUndistort2DPoint(int camera, float* x, float* y) {
  if (!x || !y) return;
  WithCameraVoid(camera, [&](TrackerCamera& tracker, Visorium::Camera&) { tracker.DistortPoint(*x, *y); });
}

// Replaces position, orientation and lens terms together; orientation must point to nine floats in
// row-major order. A camera outside any sync group still gets its model and the call returns true.
LM_API bool LM_CameraModel(int camera, float x, float y, float z, const float* orientation, float cx, float cy,
                           float fx, float fy, float k1, float k2, float k3, float p1, float p2) {
  if (!orientation) return false;
  return WithCamera(camera, false, [&](TrackerCamera& tracker, Visorium::Camera&) {
    ApiCameraModel model;
    model.position[0] = x, model.position[1] = y, model.position[2] = z;
    for (int i = 0; i < 9; ++i) model.orientation[i] = orientation[i];
    model.cx = cx, model.cy = cy, model.fx = fx, model.fy = fy;
    model.k1 = k1, model.k2 = k2, model.k3 = k3, model.p1 = p1, model.p2 = p2;
    // The model is stored before the group is told to update the camera, so that the update comes
    // after the new values are in place.
    ApplyModel(tracker, model);
    if (SyncGroup* group = tracker.Group()) {
      // Settings are copied out whole, changed and handed back whole.
      cCameraGroupSettings settings = group->GetSettings();
      group->UpdateCameraInReconstruction(&tracker, settings.residual);
      // Settings are written back and listeners notified only when reconstruction was off, so
      // repeated calls for several cameras of a group do this once at most while it stays on.
      if (settings.reconstructionEnabled == 0) {
        settings.reconstructionEnabled = 1;
        group->SetSettings(settings);
        // The core is not tested again: WithCamera has already found it non-null for this call.
        EngineCore()->NotifySyncGroupSettingsChanged();
      }
    }
    return true;
  });
}

// True means the camera was found and no setter threw. The setters run in this order, so a throw
// part way leaves the earlier settings applied.
LM_API bool LM_SetCameraSettings(int camera, int videoType, int exposure, int threshold, int intensity) {
  return WithCamera(camera, false, [&](TrackerCamera&, Visorium::Camera& c) {
    c.SetVideoType(videoType);
    c.SetExposure(exposure);
    c.SetThreshold(threshold);
    c.SetIntensity(intensity);
    return true;
  });
}

LM_API bool LM_SetCameraGrayscaleDecimation(int camera, int decimation) {
  return WithCamera(camera, false, [&](TrackerCamera&, Visorium::Camera& c) {
    c.SetGrayscaleDecimation(decimation);
    return true;
  });
}

// Returns 0 for a failed lookup as well as for a camera that reports 0.
LM_API int LM_CameraGrayscaleDecimation(int camera) {
  return WithCamera(camera, 0, [](TrackerCamera&, Visorium::Camera& c) { return c.GrayscaleDecimation(); });
}

LM_API bool LM_SetCameraMJPEGHighQuality(int camera, int quality) {
  return WithCamera(camera, false, [&](TrackerCamera&, Visorium::Camera& c) {
    // A camera without this setting is refused before the setter is reached; the caller sees the
    // same false as for a bad index.
    if (!c.HasMJPEGQuality()) return false;
    c.SetMJPEGQuality(quality);
    return true;
  });
}

LM_API bool LM_SetCameraHighPower(int camera, bool enable) {
  return WithCamera(camera, false, [&](TrackerCamera&, Visorium::Camera& c) {
    // Having the mode is not enough, it must be available now. This applies to switching off as
    // well, so enable = false also returns false while the mode is unavailable.
    if (!c.HasHighPowerMode() || !c.HighPowerAvailable()) return false;
    c.SetHighPowerMode(enable);
    return true;
  });
}

LM_API bool LM_SetCameraAEC(int camera, bool enable) {
  return WithCamera(camera, false, [&](TrackerCamera&, Visorium::Camera& c) {
    if (!c.HasAEC()) return false;
    c.SetAEC(enable);
    return true;
  });
}

LM_API bool LM_SetCameraAGC(int camera, bool enable) {
  return WithCamera(camera, false, [&](TrackerCamera&, Visorium::Camera& c) {
    if (!c.HasAGC()) return false;
    c.SetAGC(enable);
    return true;
  });
}

LM_API bool LM_SetCameraFilterSwitch(int camera, bool infrared) {
  return WithCamera(camera, false, [&](TrackerCamera&, Visorium::Camera& c) {
    if (!c.HasIRFilterSwitch()) return false;
    c.SetIRFilter(infrared);
    return true;
  });
}

LM_API bool LM_CameraFrameBuffer(int camera, int width, int height, int span, int bitsPerPixel,
                                 unsigned char* buffer) {
  if (!buffer || width <= 0 || height <= 0) return false;
  if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  // Bytes in one row: 640 pixels at 24 bits take 1920. A span of 0 then means tightly packed rows
  // of 1920, 2048 leaves 128 bytes of padding per row, and 1900 is refused.
  const int rowBytes = width * (bitsPerPixel / 8);
  if (span == 0) span = rowBytes;
  // A span shorter than a row would make the drawing run past the caller's buffer.
  if (span < rowBytes) return false;
  return WithCamera(camera, false, [&](TrackerCamera& tracker, Visorium::Camera&) {
    Visorium::Frame* frame = tracker.CurrentFrame();
    if (!frame) return false;
    frame->RasterizeInto(width, height, span, bitsPerPixel, buffer);
    return true;
  });
}

LM_API bool LM_CameraFrameBufferSaveAsBMP(int camera, const char* file) {
  if (!file) return false;
  return WithCamera(camera, false, [file](TrackerCamera& tracker, Visorium::Camera& c) {
    Visorium::Frame* frame = tracker.CurrentFrame();
    const int width = c.Width(), height = c.Height();
    if (!frame || width <= 0 || height <= 0) return false;
    std::vector<uint8_t> grey(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Drawn at the camera's own size with 8 bits per pixel, so the span equals the width and the
    // vector holds exactly width * height bytes.
    frame->RasterizeInto(width, height, width, 8, grey.data());
    // Built in memory and renamed into place: a failed write leaves no half picture.
    char* bytes = nullptr;
    size_t size = 0;
    std::FILE* memory = open_memstream(&bytes, &size);
    if (!memory) return false;
    // The callback fills row y by repeating each grey value in the three colour bytes, so the
    // 24-bit picture stays grey.
    bool ok = Visorium::WriteBmp24(memory, width, height, {}, [&](int y, uint8_t* bgr) {
      const uint8_t* row = grey.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      for (int x = 0; x < width; ++x) bgr[x * 3] = bgr[x * 3 + 1] = bgr[x * 3 + 2] = row[x];
    });
    // Closing comes first in the expression so that it happens even after a failed write. It must
    // also precede ReplaceFile, since bytes and size are settled only once the memory stream is
    // flushed or closed.
    ok = std::fclose(memory) == 0 && ok;
    ok = ok && Platform::ReplaceFile(file, bytes, size);
    // The buffer made by open_memstream belongs to the caller and is released with free, whether
    // or not the file was replaced.
    std::free(bytes);
    return ok;
  });
}

// A null module or a bad camera index is ignored silently. The module's pointer is passed on as it
// is; nothing is copied here.
LM_API void LM_AttachCameraModule(int camera, LMCameraModule* module) {
  if (!module) return;
  WithCameraVoid(camera, [module](TrackerCamera&, Visorium::Camera& c) { c.AttachModule(module); });
}

LM_API void LM_DetachCameraModule(int camera, LMCameraModule* module) {
  if (!module) return;
  WithCameraVoid(camera, [module](TrackerCamera&, Visorium::Camera& c) { c.DetachModule(module); });
}

// Goes to the startup settings singleton rather than the engine core, so unlike the camera exports
// it does not need a running engine.
LM_API bool LM_IsFilterSwitchEnabled(void) {
  return Guarded(false, [] { return Visorium::cVisoriumStartupSettings::Instance()->FilterSwitchEnabled(); });
}

LM_API int LM_SetEnabledFilterSwitch(bool enable) {
  GuardedVoid([enable] { Visorium::cVisoriumStartupSettings::Instance()->SetFilterSwitchEnabled(enable); });
  return LM_SUCCESS;
}
