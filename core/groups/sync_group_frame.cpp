// A camera group's frame step: the next synchronised frame group becomes 2D candidates
// for the group's reconstruction engine and, after the solve, the group's 3D markers.
#include "camera/core/camera.h"
#include "camera/frames/compressed_frame.h"
#include "camera/frames/frame.h"
#include "camera/frames/object.h"
#include "camera/manager/camera_manager.h"
#include "camera/manager/frame_group.h"
#include "core/app_core.h"
#include "core/devices/device_entry.h"
#include "core/groups/reconstruction_camera.h"
#include "core/groups/sync_group.h"
#include "core/groups/tracker_camera.h"
#include "core/timeline/timeline.h"
#include "core/timeline/timeline_frame.h"
#include "tracking/core/point_3d.h"
#include "tracking/pointcloud/point_cloud.h"
#include "tracking/reconstruction/marker_reconstructor.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace {

constexpr float kDefaultMarkerSize = 0.012f;
constexpr float kDeviceMarkerSize = 0.02f;
// The point cloud's 2D sets hold fewer than 255 points; a larger request gets no set.
constexpr int kMaxPointCloudObjects = 254;
constexpr int kGrayscaleRevisionExempt = 21;
constexpr double kGrayscaleStallSeconds = 2.0;
// This revision's records keep the decoded objects, not the packet.
constexpr int kObjectRecordRevision = 5;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool SyncGroup::IsDeviceFrame(Visorium::Frame* frame) const {
  Visorium::Camera* camera = frame ? frame->Camera() : nullptr;
  return camera && !camera->HasOwnExposure();
}

int SyncGroup::SharedFrameID(Visorium::FrameGroup* group, int count, bool* mixed, bool* majority) const {
  int ids[Visorium::FrameGroup::kMaxFrames];
  int n = 0;
  for (int k = 0; k < count; ++k) {
    Visorium::Frame* frame = group->Frame(k);  // a reference of its own
    if (!frame) continue;
    if (!IsDeviceFrame(frame)) ids[n++] = frame->FrameID();
    frame->Release();
  }
  int shared = n > 0 ? ids[0] : 0, most = 0;
  *mixed = false;
  for (int i = 0; i < n; ++i) {
    const int held = static_cast<int>(std::count(ids, ids + n, ids[i]));
    if (held > most) most = held, shared = ids[i];
    if (ids[i] != ids[0]) *mixed = true;
  }
  *majority = most * 2 > n;
  return shared;
}

void SyncGroup::RecordStatus(Visorium::Frame* frame, double timestamp) {
  mStatus.hasSyncValues = frame->HasSyncValues();
  mStatus.syncState2 = frame->SyncState2() ? 1 : 0;
  mStatus.syncState3 = frame->SyncState3() ? 1 : 0;
  Visorium::FrameTimecode timecode{};
  frame->GetTimecode(&timecode);
  mStatus.timecodeWord = frame->TimecodeWord();
  mStatus.timecodeSubframe = timecode.subframe;
  mStatus.timecodeFlag = static_cast<uint8_t>(frame->TimecodeFlag());
  mStatus.timecodeValid = frame->HasTimecode() ? 1 : 0;
  mStatus.syncWord = frame->SyncWord();
  mStatus.syncFrequency = frame->SyncFrequency();
  mStatus.syncFlag = frame->SyncFlag();
  for (int i = 0; i < 6; ++i) mStatus.syncValues[i] = static_cast<int32_t>(frame->SyncValue(i));
  mStatus.frameId = frame->FrameID();
  mStatus.timestamp = timestamp;
}

bool SyncGroup::PassesGutter(TrackerCamera* member, float x, float y) const {
  const int gutter = mSettings.pixelGutter;
  if (gutter <= 0 || !member || !member->Camera()) return true;
  Visorium::Camera* camera = member->Camera();
  return x >= gutter && y >= gutter && x < camera->Width() - gutter && y < camera->Height() - gutter;
}

