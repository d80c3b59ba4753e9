#pragma once

#include <cstdint>

// Small seeded generator (SplitMix64) for the RANSAC circle search: the same seed gives
// the same draws on every platform and standard library, so fits repeat exactly.
class RansacRandom {
 public:
  explicit RansacRandom(uint64_t seed) : mState(seed) {}

  uint64_t Next() {
    uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A draw in [0, bound); bound must be positive.
  int Below(int bound) { return static_cast<int>(Next() % static_cast<uint64_t>(bound)); }

 private:
  uint64_t mState;
};
