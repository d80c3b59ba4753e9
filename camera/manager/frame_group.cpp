/*
 * Holds the frames of one group as owned references. AddFrame takes over the caller's reference,
 * Frame hands out an extra one, and the last Release drops the held ones and returns the record to
 * its synchroniser for reuse.
 */
#include "camera/manager/frame_group.h"

#include "camera/frames/frame.h"
#include "camera/manager/module_sync.h"

namespace Visorium {

Frame* FrameGroup::Frame(int index) {
  if (index < 0 || index >= mFrameCount) return nullptr;
  mFrames[index]->AddRef();
  return mFrames[index];
}

int FrameGroup::CameraTag(int index) const {
  if (index < 0 || index >= mFrameCount) return 0;
  return mCameraTags[index];
}

void FrameGroup::AddFrame(int tag, Visorium::Frame* frame) {
  if (mFrameCount >= kMaxFrames) return;
  mFrames[mFrameCount] = frame;
  mCameraTags[mFrameCount] = tag;
  ++mFrameCount;
}

double FrameGroup::TimeOffset(int index) const {
  if (index < 0 || index >= kMaxCameras) return 0.0;
  return mTimeOffsets[index];
}

void FrameGroup::SetTimeOffset(int index, double seconds) {
  if (index < 0 || index >= kMaxCameras) return;
  mTimeOffsets[index] = seconds;
}

void FrameGroup::Reset() {
  // Held frames are not released here, so the record must be empty of them before a reset.
  mRefCount.store(0, std::memory_order_release);
  mFrameCount = 0;
  mTimeStamp = 0.0;
  mFirstFrameTime = 0.0;
  mSyncKind = kSyncNone;
}

void FrameGroup::Release() {
  // Only the release that takes the count from 1 to 0 gives the record back; a stray
  // release of a free record changes nothing.
  int32_t count = mRefCount.load(std::memory_order_acquire);
  do {
    if (count <= 0) return;
  } while (!mRefCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
  if (count != 1) return;
  // The frames go before the record is returned, because from ReturnFrameGroup on a posting thread
  // may already be filling it again.
  const int held = mFrameCount;
  mFrameCount = 0;
  for (int i = 0; i < held; ++i) {
    Visorium::Frame* frame = mFrames[i];
    mFrames[i] = nullptr;
    if (frame) frame->Release();
  }
  if (mOwner) mOwner->ReturnFrameGroup(this);
}

}  // namespace Visorium
