/*
 * Validates and decodes uncompressed TGA data; ReadTgaImage takes both the header check and the
 * expected length from TgaImageBytes.
 */
#include "render/surfaces/tga_image.h"

#include <cstring>
#include <utility>

size_t TgaImageBytes(const uint8_t* data, size_t size) {
  static const uint8_t kHeader[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (!data || size < 18 || std::memcmp(data, kHeader, sizeof kHeader) != 0) return 0;
  // Sizes are stored low byte first: 0x80, 0x02 is 640.
  const size_t width = data[12] | (data[13] << 8);
  const size_t height = data[14] | (data[15] << 8);
  const int bits = data[16];
  if (width == 0 || height == 0 || (bits != 24 && bits != 32)) return 0;
  // A 2 x 3 image of 24 bits needs 18 + 3 * 6 = 36 bytes.
  return 18 + static_cast<size_t>(bits / 8) * width * height;
}

bool ReadTgaImage(const uint8_t* data, size_t size, cTgaImage& image) {
  const size_t needed = TgaImageBytes(data, size);
  if (needed == 0 || size < needed) return false;  // short data: checked before anything is allocated
  const int width = data[12] | (data[13] << 8);
  const int height = data[14] | (data[15] << 8);
  const size_t bytesPerPixel = static_cast<size_t>(data[16] / 8);
  const size_t count = needed - 18;
  image.width = width;
  image.height = height;
  image.bytesPerPixel = static_cast<int>(bytesPerPixel);
  image.pixels.assign(data + 18, data + 18 + count);
  // The file holds blue first. Swapping bytes 0 and 2 gives red first and leaves green and any
  // alpha in place.
  for (size_t i = 0; i < count; i += bytesPerPixel) std::swap(image.pixels[i], image.pixels[i + 2]);
  return true;
}
