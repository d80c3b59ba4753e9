#include "render/surfaces/tga_image.h"

#include <cstring>
#include <utility>

bool ReadTgaImage(const uint8_t* data, size_t size, cTgaImage& image) {
  static const uint8_t kHeader[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (!data || size < 18 || std::memcmp(data, kHeader, sizeof kHeader) != 0) return false;
  const int width = data[12] | (data[13] << 8);
  const int height = data[14] | (data[15] << 8);
  const int bits = data[16];
  if (width <= 0 || height <= 0 || (bits != 24 && bits != 32)) return false;
  const size_t bytesPerPixel = static_cast<size_t>(bits / 8);
  const size_t count = bytesPerPixel * width * height;
  if (size - 18 < count) return false;  // short data: checked before anything is allocated
  image.width = width;
  image.height = height;
  image.bytesPerPixel = static_cast<int>(bytesPerPixel);
  image.pixels.assign(data + 18, data + 18 + count);
  for (size_t i = 0; i < count; i += bytesPerPixel) std::swap(image.pixels[i], image.pixels[i + 2]);
  return true;
}
