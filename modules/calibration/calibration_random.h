#pragma once

#include <cstdint>

// The calibration's own reproducible generator: a 32-bit linear congruential sequence
// giving 15-bit values, reseeded with 0 whenever the solver chooses working sets, so
// the same samples always give the same choices on every platform.
class cCalibrationRandom {
 public:
  static constexpr int kMax = 32767;

  void Seed(uint32_t seed) { mState = seed; }
  int Next() {
    mState = mState * 214013u + 2531011u;
    return static_cast<int>((mState >> 16) & 0x7FFF);
  }

 private:
  uint32_t mState = 0;
};
