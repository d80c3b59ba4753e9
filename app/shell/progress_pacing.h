#pragma once

#include <cstdint>

// Whether a long job's progress is worth showing now: the first and the last step, and
// otherwise once the job has worked an interval since the progress was last shown.
// Showing it repaints windows and runs the event loop; counting the interval from the
// end of the showing keeps that a small share of the job however slow the painting is.
class cProgressPacing {
 public:
  explicit cProgressPacing(int64_t intervalMilliseconds) : mInterval(intervalMilliseconds) {}

  // `now` in milliseconds from any fixed start.
  bool Due(int done, int total, int64_t now) const {
    return !mShown || (total > 0 && done >= total) || now - mLast >= mInterval;
  }
  // The progress has been shown; `now` is when the showing ended.
  void Shown(int64_t now) {
    mShown = true;
    mLast = now;
  }

 private:
  int64_t mInterval;
  int64_t mLast = 0;
  bool mShown = false;
};
