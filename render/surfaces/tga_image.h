#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Uncompressed true-colour TGA images (type 2, no image id, no colour map, origin 0, 0)
// of 24 or 32 bits per pixel. Pixels come back as RGB or RGBA, rows in file order.
struct cTgaImage {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;  // 3 or 4
  std::vector<uint8_t> pixels;
};

// The bytes a file must hold (header and pixels) for the header in its first size bytes;
// 0 for fewer than 18 bytes, another header, a size of 0 or another depth. Lets a reader
// check the header before it reads the rest.
size_t TgaImageBytes(const uint8_t* data, size_t size);

// False for another header, a size of 0, another depth or too few pixel bytes; reads
// nothing past size.
bool ReadTgaImage(const uint8_t* data, size_t size, cTgaImage& image);
