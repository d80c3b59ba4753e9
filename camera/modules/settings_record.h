#pragma once

#include "camera/util/serializer.h"

#include <cstdint>

namespace Visorium {

// Padding of the modules' stored settings records: written as zeros, skipped on read.
inline void WritePadding(Core::cSerializer& out, int count) {
  const uint8_t zeros[8] = {};
  out.WriteData(zeros, count);
}

inline void SkipPadding(Core::cSerializer& in, int count) {
  uint8_t skipped[8];
  in.ReadData(skipped, count);
}

}  // namespace Visorium
