#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The Ethernet production panel's remembered entries: 16 bytes, four little-endian
// int32 (serial number, packet count, Model index, SubModel index). A shorter file reads
// its missing values as 0; bytes beyond 16 are ignored.
struct EthernetPanelSettings {
  int32_t serialNumber = 0;
  int32_t packetCount = 0;
  int32_t modelIndex = 0;
  int32_t subModelIndex = 0;

  std::vector<uint8_t> Encode() const;
  // Nothing for values no panel could have written: a negative serial number or packet
  // count, or a combo index other than -1 (none), 0 or 1.
  static std::optional<EthernetPanelSettings> Decode(const uint8_t* data, size_t size);

  // False when the file cannot be written.
  bool Save(const std::string& path) const;
  // Nothing when the file is absent, unreadable or refused by Decode.
  static std::optional<EthernetPanelSettings> Load(const std::string& path);
};
