/*
 * Chooses the image bytes for a camera and sends them in packets. A non-empty file of the
 * requested name in the firmware folder wins; otherwise the built-in image is used, whose bytes
 * are computed from the name and cached. A chosen replacement is also compared with the built-in
 * image, and the result carries the mismatch. The folder and the cache each have their own mutex,
 * and files are read with neither held.
 */
#include "camera/devices/device_image.h"

#include "camera/core/camera.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace Visorium {

namespace {

std::mutex gFolderMutex;
std::string gFirmwareFolder;  // guarded by gFolderMutex

std::mutex gImageMutex;
std::map<std::pair<std::string, int>, std::unique_ptr<std::vector<uint8_t>>> gImages;

// Plain file names only: a name with a separator or a parent reference could leave
// the firmware folder.
bool IsPlainFileName(const char* name) {
  if (!name || !*name) return false;
  if (std::strchr(name, '/') || std::strchr(name, '\\')) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  // If opening fails, out is left untouched; after a read error it may hold part of the file. An
  // empty file counts as success, so the caller checks for that itself.
  FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) return false;
  out.clear();
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) out.insert(out.end(), buffer, buffer + got);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

}  // namespace

void SetFirmwareFolder(const std::string& folder) {
  std::lock_guard<std::mutex> guard(gFolderMutex);
  gFirmwareFolder = folder;
}

std::string FirmwareFolder() {
  std::lock_guard<std::mutex> guard(gFolderMutex);
  return gFirmwareFolder;
}

const std::vector<uint8_t>& BuiltInDeviceImage(const char* fileName, int length) {
  const std::string name = fileName ? fileName : "";
  if (length < 0) length = 0;
  std::lock_guard<std::mutex> guard(gImageMutex);
  // Entries are never removed or altered once filled, so the returned reference stays valid after
  // the lock is released.
  auto& slot = gImages[{name, length}];
  if (!slot) {
    // xorshift32 seeded from the name: stable across runs and platforms.
    uint32_t state = 2166136261u;
    // Only the name enters the seed, so two lengths under one name share their leading bytes.
    for (unsigned char c : name) state = (state ^ c) * 16777619u;
    // A zero state would stay zero through every shift and xor, and the image would be all zeros.
    if (state == 0) state = 1;
    slot = std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(length));
    for (uint8_t& byte : *slot) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<uint8_t>(state >> 24);
    }
  }
  return *slot;
}

double ImageMismatch(const std::vector<uint8_t>& image, const std::vector<uint8_t>& reference) {
  const size_t common = std::min(image.size(), reference.size());
  // Avoids dividing by zero; an empty image on either side counts as no mismatch.
  if (common == 0) return 0.0;
  size_t differing = 0;
  for (size_t i = 0; i < common; ++i) differing += image[i] != reference[i];
  const size_t extra = image.size() > reference.size() ? image.size() - reference.size()
                                                       : reference.size() - image.size();
  // Surplus bytes count as differing but the divisor is the shorter length, so the result can
  // exceed 1: 4 bytes against 10 with equal starts give 6 / 4 = 1.5.
  return static_cast<double>(differing + extra) / static_cast<double>(common);
}

DeviceImage SelectDeviceImage(const char* fileName, int builtInLength) {
  return SelectDeviceImage(fileName, BuiltInDeviceImage(fileName, builtInLength));
}

bool ReplacementImageExists(const char* fileName) {
  const std::string folder = FirmwareFolder();
  if (folder.empty() || !IsPlainFileName(fileName)) return false;
  // Only tests that the file opens, so an empty file also counts, although SelectDeviceImage
  // passes over it.
  FILE* file = std::fopen((folder + "/" + fileName).c_str(), "rbe");
  if (!file) return false;
  std::fclose(file);
  return true;
}

DeviceImage SelectDeviceImage(const char* fileName, const std::vector<uint8_t>& builtIn) {
  DeviceImage result;
  const std::string folder = FirmwareFolder();
  if (!folder.empty() && IsPlainFileName(fileName)) {
    std::vector<uint8_t> replacement;
    if (ReadWholeFile(folder + "/" + fileName, replacement) && !replacement.empty()) {
      // Must come before the move, which takes the bytes out of replacement.
      result.mismatch = ImageMismatch(replacement, builtIn);
      result.bytes = std::move(replacement);
      result.custom = true;
      return result;
    }
  }
  result.bytes = builtIn;
  return result;
}

uint32_t DeviceImageChecksum(const uint8_t* data, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

void SendDeviceImage(Camera* camera, const std::vector<uint8_t>& image, int chunk) {
  uint8_t packet[2 + 255];
  // The count has to fit one byte and the packet buffer, and a chunk of 0 would never advance the
  // loop. An image of 36076 bytes in chunks of 60 makes 601 full packets and a last one of 16
  // bytes.
  chunk = std::clamp(chunk, 1, 255);
  for (size_t offset = 0; offset < image.size(); offset += static_cast<size_t>(chunk)) {
    const int n = static_cast<int>(std::min(image.size() - offset, static_cast<size_t>(chunk)));
    packet[0] = 0x1C;
    packet[1] = static_cast<uint8_t>(n);
    std::memcpy(packet + 2, image.data() + offset, static_cast<size_t>(n));
    camera->SendData(packet, 2 + n);
  }
}

}  // namespace Visorium
