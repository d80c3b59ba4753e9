/*
 * Gathers the frames posted by several cameras into groups. PostFrame stores a frame in its
 * camera's ring and counts it under its 8-bit id; the frame that brings the count to the
 * completing number starts a group by id, and a long run without one switches to grouping by
 * nearest time stamp. Building moves frames with their references from the rings into a pool
 * record, which reaches a consumer through the filled queue and comes back through
 * FrameGroup::Release. The id counts must match the ring contents throughout. CameraIndex is
 * called with mLock held, so that lock has to be re-entrant.
 */
#include "camera/manager/module_sync.h"

#include "camera/core/camera.h"
#include "camera/frames/bitmap.h"
#include "camera/frames/frame.h"
#include "camera/frames/time_stamp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Visorium {

namespace {

constexpr const char* kMaxCamerasText = "Unable to add cameras: max cameras reached";
constexpr const char* kOverflowText = "Frame Group Queue Overflow";
constexpr int kSoftwareSwitchFramesPerCamera = 10;
constexpr double kMaxTimeDistance = 100000.0;   // seconds
constexpr uint32_t kOverlayWhite = 0xFFFFFF;

// Frame ids count modulo their width: 8-bit ids wrap at 256, full device ids at 2^24.
int64_t FrameIDWidth(int32_t lastId) { return lastId < 256 ? 256 : 16777216; }

// 8-bit ids: a is newer than b when it lies less than half the id range ahead of it.
bool IsNewerID(int a, int b) {
  // The mask makes the difference wrap: for a = 2 and b = 254 it is 4, so 2 is newer; the other
  // way round it is 252, so 254 is not. At exactly 128 neither id is newer.
  const int ahead = (a - b) & 0xFF;
  return ahead != 0 && ahead < 128;
}

}  // namespace

cModuleSync::cModuleSync() {
  for (int i = 0; i < kPoolSize; ++i) {
    // Release finds its way back to the pool through these two fields, and ReturnFrameGroup
    // ignores a record whose owner is a different synchroniser.
    mPool[i].mOwner = this;
    mPool[i].mIndex = i;
  }
}

cModuleSync::~cModuleSync() {
  // Cameras are detached first, so no new group can be built while the pool is being emptied.
  RemoveAllCameras();
  ReleaseAllGroups();
}

// --- set-up ---

void cModuleSync::ReleaseHeldFramesLocked() {
  for (int k = 0; k < kRingSize; ++k) {
    for (int i = 0; i < kMaxCameras; ++i) {
      if (mRings[k][i]) {
        mRings[k][i]->Release();
        mRings[k][i] = nullptr;
      }
    }
  }
  // Rings, id counts and newest id are cleared together, as a count left over from a released
  // frame would complete a later group too early. Which cameras have sent is kept.
  std::memset(mRingPositions, 0, sizeof(mRingPositions));
  std::memset(mIDCounts, 0, sizeof(mIDCounts));
  mNewestID = -1;
}

void cModuleSync::DropQueuedGroupsOfLocked(Visorium::Camera* camera) {
  // A removed camera may be destroyed soon after (a disconnected network camera nobody
  // uses): no group waiting to be taken may still hold one of its frames.
  int32_t queued[kPoolSize];
  // The queue is emptied into a local list first and the groups to keep are pushed back in the
  // order they came out, so they stay oldest first. The synchroniser's lock keeps a new group from
  // being queued in between.
  int count = 0;
  int32_t index;
  while (count < kPoolSize && mGroupQueue.PopFilled(index)) queued[count++] = index;
  for (int i = 0; i < count; ++i) {
    FrameGroup& group = mPool[queued[i]];
    bool holds = false;
    for (int k = 0; k < group.mFrameCount && !holds; ++k) holds = group.mFrames[k] && group.mFrames[k]->Camera() == camera;
    if (holds) {
      group.Release();
    } else {
      mGroupQueue.PushFilled(queued[i]);
    }
  }
}

