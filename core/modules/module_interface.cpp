/*
 * Gives modules one static entry point to the engine core, its camera groups, trackables and
 * timeline. Most calls fetch the existing engine, forward the request and, when there is none, do
 * nothing or return a neutral value such as 0, false or null. Persistent settings and the camera
 * manager's queries bypass the engine and go to their own singletons. The calibration calls do
 * more work here: they copy camera models in and out, switch reconstruction on and project points
 * into a camera's image.
 */
#include "core/modules/module_interface.h"

#include "camera/core/camera.h"
#include "camera/manager/camera_manager.h"
#include "camera/util/persistent_settings.h"
#include "core/app_core.h"
#include "core/devices/device_entry.h"
#include "core/drawing/engine_drawing.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "tracking/trackables/trackable.h"

#include <cmath>

namespace {

// The engine core when one exists. Without one (a tool or benchmark driving a module on
// its own) the facade answers as an engine without cameras would, rather than building
// an engine core, which would start camera discovery as a side effect of a query.
cAppCore* Engine() { return cAppCore::Existing(); }

}  // namespace

bool cModuleInterface::HasFollowerDevice() { return Visorium::CameraManager::Instance()->HasFollowerDevice(); }

double cModuleInterface::TimeStamp() { return Visorium::CameraManager::Instance()->TimeStamp(); }

void cModuleInterface::SetPersistentDouble(const char* name, double value) {
  Core::cPersistentSettings::Instance()->WriteDouble(name, value);
}

void cModuleInterface::SetPersistentInt(const char* name, int value) {
  Core::cPersistentSettings::Instance()->WriteInt(name, value);
}

// The caller's variable is written only when the read succeeds, so it can hold a default
// beforehand; a false return leaves that default in place.
bool cModuleInterface::GetPersistentDouble(const char* name, double* out) {
  double value = 0.0;
  if (!Core::cPersistentSettings::Instance()->ReadDouble(name, value)) return false;
  *out = value;
  return true;
}

bool cModuleInterface::GetPersistentInt(const char* name, int* out) {
  // Read into a local of the store's own integer type first, so a failed read cannot disturb the
  // caller's value.
  int32_t value = 0;
  if (!Core::cPersistentSettings::Instance()->ReadInt(name, value)) return false;
  *out = value;
  return true;
}

void cModuleInterface::NotifyCameraSettingsChanged() {
  if (cAppCore* core = Engine()) core->NotifyCameraSettingsChanged();
}

bool cModuleInterface::CamerasUniform() {
  cAppCore* core = Engine();
  // With no engine there are no cameras that could differ, hence true rather than the usual false.
  return core ? core->AllCamerasInOneGroupSameModel() : true;
}

void cModuleInterface::StopRecording() {
  cAppCore* core = Engine();
  if (!core) return;
  // Goes live only if a recording is running, so a timeline in playback is left as it is. The
  // settings notification below is sent in either case.
  if (core->IsTimelineRecording()) core->GoLive();
  core->NotifySyncGroupSettingsChanged();
}

bool cModuleInterface::GetSyncStatus(float rates[6], bool flagsA[6], bool flagsB[6], bool* paused, bool* playback) {
  cAppCore* core = Engine();
  if (!core) return false;
  // Both timeline flags are optional and may be null. They are filled before the rates are asked
  // for, so they hold valid values even when this returns false, unless there is no engine, in
  // which case nothing is written.
  if (playback) *playback = core->IsTimelineInPlayback();
  if (paused) *paused = core->IsTimelinePaused();
  return core->GetSyncInputRates(rates, flagsA, flagsB);
}

void cModuleInterface::SaveTimeline(const char* fileName) {
  if (cAppCore* core = Engine()) core->SaveTimeline(fileName);
}

void cModuleInterface::StartRecording() {
  if (cAppCore* core = Engine()) core->StartRecording();
}

void cModuleInterface::GoLive() {
  if (cAppCore* core = Engine()) core->GoLive();
}

cTimeline* cModuleInterface::Timeline(int flag) {
  cAppCore* core = Engine();
  // Only flag 0 names a timeline; any other value gives null even with an engine running.
  return core && flag == 0 ? core->Timeline() : nullptr;
}

bool cModuleInterface::IsPlayingBack() {
  cAppCore* core = Engine();
  return core ? core->IsTimelineInPlayback() : false;
}

