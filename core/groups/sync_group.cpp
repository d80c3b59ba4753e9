/*
 * Runs a set of tracker cameras as one unit: their devices feed a frame synchroniser, settings
 * changes are passed on to them, and their calibration records are packed into a byte block from
 * which the point cloud engine is loaded. Adding, removing or moving cameras drops the capture
 * volume grid, which stays absent until BuildCaptureVolume runs again, and rebuilds or updates the
 * engine. Cameras and devices are borrowed pointers, while the synchroniser, engine and grid
 * belong to the group. The residual and minimum angle settings are in millimetres and degrees, but
 * the engine takes metres and radians.
 */
#include "core/groups/sync_group.h"

#include "camera/core/camera.h"
#include "camera/frames/frame.h"
#include "camera/manager/frame_group.h"
#include "common/src/types/bounded_int.h"
#include "common/src/types/mat4.h"
#include "common/src/types/vec3.h"
#include "core/app_core.h"
#include "core/devices/device_entry.h"
#include "core/groups/tracker_camera.h"
#include "core/groups/value_tally.h"
#include "core/settings/default_settings.h"
#include "core/timeline/timeline.h"
#include "core/timeline/timeline_frame.h"
#include "render/scene/capture_volume_grid.h"
#include "tracking/pointcloud/point_cloud.h"
#include "tracking/reconstruction/marker_reconstructor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kDegreesPerRadian = 57.3;

// Stores the value lowest byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0. The
// caller must have sized the vector to hold at least four bytes from the offset.
void PutInt(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Copies the bit pattern instead of converting the number, so 1.0f is stored as 00 00 80 3F and
// reads back exactly.
void PutFloat(std::vector<uint8_t>& bytes, size_t at, float value) {
  uint32_t v;
  std::memcpy(&v, &value, 4);
  PutInt(bytes, at, static_cast<int32_t>(v));
}

// Inverse of PutInt. The bytes are joined as unsigned values because shifting a set bit into the
// sign of a signed int is best avoided.
int32_t GetInt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + static_cast<size_t>(i)]) << (8 * i);
  return static_cast<int32_t>(v);
}

}  // namespace

// The group starts with a timeline track of its own, and mTimelineTrack merely points at it until
// SetTimelineTrack names another. The object filter is pushed last, once the settings it is built
// from are in place.
SyncGroup::SyncGroup(cAppCore* core)
    : mCore(core),
      mSync(std::make_unique<Visorium::cModuleSync>()),
      mReconstructor(std::make_unique<cMarkerReconstructor>()),
      mMarkers(kMaxMarkers),
      mLineEnds(kMaxMarkers + 1),
      mRays(kMaxRays),
      mOwnTrack(std::make_unique<cTimelineTrack>()),
      mTimelineTrack(mOwnTrack.get()) {
  mSync->SetAllowPartialGroups(true);
  mSync->AddListener(this);
  cDefaultSettings* defaults = cDefaultSettings::Instance();
  // An installation's default replaces the built-in packet cap only when the entry is present;
  // AddCamera later sends the resulting value to each device.
  if (defaults->PrecisionPacketCap.IsSpecified()) mSettings.precisionPacketCap = defaults->PrecisionPacketCap.Value();
  PushObjectFilter();
}

// Teardown order matters: the pending group is released and the members leave the synchroniser
// while it still exists, then the listener is removed so that no callback can reach a
// half-destroyed group.
SyncGroup::~SyncGroup() {
  if (mPendingGroup) mPendingGroup->Release();
  // The group is going: no reconstruction is rebuilt for the members that remain.
  while (!mCameras.empty()) DetachCamera(mCameras.front());
  while (!mDevices.empty()) RemoveDevice(mDevices.front());
  mSync->RemoveListener(this);
  mSync->ReleaseAllGroups();
  DropCaptureVolume();
  mPointCloud.reset();
  mReconstructor.reset();
  mSync.reset();
}

// A foreign track is borrowed, not owned. Switching to one destroys the group's own track, so
// pointers to the old track must not be kept across this call.
void SyncGroup::SetTimelineTrack(cTimelineTrack* track) {
  if (track == mTimelineTrack) return;
  mTimelineTrack = track;
  if (mOwnTrack.get() != track) mOwnTrack.reset();
}

// Falls back to the running core when the group was built without one. The result can still be
// null, which is why callers test it.
cAppCore* SyncGroup::Core() const { return mCore ? mCore : cAppCore::Existing(); }

// The Ethernet camera colour is applied only on the step from no type to Ethernet; setting the
// same type again leaves a colour chosen since then alone.
void SyncGroup::SetGroupType(int type) {
  if (mType == kTypeAny && type == kTypeEthernet) mSettings.cameraColor = kEthernetColor;
  mType = type;
}

bool SyncGroup::Accepts(TrackerCamera* camera) const { return AcceptsDevice(camera ? camera->Camera() : nullptr); }

// A group without a type takes any device, but a null device is refused even then. An unknown type
// value accepts nothing.
bool SyncGroup::AcceptsDevice(Visorium::Camera* device) const {
  if (!device) return false;
  switch (mType) {
    case kTypeAny: return true;
    case kTypeUSB: return device->IsGroupKind1();
    case kTypeEthernet: return device->IsGroupKind2();
    default: return false;
  }
}