void cModuleSync::AddCamera(Visorium::Camera* camera, int tag) {
  if (!camera) return;
  // Attach only a camera that is not registered yet (a second attachment would post
  // every frame twice), and never under our lock: the camera lock comes first.
  bool attach;
  {
    cLockGuard guard(mLock);
    attach = CameraIndex(camera) < 0 && mCameraCount < kMaxCameras;
  }
  if (attach) camera->AttachModule(this);
  bool refused = false;
  bool keepAttachment = false;
  {
    cLockGuard guard(mLock);
    // Held frames of all cameras go, even when the camera turns out to be registered already or is
    // refused.
    ReleaseHeldFramesLocked();
    if (CameraIndex(camera) >= 0) {
      keepAttachment = !attach;   // registered meanwhile by another caller
    } else if (mCameraCount >= kMaxCameras) {
      refused = true;
    } else {
      mCameras[mCameraCount] = camera;
      mCameraTags[mCameraCount] = tag;
      mSending[mCameraCount] = false;
      ++mCameraCount;
      keepAttachment = true;
    }
  }
  // The list may have filled up, or the camera been added by another caller, between the two
  // locked sections. Only an attachment made by this call and not needed is undone.
  if (attach && !keepAttachment) camera->DetachModule(this);
  // Thrown as a plain const char pointer, so a handler for std::exception does not catch it. The
  // lock is already released here.
  if (refused) throw kMaxCamerasText;
}

void cModuleSync::RemoveCamera(Visorium::Camera* camera) {
  if (!camera) return;
  camera->DetachModule(this);
  cLockGuard guard(mLock);
  ReleaseHeldFramesLocked();
  DropQueuedGroupsOfLocked(camera);
  int index = CameraIndex(camera);
  if (index < 0) return;
  --mCameraCount;
  if (mSending[index]) --mSendingCount;
  // The last camera moves into the gap, so its index changes: removing B from A, B, C, D leaves A,
  // D, C. Ring columns need no move because they were emptied above.
  mCameras[index] = mCameras[mCameraCount];
  mCameraTags[index] = mCameraTags[mCameraCount];
  mSending[index] = mSending[mCameraCount];
  mCameras[mCameraCount] = nullptr;
  mCameraTags[mCameraCount] = 0;
  mSending[mCameraCount] = false;
}

void cModuleSync::RemoveAllCameras() {
  // Detached before the held frames go (detaching waits for a frame in flight): a frame
  // arriving after the release would stay held for good and drain its camera's pool.
  std::vector<Visorium::Camera*> registered;
  {
    cLockGuard guard(mLock);
    registered.assign(mCameras, mCameras + mCameraCount);
  }
  for (Visorium::Camera* camera : registered) camera->DetachModule(this);
  cLockGuard guard(mLock);
  ReleaseHeldFramesLocked();
  std::fill(mCameras, mCameras + kMaxCameras, nullptr);
  std::fill(mCameraTags, mCameraTags + kMaxCameras, 0);
  std::fill(mSending, mSending + kMaxCameras, false);
  mSendingCount = 0;
  mCameraCount = 0;
}

Visorium::Camera* cModuleSync::Camera(int index) {
  cLockGuard guard(mLock);
  if (index < 0 || index >= mCameraCount) return nullptr;
  return mCameras[index];
}

int cModuleSync::CameraIndex(Visorium::Camera* camera) {
  cLockGuard guard(mLock);
  for (int i = 0; i < mCameraCount; ++i) {
    if (mCameras[i] == camera) return i;
  }
  return -1;
}

int cModuleSync::CameraCount() {
  cLockGuard guard(mLock);
  return mCameraCount;
}

void cModuleSync::SetCameraTag(Visorium::Camera* camera, int tag) {
  cLockGuard guard(mLock);
  int index = CameraIndex(camera);
  if (index >= 0) mCameraTags[index] = tag;
}

void cModuleSync::ReorderCameras(Visorium::Camera** order, int count) {
  if (!order) return;
  cLockGuard guard(mLock);
  // Each wanted camera is swapped into place: A, B, C with the order C, A becomes C, B, A and then
  // C, A, B. A pointer that is not registered leaves its position as it is. The camera that ends
  // up at index 0 supplies the frame rate and shutter delay for hardware group times.
  for (int i = 0; i < count && i < mCameraCount; ++i) {
    for (int j = 0; j < mCameraCount; ++j) {
      if (mCameras[j] != order[i]) continue;
      std::swap(mCameras[i], mCameras[j]);
      std::swap(mCameraTags[i], mCameraTags[j]);
      std::swap(mSending[i], mSending[j]);
      // Ring slots follow their camera.
      for (int k = 0; k < kRingSize; ++k) std::swap(mRings[k][i], mRings[k][j]);
      std::swap(mRingPositions[i], mRingPositions[j]);
      break;
    }
  }
}

