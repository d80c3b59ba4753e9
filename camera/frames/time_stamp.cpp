#include "camera/frames/time_stamp.h"

#include "camera/util/timer.h"

#include <atomic>

namespace Visorium {

namespace {

double ProcessClock() {
  // Created once even under concurrent first calls.
  static const cTimer clock;
  return clock.Elapsed();
}

std::atomic<TimeStampSource> gSource{&ProcessClock};

}  // namespace

double CameraTimeStamp() { return gSource.load(std::memory_order_acquire)(); }

void SetTimeStampSource(TimeStampSource source) {
  gSource.store(source ? source : &ProcessClock, std::memory_order_release);
}

}  // namespace Visorium