TrackerCamera* SyncGroup::Camera(int index) const {
  if (index < 0 || index >= CameraCount()) return nullptr;
  return mCameras[static_cast<size_t>(index)];
}

::Marker* SyncGroup::Marker(int index) {
  // Bounded by the current marker count, not by the size of the preallocated storage, so entries
  // left from earlier frames cannot be reached.
  if (index < 0 || index >= mMarkerCount) return nullptr;
  return &mMarkers[static_cast<size_t>(index)];
}

// Finds the member by its device pointer. A null argument would match a member that has no device.
TrackerCamera* SyncGroup::MemberOf(Visorium::Camera* camera) const {
  for (TrackerCamera* member : mCameras) {
    if (member->Camera() == camera) return member;
  }
  return nullptr;
}

// --- membership ---

void SyncGroup::SendObjectMode(TrackerCamera* camera) const {
  Visorium::Camera* device = camera->Camera();
  if (!device) return;
  // The group settings have no counterpart for the fourth argument, so it comes from a
  // default-constructed record.
  cObjectModeSettings mode;
  device->SetObjectModeSettings(mSettings.objectMinDiameter, mSettings.objectMaxDiameter,
                                mSettings.objectMinPixelIntensity, mode.fourth, mSettings.objectAspectTolerance,
                                mSettings.objectMargin);
}

// Takes frames until the queue gives null and releases each one, since GetFrame hands over a
// reference that would otherwise keep the frame alive.
void SyncGroup::DrainQueue(Visorium::Camera* camera) {
  if (!camera) return;
  while (Visorium::Frame* frame = camera->GetFrame()) frame->Release();
}

// Adding a member twice does nothing. Otherwise the camera is registered, its device receives the
// group's current settings, and it joins the synchroniser if it is a synchronised camera. The
// reconstruction is rebuilt at the end, when the new member is already in the list.
void SyncGroup::AddCamera(TrackerCamera* camera) {
  if (!camera || std::find(mCameras.begin(), mCameras.end(), camera) != mCameras.end()) return;
  DropCaptureVolume();
  Visorium::Camera* device = camera->Camera();
  // The first camera fixes the type of an untyped group. A camera without a device counts as USB
  // here.
  if (mType == kTypeAny) SetGroupType(device && device->IsGroupKind2() ? kTypeEthernet : kTypeUSB);
  if (CameraCount() >= kMaxCameras) throw "Unable to add cameras: max cameras reached";
  // A camera leaving another group without going through RemoveCamera must not stay
  // registered there.
  if (camera->Group() && camera->Group() != this) camera->Group()->RemoveCamera(camera);
  mCameras.push_back(camera);
  camera->SetGroup(this);
  if (device) {
    device->SetShutterDelay(mSettings.shutterOffset);
    device->SetPrecisionCap(mSettings.precisionPacketCap);
    SendObjectMode(camera);
    if (camera->IsSynchronized()) mSync->AddCamera(device, 0);
  }
  // Frames queued before the camera joined were taken under its earlier settings, so they are
  // dropped.
  DrainQueue(device);
  ResetReconstruction(0.0);
}

void SyncGroup::RemoveCamera(TrackerCamera* camera) {
  DropCaptureVolume();
  if (std::find(mCameras.begin(), mCameras.end(), camera) == mCameras.end()) return;
  DetachCamera(camera);
  ResetReconstruction(0.0);
}

// Shared by RemoveCamera and the destructor; it leaves the reconstruction alone so that teardown
// does not rebuild it once per member. The last member fills the gap, so order is not kept:
// removing A from A, B, C leaves C, B. Indexes held by callers may then name another camera.
void SyncGroup::DetachCamera(TrackerCamera* camera) {
  auto it = std::find(mCameras.begin(), mCameras.end(), camera);
  if (it == mCameras.end()) return;
  if (camera->Camera()) mSync->RemoveCamera(camera->Camera());
  *it = mCameras.back();
  mCameras.pop_back();
  // A camera outliving its group must not keep pointing at it.
  if (camera->Group() == this) camera->SetGroup(nullptr);
  // An empty group forgets its type, so the next camera added chooses it afresh.
  if (mCameras.empty()) mType = kTypeAny;
}

// Brings a camera's device into synchronisation without touching membership. Its queue is drained
// afterwards so that frames from its unsynchronised time are not left waiting there.
void SyncGroup::AttachToSynchroniser(TrackerCamera* camera) {
  if (!camera || !camera->Camera()) return;
  mSync->AddCamera(camera->Camera(), 0);
  DrainQueue(camera->Camera());
}

void SyncGroup::DetachFromSynchroniser(TrackerCamera* camera) {
  if (camera && camera->Camera()) mSync->RemoveCamera(camera->Camera());
}

// Devices are kept in a list apart from the cameras: they take part in synchronisation but add
// nothing to the calibration block or the reconstruction.
void SyncGroup::AddDevice(DeviceEntry* entry) {
  if (!entry || std::find(mDevices.begin(), mDevices.end(), entry) != mDevices.end()) return;
  // The synchroniser first: a full one refuses (throws) and the group stays as it was.
  if (entry->Device()) mSync->AddCamera(entry->Device(), 0);
  mDevices.push_back(entry);
}

