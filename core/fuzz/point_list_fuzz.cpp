// Point-list files: any bytes read into the record and written back stay within it.
#include "core/point_list_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Reads the input as a point list through a memory stream, checks the resulting count, then writes
// the list into a buffer sized for the maximum number of points.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!in) return 0;
  cPointList list;
  const int count = ReadPointListFile(list, in);
  std::fclose(in);
  if (list.count < 0 || list.count > cPointList::kMaxPoints) std::abort();
  if (count >= 0 && count <= cPointList::kMaxPoints && list.count != count) std::abort();
  char buffer[4 + cPointList::kMaxPoints * 12];
  FILE* out = fmemopen(buffer, sizeof(buffer), "wb");
  if (!out) return 0;
  // The writer's result counts three values a point, so 2 points must give 6.
  if (WritePointListFile(list, out) != 3 * list.count) std::abort();
  std::fclose(out);
  return 0;
}
