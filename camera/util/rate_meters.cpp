/*
 * Measures throughput in two ways. The data meter sums a ring of timestamped packet sizes and
 * divides by the time they span; the frame meter shifts counts through timed slots and leaves the
 * one still filling out of its rate.
 */
#include "camera/util/rate_meters.h"

#include <algorithm>

namespace Visorium {

cDataRateMeter::cDataRateMeter() { mTimer.Start(); }

void cDataRateMeter::AddPacket(int bytes) {
  mTimes[mNext] = Now();
  mBytes[mNext] = bytes;
  mNext = (mNext + 1) % kSamples;
  mCount = std::min(mCount + 1, kSamples);
}

float cDataRateMeter::Rate() {
  if (mCount < 2) return 0.0f;
  // The ring fills from slot 0, so the stored samples are slots 0..count-1.
  double oldest = mTimes[0];
  double newest = mTimes[0];
  double bytes = 0;
  for (int i = 0; i < mCount; ++i) {
    oldest = std::min(oldest, mTimes[i]);
    newest = std::max(newest, mTimes[i]);
    bytes += mBytes[i];
  }
  if (Now() - newest > 1.0) return 0.0f;
  // Samples taken within one clock tick give no span to divide by.
  if (newest <= oldest) return 0.0f;
  return static_cast<float>(bytes / (newest - oldest));
}

float cDataRateMeter::AverageBytes() const {
  if (mCount == 0) return 0.0f;
  double bytes = 0;
  for (int i = 0; i < mCount; ++i) bytes += mBytes[i];
  return static_cast<float>(bytes / mCount);
}

cFrameRateMeter::cFrameRateMeter() { Reset(); }

void cFrameRateMeter::Reset() {
  for (int i = 0; i < kSlots; ++i) {
    mCounts[i] = 0;
    mDurations[i] = 0.000001;  // keeps Rate finite before any slot is finished
  }
  mLastShift = 0;
  RestartClock();
}

void cFrameRateMeter::AddFrames(int frames) {
  const double now = Now();
  // The slot closes before counting, so these frames belong to the new one: a call 0.2 s after the
  // last shift stores 0.2 as the finished duration.
  if (now - mLastShift > kSlotSeconds) {
    mDurations[0] = now - mLastShift;
    // Runs downwards so that a slot is copied before it is overwritten; the oldest drops out.
    for (int i = kSlots - 1; i > 0; --i) {
      mCounts[i] = mCounts[i - 1];
      mDurations[i] = mDurations[i - 1];
    }
    mCounts[0] = 0;
    mLastShift = now;
  }
  mCounts[0] += frames;
}

float cFrameRateMeter::Rate() const {
  double frames = 0;
  double seconds = 0;
  for (int i = 1; i < kSlots; ++i) {
    frames += mCounts[i];
    seconds += mDurations[i];
  }
  // One finished slot of 6 frames in 0.2 s gives about 30, as the 29 placeholders add only
  // 0.000029 s.
  return static_cast<float>(frames / seconds);
}

}  // namespace Visorium
