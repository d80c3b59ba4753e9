#pragma once

#include <cstdint>

namespace Visorium {

// A timecode as a synchronisation device attaches it to frames.
struct Timecode {
  int Frames() const { return mFrames; }
  int Seconds() const { return mSeconds; }
  int Minutes() const { return mMinutes; }
  int Hours() const { return mHours; }
  int32_t Subframe() const { return mSubframe; }
  // "hh:mm:ss:ff.ss" with every field at least two digits, zero-padded (subframes above
  // 99, read unsigned, take as many digits as they need); cut to fit size bytes.
  void Stringify(char* buffer, int size) const;

  uint8_t mFrames = 0;
  uint8_t mSeconds = 0;
  uint8_t mMinutes = 0;
  uint8_t mHours = 0;
  int32_t mSubframe = 0;
};

}  // namespace Visorium
