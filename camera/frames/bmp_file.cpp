/*
 * Writes a 24-bit BMP: a 54-byte header, then rows that the caller's callback fills one at a time,
 * stopping at the first failed write.
 */
#include "camera/frames/bmp_file.h"

#include "camera/util/little_endian.h"

#include <vector>

namespace Visorium {

bool WriteBmp24(std::FILE* file, int width, int height, const Bmp24Fields& fields,
                const std::function<void(int y, uint8_t* bgr)>& fillRow) {
  if (!file || width < 0 || height < 0) return false;
  // Padding of 3 x width up to 4 bytes is width mod 4.
  const uint64_t rowSize = 3ull * static_cast<uint64_t>(width) + static_cast<uint64_t>(width % 4);
  const uint64_t imageSize = rowSize * static_cast<uint64_t>(height);
  // The file size field has 32 bits, so a larger image is refused before anything is written.
  if (54 + imageSize > UINT32_MAX) return false;

  uint8_t header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  PutU32(header + 2, static_cast<uint32_t>(54 + imageSize));
  PutU32(header + 10, 54);
  PutU32(header + 14, 40);
  PutU32(header + 18, static_cast<uint32_t>(width));
  PutU32(header + 22, static_cast<uint32_t>(height));
  PutU16(header + 26, 1);
  PutU16(header + 28, 24);
  PutU32(header + 34, fields.recordImageSize ? static_cast<uint32_t>(imageSize) : 0);
  PutU32(header + 38, static_cast<uint32_t>(fields.pixelsPerMetre));
  PutU32(header + 42, static_cast<uint32_t>(fields.pixelsPerMetre));
  bool ok = std::fwrite(header, 1, sizeof(header), file) == sizeof(header);

  // One buffer serves every row; its padding bytes stay zero as long as fillRow writes only 3 x
  // width bytes.
  std::vector<uint8_t> row(rowSize, 0);
  // A positive height in the header means the bottom row comes first.
  for (int y = height - 1; ok && y >= 0; --y) {
    fillRow(y, row.data());
    if (rowSize > 0) ok = std::fwrite(row.data(), 1, rowSize, file) == rowSize;
  }
  return ok;
}

}  // namespace Visorium