bool SyncGroup::InsideBounds(float x, float y, float z) const {
  if (!mSettings.boundReconstruction) return true;
  return mSettings.boundsMinX < x && x < mSettings.boundsMaxX && mSettings.boundsMinY < y &&
         y < mSettings.boundsMaxY && mSettings.boundsMinZ < z && z < mSettings.boundsMaxZ;
}

void SyncGroup::SetUpReconstructor() {
  cMarkerReconstructorSettings& settings = mReconstructor->GetSettings();
  settings.rayLength = static_cast<float>(mSettings.maximumRayLength);
  settings.minimumRayLength = static_cast<float>(mSettings.minimumRayLength);
  settings.minimumRays = mSettings.minimumRays;
  settings.maximumGap = static_cast<float>(mSettings.residual / 1000.0);
  settings.minimumAngle = static_cast<float>(mSettings.minimumAngle);
  settings.sizeTest = true;
  for (TrackerCamera* member : mCameras) {
    Visorium::Camera* camera = member->Camera();
    if (!camera) continue;
    const cCameraModel& model = member->CameraModel();
    const ReconstructorPose pose = ReconstructorPoseOf(model);
    ReconstructionCameraBase lens = ReconstructionLensOf(model);
    lens.imagerWidth = static_cast<float>(camera->ImagerWidthMM());
    lens.imagerHeight = static_cast<float>(camera->ImagerHeightMM());
    lens.imageWidth = static_cast<float>(camera->PhysicalWidth());
    lens.imageHeight = static_cast<float>(camera->PhysicalHeight());
    const CameraCalibrationRecord* record = member->CalibrationRecord();
    if (record && !record->UsesLensModel()) {
      lens.record = *record;
      lens.fullModel = true;
    }
    mReconstructor->SetCamera(camera->Serial(), pose, lens);
  }
  mReconstructor->BeginFrame();
}

int SyncGroup::ProcessFrameGroup(cTimeline* timeline) {
  if (BeginFrameGroup(timeline) <= 0) return 0;
  SolveFrameGroup();
  return EndFrameGroup();
}

