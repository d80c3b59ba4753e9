// Fuzz target for TGA texture files: arbitrary bytes are read as a TGA image. A read
// image has the size its header claims and the data it needs was there.
#include "render/surfaces/tga_image.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  cTgaImage image;
  if (!ReadTgaImage(bytes.get(), size, image)) return 0;
  const size_t expected = static_cast<size_t>(image.width) * image.height * image.bytesPerPixel;
  if (image.width <= 0 || image.height <= 0 || (image.bytesPerPixel != 3 && image.bytesPerPixel != 4) ||
      image.pixels.size() != expected || size < 18 + expected)
    std::abort();
  return 0;
}
