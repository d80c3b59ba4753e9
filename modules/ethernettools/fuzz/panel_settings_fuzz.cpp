// The Ethernet production panel's settings file as a hostile file would arrive.
#include "modules/ethernettools/ethernet_panel_settings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto settings = EthernetPanelSettings::Decode(data, size);
  if (!settings) return 0;
  // What is accepted writes back to the same first 16 bytes.
  const std::vector<uint8_t> again = settings->Encode();
  for (size_t i = 0; i < again.size(); ++i) {
    if (again[i] != (i < size ? data[i] : 0)) std::abort();
  }
  return 0;
}