int SyncGroup::BeginFrameGroup(cTimeline* timeline) {
  const double start = Seconds();
  const double now = Visorium::CameraManager::ExistingTimeStamp();

  for (TrackerCamera* member : mCameras) {
    Visorium::Camera* camera = member->Camera();
    if (!camera || !camera->IsStarted() || camera->VideoType() != Visorium::kVideoTypeGrayscale ||
        camera->Revision() == kGrayscaleRevisionExempt) {
      continue;
    }
    if (now - member->LastFrameTime() <= kGrayscaleStallSeconds) continue;
    const int d = camera->GrayscaleDecimation();
    if (d < 4) {
      camera->SetGrayscaleDecimation(d == 2 ? 4 : d == 0 ? 2 : d);
      member->TouchLastFrameTime();
    }
  }
  for (TrackerCamera* member : mCameras) {
    if (member->IsSynchronized() || !member->Camera()) continue;
    while (Visorium::Frame* frame = member->Camera()->GetFrame()) member->ProcessFrame(frame);
  }

  Visorium::FrameGroup* group = NextFrameGroup(timeline);
  if (!group) return 0;
  mStatus.hasSyncValues = false;
  const int count = std::min(group->FrameCount(), Visorium::FrameGroup::kMaxFrames);
  if (count == 1) {
    Visorium::Frame* lone = group->Frame(0);
    if (lone && IsDeviceFrame(lone)) {
      RecordStatus(lone, group->TimeStamp());
      lone->Release();
      group->Release();
      return 0;
    }
    if (lone) lone->Release();
  }
  mTimestamp = group->TimeStamp();
  mEarliestFrameTime = group->FirstFrameTime();

  // The take gets the frame group only when every camera frame kept its packet and the
  // synchronisation device vouches for it; reconstruction goes on either way.
  std::unique_ptr<cTimelineFrame> take;
  bool takeRefused = false;
  if (timeline && timeline->IsMode1() && mTimelineTrack) take = std::make_unique<cTimelineFrame>(count, 0.0);
  int64_t fed = 0, fedSquares = 0;

  // The modules see the camera frames only.
  Visorium::Frame* frames[Visorium::FrameGroup::kMaxFrames];
  int cameraFrames = 0;
  for (int i = 0; i < count; ++i) {
    Visorium::Frame* frame = group->Frame(i);
    if (!frame) continue;
    if (IsDeviceFrame(frame)) {
      frame->Release();
      continue;
    }
    frames[cameraFrames++] = frame;
  }
  if (cAppCore* core = Core()) core->NotifyModulesFrameGroup(this, mTimestamp, cameraFrames, frames);
  for (int i = 0; i < cameraFrames; ++i) frames[i]->Release();

  const bool reconstruct = mSettings.reconstructionEnabled != 0;
  const int mode = mSettings.pointCloudEngine;
  // The time-stamp fallback groups frames of different exposures when the cameras' ids
  // disagree (a camera lagging or restarting): moving markers triangulated across them
  // come out displaced or doubled, and trackables fit them. Only the frames of the
  // exposure most of them share are reconstructed, and none when no exposure holds more
  // than half of them: markers of so few rays cannot outvote a ray pulled by a touching
  // blob or passing another marker, and trackables fit them a few millimetres off or
  // take another body's markers.
  bool mixed = false, majority = false;
  const int exposure = SharedFrameID(group, count, &mixed, &majority);
  if (reconstruct && mode == 2) SetUpReconstructor();
  const int maximumObjects = std::max(mSettings.maximum2DObjects, 0);
  for (int k = 0; k < count; ++k) {
    Visorium::Frame* frame = group->Frame(k);
    if (!frame) continue;
    const bool device = IsDeviceFrame(frame);
    if (take) {
      Visorium::Camera* source = frame->Camera();
      if (!device && !frame->CompressedData()) takeRefused = true;
      Visorium::CompressedFrameOptions options;
      options.storeObjects = source && source->Revision() == kObjectRecordRevision ? 1 : 0;
      take->Add(new Visorium::CompressedFrame(frame, &options));
    }
    if (device) {
      RecordStatus(frame, mTimestamp);
      if (!frame->SyncState2()) takeRefused = true;
      frame->Release();
      continue;
    }
    TrackerCamera* member = MemberOf(frame->Camera());
    if (!member) {
      frame->Release();
      continue;
    }
    const bool otherExposure = mixed && (!majority || frame->FrameID() != exposure);
    member->ProcessFrame(frame);  // takes over the reference
    member->SetFrameTimeOffset(static_cast<float>(group->TimeOffset(k)));
    if (!reconstruct || otherExposure) continue;
    Visorium::Frame* current = member->CurrentFrame();
    const int serial = member->Camera() ? member->Camera()->Serial() : 0;
    const int n = std::min(current ? current->ObjectCount() : 0, maximumObjects);
    if (mode == 1 && mPointCloud) {
      const int wanted = std::min(n, kMaxPointCloudObjects);
      C2DPointSet* set = mPointCloud->BeginCameraFrame(serial, wanted);
      if (!set) continue;
      int m = 0;
      for (int i = 0; i < wanted; ++i) {
        Visorium::Object* object = current->Object(i);
        if (!PassesGutter(member, object->X(), object->Y()) || !AcceptObject(*object)) continue;
        set->SetPoint(m, m + 1, object->X(), object->Y(), 0);
        ++m;
      }
      set->SetSize(m);
      fed += m;
      fedSquares += static_cast<int64_t>(m) * m;
      set->SetTime(static_cast<float>(current->TimeStamp()));
      set->SetFrameId(current->FrameID());
      set->SetCameraId(serial);
      mPointCloud->EndCameraFrame(serial);
    } else if (mode == 2) {
      cReconstructorCamera* camera = mReconstructor->FindCamera(serial);
      if (!camera) continue;
      for (int i = 0; i < n; ++i) {
        Visorium::Object* object = current->Object(i);
        if (!PassesGutter(member, object->X(), object->Y()) || !AcceptObject(*object)) continue;
        camera->AddObservation(object->Label(), object->X(), object->Y(), object->Area());
      }
    }
  }

  const double deviceStart = Seconds();
  CollectDeviceMarkers();
  mDeviceMarkerTime = Seconds() - deviceStart;

  mPendingGroup = group;
  mPendingTake = std::move(take);
  mPendingTakeRefused = takeRefused;
  mPendingTimeline = timeline;
  mPendingStart = start;
  mPendingPairs = (fed * fed - fedSquares) / 2;
  return 1;
}

