#include "camera/util/timecode.h"

#include <cstdio>

namespace Visorium {

void Timecode::Stringify(char* buffer, int size) const {
  if (!buffer || size <= 0) return;
  const uint32_t subframe = static_cast<uint32_t>(mSubframe);
  // Blanks of the padded fields become zeros below, so "%2d" gives "01".
  const char* format = subframe <= 99 ? "%2d:%2d:%2d:%2d.%2d" : "%2d:%2d:%2d:%2d.%d";
  std::snprintf(buffer, static_cast<size_t>(size), format, mHours, mMinutes, mSeconds, mFrames,
                mSubframe);
  for (char* c = buffer; *c; ++c) {
    if (*c == ' ') *c = '0';
  }
}

}  // namespace Visorium
