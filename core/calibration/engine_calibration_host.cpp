/*
 * Adapts the engine core to the calibration interface by translating between calibration
 * structures and the core's cameras, models and groups. Camera calls look up the tracker camera
 * belonging to the given camera, and the calls that cannot go on without one throw a string
 * literal. Writes of models and group settings start from the current values and replace just the
 * fields that a calibration carries. Group settings pass through one shared field list in both
 * directions, and applying them may also restart the group's reconstruction.
 */
#include "core/calibration/engine_calibration_host.h"

#include "camera/core/camera.h"
#include "core/app_core.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/settings/settings_records.h"

#include <algorithm>
#include <type_traits>

namespace {

// The group values a calibration carries, paired with the settings fields (same units;
// the settings' int flags are the calibration's bools).
template <class Calibration, class Settings, class Copy>
void EachGroupField(Calibration& c, Settings& s, Copy copy) {
  // One list serves both directions: the calibration field is the first argument, the settings
  // field the second, and the callback decides which is assigned. A field missing here is carried
  // neither way and keeps the destination's old value.
  copy(c.reconstructionEnabled, s.reconstructionEnabled);
  copy(c.residual, s.residual);
  copy(c.minimumAngle, s.minimumAngle);
  copy(c.minimumRays, s.minimumRays);
  copy(c.minimumRayLength, s.minimumRayLength);
  copy(c.maximumRayLength, s.maximumRayLength);
  copy(c.pixelGutter, s.pixelGutter);
  copy(c.maximum2DObjects, s.maximum2DObjects);
  copy(c.maximumCalculationTime, s.maximumCalculationTime);
  // The two sides name these distances differently, so the pairing rests on these two lines;
  // swapping them would exchange the values on load and on save alike.
  copy(c.distance1, s.distance40);
  copy(c.distance2, s.distance48);
  copy(c.rayRanking, s.rayRanking);
  copy(c.minimumRayCount, s.minimumRayCount);
  copy(c.boundReconstruction, s.boundReconstruction);
  // The bounds array runs minimum then maximum for each axis: X in 0 and 1, Y in 2 and 3, Z in 4
  // and 5.
  copy(c.bounds[0], s.boundsMinX);
  copy(c.bounds[1], s.boundsMaxX);
  copy(c.bounds[2], s.boundsMinY);
  copy(c.bounds[3], s.boundsMaxY);
  copy(c.bounds[4], s.boundsMinZ);
  copy(c.bounds[5], s.boundsMaxZ);
  copy(c.interleaveGroup, s.interleaveGroup);
  copy(c.shutterOffset, s.shutterOffset);
  copy(c.precisionPacketCap, s.precisionPacketCap);
}

}  // namespace

// Gives a reference, so callers need no null check; the exception is a const char* and must be
// caught as that type.
TrackerCamera& cEngineCalibrationHost::Tracker(Visorium::Camera* camera) {
  TrackerCamera* tracker = mCore.TrackerCameraOf(camera);
  if (!tracker) throw "Camera not found";
  return *tracker;
}

int cEngineCalibrationHost::CameraCount() { return mCore.CameraCount(); }

Visorium::Camera* cEngineCalibrationHost::CameraByIndex(int index) {
  TrackerCamera* tracker = mCore.CameraByIndex(index);
  return tracker ? tracker->Camera() : nullptr;
}

Visorium::Camera* cEngineCalibrationHost::CameraBySerial(int serial) {
  // Counting down makes the first match the last one in the core's order: with equal serials at
  // indices 1 and 4, the camera at 4 is returned.
  for (int i = mCore.CameraCount() - 1; i >= 0; --i) {
    Visorium::Camera* camera = CameraByIndex(i);
    if (camera && camera->Serial() == serial) return camera;
  }
  return nullptr;
}

void cEngineCalibrationHost::AddVirtualCamera(Visorium::Camera* camera) {
  if (!mCore.AddVirtualCamera(camera)) throw "Unable to create virtual camera";
}

int cEngineCalibrationHost::CameraGroupIndex(Visorium::Camera* camera) {
  // Asks the core directly instead of through Tracker, so a camera that is not held, or has no
  // group, yields -1 and no exception.
  TrackerCamera* tracker = mCore.TrackerCameraOf(camera);
  return tracker && tracker->Group() ? mCore.SyncGroupIndex(tracker->Group()) : -1;
}

void cEngineCalibrationHost::MoveCameraToSyncGroup(Visorium::Camera* camera, int group) {
  mCore.MoveCameraToSyncGroup(&Tracker(camera), group);
}

float cEngineCalibrationHost::HorizonAngle(Visorium::Camera* camera) { return Tracker(camera).HorizonAngle(); }

void cEngineCalibrationHost::SetHorizonAngle(Visorium::Camera* camera, float degrees) {
  Tracker(camera).SetHorizonAngle(degrees);
}

void cEngineCalibrationHost::RefreshMaskImage(Visorium::Camera* camera) { Tracker(camera).RefreshMaskBitmap(); }