int64_t SyncGroup::EstimatedSolveWork() const {
  if (mSettings.reconstructionEnabled == 0 || !mPointCloud) return 0;
  if (mSettings.pointCloudEngine == 2) return mReconstructor->EstimatedWork();
  // Engine 1's solve grows with the pairs of observations of different cameras.
  constexpr int64_t kWorkPerThousandPairs = 200;
  return mSettings.pointCloudEngine == 1 ? mPendingPairs * kWorkPerThousandPairs / 1000 : 0;
}

void SyncGroup::SolveFrameGroup() {
  const bool reconstruct = mSettings.reconstructionEnabled != 0;
  const int mode = mSettings.pointCloudEngine;
  const double solveStart = Seconds();
  mRayCount = 0;
  if (reconstruct && mPointCloud) {
    // Engine 1 solves a paused frame on from the frame before: its solve without that
    // takes a hundred times as long and finds fewer markers.
    if (mSolveAlone && mode == 2) mReconstructor->SolveNextWithoutHistory();
    if (mode == 1) {
      mPointCloud->Solve();
      CollectPointCloudMarkers();
    } else if (mode == 2) {
      mReconstructor->Reconstruct();
      CollectReconstructorMarkers();
    }
  }
  mReconstructionTime = Seconds() - solveStart;
  mShownAlone = mSolveAlone;
}

int SyncGroup::EndFrameGroup() {
  const double recordStart = Seconds();
  if (mPendingTake && !mPendingTakeRefused) {
    mPendingTake->SetTimeStamp(mTimestamp - mPendingTimeline->RecordOffset());
    mTimelineTrack->Append(mPendingTake.release());
  }
  mPendingTake.reset();
  mRecordingTime = Seconds() - recordStart;

  mPendingGroup->Release();
  mPendingGroup = nullptr;
  mPendingTimeline = nullptr;
  mLastStepTime = static_cast<float>(Seconds() - mPendingStart);
  return 1;
}

void SyncGroup::CollectDeviceMarkers() {
  mMarkerCount = 0;
  mLineEndCount = 0;
  for (TrackerCamera* member : mCameras) {
    if (member->IsProjectionModuleEnabled()) {
      const Visorium::cModuleProjection& projection = member->GetProjectionModule();
      for (int i = 0; i < projection.PointCount() && mMarkerCount < kMaxMarkers; ++i) {
        double x, y, z;
        projection.GetPoint(i, x, y, z);
        AddDeviceMarker(member, x, y, z, true);
      }
    }
    // The wand's three markers go in together or not at all.
    const Visorium::cModuleLinearWand& wand = member->GetLinearWandModule();
    if (member->IsLinearWandModuleEnabled() && wand.IsWandValid() && mMarkerCount < kMaxMarkers - 3) {
      double p[9];
      wand.GetResult(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]);
      for (int i = 0; i < 3; ++i) AddDeviceMarker(member, p[3 * i], p[3 * i + 1], p[3 * i + 2], true);
    }
    if (member->IsVectorModuleEnabled()) {
      const Visorium::cModuleSmoothingVectorProcessing& processing = member->GetSmoothingModule();
      // With the raw markers replaced the first three points are the processed ones.
      const bool rawLines = !processing.Settings().mReplaceRaw;
      for (int i = 0; i < processing.DebugPointCount() && mMarkerCount < kMaxMarkers; ++i) {
        double x, y, z;
        processing.GetDebugPoint(i, x, y, z);
        AddDeviceMarker(member, x, y, z, rawLines && i < 3);
      }
    }
    if (member->IsPOSITModuleEnabled()) {
      const Visorium::cModulePOSIT& posit = member->GetPOSITModule();
      for (int i = 0; i < posit.ResultCount() && mMarkerCount < kMaxMarkers; ++i) {
        float x, y, z;
        posit.ResultPoint(i, x, y, z);
        AddDeviceMarker(member, x, y, z, true);
      }
    }
  }
}

