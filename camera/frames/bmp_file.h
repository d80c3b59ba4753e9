#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

namespace Visorium {

// Header fields in which the program's BMP writers differ; the layout is the same for all.
struct Bmp24Fields {
  bool recordImageSize = false;   // false writes 0 in the info header's image-size field
  int32_t pixelsPerMetre = 0;     // both resolution fields
};

// Writes an uncompressed 24-bit bitmap to an open binary file: the 54 bytes of headers,
// then the rows bottom-up, each 3 x width bytes blue, green, red padded with zeros to a
// multiple of 4. fillRow(y, bgr) fills the 3 x width bytes of image row y (0 is the top).
// False when a write fails or the size does not fit the format's 32-bit fields.
bool WriteBmp24(std::FILE* file, int width, int height, const Bmp24Fields& fields,
                const std::function<void(int y, uint8_t* bgr)>& fillRow);

}  // namespace Visorium
