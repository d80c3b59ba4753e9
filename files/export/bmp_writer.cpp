/*
 * Interleaves three colour planes into the blue, green, red byte order of a bitmap row, through a
 * callback given to the shared bitmap writer.
 */
#include "files/export/bmp_writer.h"

#include "camera/frames/bmp_file.h"

#include <cstdio>

bool BMP_24_WRITE(const char* fileName, int width, int height, const uint8_t* red, const uint8_t* green,
                  const uint8_t* blue) {
  if (width < 0 || height < 0) return true;
  // Null planes pass when the width or height is zero, as there is no pixel to read.
  if ((width > 0 && height > 0) && (!red || !green || !blue)) return true;
  std::FILE* file = fileName ? std::fopen(fileName, "wbe") : nullptr;
  if (!file) {
    std::printf("\nBMP_24_WRITE - Fatal error!\n  Could not open the output file.\n");
    return true;
  }
  const size_t w = static_cast<size_t>(width);
  bool ok = Visorium::WriteBmp24(file, width, height, {}, [&](int y, uint8_t* bgr) {
    const size_t row = w * static_cast<size_t>(y);
    for (size_t x = 0; x < w; ++x) {
      bgr[x * 3 + 0] = blue[row + x];
      bgr[x * 3 + 1] = green[row + x];
      bgr[x * 3 + 2] = red[row + x];
    }
  });
  // Closing flushes buffered bytes, so an error here also fails the write.
  if (std::fclose(file) != 0) ok = false;
  return !ok;
}