void SyncGroup::AddDeviceMarker(TrackerCamera* member, double x, double y, double z, bool lineEnd) {
  // Millimetres in the camera's frame, whose z points the other way.
  float wx = static_cast<float>(x / 1000.0);
  float wy = static_cast<float>(y / 1000.0);
  float wz = static_cast<float>(-z / 1000.0);
  member->CameraToWorld(wx, wy, wz);
  if (!InsideBounds(wx, wy, wz) || mMarkerCount >= kMaxMarkers) return;
  const ::Marker marker = {wx, wy, wz, kDeviceMarkerSize, 0, 0.0f};
  mMarkers[static_cast<size_t>(mMarkerCount++)] = marker;
  cAppCore* core = Core();
  if (!lineEnd || !core || !core->DisplaySettings().trackedRays || mLineEndCount >= kMaxMarkers) return;
  const float* position = member->CameraModel().position;
  mLineEnds[static_cast<size_t>(mLineEndCount++)] = {position[0], position[1], position[2], 0.0f, 0, 0.0f};
  mLineEnds[static_cast<size_t>(mLineEndCount++)] = marker;
}

void SyncGroup::CollectPointCloudMarkers() {
  const float size = mSettings.markerDiameterMode == 1 ? static_cast<float>(mSettings.markerDiameter / 1000.0)
                                                       : kDefaultMarkerSize;
  for (int i = 0; i < mPointCloud->MarkerCount() && mMarkerCount < kMaxMarkers; ++i) {
    const C3DPoint* point = mPointCloud->MarkerAt(i);
    if (!point) continue;
    const Vec3& p = point->GetPosition();
    if (!InsideBounds(p.x, p.y, p.z)) continue;
    ::Marker& marker = mMarkers[static_cast<size_t>(mMarkerCount++)];
    marker = {p.x, p.y, p.z, size, 0, 0.0f};
  }
  cAppCore* core = Core();
  if (!core || (!core->DisplaySettings().trackedRays && !core->DisplaySettings().untrackedRays)) return;
  for (TrackerCamera* member : mCameras) {
    if (!member->Camera()) continue;
    const int serial = member->Camera()->Serial();
    for (int i = 0; i < mPointCloud->GetRayCount(serial) && mRayCount < kMaxRays; ++i) {
      if (const CRay* ray = mPointCloud->GetRay(serial, i)) mRays[static_cast<size_t>(mRayCount++)] = *ray;
    }
  }
}

void SyncGroup::CollectReconstructorMarkers() {
  cAppCore* core = Core();
  const bool activeLabels = core && core->ApplicationSettings().activeLabelling == 1;
  for (int i = 0; i < mReconstructor->GetMarkerCount() && mMarkerCount < kMaxMarkers; ++i) {
    ::Marker marker = mReconstructor->GetMarker(i);
    if (!InsideBounds(marker.x, marker.y, marker.z)) continue;
    if (mSettings.markerDiameterMode == 1) marker.size = static_cast<float>(mSettings.markerDiameter / 1000.0);
    if (activeLabels) {
      if (const MarkerCandidate* candidate = mReconstructor->GetCandidate(i)) {
        int label = -1, carriers = 0;
        for (int r = 0; r < candidate->rayCount; ++r) {
          const int rayLabel = candidate->rays[r] ? candidate->rays[r]->label : 255;
          if (label < 0 && rayLabel != 255) label = rayLabel;
          if (label >= 0 && rayLabel == label) ++carriers;
        }
        if (label >= 0 && carriers > 1) marker.label = label;
      }
    }
    mMarkers[static_cast<size_t>(mMarkerCount++)] = marker;
  }
  if (!core || (!core->DisplaySettings().trackedRays && !core->DisplaySettings().untrackedRays)) return;
  for (size_t m = 0; m < mCameras.size(); ++m) {
    Visorium::Camera* member = mCameras[m]->Camera();
    cReconstructorCamera* camera = member ? mReconstructor->FindCamera(member->Serial()) : nullptr;
    if (!camera) continue;
    for (int r = 0; r < camera->GetRayCount() && mRayCount < kMaxRays; ++r) {
      const ReconstructorRay* ray = camera->GetRay(r);
      // The key carries the member's number and, for a ray that made a marker, its
      // 1-based place in the camera (0 for an unmatched ray); its length spans the ray.
      const int markerIndex = ray->assigned ? r + 1 : 0;
      const int32_t key = static_cast<int32_t>((static_cast<uint32_t>(m + 1) << 16) | static_cast<uint32_t>(markerIndex));
      CRay& out = mRays[static_cast<size_t>(mRayCount++)];
      Vec3 direction;
      direction.Sub(ray->farPoint, ray->origin);
      out.Set(key, ray->origin, direction);
      out.SetDistance(1.0f);
    }
  }
}

