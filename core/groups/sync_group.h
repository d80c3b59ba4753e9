#pragma once

#include "camera/manager/module_sync.h"
#include "camera/manager/module_sync_listener.h"
#include "camera/modules/module_object_filter.h"
#include "common/src/types/marker.h"
#include "core/settings/settings_records.h"
#include "tracking/core/ray.h"
#include "tracking/core/work_pool.h"
#include "tracking/pointcloud/point_cloud.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Visorium {
class Camera;
class Frame;
class FrameGroup;
class Object;
}  // namespace Visorium
class CaptureVolumeGrid;
class cMarkerReconstructor;
struct Mat4;
class DeviceEntry;
class TrackerCamera;
class cAppCore;
class cTimeline;
class cTimelineFrame;
class cTimelineTrack;

// The synchronisation device's state as the last frame group carried it.
struct cSyncStatus {
  bool hasSyncValues = false;
  uint8_t syncState2 = 0;
  uint8_t syncState3 = 0;
  uint32_t timecodeWord = 0;
  uint32_t timecodeSubframe = 0;
  uint8_t timecodeFlag = 0;
  uint8_t timecodeValid = 0;
  uint32_t syncWord = 0;
  float syncFrequency = 0.0f;
  uint8_t syncFlag = 0;
  int32_t syncValues[6] = {};
  int32_t frameId = 0;
  double timestamp = 0.0;
};

// A camera group: cameras whose frames are synchronised with one another and
// reconstructed together. The engine core owns the groups; a group holds its tracker
// cameras without owning them, and owns its synchroniser, both reconstruction engines
// (the point cloud, built once every member is calibrated, and the marker
// reconstructor), its settings, its result markers and rays, and its capture-volume
// counts. Positions in metres, world frame; settings lengths as the record states.
//
// Threads: FrameGroupAvailable runs on the camera thread that completed a frame group,
// with the synchroniser's lock held, and only notifies; everything else runs on the
// engine's frame-step thread. Failures are thrown as the message text (const char*).
class SyncGroup : public Visorium::cModuleSyncListener {
 public:
  static constexpr int kTypeAny = 0;
  static constexpr int kTypeUSB = 1;
  static constexpr int kTypeEthernet = 2;
  static constexpr int kMaxCameras = 256;
  static constexpr int kMaxMarkers = 512;
  static constexpr int kMaxRays = 512;
  static constexpr uint32_t kEthernetColor = 0xC89632;

  explicit SyncGroup(cAppCore* core = nullptr);
  ~SyncGroup() override;
  SyncGroup(const SyncGroup&) = delete;
  SyncGroup& operator=(const SyncGroup&) = delete;

  int GroupType() const { return mType; }
  void SetGroupType(int type);
  // Whether the engine core's placement may put the camera here.
  bool Accepts(TrackerCamera* camera) const;
  bool AcceptsDevice(Visorium::Camera* device) const;

  int CameraCount() const { return static_cast<int>(mCameras.size()); }
  TrackerCamera* Camera(int index) const;  // null outside the members
  int MarkerCount() const { return mMarkerCount; }
  ::Marker* Marker(int index);             // null outside the results
  // Replaces the results (at most 512 kept) until the next frame group; tests use it.
  void SetMarkers(const ::Marker* markers, int count);
  int RayCount() const { return mRayCount; }
  // Replaces the rays (at most 512 kept) until the next frame group; tests use it.
  void SetRays(const CRay* rays, int count);
  const CRay& Ray(int index) const { return mRays[static_cast<size_t>(index)]; }
  // Lines from a camera to each marker its own 3D modules found: pairs (camera, marker).
  int LineEndCount() const { return mLineEndCount; }
  const ::Marker& LineEnd(int index) const { return mLineEnds[static_cast<size_t>(index)]; }
  // Distances (metres) from the selected markers to the ends of the rays that made them,
  // summed, and how many there were; mode 1 only.
  void ComputeSelectionResiduals();
  float ResidualSum() const { return mResidualSum; }
  int ResidualCount() const { return mResidualCount; }
  double Timestamp() const { return mTimestamp; }
  // Camera-manager time at which the synchroniser completed its newest frame group.
  double LastCompletionTime() const;
  double EarliestFrameTime() const { return mEarliestFrameTime; }
  bool IsInterleaved() const { return mSettings.interleaveGroup != 0; }
  void SyncStatus(cSyncStatus& out) const { out = mStatus; }
  double ReconstructionTime() const { return mReconstructionTime; }
  // How the synchroniser built its newest frame group (0 none, 1 software, 2 hardware)
  // and the spread of its frames' times (s).
  int SyncKind() const;
  double FrameSpread() const;
  double DeviceMarkerTime() const { return mDeviceMarkerTime; }
  float LastStepTime() const { return mLastStepTime; }
  const cCameraGroupSettings& GetSettings() const { return mSettings; }
  void GetSettings(cCameraGroupSettings& out) const { out = mSettings; }
  void SetSettings(const cCameraGroupSettings& settings);