bool cModuleInterface::FlashCameraFirmware() {
  cAppCore* core = Engine();
  return core ? core->CheckFirmwareFlashTarget() : false;
}

int cModuleInterface::ObjectCount() {
  cAppCore* core = Engine();
  return core ? core->Statistics().objectCount : 0;
}

float cModuleInterface::AverageProcessingTime() {
  cAppCore* core = Engine();
  // The figure is the latency from the engine's statistics, narrowed to float.
  return core ? static_cast<float>(core->Statistics().latency) : 0.0f;
}

void cModuleInterface::ApplyTrackingLayout() {
  if (cAppCore* core = Engine()) core->NotifyApplyTrackingLayout();
}

void cModuleInterface::ApplyDefaultLayout() {
  if (cAppCore* core = Engine()) core->NotifyApplyDefaultLayout();
}

void cModuleInterface::RequestSaveCalibration(void* result) {
  if (cAppCore* core = Engine()) core->NotifyRequestSaveCalibration(result);
}

void cModuleInterface::RequestSaveCalibrationTimeline() {
  if (cAppCore* core = Engine()) core->NotifyRequestSaveCalibrationTimeline();
}

void cModuleInterface::ShowReconstructionProperties() {
  if (cAppCore* core = Engine()) core->NotifyShowReconstructionProperties();
}

void cModuleInterface::AddCalibrationFrame(double time, int id, int count, Visorium::Frame** frames) {
  if (cAppCore* core = Engine()) core->AddCalibrationFrame(time, id, count, frames);
}

void cModuleInterface::ClearCalibrationRecording() {
  if (cAppCore* core = Engine()) core->ClearCalibrationRecording();
}

Visorium::Camera* cModuleInterface::CameraInGroup(int group, int index) {
  cAppCore* core = Engine();
  // The engine, the group and the camera entry may each be null; the first null met ends the chain
  // and the caller gets null.
  SyncGroup* g = core ? core->SyncGroupByIndex(group) : nullptr;
  TrackerCamera* camera = g ? g->Camera(index) : nullptr;
  return camera ? camera->Camera() : nullptr;
}

int cModuleInterface::CameraCountInGroup(int group) {
  cAppCore* core = Engine();
  SyncGroup* g = core ? core->SyncGroupByIndex(group) : nullptr;
  return g ? g->CameraCount() : 0;
}

void cModuleInterface::OrderCamerasByAzimuth() {
  if (cAppCore* core = Engine()) core->OrderCamerasByAzimuth();
}

int cModuleInterface::CommonExposure() {
  cAppCore* core = Engine();
  // A result of 0 also stands for no engine, so callers should not take it as a measured exposure.
  return core ? core->CommonExposure() : 0;
}

int cModuleInterface::CommonFrameRate() {
  cAppCore* core = Engine();
  return core ? core->CommonFrameRate() : 0;
}

int cModuleInterface::CheckShutterGogglesCameras() {
  cAppCore* core = Engine();
  return core ? core->CheckShutterGogglesCameras() : 0;
}

int cModuleInterface::CameraGroupCount() {
  cAppCore* core = Engine();
  return core ? core->SyncGroupCount() : 0;
}

bool cModuleInterface::HubConnected() {
  cAppCore* core = Engine();
  if (!core) return false;
  for (int i = 0; i < core->DeviceCount(); ++i) {
    DeviceEntry* entry = core->DeviceByIndex(i);
    // An entry may have no device behind it, so that is tested before the hub question. The first
    // hub found ends the search.
    if (entry->Device() && entry->Device()->IsHub()) return true;
  }
  return false;
}

Visorium::Camera* cModuleInterface::CameraBySerial(int serial) {
  cAppCore* core = Engine();
  TrackerCamera* camera = core ? core->CameraBySerial(serial) : nullptr;
  return camera ? camera->Camera() : nullptr;
}

Visorium::Camera* cModuleInterface::CameraByIndex(int index) {
  cAppCore* core = Engine();
  TrackerCamera* camera = core ? core->CameraByIndex(index) : nullptr;
  return camera ? camera->Camera() : nullptr;
}

int cModuleInterface::CameraCount() {
  cAppCore* core = Engine();
  return core ? core->CameraCount() : 0;
}