void cModuleSync::AddListener(cModuleSyncListener* listener) {
  if (!listener) return;
  cLockGuard guard(mLock);
  // Duplicates are not filtered: a listener added twice is told twice per group, and
  // RemoveListener takes out one entry per call.
  mListeners.push_back(listener);
}

void cModuleSync::RemoveListener(cModuleSyncListener* listener) {
  cLockGuard guard(mLock);
  auto it = std::find(mListeners.begin(), mListeners.end(), listener);
  if (it != mListeners.end()) mListeners.erase(it);
}

void cModuleSync::SetAllowPartialGroups(bool allow) {
  cLockGuard guard(mLock);
  mAllowPartialGroups = allow;
}

bool cModuleSync::AllowPartialGroups() {
  cLockGuard guard(mLock);
  return mAllowPartialGroups;
}

void cModuleSync::SetTimeBaseMode(int mode) {
  cLockGuard guard(mLock);
  mTimeBaseMode = mode;
}

int cModuleSync::TimeBaseMode() {
  cLockGuard guard(mLock);
  return mTimeBaseMode;
}

void cModuleSync::RequestRebase() {
  cLockGuard guard(mLock);
  // Carried out by the next group that is built, whose own time then becomes 0. Outside time base
  // mode 1 the base is the mean of its frames, so its first-frame time is 0 or slightly negative.
  mRebasePending = true;
}

void cModuleSync::SetExpectedFrameCount(int count) {
  cLockGuard guard(mLock);
  // PostFrame sets this back to 0 after each frame it stores, so it has to be set right before the
  // frame meant to complete the group. A count of 0 means no expectation.
  mExpectedFrameCount = count;
}

void cModuleSync::SetNominalFrameRate(float rate) {
  cLockGuard guard(mLock);
  mNominalFrameRate = rate;
}

// --- consumption ---

FrameGroup* cModuleSync::NextFrameGroup() {
  int32_t index;
  // Taken without the synchroniser's lock. The reference set when the group was started passes to
  // the caller.
  if (!mGroupQueue.PopFilled(index)) return nullptr;
  return &mPool[index];
}

void cModuleSync::ReturnFrameGroup(FrameGroup* group) {
  if (!group || group->mOwner != this) return;
  mGroupQueue.ReleaseFree(group->mIndex);
}

void cModuleSync::ReleaseAllGroups() {
  cLockGuard guard(mLock);
  // Filled groups nobody took are dropped with the rest, so no freed record is handed
  // out later.
  int32_t index;
  while (mGroupQueue.PopFilled(index)) {
  }
  // This also takes away references that consumers still hold, and with them the frames, so no
  // consumer may be using a group at this point.
  for (FrameGroup& group : mPool) {
    while (group.RefCount() > 0) group.Release();
  }
}

void cModuleSync::DiscardHeldFrames() {
  cLockGuard guard(mLock);
  int32_t index;
  while (mGroupQueue.PopFilled(index)) mPool[index].Release();
  // The cameras stay marked as sending and the frame id wrap is kept, so later ids continue the
  // same clock. Groups already taken by a consumer are not touched.
  ReleaseHeldFramesLocked();
  mFramesSinceGroup = 0;
  mSoftwareMode = 0;
  mExpectedFrameCount = 0;
}

int cModuleSync::FreeGroupCount() {
  int count = 0;
  // Counts without the lock, so the result is a snapshot that may be out of date on return.
  for (const FrameGroup& group : mPool) {
    if (group.RefCount() == 0) ++count;
  }
  return count;
}

int cModuleSync::LastSyncKind() {
  cLockGuard guard(mLock);
  return mLastSyncKind;
}

double cModuleSync::LastSpread() {
  cLockGuard guard(mLock);
  return mLastSpread;
}

double cModuleSync::LastGroupTime() {
  cLockGuard guard(mLock);
  return mLastGroupTime;
}

// --- frame path ---