  // --- membership ---
  void AddCamera(TrackerCamera* camera);  // throws past 256 members
  // The camera's group pointer is cleared when it still names this group.
  void RemoveCamera(TrackerCamera* camera);
  void AttachToSynchroniser(TrackerCamera* camera);
  void DetachFromSynchroniser(TrackerCamera* camera);
  void AddDevice(DeviceEntry* entry);
  void RemoveDevice(DeviceEntry* entry);
  int DeviceCount() const { return static_cast<int>(mDevices.size()); }
  void ReplaceCamera(TrackerCamera* camera, Visorium::Camera* newCamera);

  // --- reconstruction ---
  void ResetReconstruction(double residual);
  void EnsureReconstruction();
  void UpdateCameraInReconstruction(TrackerCamera* camera, double residual);
  // The calibration-block bytes (CalibrationBlock::kSize) of the calibrated members.
  void BuildCalibrationBlock(std::vector<uint8_t>& block) const;
  // The same over any cameras (the engine core's block over all of them).
  static void BuildCalibrationBlockOf(TrackerCamera* const* cameras, int count, std::vector<uint8_t>& block);
  void ApplyCalibrationBlock(const std::vector<uint8_t>& block);
  // Engine 1's storage for cameras that arrived, made off the frame step: the point
  // clouds built next take it (kept for at most kMaxCameras cameras).
  void AddPointCloudStock(CPointCloud::Stock&& stock) {
    mPointCloudStock.Append(std::move(stock), kMaxCameras);
  }
  bool HasPointCloud() const { return mPointCloud != nullptr; }
  CPointCloud* PointCloud() const { return mPointCloud.get(); }
  cMarkerReconstructor& Reconstructor() { return *mReconstructor; }
  bool TriangulateSingleMarker(int count, const int* serials, const float* xs, const float* ys, float* x, float* y,
                               float* z);
  double ReconstructorResidual() const;

  // --- geometry ---
  // legLengthMm: the tool's long leg (0: no scaling); verticalOffsetMm added to y.
  void SetGroundPlane(double legLengthMm, double verticalOffsetMm);
  void ApplyCameraTransform(int index, const Mat4& translation, const Mat4& rotation, float scale,
                            float verticalOffset);
  void TranslateCaptureVolume(double dx, double dy, double dz);
  void BuildCaptureVolume();
  void DropCaptureVolume();
  bool HasCaptureVolume() const { return mVolume != nullptr; }
  const CaptureVolumeGrid* CaptureVolume() const { return mVolume.get(); }
  // Cells seen by at least the overlap count (after BuildCaptureVolume).
  int CaptureVolumeCellsShown() const;
  bool AcceptObject(Visorium::Object& object) { return mFilter.Accept(object); }

  // --- drawing (core/drawing; the views' OpenGL context current, scene scale 5 set) ---
  void Draw();
  void DrawCaptureVolumeBox() const;
  void GroupColor(int& r, int& g, int& b) const;
  static void DrawVoxelFaces(float x, float y, float z, float sx, float sy, float sz, int faces);
  static void DrawVoxelOutline(float x, float y, float z, float sx, float sy, float sz, int faces);

