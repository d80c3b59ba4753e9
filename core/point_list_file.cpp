/*
 * Reads and writes the point list one 32-bit word at a time. Words are assembled from bytes by
 * shifting, so the file is little-endian on any host, and floats travel as their raw bits.
 */
#include "core/point_list_file.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t ReadWord(FILE* file) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const int byte = std::fgetc(file);
    // Four missing bytes make 0xFFFFFFFF, which the count's cast turns into -1, so an empty file
    // yields an empty list.
    value |= static_cast<uint32_t>(byte == EOF ? 0xFF : byte) << (8 * i);
  }
  return value;
}

bool WriteWord(FILE* file, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    if (std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), file) == EOF) return false;
  }
  return true;
}

}  // namespace

int ReadPointListFile(cPointList& list, FILE* file) {
  const int32_t count = static_cast<int32_t>(ReadWord(file));
  // The record never claims more points than it holds, so writing it back stays in it.
  list.count = std::clamp(count, 0, cPointList::kMaxPoints);
  for (int i = 0; i < list.count; ++i) {
    for (int k = 0; k < 3; ++k) {
      const uint32_t bits = ReadWord(file);
      std::memcpy(&list.points[i][k], &bits, sizeof(float));
    }
  }
  return count;
}

int WritePointListFile(const cPointList& list, FILE* file) {
  const int count = std::clamp(list.count, 0, cPointList::kMaxPoints);
  // A failure here or below leaves the words already written in the file.
  if (!WriteWord(file, static_cast<uint32_t>(count))) return -1;
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) {
      uint32_t bits;
      std::memcpy(&bits, &list.points[i][k], sizeof(float));
      if (!WriteWord(file, bits)) return -1;
    }
  }
  return 3 * count;
}