bool cModuleSync::PostFrame(Visorium::Camera* camera, Frame* frame) {
  if (!frame) return true;
  cLockGuard guard(mLock);
  // This reference belongs to the ring slot and later moves on to the group. A frame that is
  // rejected below gives it back at once.
  frame->AddRef();
  int cameraIndex = -1;
  for (int i = 0; i < mCameraCount; ++i) {
    if (mCameras[i] == camera) {
      cameraIndex = i;
      break;
    }
  }
  if (frame->IsInvalid() || cameraIndex < 0) {
    frame->Release();
    return true;
  }

  // The position names the slot of the camera's newest frame and is advanced before the write. A
  // slot still filled after four posts holds a frame that never found a group; it is dropped and
  // leaves its id count.
  int& position = mRingPositions[cameraIndex];
  position = (position + 1) % kRingSize;
  Frame*& slot = mRings[position][cameraIndex];
  if (slot) {
    --mIDCounts[ShortID(slot->FrameID())];
    slot->Release();
  }
  slot = frame;
  ++mFramesSinceGroup;
  const int id = ShortID(frame->FrameID());
  ++mIDCounts[id];

  if (mNewestID < 0 || IsNewerID(id, mNewestID)) {
    mNewestID = id;
    // Judged before this frame's camera counts as sending: a camera whose first frame
    // carries a newer id did not take part in the older groups.
    if (mSendingCount < mCameraCount && mExpectedFrameCount == 0) BuildGroupsBeforeLocked(id);
  }
  if (!mSending[cameraIndex]) {
    mSending[cameraIndex] = true;
    ++mSendingCount;
  }

  // With three cameras that all accept id 7, the count goes 1, 2, 3 and the third frame builds the
  // group, which brings the count back to 0.
  if (mIDCounts[id] == CompletingCountLocked(id)) BuildGroupByID(id);

  // For three cameras the 31st frame since the last group turns software mode on, and a group by
  // time is tried at once. After one succeeds, the next try comes three frames later; after a
  // failed try the counter keeps its value, so the next frame tries again.
  if (mSoftwareMode == 0 && mFramesSinceGroup > kSoftwareSwitchFramesPerCamera * mCameraCount) {
    mSoftwareMode = 1;
  }
  if (mSoftwareMode == 1 && mFramesSinceGroup >= mCameraCount) BuildGroupByTime();

  mExpectedFrameCount = 0;
  return true;
}

int cModuleSync::CompletingCountLocked(int frameId) {
  // An expected count overrides the cameras' own acceptance. Without partial groups the number is
  // the whole camera list.
  if (mExpectedFrameCount != 0) return mExpectedFrameCount;
  if (!mAllowPartialGroups) return mCameraCount;
  int accepting = 0;
  for (int i = 0; i < mCameraCount; ++i) {
    if (WaitsForLocked(i, frameId)) ++accepting;
  }
  return accepting;
}

bool cModuleSync::WaitsForLocked(int i, int frameId) const {
  // Cameras start one after another: waiting for one that has not sent yet would end in
  // the time-stamp fallback, whose groups mix frames far apart. Partial groups only.
  if (!mSending[i] && mAllowPartialGroups && frameId != mNewestID) return false;
  return mCameras[i]->AcceptsFrameID(frameId);
}

void cModuleSync::BuildGroupsBeforeLocked(int newestId) {
  if (!mAllowPartialGroups) return;
  // PostFrame tests only the id just posted, so older ids whose completing count has now dropped
  // need this pass. With A and B sending and C silent, id 8 needs three frames while it is newest
  // and two once id 9 arrives. Going from 127 back to 1 publishes the oldest first; for newest id
  // 3 the pass runs from 132 up to 2, across the wrap.
  for (int back = 127; back >= 1; --back) {
    const int older = (newestId - back) & 0xFF;
    if (mIDCounts[older] > 0 && mIDCounts[older] == CompletingCountLocked(older)) BuildGroupByID(older);
  }
}

bool cModuleSync::AcquireGroupLocked(int32_t& index) {
  if (mGroupQueue.AcquireFree(index)) return true;
  for (int i = 0; i < mCameraCount; ++i) {
    mCameras[i]->PostStatus(kOverflowStatusKey, 1.0, kOverflowText);
  }
  return false;
}