// Unlike DetachCamera, this erases in place and keeps the order of the remaining devices.
void SyncGroup::RemoveDevice(DeviceEntry* entry) {
  auto it = std::find(mDevices.begin(), mDevices.end(), entry);
  if (it == mDevices.end()) return;
  if (entry->Device()) mSync->RemoveCamera(entry->Device());
  mDevices.erase(it);
}

// The old device must leave the synchroniser before the swap, because afterwards camera->Camera()
// no longer gives access to it. The camera keeps its place in the group, and a null new device
// simply leaves it unsynchronised.
void SyncGroup::ReplaceCamera(TrackerCamera* camera, Visorium::Camera* newCamera) {
  if (std::find(mCameras.begin(), mCameras.end(), camera) == mCameras.end()) return;
  if (camera->Camera()) mSync->RemoveCamera(camera->Camera());
  camera->ReplaceCamera(newCamera);
  if (newCamera && camera->IsSynchronized()) mSync->AddCamera(newCamera, 0);
}

// --- settings ---

void SyncGroup::PushObjectFilter() {
  // Translates the group settings into the filter's record; runs at construction and after each
  // SetSettings.
  Visorium::cModuleObjectFilter::Settings filter;
  filter.mMode = mSettings.filterType;
  filter.mMinimumArea = mSettings.minimumMarkerSize;
  filter.mMaximumArea = mSettings.maximumMarkerSize;
  filter.mMinimumAspectRatio = static_cast<float>(mSettings.minimumAspectRatio);
  filter.mMinimumRoundness = static_cast<float>(mSettings.minimumRoundness);
  mFilter.SetSettings(filter);
}

// Compares the new record with the current one, stores it, then acts on the differences, so that
// devices are not sent values that did not change.
void SyncGroup::SetSettings(const cCameraGroupSettings& next) {
  // This is a reference to mSettings, not a copy: once the new record is assigned below, old and
  // new compare equal. Each difference must therefore be worked out before the assignment.
  const cCameraGroupSettings& now = mSettings;
  if (next.numericLeds != now.numericLeds) {
    for (TrackerCamera* member : mCameras) {
      if (!member->Camera()) continue;
      const int number = member->DisplayNumber();
      // Display numbers start at 1; a camera without one has its numeric display switched off
      // whatever the setting says.
      if (number < 1) {
        member->Camera()->SetNumeric(false, 0);
      } else {
        member->Camera()->SetNumeric(next.numericLeds != 0, number);
      }
    }
  }
  if (next.precisionPacketCap != now.precisionPacketCap) {
    for (TrackerCamera* member : mCameras) {
      if (member->Camera()) member->Camera()->SetPrecisionCap(next.precisionPacketCap);
    }
  }
  const bool objectModeChanged =
      next.objectMinDiameter != now.objectMinDiameter || next.objectMaxDiameter != now.objectMaxDiameter ||
      next.objectMinPixelIntensity != now.objectMinPixelIntensity ||
      next.objectAspectTolerance != now.objectAspectTolerance || next.objectMargin != now.objectMargin;
  const bool shutterChanged = next.shutterOffset != now.shutterOffset;
  const bool reconstructionSwitchedOn = !now.reconstructionEnabled && next.reconstructionEnabled;
  // These settings alter the grid's box, its cells or which cells a camera counts in, so the
  // counts cannot be reused. Making the volume visible also drops it, while hiding it does not.
  const bool dropVolume = next.minimumRayLength != now.minimumRayLength ||
                          next.maximumRayLength != now.maximumRayLength || next.boundsMinX != now.boundsMinX ||
                          next.boundsMaxX != now.boundsMaxX || next.boundsMinY != now.boundsMinY ||
                          next.boundsMaxY != now.boundsMaxY || next.boundsMinZ != now.boundsMinZ ||
                          next.boundsMaxZ != now.boundsMaxZ || (!now.volumeVisible && next.volumeVisible) ||
                          next.volumeResolution != now.volumeResolution;
  const bool overlapChanged = next.volumeCameraOverlap != now.volumeCameraOverlap;
  // The record is taken before anything acts on it, so the members see the new values.
  mSettings = next;
  if (objectModeChanged) {
    for (TrackerCamera* member : mCameras) SendObjectMode(member);
  }
  if (shutterChanged) {
    for (TrackerCamera* member : mCameras) {
      if (member->Camera()) member->Camera()->SetShutterDelay(next.shutterOffset);
    }
    if (cAppCore* core = Core()) core->NotifySyncGroupsChanged();
  }
  if (reconstructionSwitchedOn) ResetReconstruction(0.0);
  // A change of overlap alone keeps the counted grid and only applies the new threshold, which
  // spares the pass over the cells for each camera.
  if (dropVolume) DropCaptureVolume();
  else if (overlapChanged && mVolume) mVolume->Threshold(VolumeOverlap());
  PushObjectFilter();
  PassEngineSettings();
}

// Updates the live engine without reloading its calibration. A residual setting of 2.0 reaches it
// as 0.002 metres. Without an engine nothing is lost: LoadPointCloud takes the main values from
// the settings when it builds one.
void SyncGroup::PassEngineSettings() {
  if (!mPointCloud) return;
  mPointCloud->SetResidual(static_cast<float>(mSettings.residual / 1000.0));
  mPointCloud->SetMinimumRays(mSettings.minimumRays);
  mPointCloud->SetMinimumAngle(static_cast<float>(mSettings.minimumAngle / kDegreesPerRadian));
  mPointCloud->SetMinimumRayLength(static_cast<float>(mSettings.minimumRayLength));
  mPointCloud->SetMaximumRayLength(static_cast<float>(mSettings.maximumRayLength));
  mPointCloud->SetConsistencyCheck(mSettings.rayRanking != 0, mSettings.minimumRayCount);
  mPointCloud->SetTimeBudget(false, 0.0f);
}