  // --- bulk camera operations ---
  void SetQuietMode(int mode);
  int QuietModeState() const;
  bool SupportsQuietMode() const;
  void SetContinuousIR(int mode);
  int ContinuousIRState() const;
  bool SupportsContinuousIR() const;
  void SetIRFilter(int mode);
  int IRFilterState() const;
  void SetMJPEGQuality(int quality);
  void SetFrameRate(int rate);
  void SetVideoType(int type);
  void SetHighPowerMode(bool on);
  void BlinkCameras();
  void ClearMasks();
  void StartMaskCapture();
  bool HasMJPEGCamera() const;
  int MostCommonFrameRate() const;
  int MostCommonIntensity() const;
  int MostCommonThreshold() const;
  int MostCommonExposure() const;
  int MaxOfMaximumFrameRates() const;
  int MaxOfMinimumFrameRates() const;
  int MaxOfMaximumExposures() const;
  int MaxOfMinimumExposures() const;

  // --- frame step ---
  // Takes the next frame group; 1 when one was processed, 0 when none was ready or it
  // held only the synchronisation device's frame.
  int ProcessFrameGroup(cTimeline* timeline = nullptr);
  // The same in three steps, so that several groups' reconstructions can run at once:
  // BeginFrameGroup takes the frame group and feeds the engine (0 when there was none
  // to process), SolveFrameGroup reconstructs it and touches nothing outside the group,
  // EndFrameGroup records and releases it and returns 1. The three are called in this
  // order, the last two only after a begin that returned 1.
  int BeginFrameGroup(cTimeline* timeline);
  void SolveFrameGroup();
  int EndFrameGroup();
  // The solve's cost in nanoseconds of one thread, for the work pool.
  int64_t EstimatedSolveWork() const;
  // SolveFrameGroup as a work-pool task, for the owner to start and join.
  cWorkPool::cTask& SolveTask() { return mSolveTask; }
  // Restarts the results with the 3D markers of the members' camera-side modules.
  void CollectDeviceMarkers();
  void FrameGroupAvailable() override;

  // --- timeline ---
  // The track the group records into. A group is created with a track of its own, which
  // it deletes unless it was handed to a timeline; once handed over the timeline owns it.
  cTimelineTrack* TimelineTrack() const { return mTimelineTrack; }
  // Records into a track a timeline holds (not owned); a track of its own still held is
  // deleted.
  void SetTimelineTrack(cTimelineTrack* track);
  // Gives up the group's own track for a timeline to take; null once handed over.
  cTimelineTrack* ReleaseOwnTrack() { return mOwnTrack.release(); }
  bool OwnsTimelineTrack() const { return mOwnTrack != nullptr; }
  // Playback: re-injects the recorded frame group at that time through the recorded
  // cameras' packet parsers; 1 when one was (0 when it is the one delivered last).
  int LoadTimelineFrame(double time);
  int LoadTimelineFrameAtPosition(cTimeline* timeline);
  // Drops the frames waiting to be grouped or processed and starts the reconstruction
  // without the earlier frames' labels, so what follows (an export's replay, or live
  // frames after it) is computed as a freshly loaded engine would compute it.
  void ForgetPastFrames();
  // Gives back every camera frame the group holds for grouping (before the cameras' frame
  // pools are reset, which frees those slots under it).
  void DiscardHeldFrames();