void cModuleSync::AbandonGroupLocked(FrameGroup* group, int32_t index) {
  // Frames already moved out of the rings are released, not put back, so they are lost to later
  // groups as well. Nothing was queued, so no listener is told.
  for (int i = 0; i < group->mFrameCount; ++i) {
    group->mFrames[i]->Release();
    group->mFrames[i] = nullptr;
  }
  group->mFrameCount = 0;
  group->mRefCount.store(0, std::memory_order_release);
  mGroupQueue.ReleaseFree(index);
}

void cModuleSync::PublishGroupLocked(int32_t index) {
  // On the camera manager's clock, whatever clock the group's own time follows (frame
  // ids, frame time stamps, the software clock): the frame step's latency is the manager's
  // time now minus this, and the software clock runs ahead of the manager's.
  mLastGroupTime = CameraTimeStamp();
  // Every field of the group must be written before this push, since a consumer on another thread
  // may take and release it immediately. Listeners come after it, so they find the group in the
  // queue.
  mGroupQueue.PushFilled(index);
  for (size_t i = 0; i < mListeners.size(); ++i) mListeners[i]->FrameGroupAvailable();
}

FrameGroup* cModuleSync::StartGroupLocked(int32_t& index) {
  if (!AcquireGroupLocked(index)) return nullptr;
  FrameGroup* group = &mPool[index];
  group->Reset();
  group->mRefCount.store(1, std::memory_order_release);
  return group;
}

Frame* cModuleSync::TakeFrameLocked(FrameGroup* group, int i, int k, GroupTimes& times) {
  Frame* match = mRings[k][i];
  // The slot is emptied without a release because the reference moves to the group; the id count
  // drops in the same step to stay equal to what the rings hold.
  mRings[k][i] = nullptr;
  --mIDCounts[ShortID(match->FrameID())];
  const double t = match->TimeStamp();
  times.sum += t;
  times.minimum = std::min(times.minimum, t);
  times.maximum = std::max(times.maximum, t);
  ++times.found;
  group->mTimeOffsets[i] = t;
  times.offsetSet[i] = true;
  if (group->mFrameCount < FrameGroup::kMaxFrames) {
    group->AddFrame(mCameraTags[i], match);
  } else {
    match->Release();   // no room in the record
  }
  return match;
}

void cModuleSync::CentreOffsets(FrameGroup* group, const GroupTimes& times, double mean) const {
  // Times of 10.000, 10.002 and 10.004 with mean 10.002 become offsets of -0.002, 0 and 0.002.
  // Cameras that gave no frame keep the 0 set while building.
  for (int i = 0; i < mCameraCount; ++i) {
    if (times.offsetSet[i]) group->mTimeOffsets[i] -= mean;
  }
}

void cModuleSync::BuildGroupByID(int frameId) {
  int32_t index;
  FrameGroup* group = StartGroupLocked(index);
  if (!group) {
    // The ids match; only the pool is full (a consumer busy starting up). Counting these
    // frames toward the time-stamp fallback would mix frames of different ids later.
    mFramesSinceGroup = 0;
    return;
  }

  GroupTimes times;
  bool incomplete = false;
  Frame* lastTaken = nullptr;
  for (int i = 0; i < mCameraCount; ++i) {
    group->mTimeOffsets[i] = 0.0;
    int slot = -1;
    for (int back = 0; back < kRingSize && slot < 0; ++back) {
      // Searches from the newest slot backwards, so the newer of two frames with the same short id
      // wins. From position 1 the order is 1, 0, 3, 2.
      const int k = (mRingPositions[i] - back + kRingSize) % kRingSize;
      const Frame* candidate = mRings[k][i];
      if (candidate && ShortID(candidate->FrameID()) == frameId) slot = k;
    }
    if (slot < 0) {
      // The id count does not tell whose frames it counted: two frames of one id from one camera
      // reach 2 while a second camera has none. Such a group is abandoned unless an expected count
      // was set.
      if (WaitsForLocked(i, frameId) && mExpectedFrameCount == 0) incomplete = true;
      continue;
    }
    lastTaken = TakeFrameLocked(group, i, slot, times);
  }
  if (incomplete || times.found == 0) {
    AbandonGroupLocked(group, index);
    return;
  }
  PublishHardwareGroupLocked(group, index, times, lastTaken);
}