// The result tells whether the tracker camera uses its lens model, not whether the call succeeded:
// out is filled in either case, and a camera that is not held throws.
bool cEngineCalibrationHost::CameraModel(Visorium::Camera* camera, CalibrationCameraModel& out) {
  const TrackerCamera& tracker = Tracker(camera);
  const cCameraModel& model = tracker.CameraModel();
  out.principalX = model.principalX;
  out.principalY = model.principalY;
  out.focalX = model.focalX;
  out.focalY = model.focalY;
  out.radial = {model.k1, model.k2, model.k3};
  out.tangential = {model.p1, model.p2};
  std::copy(std::begin(model.position), std::end(model.position), out.position.begin());
  std::copy(std::begin(model.orientation), std::end(model.orientation), out.orientation.begin());
  return tracker.UsesLensModel();
}

void cEngineCalibrationHost::SetCameraModel(Visorium::Camera* camera, const CalibrationCameraModel& in) {
  TrackerCamera& tracker = Tracker(camera);
  // Works on a copy of the current model, so a field not assigned below keeps its value, and the
  // tracker camera receives the finished model in a single call.
  cCameraModel model = tracker.CameraModel();
  model.principalX = in.principalX;
  model.principalY = in.principalY;
  model.focalX = in.focalX;
  model.focalY = in.focalY;
  model.k1 = in.radial[0];
  model.k2 = in.radial[1];
  model.k3 = in.radial[2];
  model.p1 = in.tangential[0];
  model.p2 = in.tangential[1];
  std::copy(in.position.begin(), in.position.end(), model.position);
  std::copy(in.orientation.begin(), in.orientation.end(), model.orientation);
  tracker.SetCameraModel(model);
}

bool cEngineCalibrationHost::PoseOverride(Visorium::Camera* camera, CalibrationResultBytes& out) {
  const CameraCalibrationRecord* record = Tracker(camera).CalibrationRecord();
  // Without a record out stays untouched, so the caller may read it only after a true result.
  if (!record) return false;
  out = record->ToBytes();
  return true;
}

void cEngineCalibrationHost::SetPoseOverride(Visorium::Camera* camera, const CalibrationResultBytes& bytes) {
  CameraCalibrationRecord record;
  record.Read(bytes.data(), bytes.size());
  Tracker(camera).SetCalibrationRecord(record);
}

int cEngineCalibrationHost::SyncGroupCount() { return mCore.SyncGroupCount(); }

void cEngineCalibrationHost::AddSyncGroup() {
  if (!mCore.CreateSyncGroup()) throw "Invalid camera group count";
}

void cEngineCalibrationHost::GroupSettings(int group, CalibrationGroupSettings& out) {
  SyncGroup* g = mCore.SyncGroupByIndex(group);
  if (!g) throw "Unable to move camera to sync group (sync group out of range)";
  ToCalibration(g->GetSettings(), out);
}

void cEngineCalibrationHost::SetGroupSettings(int group, const CalibrationGroupSettings& settings) {
  SyncGroup* g = mCore.SyncGroupByIndex(group);
  if (!g) throw "Unable to move camera to sync group (sync group out of range)";
  // Starts from the group's present settings because the calibration covers just the fields listed
  // in EachGroupField; a fresh structure would lose the others.
  cCameraGroupSettings next = g->GetSettings();
  FromCalibration(settings, next);
  // The group must hold the new values before the core sends its notice, or a listener reading
  // them back would see the old ones.
  ApplyGroupSettings(*g, next);
  mCore.NotifySyncGroupSettingsChanged();
}

void cEngineCalibrationHost::OrderCamerasByPosition() { mCore.OrderCamerasByAzimuth(); }

void cEngineCalibrationHost::ApplyGroupSettings(SyncGroup& group, const cCameraGroupSettings& settings) {
  // Has to be read before SetSettings replaces the value. Only a change from on to on resets
  // below; on to off and off to on are left to SetSettings.
  const bool wasOn = group.GetSettings().reconstructionEnabled != 0;
  group.SetSettings(settings);
  // Switching on rebuilds; a reconstruction already running would keep the old poses.
  if (wasOn && settings.reconstructionEnabled) group.ResetReconstruction(0.0);
}

void cEngineCalibrationHost::ToCalibration(const cCameraGroupSettings& in, CalibrationGroupSettings& out) {
  EachGroupField(out, in, [](auto& calibration, const auto& settings) {
    // decltype of the parameter is a reference type, so the reference is stripped to cast to the
    // field's own type. An int flag becomes a bool here: 0 is false, any other value true.
    calibration = static_cast<std::remove_reference_t<decltype(calibration)>>(settings);
  });
}

void cEngineCalibrationHost::FromCalibration(const CalibrationGroupSettings& in, cCameraGroupSettings& out) {
  EachGroupField(in, out, [](const auto& calibration, auto& settings) {
    // The bools go back as 0 or 1, so a settings flag of 2 comes back as 1 after a round trip.
    settings = static_cast<std::remove_reference_t<decltype(settings)>>(calibration);
  });
}