// --- reconstruction ---

void SyncGroup::BuildCalibrationBlock(std::vector<uint8_t>& block) const {
  BuildCalibrationBlockOf(mCameras.data(), CameraCount(), block);
}

// Packs the cameras into a zeroed block of fixed size. Offset 4 holds the number of records
// written, and offsets 8 to 24 hold minimum rays, residual, shortest and longest ray and minimum
// angle, filled here with defaults that the loading code overwrites.
void SyncGroup::BuildCalibrationBlockOf(TrackerCamera* const* cameras, int count, std::vector<uint8_t>& block) {
  block.assign(CalibrationBlock::kSize, 0);
  PutInt(block, 0, 2);
  PutInt(block, 8, 3);
  PutFloat(block, 12, 0.02f);
  PutFloat(block, 16, 0.2f);
  PutFloat(block, 20, 8.0f);
  PutFloat(block, 24, 0.157f);
  int written = 0;
  for (int c = 0; c < count; ++c) {
    TrackerCamera* member = cameras[c];
    const CameraCalibrationRecord* record = member->CalibrationRecord();
    Visorium::Camera* device = member->Camera();
    // Skipped cameras leave no gap: with the second of three uncalibrated, the first and third
    // fill records 0 and 1 and the count is 2. A record's index is therefore not the camera's
    // index, and the serial ties the two together.
    if (!record || !device) continue;
    record->Write(block.data() + CalibrationBlock::kCameraRecords +
                  CameraCalibrationRecord::kSize * static_cast<size_t>(written));
    const size_t id = CalibrationBlock::kIdentityRecords + CalibrationBlock::kIdentitySize * static_cast<size_t>(written);
    PutInt(block, id, device->Serial());
    PutInt(block, id + 4, device->Threshold());
    PutInt(block, id + 8, device->Exposure());
    PutInt(block, id + 12, device->Intensity());
    PutFloat(block, id + 16, 0.0f);
    ++written;
  }
  // The count goes in last, as it is known only after the skipped cameras have been passed over.
  PutInt(block, 4, written);
}

// Builds a new engine from the members' calibration and the group settings. A positive residual,
// in metres, overrides the setting and is stored back in millimetres: 0.0015 becomes 1.5. Zero
// keeps the setting as it is.
void SyncGroup::LoadPointCloud(double residual) {
  // The last point cloud's storage, its cameras' and what they did not take, goes on
  // to the next: a new calibration of the same cameras allocates nothing.
  if (mPointCloud) {
    mPointCloud->RemoveAllCameras();
    mPointCloudStock.Append(mPointCloud->TakeStock(), kMaxCameras);
  }
  mPointCloud = std::make_unique<CPointCloud>();
  mPointCloud->AddStock(std::move(mPointCloudStock));
  std::vector<uint8_t> block;
  BuildCalibrationBlock(block);
  // Replaces the block's defaults with the group's own limits, converted to metres and radians.
  PutInt(block, 8, mSettings.minimumRays);
  PutFloat(block, 12, static_cast<float>(mSettings.residual / 1000.0));
  PutFloat(block, 16, static_cast<float>(mSettings.minimumRayLength));
  PutFloat(block, 20, static_cast<float>(mSettings.maximumRayLength));
  PutFloat(block, 24, static_cast<float>(mSettings.minimumAngle / kDegreesPerRadian));
  if (residual > 0.0) {
    PutFloat(block, 12, static_cast<float>(residual));
    mSettings.residual = residual * 1000.0;
  }
  mPointCloud->SetFrameSelectionMode(2);
  if (GetInt(block, 4) < 1) return;  // nothing calibrated: an empty engine
  try {
    mPointCloud->LoadCalibration(block.data(), block.size());
  } catch (PointCloudException) {
    // A refused calibration leaves the group without an engine. The other methods test for that,
    // and EnsureReconstruction tries a new load the next time it is called.
    mPointCloud.reset();
  }
}

// Rebuilds the engine only when the group has members and each of them has a calibration record;
// otherwise the current engine stays untouched. The capture volume is dropped in either case,
// since that happens before the checks.
void SyncGroup::ResetReconstruction(double residual) {
  DropCaptureVolume();
  for (TrackerCamera* member : mCameras) {
    if (!member->CalibrationRecord()) return;
  }
  if (mCameras.empty()) return;
  LoadPointCloud(residual);
}

// Frames of synchronised cameras wait in the synchroniser, those of the others in their own
// devices, so both places have to be emptied.
void SyncGroup::DiscardHeldFrames() {
  mSync->DiscardHeldFrames();
  for (TrackerCamera* member : mCameras) {
    if (!member->IsSynchronized()) DrainQueue(member->Camera());
  }
}