void SyncGroup::ComputeSelectionResiduals() {
  mResidualSum = 0.0f;
  mResidualCount = 0;
  cAppCore* core = Core();
  const int selected = core ? core->SelectedMarkerCount() : 0;
  if (selected == 0 || mSettings.pointCloudEngine != 1 || !mPointCloud) return;
  // The rays of each solved point whose position is exactly a selected marker's.
  std::unordered_map<const CRay*, const ::Marker*> selectedRays;
  for (int p = 0; p < mPointCloud->MarkerCount(); ++p) {
    const C3DPoint* point = mPointCloud->MarkerAt(p);
    if (!point) continue;
    const Vec3& position = point->GetPosition();
    const ::Marker* match = nullptr;
    for (int s = 0; s < selected && !match; ++s) {
      const ::Marker* marker = core->SelectedMarker(s);
      if (marker && marker->x == position.x && marker->y == position.y && marker->z == position.z) match = marker;
    }
    if (!match) continue;
    for (int r = 0; r < point->GetRayCount(); ++r) {
      if (const CRay* ray = point->GetRay(r)) selectedRays.emplace(ray, match);
    }
  }
  if (selectedRays.empty()) return;
  for (TrackerCamera* member : mCameras) {
    if (!member->Camera()) continue;
    const int serial = member->Camera()->Serial();
    for (int i = 0; i < mPointCloud->GetRayCount(serial); ++i) {
      const CRay* ray = mPointCloud->GetRay(serial, i);
      auto found = selectedRays.find(ray);
      if (found == selectedRays.end()) continue;
      Vec3 along, end;
      along.Scale(ray->GetDirection(), ray->GetDistance());
      end.Add(ray->GetOrigin(), along);
      const Vec3 marker(found->second->x, found->second->y, found->second->z);
      mResidualSum += marker.Distance(end);
      ++mResidualCount;
    }
  }
}

// --- playback ---

void SyncGroup::SetMarkers(const ::Marker* markers, int count) {
  mMarkerCount = std::clamp(count, 0, kMaxMarkers);
  std::copy(markers, markers + mMarkerCount, mMarkers.begin());
}

void SyncGroup::SetRays(const CRay* rays, int count) {
  mRayCount = std::clamp(count, 0, kMaxRays);
  std::copy(rays, rays + mRayCount, mRays.begin());
}

double SyncGroup::LastCompletionTime() const { return mSync->LastGroupTime(); }

Visorium::Camera* SyncGroup::RecordedCamera(int serial) const {
  for (TrackerCamera* member : mCameras) {
    if (member->Camera() && member->Camera()->Serial() == serial) return member->Camera();
  }
  for (DeviceEntry* entry : mDevices) {
    if (entry && entry->Device() && entry->Device()->Serial() == serial) return entry->Device();
  }
  return nullptr;
}