bool cModuleSync::GroupHeldFrames(const HeldFrame* frames, int count) {
  cLockGuard guard(mLock);
  mExpectedFrameCount = 0;
  int slots[kMaxCameras];
  int held = 0;
  for (int i = 0; i < mCameraCount; ++i) {
    slots[i] = -1;
    const HeldFrame* wanted = nullptr;  // a camera has one frame in a recorded group
    for (int f = 0; f < count && !wanted; ++f) {
      if (frames[f].camera == mCameras[i]) wanted = &frames[f];
    }
    for (int k = 0; wanted && k < kRingSize && slots[i] < 0; ++k) {
      // Compared for exact equality, so the caller must pass the very time stamp value the posted
      // frame carries.
      if (mRings[k][i] && mRings[k][i]->TimeStamp() == wanted->timeStamp) slots[i] = k;
    }
    if (slots[i] >= 0) ++held;
  }
  // Checked before a record is taken, because publishing divides by the number of frames found and
  // reads the last one taken.
  if (held == 0) return false;
  int32_t index;
  FrameGroup* group = StartGroupLocked(index);
  if (!group) return false;
  GroupTimes times;
  const Frame* lastTaken = nullptr;
  for (int i = 0; i < mCameraCount; ++i) {
    group->mTimeOffsets[i] = 0.0;
    if (slots[i] >= 0) lastTaken = TakeFrameLocked(group, i, slots[i], times);
  }
  PublishHardwareGroupLocked(group, index, times, lastTaken);
  return true;
}

void cModuleSync::PublishHardwareGroupLocked(FrameGroup* group, int32_t index, const GroupTimes& times,
                                             const Frame* lastTaken) {
  // Needs at least one taken frame and one registered camera; both callers make sure of it before
  // they get here.
  const double mean = times.sum / times.found;
  const double minimum = times.minimum;
  const double maximum = times.maximum;
  CentreOffsets(group, times, mean);

  mClockAtHardwareGroup = CameraTimeStamp();
  mResyncSoftwareClock = true;

  Visorium::Camera* first = mCameras[0];
  // Seconds per frame id, 0.01 at the default rate of 100. A rate of 0 or less gives 0, which
  // leaves just the shutter delay in the id time unless the first camera supplies its own rate
  // below.
  double period = mNominalFrameRate > 0.0f ? 1.0 / mNominalFrameRate : 0.0;
  if (first->IsGroupKind2() || first->Revision() == 21) {
    const int rate = first->FrameRate();
    if (rate > 0) period = 1.0 / rate;
  }
  const int32_t fullId = lastTaken->FrameID();
  // A smaller id than the last one counts as a wrap. After 255, id 0 adds 256, so at a period of
  // 0.01 the time goes from 2.55 to 2.56 instead of falling back to 0.
  if (fullId < mLastFrameID) mFrameIDWrap += FrameIDWidth(mLastFrameID);
  mLastFrameID = fullId;
  const double frameIdTime = static_cast<double>(fullId + mFrameIDWrap) * period +
                             first->ShutterDelay() / 1e6;

  if (mRebasePending) {
    mRebasePending = false;
    mTimeBase = mTimeBaseMode == 1 ? frameIdTime : mean;
  }
  if (mTimeBaseMode == 1) {
    group->mTimeStamp = frameIdTime - mTimeBase;
    group->mFirstFrameTime = group->mTimeStamp;
    mLastSpread = 0.0;
  } else {
    group->mSpread = maximum - minimum;
    group->mTimeStamp = mean - mTimeBase;
    group->mFirstFrameTime = minimum - mTimeBase;
    mLastSpread = group->mSpread;
  }
  group->mSyncKind = FrameGroup::kSyncHardware;
  mLastSyncKind = FrameGroup::kSyncHardware;

  PublishGroupLocked(index);
  // Ends software mode too: grouping by time starts again only after another long run without a
  // match.
  mFramesSinceGroup = 0;
  mSoftwareMode = 0;
}

