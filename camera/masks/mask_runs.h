#pragma once

#include <cstdint>

namespace Visorium {

// Decoders of the two run forms a blocking mask travels in, as a device reads them.
// Each calls visit(row, first, last) for every well-formed run (first <= last, both
// inclusive) and skips the rest; a trailing partial word is ignored.

// 16-bit little-endian word triples: 0x8000 | row, first column, last column. A triple
// whose first word lacks the row mark is skipped one word at a time until a row mark.
template <typename Visit>
void DecodeMaskRuns16(const uint8_t* data, int length, Visit visit) {
  if (!data || length <= 0) return;
  const int words = length / 2;
  auto word = [data](int i) { return static_cast<int>(data[2 * i] | (data[2 * i + 1] << 8)); };
  int i = 0;
  while (i + 3 <= words) {
    const int head = word(i);
    if (!(head & 0x8000)) {
      ++i;
      continue;
    }
    const int first = word(i + 1);
    const int last = word(i + 2);
    if (first <= last) visit(head & 0x7FFF, first, last);
    i += 3;
  }
}

// 32-bit big-endian words: row << 22 | first << 11 | last.
template <typename Visit>
void DecodeMaskRuns32(const uint8_t* data, int length, Visit visit) {
  if (!data || length <= 0) return;
  for (int at = 0; at + 4 <= length; at += 4) {
    const uint32_t word = (static_cast<uint32_t>(data[at]) << 24) | (static_cast<uint32_t>(data[at + 1]) << 16) |
                          (static_cast<uint32_t>(data[at + 2]) << 8) | data[at + 3];
    const int first = static_cast<int>((word >> 11) & 0x7FF);
    const int last = static_cast<int>(word & 0x7FF);
    if (first <= last) visit(static_cast<int>(word >> 22), first, last);
  }
}

}  // namespace Visorium
