#pragma once

#include "platform/performance_counter.h"

#include <cstdint>

namespace Visorium {

// Performance-counter stopwatch: seconds since the last Start (or construction).
class cTimer {
 public:
  cTimer() : mFrequency(Platform::PerformanceFrequency()) { Start(); }
  void Start() { mStart = Platform::PerformanceCounter(); }
  double Elapsed() const {
    return static_cast<double>(Platform::PerformanceCounter() - mStart) /
           static_cast<double>(mFrequency);
  }

 private:
  int64_t mStart = 0;
  int64_t mFrequency = 1;
};

}  // namespace Visorium
