#pragma once

#include <atomic>
#include <cstdint>

namespace Visorium {

class Frame;
class cModuleSync;

// The synchronised frames of one camera group at one moment, a record of its
// synchroniser's pool of 10. Times are seconds; the group time and first-frame time are
// relative to the synchroniser's time base, time offsets are each camera frame's
// timestamp minus the group's mean, indexed by the camera's position in the
// synchroniser.
//
// The reference count changes atomically, so a group may be released from any thread;
// the last Release gives back every frame and returns the record to its pool.
class FrameGroup {
 public:
  static constexpr int kMaxCameras = 256;
  static constexpr int kMaxFrames = 255;

  // Sync kinds.
  static constexpr int kSyncNone = 0;
  static constexpr int kSyncSoftware = 1;   // built by timestamps
  static constexpr int kSyncHardware = 2;   // built by frame id

  FrameGroup() = default;
  FrameGroup(const FrameGroup&) = delete;
  FrameGroup& operator=(const FrameGroup&) = delete;

  int FrameCount() const { return mFrameCount; }
  // The frame with one added reference (the caller releases it); null outside the range.
  Visorium::Frame* Frame(int index);
  int CameraTag(int index) const;
  // Appends while fewer than 255 frames are held (the group takes over the reference);
  // does nothing otherwise.
  void AddFrame(int tag, Visorium::Frame* frame);

  double TimeOffset(int index) const;
  void SetTimeOffset(int index, double seconds);
  double Spread() const { return mSpread; }
  void SetSpread(double seconds) { mSpread = seconds; }
  double TimeStamp() const { return mTimeStamp; }
  void SetTimeStamp(double seconds) { mTimeStamp = seconds; }
  double FirstFrameTime() const { return mFirstFrameTime; }
  void SetFirstFrameTime(double seconds) { mFirstFrameTime = seconds; }
  int SyncKind() const { return mSyncKind; }
  void SetSyncKind(int kind) { mSyncKind = kind; }

  // Reference count, frame count, times and sync kind to 0 (the spread stays).
  void Reset();
  void AddRef() { mRefCount.fetch_add(1, std::memory_order_acq_rel); }
  int RefCount() const { return mRefCount.load(std::memory_order_acquire); }
  void Release();

 private:
  friend class cModuleSync;

  Visorium::Frame* mFrames[kMaxCameras] = {};
  int32_t mCameraTags[kMaxCameras] = {};
  double mTimeOffsets[kMaxCameras] = {};
  int32_t mFrameCount = 0;
  double mSpread = 0.0;
  double mTimeStamp = 0.0;
  double mFirstFrameTime = 0.0;
  int32_t mSyncKind = kSyncNone;
  std::atomic<int32_t> mRefCount{0};
  cModuleSync* mOwner = nullptr;
  int32_t mIndex = 0;   // position in the owner's pool
};

}  // namespace Visorium