void cModuleSync::BuildGroupByTime() {
  Frame* reference = nullptr;
  for (int i = 0; i < mCameraCount && !reference; ++i) {
    // Takes the frame two posts before the camera's newest, slot 3 for position 1, so that other
    // cameras can hold frames on both sides of its time. The first camera with a frame there sets
    // the reference; if none has one, no record is taken.
    reference = mRings[(mRingPositions[i] + kRingSize - 2) % kRingSize][i];
  }
  if (!reference) return;
  const double referenceTime = reference->TimeStamp();

  int32_t index;
  FrameGroup* group = StartGroupLocked(index);
  if (!group) return;

  GroupTimes times;
  for (int i = 0; i < mCameraCount; ++i) {
    group->mTimeOffsets[i] = 0.0;
    int best = -1;
    double bestDistance = kMaxTimeDistance;
    for (int k = 0; k < kRingSize; ++k) {
      const Frame* candidate = mRings[k][i];
      if (!candidate) continue;
      const double distance = std::fabs(candidate->TimeStamp() - referenceTime);
      // At equal distance the lower slot stays chosen, and a frame 100000 seconds or more away is
      // not matched at all.
      if (distance < bestDistance) {
        bestDistance = distance;
        best = k;
      }
    }
    if (best >= 0) TakeFrameLocked(group, i, best, times);
  }
  const int found = times.found;
  // Without partial groups every camera must contribute; with them one frame is enough.
  if (found < mCameraCount && (found == 0 || !mAllowPartialGroups)) {
    AbandonGroupLocked(group, index);
    return;
  }

  const double mean = times.sum / found;
  const double minimum = times.minimum;
  const double maximum = times.maximum;
  CentreOffsets(group, times, mean);

  const double now = CameraTimeStamp();
  // Worked out once, at the first software group after a hardware one: with the hardware group at
  // 50.0 and now at 50.4 the offset is 0.4, and it stays so for the following software groups.
  if (mResyncSoftwareClock) {
    mResyncSoftwareClock = false;
    mSoftwareClockOffset = now - mClockAtHardwareGroup;
  }
  const double softwareTime = now + mSoftwareClockOffset;
  if (mRebasePending) {
    mRebasePending = false;
    mTimeBase = mTimeBaseMode == 1 ? softwareTime : mean;
  }
  if (mTimeBaseMode == 1) {
    group->mTimeStamp = softwareTime - mTimeBase;
    group->mFirstFrameTime = group->mTimeStamp;
  } else {
    group->mSpread = maximum - minimum;
    group->mTimeStamp = mean - mTimeBase;
    group->mFirstFrameTime = minimum - mTimeBase;
  }
  mLastSpread = maximum - minimum;
  group->mSyncKind = FrameGroup::kSyncSoftware;
  mLastSyncKind = FrameGroup::kSyncSoftware;

  PublishGroupLocked(index);
  // Software mode stays on, so the next group by time follows after one more frame per camera on
  // average, unless an id match comes first.
  mFramesSinceGroup = 0;
}

// --- overlay ---

void cModuleSync::DrawOverlay(Visorium::Camera* camera, Frame* frame, Bitmap& bitmap) {
  (void)frame;
  if (!camera || !camera->TextOverlay()) return;
  int kind;
  double spread;
  {
    // The two values are copied together so that they describe the same group, and drawing then
    // runs without holding up PostFrame.
    cLockGuard guard(mLock);
    kind = mLastSyncKind;
    spread = mLastSpread;
  }
  const char* line = kind == FrameGroup::kSyncSoftware   ? "Sync: Software"
                     : kind == FrameGroup::kSyncHardware ? "Sync: Hardware"
                                                         : "Sync: None";
  const bool kindSet = kind == FrameGroup::kSyncSoftware || kind == FrameGroup::kSyncHardware;
  // With two lines the first starts 37 above the bottom and the second 11 lower, at 26, which is
  // where a single line goes.
  const int y = bitmap.Height() - (kindSet ? 37 : 26);
  // Right-aligned by reckoning 8 pixels per character and a margin of 15: the 14 characters of the
  // software line start 127 pixels from the right edge.
  bitmap.DrawText(bitmap.Width() - 8 * static_cast<int>(std::strlen(line)) - 15, y, line,
                  kOverlayWhite);
  if (!kindSet) return;
  char text[64];
  // The spread is held in seconds, so 0.0042 is shown as 4.2ms. Hardware groups in time base mode
  // 1 record it as 0.
  std::snprintf(text, sizeof(text),
                kind == FrameGroup::kSyncSoftware ? "Frame Spread: %.1fms"
                                                  : "USB Packet Spread: %.1fms",
                spread * 1000.0);
  bitmap.DrawText(bitmap.Width() - 8 * static_cast<int>(std::strlen(text)) - 15, y + 11, text,
                  kOverlayWhite);
}

}  // namespace Visorium
