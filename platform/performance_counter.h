#pragma once

#include <chrono>
#include <cstdint>

namespace Platform {

// Stand-in for the performance counter: monotonic ticks and their frequency
// (nanoseconds, so the frequency is 1e9 ticks per second).
inline int64_t PerformanceCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline int64_t PerformanceFrequency() { return 1000000000LL; }

}  // namespace Platform