 private:
  // Takes the camera out of the group and the synchroniser, leaving the reconstruction
  // as it stands.
  void DetachCamera(TrackerCamera* camera);
  cAppCore* Core() const;
  void PushObjectFilter();
  void SendObjectMode(TrackerCamera* camera) const;
  void DrainQueue(Visorium::Camera* camera);
  void RecordStatus(Visorium::Frame* frame, double timestamp);
  bool IsDeviceFrame(Visorium::Frame* frame) const;
  // The frame id most of the group's camera frames carry (the first of them on a tie);
  // mixed tells whether any camera frame carries another, majority whether more than half
  // of the camera frames carry the id returned.
  int SharedFrameID(Visorium::FrameGroup* group, int count, bool* mixed, bool* majority) const;
  void PassEngineSettings();
  // The capture volume's camera overlap from the settings, as a cell threshold.
  int VolumeOverlap() const;
  void LoadPointCloud(double residual);
  void SetUpReconstructor();
  bool PassesGutter(TrackerCamera* member, float x, float y) const;
  bool InsideBounds(float x, float y, float z) const;
  void AddDeviceMarker(TrackerCamera* member, double x, double y, double z, bool lineEnd);
  void CollectPointCloudMarkers();
  void CollectReconstructorMarkers();
  TrackerCamera* MemberOf(Visorium::Camera* camera) const;
  template <class Read>
  int MostCommon(Read read) const;
  template <class Read>
  int MaxOf(Read read, int empty) const;

  cAppCore* mCore;
  float mLastStepTime = 0.0f;
  // The frame group between BeginFrameGroup and EndFrameGroup.
  Visorium::FrameGroup* mPendingGroup = nullptr;
  std::unique_ptr<cTimelineFrame> mPendingTake;
  bool mPendingTakeRefused = false;
  cTimeline* mPendingTimeline = nullptr;
  double mPendingStart = 0.0;
  int64_t mPendingPairs = 0;  // pairs of observations fed to engine 1
  cWorkPool::cTask mSolveTask{[](void* self) { static_cast<SyncGroup*>(self)->SolveFrameGroup(); }, this};
  int mType = kTypeAny;
  std::vector<TrackerCamera*> mCameras;
  std::vector<DeviceEntry*> mDevices;
  Visorium::cModuleObjectFilter mFilter;
  double mTimestamp = 0.0;
  double mEarliestFrameTime = 0.0;
  cSyncStatus mStatus;
  std::unique_ptr<Visorium::cModuleSync> mSync;
  std::unique_ptr<CPointCloud> mPointCloud;
  CPointCloud::Stock mPointCloudStock;
  std::unique_ptr<cMarkerReconstructor> mReconstructor;
  std::vector<::Marker> mMarkers;
  int mMarkerCount = 0;
  std::vector<::Marker> mLineEnds;
  int mLineEndCount = 0;
  double mDeviceMarkerTime = 0.0;
  double mReconstructionTime = 0.0;
  double mRecordingTime = 0.0;
  // Recorded takes: a member's or device's camera by serial.
  Visorium::Camera* RecordedCamera(int serial) const;
  // True when every frame of the group is one re-parsed from the take (a replayed frame
  // keeps its record's serial and timestamp).
  bool IsReplayedGroup(Visorium::FrameGroup* group) const;
  // The next frame group to process: while a take plays or pauses, groups of live frames
  // the stopping cameras still had in flight are dropped.
  Visorium::FrameGroup* NextFrameGroup(const cTimeline* timeline);
  struct ReplayedFrame {
    int serial;
    double timeStamp;
  };
  static constexpr int kReplayAttempts = 3;
  std::vector<ReplayedFrame> mReplayed;  // the records last re-parsed
  bool mReplayShown = true;              // their group was processed
  // The records last re-parsed are a paused position's (exports and playback replay
  // frames in sequence); the group to process is that position's: engine 2 solves it on
  // its own, so it shows the same markers however the transport came to it.
  bool mReplayAlone = false;
  bool mSolveAlone = false;
  bool mShownAlone = false;  // the group shown was solved on its own
  int mReplayAttempts = 0;               // injections of the same frame group
  std::vector<CRay> mRays;
  int mRayCount = 0;
  float mResidualSum = 0.0f;
  int mResidualCount = 0;
  cCameraGroupSettings mSettings;
  std::unique_ptr<CaptureVolumeGrid> mVolume;  // null while no volume is built
  std::unique_ptr<cTimelineTrack> mOwnTrack;   // until a timeline takes it
  cTimelineTrack* mTimelineTrack = nullptr;
};