// Gives reconstruction a fresh start with the same cameras. Frames are discarded first so that old
// ones do not feed the new reconstructor, and an engine is rebuilt only if there was one. Passing
// 0.0 keeps the residual setting.
void SyncGroup::ForgetPastFrames() {
  DiscardHeldFrames();
  mReconstructor = std::make_unique<cMarkerReconstructor>();
  if (mPointCloud) LoadPointCloud(0.0);
  mMarkerCount = 0;
  mStatus = cSyncStatus();
}

void SyncGroup::EnsureReconstruction() {
  if (!mPointCloud) LoadPointCloud(0.0);
}

// Brings one camera's current calibration into the engine, avoiding a full rebuild. The residual
// is in metres, and zero or less leaves the present one in force. A camera without a device or a
// calibration record changes nothing in the engine.
void SyncGroup::UpdateCameraInReconstruction(TrackerCamera* camera, double residual) {
  DropCaptureVolume();
  EnsureReconstruction();
  if (!mPointCloud || !camera || !camera->Camera() || !camera->CalibrationRecord()) return;
  if (residual > 0.0) {
    mPointCloud->SetResidual(static_cast<float>(residual));
    mSettings.residual = residual * 1000.0;
  }
  const int serial = camera->Camera()->Serial();
  CCameraParam params(serial, *camera->CalibrationRecord());
  // A serial the engine already knows is updated in place; adding is left for cameras it has not
  // seen.
  if (mPointCloud->FindCamera(serial) >= 0) {
    mPointCloud->UpdateCameraParam(serial, 0xFFFFFFFFu, &params);
    return;
  }
  // The engine takes ownership only when it accepts the camera. A negative result and an exception
  // both mean it did not, so the object is deleted here on either path.
  auto* added = new CCameraParam(params);
  try {
    if (mPointCloud->AddCamera(added, 10, true) < 0) delete added;
  } catch (PointCloudException) {
    delete added;  // refused: the engine keeps the cameras it has
  }
}

// Gives each member the record stored under its device's serial, so the block's order need not
// match the group's. Serials without a member are passed over, and members the block does not
// mention keep their record.
void SyncGroup::ApplyCalibrationBlock(const std::vector<uint8_t>& block) {
  DropCaptureVolume();
  // The exact size check comes before any read, because GetInt does no bounds check of its own.
  if (block.size() != CalibrationBlock::kSize) return;
  // The count comes from the block's bytes, so it is clamped to the number of records the block
  // has room for: -3 gives 0 and the loop does not run.
  const int count = std::clamp(GetInt(block, 4), 0, CalibrationBlock::kMaxCameras);
  for (int i = 0; i < count; ++i) {
    const int serial =
        GetInt(block, CalibrationBlock::kIdentityRecords + CalibrationBlock::kIdentitySize * static_cast<size_t>(i));
    for (TrackerCamera* member : mCameras) {
      if (!member->Camera() || member->Camera()->Serial() != serial) continue;
      CameraCalibrationRecord record;
      record.Read(block.data() + CalibrationBlock::kCameraRecords + CameraCalibrationRecord::kSize * static_cast<size_t>(i),
                  CameraCalibrationRecord::kSize);
      member->SetCalibrationRecord(record);
    }
  }
  ResetReconstruction(0.0);
}

// With point cloud engine 1 selected the marker reconstructor's average does not apply, so zero is
// reported.
double SyncGroup::ReconstructorResidual() const {
  if (mSettings.pointCloudEngine == 1) return 0.0;
  return mReconstructor->GetAverageResidual();
}

// Solves for one marker from one 2D point per camera; the three arrays run in parallel and must
// each hold count entries. A temporary engine is used, so the live one keeps its state. On failure
// the outputs are not written, and any output pointer may be null.
bool SyncGroup::TriangulateSingleMarker(int count, const int* serials, const float* xs, const float* ys, float* x,
                                        float* y, float* z) {
  if (count <= 0 || !serials || !xs || !ys) return false;
  std::vector<uint8_t> block;
  BuildCalibrationBlock(block);
  if (GetInt(block, 4) < 1) return false;
  PutInt(block, 8, mSettings.minimumRays);
  PutFloat(block, 12, static_cast<float>(mSettings.residual / 1000.0));
  PutFloat(block, 16, static_cast<float>(mSettings.minimumRayLength));
  PutFloat(block, 20, static_cast<float>(mSettings.maximumRayLength));
  PutFloat(block, 24, static_cast<float>(mSettings.minimumAngle / kDegreesPerRadian));
  CPointCloud engine;
  try {
    engine.LoadCalibration(block.data(), block.size());
  } catch (PointCloudException) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    for (TrackerCamera* member : mCameras) {
      if (!member->Camera() || member->Camera()->Serial() != serials[i]) continue;
      C2DPointSet* set = engine.BeginCameraFrame(serials[i], 1);
      if (!set) continue;
      // A point outside the gutter leaves that camera with an empty set, but its frame is still
      // opened and closed like the others.
      if (PassesGutter(member, xs[i], ys[i])) {
        set->SetPoint(0, 1, xs[i], ys[i], 0);
      } else {
        set->SetSize(0);
      }
      engine.EndCameraFrame(serials[i]);
    }
  }
  engine.Solve();
  // No marker means the rays did not meet within the limits, and several mean the answer is
  // ambiguous; both count as failure.
  if (engine.MarkerCount() != 1) return false;
  const Vec3& p = engine.MarkerAt(0)->GetPosition();
  if (x) *x = p.x;
  if (y) *y = p.y;
  if (z) *z = p.z;
  return true;
}

