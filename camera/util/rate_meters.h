#pragma once

#include "camera/util/timer.h"

#include <cstdint>

namespace Visorium {

// Received-data rate of one camera over its last 10 packets. Times are seconds of the
// meter's own clock. Not locked: the owner uses it from one thread.
class cDataRateMeter {
 public:
  static constexpr int kSamples = 10;

  cDataRateMeter();
  virtual ~cDataRateMeter() = default;

  void AddPacket(int bytes);
  // Bytes per second over the stored samples; 0 with fewer than 2 samples or when the
  // newest sample is more than 1 s old.
  float Rate();
  float AverageBytes() const;  // bytes per stored sample

 protected:
  virtual double Now() { return mTimer.Elapsed(); }  // seconds; tests substitute a clock

 private:
  double mTimes[kSamples] = {};
  int32_t mBytes[kSamples] = {};
  int32_t mCount = 0;
  int32_t mNext = 0;
  cTimer mTimer;
};

// Frame rate over the last 30 finished slots of at least 0.15 s each. Slot 0 is being
// filled; a slot only counts once a later AddFrames has shifted it out.
class cFrameRateMeter {
 public:
  static constexpr int kSlots = 31;
  static constexpr double kSlotSeconds = 0.15;

  cFrameRateMeter();
  virtual ~cFrameRateMeter() = default;

  void Reset();
  void AddFrames(int frames);
  float Rate() const;  // frames per second

 protected:
  virtual double Now() { return mTimer.Elapsed(); }  // seconds since RestartClock
  virtual void RestartClock() { mTimer.Start(); }

 private:
  int32_t mCounts[kSlots];
  double mDurations[kSlots];
  cTimer mTimer;
  double mLastShift = 0;
};

}  // namespace Visorium