int cModuleInterface::LoadCalibrationFromCamera() {
  cAppCore* core = Engine();
  if (!core) return 0;
  // Searches from the last camera to the first and loads from the first one met with revision 16
  // or 17, so at most one calibration is loaded per call. The return value is the camera count,
  // whether or not such a camera was found.
  for (int i = core->CameraCount() - 1; i >= 0; --i) {
    Visorium::Camera* camera = core->CameraByIndex(i)->Camera();
    if (camera && (camera->Revision() == 16 || camera->Revision() == 17)) {
      core->LoadDeviceCalibration(core->CameraByIndex(i));
      break;
    }
  }
  return core->CameraCount();
}

// A missing group is refused by throwing a string literal, so the caller has to catch const char*;
// a handler for std::exception would not see it.
void cModuleInterface::SetGroundPlane(int group) {
  cAppCore* core = Engine();
  SyncGroup* g = core ? core->SyncGroupByIndex(group) : nullptr;
  // The caller shows the refusal: a silent return would report a ground plane never set.
  if (!g) throw "Need exactly 3 markers.  Select the ground plane markers manually to avoid issues with spurious markers";
  // If this throws, the clearing below is not reached and the marker selection stays as it was.
  g->SetGroundPlane(0.0, 0.0);  // no tool size known here: rotate and move, no scaling; throws its refusals
  // Also when the group used its own three markers: the selection made for it is spent.
  core->ClearMarkerSelection();
}

int cModuleInterface::BlockVisibleMarkers() {
  cAppCore* core = Engine();
  if (!core) return 0;
  // Capture starts in each group in turn, and the caller gets the number of groups, not of
  // markers.
  for (int i = 0; i < core->SyncGroupCount(); ++i) core->SyncGroupByIndex(i)->StartMaskCapture();
  return core->SyncGroupCount();
}

void cModuleInterface::TranslateCaptureVolume(double x, double y, double z, int group) {
  cAppCore* core = Engine();
  // An unknown group is ignored without notice; unlike SetGroundPlane, nothing is thrown.
  if (SyncGroup* g = core ? core->SyncGroupByIndex(group) : nullptr) g->TranslateCaptureVolume(x, y, z);
}

bool cModuleInterface::TriangulatePoint(int count, int serials[], float xs[], float ys[], float* x, float* y,
                                        float* z) {
  cAppCore* core = Engine();
  // Group 0 is the only one consulted, so the serials should belong to cameras calibrated there.
  SyncGroup* g = core ? core->SyncGroupByIndex(0) : nullptr;
  return g && g->TriangulateSingleMarker(count, serials, xs, ys, x, y, z);
}

bool cModuleInterface::GetCameraCalibration(Visorium::Camera* camera, Visorium::LensDistortion& lens,
                                            double position[3], double orientation[9]) {
  cAppCore* core = Engine();
  // A null camera is caught before the lookup. With no engine or no matching tracker camera the
  // function returns false and leaves the outputs untouched.
  TrackerCamera* tracker = camera && core ? core->TrackerCameraOf(camera) : nullptr;
  if (!tracker) return false;
  const cCameraModel& model = tracker->CameraModel();
  lens.cx = model.principalX;
  lens.cy = model.principalY;
  lens.fx = model.focalX;
  lens.fy = model.focalY;
  lens.k1 = model.k1;
  lens.k2 = model.k2;
  lens.k3 = model.k3;
  for (int i = 0; i < 3; ++i) position[i] = model.position[i];
  for (int i = 0; i < 9; ++i) orientation[i] = model.orientation[i];
  return true;
}