// --- geometry ---

void SyncGroup::SetGroundPlane(double legLengthMm, double verticalOffsetMm) {
  if (mMarkerCount != 3) {
    cAppCore* core = Core();
    if (!core || core->SelectedMarkerCount() != 3) {
      throw "Need exactly 3 markers.  Select the ground plane markers manually to avoid issues with spurious markers";
    }
    for (int i = 0; i < 3; ++i) mMarkers[static_cast<size_t>(i)] = *core->SelectedMarker(i);
    mMarkerCount = 3;
    core->ClearSelection();
  }
  const double L = legLengthMm / 1000.0;
  // Sides in the ratio 3:4:5 have a perimeter of three times the longer leg: a leg of 0.4 m goes
  // with 0.3 and 0.5, together 1.2.
  const double perimeter = 3.0 * L;
  const float H = static_cast<float>(verticalOffsetMm / 1000.0);
  Vec3 p[3];
  for (int i = 0; i < 3; ++i) p[i] = Vec3(mMarkers[static_cast<size_t>(i)].x, mMarkers[static_cast<size_t>(i)].y,
                                         mMarkers[static_cast<size_t>(i)].z);
  auto distance = [&](int a, int b) { return p[a].Distance(p[b]); };
  // Tries each assignment of the three markers to short end, corner and long end. The right one
  // has short leg < long leg < hypotenuse, for example 0.3 < 0.4 < 0.5. The comparisons are
  // strict, so two equal sides match no assignment and the call throws.
  int s = -1, c = -1, l = -1;
  for (int si = 0; si < 3; ++si) {
    for (int ci = 0; ci < 3; ++ci) {
      for (int li = 0; li < 3; ++li) {
        if (si == ci || ci == li || si == li) continue;
        if (distance(si, ci) < distance(ci, li) && distance(ci, li) < distance(li, si)) {
          s = si;
          c = ci;
          l = li;
        }
      }
    }
  }
  if (s < 0) throw "unable to sort markers for ground plane calculation";
  Vec3 longAxis, shortAxis, normal;
  longAxis.Sub(p[l], p[c]);
  shortAxis.Sub(p[s], p[c]);
  longAxis.Normalize();
  shortAxis.Normalize();
  normal.Cross(longAxis, shortAxis);
  // Markers in a line span no plane: turning the cameras by it would leave them no pose.
  if (!(normal.Length() > 1e-4f)) throw "unable to verify markers for ground plane calculation";
  normal.Normalize();
  const Vec3 from[3] = {Vec3(0, 0, 0), longAxis, normal};
  const Vec3 to[3] = {Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)};
  Mat4 rotation;
  Mat4::FromTwoPoints(rotation, from, to);
  Mat4 translation;
  translation.Translation(-p[c].x, -p[c].y, -p[c].z);
  const double sides = distance(l, c) + distance(s, c) + distance(l, s);
  // Known perimeter over measured perimeter: 1.2 against measured sides adding up to 2.4 gives
  // 0.5, which halves the camera distances. A leg length of zero would collapse the cameras onto
  // one point, so it means no scaling.
  double k = sides > 0.0 ? perimeter / sides : 1.0;
  if (k == 0.0) k = 1.0;
  for (int i = 0; i < CameraCount(); ++i) ApplyCameraTransform(i, translation, rotation, static_cast<float>(k), H);
  // The stored markers are still in the old coordinates, so they are discarded.
  mMarkerCount = 0;
}

// Moves one camera in world space: translation, rotation, scaling of the position, then the
// vertical offset. The new model is stored on the camera before the engine is updated, because the
// engine reads the camera's own calibration record.
void SyncGroup::ApplyCameraTransform(int index, const Mat4& translation, const Mat4& rotation, float scale,
                                     float verticalOffset) {
  TrackerCamera* member = Camera(index);
  if (!member) return;
  cCameraModel model;
  member->CameraModel(model);
  // Row-vector pose: the camera's axes as rows, its position in elements 12 to 14.
  Mat4 pose;
  pose.Identity();
  for (int r = 0; r < 3; ++r) {
    // The model keeps the camera's axes as columns, so the copy transposes: pose.m[1] takes
    // orientation[3]. The loop after the multiplications reverses this with the same indexes.
    for (int col = 0; col < 3; ++col) pose.m[4 * r + col] = model.orientation[3 * col + r];
    pose.m[12 + r] = model.position[r];
  }
  Mat4 m;
  Mat4::Multiply(m, pose, translation);
  Mat4::Multiply(m, m, rotation);
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) model.orientation[3 * col + r] = m.m[4 * r + col];
    model.position[r] = m.m[12 + r] * scale;
  }
  // Added after scaling so that the offset keeps its real size: a height of 2.0 with scale 0.5 and
  // offset 0.045 ends at 1.045.
  model.position[1] += verticalOffset;
  member->SetCameraModel(model);
  UpdateCameraInReconstruction(member, mSettings.residual / 1000.0);
}

