#pragma once

#include "camera/core/camera_module.h"
#include "camera/manager/frame_group.h"
#include "camera/manager/module_sync_listener.h"
#include "camera/util/index_queue.h"
#include "camera/util/lock.h"

#include <cstdint>
#include <vector>

namespace Visorium {

// Groups the frames of several cameras that belong to one exposure. Every finished
// frame of a registered camera arrives through PostFrame on that camera's input thread,
// with the camera's lock held; the synchroniser keeps the last 4 frames per camera and
// builds a group when every camera holds a frame of one 8-bit frame id (hardware), or,
// after more than 10 frames per camera without such a match, by nearest timestamps
// (software) until the next match. With partial groups, a camera that has sent no frame
// yet (cameras start one after another) holds back only the group of the newest id, so
// the cameras already sending group by id from their first frames on. Groups are built
// and listeners told on the thread that posted the completing frame, with the
// synchroniser's lock held.
//
// Lock order: camera lock, then synchroniser lock. Attaching to and detaching from a
// camera take the camera lock, so they always happen outside the synchroniser's lock.
// Times are seconds on the camera manager's clock.
class cModuleSync : public cCameraModule {
 public:
  static constexpr int kMaxCameras = 256;
  static constexpr int kRingSize = 4;
  static constexpr int kPoolSize = cIndexQueue::kCapacity;   // 10 groups
  static constexpr int kOverflowStatusKey = 11;

  cModuleSync();
  ~cModuleSync() override;
  cModuleSync(const cModuleSync&) = delete;
  cModuleSync& operator=(const cModuleSync&) = delete;

  // --- camera module ---
  void DrawOverlay(Camera* camera, Frame* frame, Bitmap& bitmap) override;
  bool PostFrame(Camera* camera, Frame* frame) override;   // always keeps the frame

  // --- set-up (engine thread) ---
  // Throws "Unable to add cameras: max cameras reached" past 256 cameras; the refused
  // camera is left detached.
  void AddCamera(Camera* camera, int tag);
  void RemoveCamera(Camera* camera);
  void RemoveAllCameras();
  Visorium::Camera* Camera(int index);
  int CameraIndex(Visorium::Camera* camera);
  int CameraCount();
  void SetCameraTag(Visorium::Camera* camera, int tag);
  void ReorderCameras(Visorium::Camera** order, int count);

  void AddListener(cModuleSyncListener* listener);
  void RemoveListener(cModuleSyncListener* listener);

  void SetAllowPartialGroups(bool allow);
  bool AllowPartialGroups();
  void SetTimeBaseMode(int mode);
  int TimeBaseMode();
  void RequestRebase();
  // One-shot: the number of frames that completes the next group (playback).
  void SetExpectedFrameCount(int count);
  // Playback: the frames just posted, named by camera and time stamp, become one group
  // whatever their ids (a take keeps the groups the time-stamp fallback made, whose
  // frames carry different ids). None of them held any more (their ids made the group)
  // builds nothing. Clears the expected frame count. True when a group was published.
  struct HeldFrame {
    const Visorium::Camera* camera;
    double timeStamp;
  };
  bool GroupHeldFrames(const HeldFrame* frames, int count);
  void SetNominalFrameRate(float rate);

  // --- consumption (any thread) ---
  // The oldest filled group, or null; the caller releases it.
  FrameGroup* NextFrameGroup();
  // Gives a record back to the free stack without touching its frames.
  void ReturnFrameGroup(FrameGroup* group);
  void ReleaseAllGroups();
  // Drops every frame held for grouping and every group not yet taken, and forgets the
  // grouping counts, keeping the cameras and the time base: a replay then groups only
  // its own frames, and live grouping starts clean after it.
  void DiscardHeldFrames();
  int FreeGroupCount();
  int LastSyncKind();
  double LastSpread();
  // Camera-manager time of the newest group built (the frame step's latency measure).
  double LastGroupTime();

 private:
  void DropQueuedGroupsOfLocked(Visorium::Camera* camera);
  void ReleaseHeldFramesLocked();   // every ring entry released, positions and counts 0
  int CompletingCountLocked(int frameId);
  // A camera is waited for by a frame-id group once it has sent a frame; until then only
  // by the group of the newest id posted (the cameras' first frames of one id group
  // whole, and a camera still starting holds back no older group).
  bool WaitsForLocked(int i, int frameId) const;
  // The newest id moved on: older ids that every sending camera holds make their groups.
  void BuildGroupsBeforeLocked(int newestId);
  bool AcquireGroupLocked(int32_t& index);
  // A free group slot, reset and holding one reference; null when every slot is taken.
  FrameGroup* StartGroupLocked(int32_t& index);
  void AbandonGroupLocked(FrameGroup* group, int32_t index);
  void PublishGroupLocked(int32_t index);
  // Times (seconds) of the frames taken into the group being built.
  struct GroupTimes {
    double sum = 0.0;
    double minimum = 1e30;
    double maximum = -1e30;
    int found = 0;
    bool offsetSet[kMaxCameras] = {};
  };
  // Moves camera i's frame in ring slot k into the group (released when the record is
  // full) and returns it; the group's offset for camera i is its raw time until
  // CentreOffsets takes the mean off.
  Frame* TakeFrameLocked(FrameGroup* group, int i, int k, GroupTimes& times);
  void CentreOffsets(FrameGroup* group, const GroupTimes& times, double mean) const;
  void BuildGroupByID(int frameId);
  // The frames taken, as an id group: times, the frame-id clock, publication.
  void PublishHardwareGroupLocked(FrameGroup* group, int32_t index, const GroupTimes& times, const Frame* lastTaken);
  void BuildGroupByTime();
  static int ShortID(int frameId) { return frameId & 0xFF; }

  std::vector<cModuleSyncListener*> mListeners;
  Frame* mRings[kRingSize][kMaxCameras] = {};
  Visorium::Camera* mCameras[kMaxCameras] = {};
  int32_t mCameraTags[kMaxCameras] = {};
  int32_t mRingPositions[kMaxCameras] = {};
  bool mSending[kMaxCameras] = {};   // the camera has sent a frame since it was registered
  int32_t mSendingCount = 0;
  int32_t mIDCounts[256] = {};
  int32_t mNewestID = -1;   // 8-bit id of the newest frame held; -1 when none
  int32_t mCameraCount = 0;
  cIndexQueue mGroupQueue;
  FrameGroup mPool[kPoolSize];
  cLock mLock;   // guards everything above except the queue and the pool's counts
  int32_t mLastSyncKind = FrameGroup::kSyncNone;
  double mLastSpread = 0.0;
  int32_t mSoftwareMode = 0;
  int32_t mFramesSinceGroup = 0;
  bool mAllowPartialGroups = false;
  double mClockAtHardwareGroup = 0.0;
  double mSoftwareClockOffset = 0.0;
  bool mResyncSoftwareClock = false;
  int32_t mLastFrameID = 0;
  int64_t mFrameIDWrap = 0;   // added to full frame ids, grows by the id width per wrap
  double mLastGroupTime = 0.0;
  double mTimeBase = 0.0;
  bool mRebasePending = false;
  int32_t mTimeBaseMode = 0;
  int32_t mExpectedFrameCount = 0;
  float mNominalFrameRate = 100.0f;
};

}  // namespace Visorium