bool cModuleInterface::SetCameraCalibration(Visorium::Camera* camera, const Visorium::LensDistortion& lens,
                                            const float position[3], const float orientation[9], float value) {
  cAppCore* core = Engine();
  TrackerCamera* tracker = camera && core ? core->TrackerCameraOf(camera) : nullptr;
  if (!tracker) return false;
  // Starts from a copy of the current model, so whatever the arguments do not cover keeps its
  // value when the whole model is set again.
  cCameraModel model = tracker->CameraModel();
  model.principalX = lens.cx;
  model.principalY = lens.cy;
  model.focalX = lens.fx;
  model.focalY = lens.fy;
  model.k1 = lens.k1;
  model.k2 = lens.k2;
  model.k3 = lens.k3;
  model.p1 = lens.p1;
  model.p2 = lens.p2;
  for (int i = 0; i < 3; ++i) model.position[i] = position[i];
  for (int i = 0; i < 9; ++i) model.orientation[i] = orientation[i];
  tracker->SetCameraModel(model);
  SyncGroup* group = tracker->Group();
  // A camera outside any group still keeps its new model; there is just no reconstruction or group
  // setting to bring up to date, so this counts as success.
  if (!group) return true;
  group->UpdateCameraInReconstruction(tracker, value);
  cCameraGroupSettings settings = group->GetSettings();
  // A value of 0.0005 is stored as a residual of 0.5. Zero or a negative value keeps the residual
  // the group already had.
  if (value > 0.0f) settings.residual = value * 1000.0;
  // Settings are written and listeners notified only when there is something to change: with
  // reconstruction already on and a value of 0, both are skipped. This spares a notification when
  // a caller only moves a camera.
  if (!settings.reconstructionEnabled || value != 0.0f) {
    settings.reconstructionEnabled = 1;
    group->SetSettings(settings);
    core->NotifySyncGroupSettingsChanged();
  }
  return true;
}

// Takes the point into the camera's axes, divides by depth, scales by focal length, adds the
// principal point and passes the result through UndistortPoint. When no image position can be
// found u and v are left unwritten, so callers should preset them.
void cModuleInterface::ProjectToCamera(int serial, float x, float y, float z, float* u, float* v) {
  cAppCore* core = Engine();
  TrackerCamera* tracker = core ? core->CameraBySerial(serial) : nullptr;
  if (!tracker) return;
  const cCameraModel& m = tracker->CameraModel();
  const double d[3] = {x - m.position[0], y - m.position[1], z - m.position[2]};
  double c[3];
  // Multiplies by the transpose of the orientation, taken as rows of three. For a rotation that is
  // the inverse, so the world offset d becomes an offset along the camera's own axes.
  for (int r = 0; r < 3; ++r) c[r] = m.orientation[r] * d[0] + m.orientation[3 + r] * d[1] + m.orientation[6 + r] * d[2];
  // A point in the camera's own plane has no image: nothing is written, as for no camera.
  if (c[2] == 0.0) return;
  // The focal length's sign is dropped, so a negative one does not mirror the image. With c = (1,
  // 0, 2), focalX of -800 and principalX of 320, px is 0.5 x 800 + 320 = 720.
  float px = static_cast<float>(c[0] / c[2] * std::fabs(m.focalX) + m.principalX);
  float py = static_cast<float>(c[1] / c[2] * std::fabs(m.focalY) + m.principalY);
  // A depth very close to zero passes the test above but can overflow float; such a point is
  // treated as having no image.
  if (!std::isfinite(px) || !std::isfinite(py)) return;
  // Changes px and py in place, so it has to come before they are handed out. Either output
  // pointer may be null if the caller wants one coordinate only.
  tracker->UndistortPoint(px, py);
  if (u) *u = px;
  if (v) *v = py;
}

cTrackable* cModuleInterface::TrackableByIndex(int index) {
  cAppCore* core = Engine();
  return core ? core->TrackableByIndex(index) : nullptr;
}

const CSolveState* cModuleInterface::TrackableState(int index) {
  cAppCore* core = Engine();
  cTrackable* trackable = core ? core->TrackableByIndex(index) : nullptr;
  // This is the address of the trackable's state, not a copy made for the caller, so it must not
  // be kept beyond the trackable's life.
  return trackable ? &trackable->State() : nullptr;
}

int cModuleInterface::TrackableCount() {
  cAppCore* core = Engine();
  return core ? core->TrackableCount() : 0;
}

cApplicationModule* cModuleInterface::ModuleByID(int id) {
  cAppCore* core = Engine();
  // Null covers a missing engine as well as whatever the engine returns for an unknown ID, so test
  // the result before use.
  return core ? core->ModuleByID(id) : nullptr;
}

void cModuleInterface::DrawCircle(float x, float y, float radius) {
  if (cAppCore* core = Engine()) core->DrawCircle(x, y, radius);
}

GLFont* cModuleInterface::OverlayFont() {
  cAppCore* core = Engine();
  // Null without an engine, so text drawing has to check the font first.
  return core ? core->TextFont() : nullptr;
}