// Shifts the cameras and the volume's bounds by the same amount, so the box stays in place
// relative to the cameras. For a right-handed application dz is negated before either uses it.
void SyncGroup::TranslateCaptureVolume(double dx, double dy, double dz) {
  cAppCore* core = Core();
  if (core && core->ApplicationSettings().rightHandedSystem) dz = -dz;
  for (TrackerCamera* member : mCameras) member->MovePosition(dx, dy, dz);
  mSettings.boundsMinX += dx;
  mSettings.boundsMaxX += dx;
  mSettings.boundsMinY += dy;
  mSettings.boundsMaxY += dy;
  mSettings.boundsMinZ += dz;
  mSettings.boundsMaxZ += dz;
  ResetReconstruction(0.0);
}

// Building, rethresholding and counting the grid share this conversion, so they agree on the
// overlap.
int SyncGroup::VolumeOverlap() const { return TruncatedWithin(mSettings.volumeCameraOverlap, 0, 65536); }

int SyncGroup::SyncKind() const { return mSync->LastSyncKind(); }

double SyncGroup::FrameSpread() const { return mSync->LastSpread(); }

void SyncGroup::DropCaptureVolume() { mVolume.reset(); }

// The grid's box is in scene coordinates (z negated), as the volume is drawn.
void SyncGroup::BuildCaptureVolume() {
  const int n = TruncatedWithin(mSettings.volumeResolution, 1, 256);
  // The old grid is freed before the new one is allocated, so the two do not occupy memory
  // together.
  mVolume.reset();
  // Negating z swaps its limits: bounds from 1 to 3 become -3 to -1, which is why the maximum is
  // passed as the lower corner.
  mVolume = std::make_unique<CaptureVolumeGrid>(
      static_cast<float>(mSettings.boundsMinX), static_cast<float>(mSettings.boundsMinY),
      static_cast<float>(-mSettings.boundsMaxZ), static_cast<float>(mSettings.boundsMaxX),
      static_cast<float>(mSettings.boundsMaxY), static_cast<float>(-mSettings.boundsMinZ), n);
  mVolume->Clear();
  // The field of view test is given squared ray lengths: limits of 0.5 and 8 become 0.25 and 64.
  const float minimum = static_cast<float>(mSettings.minimumRayLength * mSettings.minimumRayLength);
  const float maximum = static_cast<float>(mSettings.maximumRayLength * mSettings.maximumRayLength);
  // Each camera visits each cell, so the cost grows with the cube of the resolution: 100 cells per
  // axis means a million tests per camera.
  for (TrackerCamera* member : mCameras) {
    mVolume->ResetCellIterator();
    float x, y, z;
    while (mVolume->NextCellCenter(x, y, z)) {
      // Cell centres come in scene coordinates, so z is negated back before the camera transform.
      z = -z;
      member->WorldToCamera(x, y, z);
      // The camera looks along -z, so the negated value is the depth in front of it.
      if (member->IsInFieldOfView(x, y, -z, minimum, maximum)) mVolume->CountCurrentCell();
    }
  }
  mVolume->Threshold(VolumeOverlap());
}

int SyncGroup::CaptureVolumeCellsShown() const {
  if (!mVolume) return 0;
  // Counts the cells that at least meet the current overlap setting's coverage test, read anew on
  // each call.
  const int overlap = VolumeOverlap();
  const int n = mVolume->CellsPerAxis();
  int shown = 0;
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) shown += mVolume->IsCovered(x, y, z, overlap) ? 1 : 0;
  return shown;
}

// --- bulk camera operations ---

void SyncGroup::SetQuietMode(int mode) {
  // Values other than 0 and 1 are ignored, so the mixed state 2 from QuietModeState can be passed
  // back without effect.
  if (mode != 0 && mode != 1) return;
  for (TrackerCamera* member : mCameras) {
    if (member->Camera() && member->Camera()->HasQuietMode()) member->Camera()->SetQuietMode(mode == 1);
  }
}

// Gives 1 when the capable cameras are all on, 0 when they are all off or there are none, and 2
// when they differ.
int SyncGroup::QuietModeState() const {
  int on = 0, off = 0;
  for (TrackerCamera* member : mCameras) {
    Visorium::Camera* c = member->Camera();
    if (!c || !c->HasQuietMode()) continue;
    (c->QuietMode() ? on : off) += 1;
  }
  if (on && off) return 2;
  return on ? 1 : 0;
}

bool SyncGroup::SupportsQuietMode() const {
  return std::any_of(mCameras.begin(), mCameras.end(),
                     [](TrackerCamera* m) { return m->Camera() && m->Camera()->HasQuietMode(); });
}

void SyncGroup::SetContinuousIR(int mode) {
  if (mode != 0 && mode != 1) return;
  for (TrackerCamera* member : mCameras) {
    if (member->Camera() && member->Camera()->HasContinuousIR()) member->Camera()->SetContinuousIR(mode == 1);
  }
}

// Like QuietModeState, except that a group with no capable camera reports 1 instead of 0.
int SyncGroup::ContinuousIRState() const {
  int on = 0, off = 0;
  for (TrackerCamera* member : mCameras) {
    Visorium::Camera* c = member->Camera();
    if (!c || !c->HasContinuousIR()) continue;
    (c->ContinuousIR() ? on : off) += 1;
  }
  if (on && off) return 2;
  return off && !on ? 0 : 1;
}

bool SyncGroup::SupportsContinuousIR() const {
  return std::any_of(mCameras.begin(), mCameras.end(),
                     [](TrackerCamera* m) { return m->Camera() && m->Camera()->HasContinuousIR(); });
}