int SyncGroup::LoadTimelineFrame(double time) {
  if (!mTimelineTrack) return 0;
  cTimelineFrame* recorded = mTimelineTrack->FrameAt(time);
  if (recorded) {
    mReplayAttempts = 0;
  } else if (!mReplayShown && mReplayAttempts < kReplayAttempts) {
    // The frame group delivered last never came out of the synchroniser (a camera's
    // frames were all taken): it is injected again rather than never shown.
    recorded = mTimelineTrack->Frame(mTimelineTrack->ReadCursor());
  }
  if (!recorded) return 0;
  ++mReplayAttempts;
  mReplayShown = false;
  // Live frames still held (the cameras stop some time after being told) would fill the
  // cameras' frame pools and the synchroniser's ring ahead of the recorded ones.
  mSync->DiscardHeldFrames();
  // The synchroniser completes the group with the frames that can be re-parsed; a camera
  // no longer in the group would otherwise hold every later group back.
  Visorium::Camera* cameras[Visorium::FrameGroup::kMaxCameras];
  const Visorium::CompressedFrame* records[Visorium::FrameGroup::kMaxCameras];
  int known = 0;
  for (int i = 0; i < recorded->FillIndex() && known < Visorium::FrameGroup::kMaxCameras; ++i) {
    const Visorium::CompressedFrame* record = recorded->CameraFrame(i);
    Visorium::Camera* camera = record ? RecordedCamera(record->Serial()) : nullptr;
    if (!camera) continue;
    cameras[known] = camera;
    records[known++] = record;
  }
  mReplayed.clear();
  Visorium::cModuleSync::HeldFrame held[Visorium::FrameGroup::kMaxCameras];
  for (int i = 0; i < known; ++i) {
    mReplayed.push_back({records[i]->Serial(), records[i]->TimeStamp()});
    held[i] = {cameras[i], records[i]->TimeStamp()};
  }
  mReplayAlone = false;
  for (int i = 0; i < known; ++i) {
    mSync->SetExpectedFrameCount(known);
    cameras[i]->ParsePacket(*records[i], true);
  }
  // A group the time-stamp fallback made holds frames of different ids, which no id
  // completes: the recorded frames still held make the group.
  mSync->GroupHeldFrames(held, known);
  return 1;
}

bool SyncGroup::IsReplayedGroup(Visorium::FrameGroup* group) const {
  bool replayed = group->FrameCount() > 0 && !mReplayed.empty();
  for (int i = 0; i < group->FrameCount() && replayed; ++i) {
    Visorium::Frame* frame = group->Frame(i);
    const int serial = frame && frame->Camera() ? frame->Camera()->Serial() : -1;
    const double stamp = frame ? frame->TimeStamp() : 0.0;
    if (frame) frame->Release();
    replayed = std::any_of(mReplayed.begin(), mReplayed.end(), [&](const ReplayedFrame& record) {
      return record.serial == serial && record.timeStamp == stamp;
    });
  }
  return replayed;
}

Visorium::FrameGroup* SyncGroup::NextFrameGroup(const cTimeline* timeline) {
  const int mode = timeline ? timeline->Mode() : cTimeline::kModeLive;
  const bool playing = mode == cTimeline::kModePaused || mode == cTimeline::kModeForward || mode == cTimeline::kModeBackward;
  while (Visorium::FrameGroup* group = mSync->NextFrameGroup()) {
    // Stopping is a command the cameras carry out later: frames they sent meanwhile
    // would show the live scene at the take's position.
    // Live, with no replayed group outstanding, nothing needs the frames looked at.
    const bool replayed = (playing || !mReplayShown) && IsReplayedGroup(group);
    if (replayed) mReplayShown = true;
    mSolveAlone = replayed && mReplayAlone;
    if (!playing || replayed) return group;
    group->Release();
  }
  return nullptr;
}

int SyncGroup::LoadTimelineFrameAtPosition(cTimeline* timeline) {
  // Playback that stops on a frame has shown it solved on from the frames played before
  // it: engine 2 reads it again, to show the markers of the frame alone, as a step or a
  // jump to it shows them.
  if (timeline && mTimelineTrack && !mShownAlone && mSettings.pointCloudEngine == 2) mTimelineTrack->Frame(-1);
  const int loaded = timeline ? LoadTimelineFrame(timeline->Position()) : 0;
  if (loaded) mReplayAlone = true;  // a paused position, not a frame of a sequence
  return loaded;
}
