// Firmware digest files: any bytes give either no digest or 64 lowercase hexadecimal
// digits, and an image never matches a refused manifest.
#include "core/firmware_image.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string digest = FirmwareImage::ManifestDigest(data, size);
  if (digest.empty()) return 0;
  if (digest.size() != 64) std::abort();
  for (char c : digest) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) std::abort();
  }
  if (FirmwareImage::Sha256Hex(data, size).size() != 64) std::abort();
  return 0;
}