// Mode 1 switches the filter off and mode 2 on; IRFilterState reports with the same two numbers.
void SyncGroup::SetIRFilter(int mode) {
  if (mode != 1 && mode != 2) return;
  for (TrackerCamera* member : mCameras) {
    if (member->Camera()) member->Camera()->SetIRFilter(mode == 2);
  }
}

// Besides 1 for off and 2 for on, 0 means the cameras differ and 3 that none has a switchable
// filter. SetIRFilter ignores both of these.
int SyncGroup::IRFilterState() const {
  int on = 0, off = 0;
  for (TrackerCamera* member : mCameras) {
    Visorium::Camera* c = member->Camera();
    if (!c || !c->HasIRFilterSwitch()) continue;
    (c->IRFilter() ? on : off) += 1;
  }
  if (!on && !off) return 3;
  if (on && off) return 0;
  return on ? 2 : 1;
}

void SyncGroup::SetMJPEGQuality(int quality) {
  for (TrackerCamera* member : mCameras) {
    if (member->Camera()) member->Camera()->SetMJPEGQuality(quality);
  }
}

void SyncGroup::SetFrameRate(int rate) {
  for (TrackerCamera* member : mCameras) {
    if (member->Camera()) member->Camera()->SetFrameRate(rate);
  }
  // Sent once after the whole loop, so listeners find the members already changed.
  if (cAppCore* core = Core()) core->NotifyCameraSettingsChanged();
}

void SyncGroup::SetVideoType(int type) {
  for (TrackerCamera* member : mCameras) member->SetVideoType(type, 0);
}

void SyncGroup::SetHighPowerMode(bool on) {
  for (TrackerCamera* member : mCameras) member->SetHighPowerMode(on);
}

void SyncGroup::BlinkCameras() {
  for (TrackerCamera* member : mCameras) member->StartBlink();
}

void SyncGroup::ClearMasks() {
  for (TrackerCamera* member : mCameras) member->ClearMask();
}

void SyncGroup::StartMaskCapture() {
  cAppCore* core = Core();
  const cLinearCalibrationSettings* linear = core ? core->LinearCalibrationSettings() : nullptr;
  // Without a core or its linear calibration settings the blocking size falls back to 4 by 4.
  const int width = linear ? TruncatedWithin(linear->blockingWidth, 0, 4096) : 4;
  const int height = linear ? TruncatedWithin(linear->blockingHeight, 0, 4096) : 4;
  for (TrackerCamera* member : mCameras) member->StartMaskCapture(width, height);
}

bool SyncGroup::HasMJPEGCamera() const {
  return std::any_of(mCameras.begin(), mCameras.end(), [](TrackerCamera* m) {
    return m->Camera() && m->Camera()->VideoType() == Visorium::kVideoTypeMJPEG;
  });
}

template <class Read>
int SyncGroup::MostCommon(Read read) const {
  // Members without a device contribute no value, so they do not sway the result.
  std::vector<int> values;
  for (TrackerCamera* member : mCameras) {
    if (member->Camera()) values.push_back(read(*member->Camera()));
  }
  return MostCommonValue(values, 1);
}

// Largest value among members that have a device, or the caller's fallback when there are none.
// The flag makes the first value count as it is: a lone -5 gives -5, not the initial 0.
template <class Read>
int SyncGroup::MaxOf(Read read, int empty) const {
  bool any = false;
  int best = 0;
  for (TrackerCamera* member : mCameras) {
    if (!member->Camera()) continue;
    const int value = read(*member->Camera());
    best = any ? std::max(best, value) : value;
    any = true;
  }
  return any ? best : empty;
}

int SyncGroup::MostCommonFrameRate() const {
  return MostCommon([](Visorium::Camera& c) { return c.FrameRate(); });
}
int SyncGroup::MostCommonIntensity() const {
  return MostCommon([](Visorium::Camera& c) { return c.Intensity(); });
}
int SyncGroup::MostCommonThreshold() const {
  return MostCommon([](Visorium::Camera& c) { return c.Threshold(); });
}
int SyncGroup::MostCommonExposure() const {
  return MostCommon([](Visorium::Camera& c) { return c.Exposure(); });
}
// The highest rate that at least one camera reaches; with maxima of 100 and 240 it is 240, which
// the first camera cannot run at.
int SyncGroup::MaxOfMaximumFrameRates() const {
  return MaxOf([](Visorium::Camera& c) { return c.MaximumFrameRate(); }, 1);
}
// The largest of the minima is the lowest rate that suits each camera: minima of 25 and 50 give
// 50.
int SyncGroup::MaxOfMinimumFrameRates() const {
  return MaxOf([](Visorium::Camera& c) { return c.MinimumFrameRate(); }, 1);
}
int SyncGroup::MaxOfMaximumExposures() const {
  return MaxOf([](Visorium::Camera& c) { return c.MaximumExposure(); }, 399);
}
int SyncGroup::MaxOfMinimumExposures() const {
  return MaxOf([](Visorium::Camera& c) { return c.MinimumExposure(); }, 1);
}

// Called by the synchroniser, where the constructor registered this group as listener. The group
// does no processing here but passes the event to the core, and without a core the event is
// dropped.
void SyncGroup::FrameGroupAvailable() {
  if (cAppCore* core = Core()) core->OnFrameGroupAvailable();
}
