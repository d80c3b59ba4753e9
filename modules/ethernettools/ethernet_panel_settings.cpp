/*
 * Turns the panel's four remembered entries into 16 bytes and back, and moves those bytes to and
 * from a file. Save writes what Encode produces; Load gathers the file's bytes and hands them to
 * Decode, which alone judges the values. A caller of Load therefore gets the same empty result for
 * a missing file and for refused values.
 */
#include "modules/ethernettools/ethernet_panel_settings.h"

#include "camera/util/serializer.h"

#include <cstdio>

namespace {

constexpr int kBlockSize = 0x100000;
constexpr size_t kFileSize = 16;
constexpr size_t kChunk = 4096;
constexpr size_t kMaxRead = 1 << 20;   // a settings file is 16 bytes; read no more than this

}  // namespace

std::vector<uint8_t> EthernetPanelSettings::Encode() const {
  Core::cSerializer stream(kBlockSize);
  // The order of these writes is the file layout: Decode picks the values up by position, 0 to 3.
  stream.WriteInt(serialNumber);
  stream.WriteInt(packetCount);
  stream.WriteInt(modelIndex);
  stream.WriteInt(subModelIndex);
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
  stream.Rewind();
  stream.ReadData(bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

std::optional<EthernetPanelSettings> EthernetPanelSettings::Decode(const uint8_t* data, size_t size) {
  uint8_t bytes[kFileSize] = {};
  // Both bounds matter: an 8-byte input leaves positions 2 and 3 at zero, and with size 0 the data
  // pointer is not read.
  for (size_t i = 0; i < kFileSize && i < size; ++i) bytes[i] = data[i];
  auto read = [&](int index) {
    const uint8_t* p = bytes + 4 * index;
    // Joining by shifts gives the same result on any host byte order: F4 01 00 00 becomes 0xF4 +
    // 0x100 = 500.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
  };
  EthernetPanelSettings settings;
  settings.serialNumber = read(0);
  settings.packetCount = read(1);
  settings.modelIndex = read(2);
  settings.subModelIndex = read(3);
  auto comboIndex = [](int32_t index) { return index >= -1 && index <= 1; };
  if (settings.serialNumber < 0 || settings.packetCount < 0 || !comboIndex(settings.modelIndex) ||
      !comboIndex(settings.subModelIndex)) {
    return std::nullopt;
  }
  return settings;
}

bool EthernetPanelSettings::Save(const std::string& path) const {
  const std::vector<uint8_t> bytes = Encode();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = true;
  for (size_t at = 0; at < bytes.size() && ok; at += kChunk) {
    const size_t count = std::min(kChunk, bytes.size() - at);
    ok = std::fwrite(bytes.data() + at, 1, count, file) == count;
  }
  // fclose comes first so that the file is closed after a failed write too; its result counts
  // because buffered bytes may reach the disk only here.
  return std::fclose(file) == 0 && ok;
}

std::optional<EthernetPanelSettings> EthernetPanelSettings::Load(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t chunk[kChunk];
  size_t n = 0;
  while (bytes.size() < kMaxRead && (n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  std::fclose(file);
  return Decode(bytes.data(), bytes.size());
}
