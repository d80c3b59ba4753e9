/*
 * Loads a firmware image and returns it only if its size and SHA-256 digest pass. Verify drives
 * the work: ReadFile fetches the image and its digest file, ManifestDigest extracts the expected
 * digest and Sha256Hex computes the actual one, feeding Compress 64 bytes at a time. Every failed
 * check ends in Refuse, which throws, so a caller never receives an unchecked image.
 */
#include "core/firmware_image.h"

#include "camera/util/persistent_settings.h"
#include "platform/app_data.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace FirmwareImage {

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void Compress(uint32_t state[8], const uint8_t block[64]) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    // Assembles the word from its bytes, most significant first, so the result does not depend on
    // the host's byte order.
    w[i] = static_cast<uint32_t>(block[4 * i]) << 24 | static_cast<uint32_t>(block[4 * i + 1]) << 16 |
           static_cast<uint32_t>(block[4 * i + 2]) << 8 | block[4 * i + 3];
  }
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Adding to the old state chains the blocks: each call must continue from the state the previous
  // one left.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

bool ReadFile(const std::string& path, size_t limit, std::vector<uint8_t>& out) {
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) return false;
  out.clear();
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    out.insert(out.end(), buffer, buffer + got);
    // The result may exceed the limit by up to one buffer; Verify relies on that excess to
    // recognise an oversized image.
    if (out.size() > limit) break;  // no need to read an oversized file to the end
  }
  std::fclose(file);
  return true;
}

// Static storage keeps the thrown pointer valid after the stack unwinds, and one buffer per thread
// keeps threads from overwriting each other's text.
thread_local char tRefusal[256];

[[noreturn]] void Refuse(const char* format, const std::string& path) {
  // The formats cap the path at 200 characters, so the longest text, 43 + 200 characters, fits the
  // buffer.
  std::snprintf(tRefusal, sizeof(tRefusal), format, path.c_str());
  throw static_cast<const char*>(tRefusal);
}

}  // namespace

std::string DefaultFolder() {
  const std::string data = Platform::LocalAppDataFolder(false);
  // Passing the empty text on makes Verify refuse, instead of searching a folder under the root.
  if (data.empty()) return std::string();
  return data + "/" + Core::cPersistentSettings::kFolderName + "/firmware";
}

std::string Sha256Hex(const uint8_t* data, size_t size) {
  uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  size_t whole = size - size % 64;
  for (size_t i = 0; i < whole; i += 64) Compress(state, data + i);
  uint8_t tail[128] = {};
  const size_t rest = size - whole;
  // Empty input may come with a null pointer, which memcpy must not be given.
  if (rest) std::memcpy(tail, data + whole, rest);
  tail[rest] = 0x80;
  // The padding needs one marker byte and eight length bytes: 55 left over bytes fill one block
  // exactly (55 + 1 + 8 = 64), while 56 need a second.
  const size_t tailSize = rest < 56 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(size) * 8;
  for (int i = 0; i < 8; ++i) tail[tailSize - 1 - static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
  Compress(state, tail);
  if (tailSize == 128) Compress(state, tail + 64);
  char text[65];
  // Each call writes eight digits and a terminator that the next call overwrites; the last
  // terminator takes the 65th byte.
  for (int i = 0; i < 8; ++i) std::snprintf(text + 8 * i, 9, "%08x", state[i]);
  return std::string(text, 64);
}

std::string ManifestDigest(const uint8_t* data, size_t size) {
  if (!data || size < 64) return std::string();
  std::string digest(64, '0');
  for (size_t i = 0; i < 64; ++i) {
    const int c = data[i];
    if (!std::isxdigit(c)) return std::string();
    // Lowercased because Verify compares it as text with the lowercase output of Sha256Hex.
    digest[i] = static_cast<char>(std::tolower(c));
  }
  return digest;
}

std::vector<uint8_t> Verify(const std::string& folder, const char* name) {
  const std::string path = folder + "/" + (name ? name : "");
  std::vector<uint8_t> image;
  if (folder.empty() || !ReadFile(path, kMaximumSize, image)) Refuse("Unable to locate firmware file: %.200s", path);
  if (image.size() < kMinimumSize || image.size() > kMaximumSize) {
    Refuse("Firmware file has an unexpected size: %.200s", path);
  }
  std::vector<uint8_t> manifest;
  if (!ReadFile(path + ".sha256", 4096, manifest)) Refuse("Firmware checksum file missing: %.200s.sha256", path);
  const std::string expected = ManifestDigest(manifest.data(), manifest.size());
  // A malformed digest file yields an empty text and is refused before any hashing.
  if (expected.empty() || expected != Sha256Hex(image.data(), image.size())) {
    Refuse("Firmware file does not match its checksum: %.200s", path);
  }
  return image;
}

}  // namespace FirmwareImage
