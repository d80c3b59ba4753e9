#pragma once

#include <cstdint>

namespace Visorium {

// The two USB vendor ids of the system's own devices: the maker's own (vendor A) and
// the second one its devices also carry (vendor B).
constexpr uint16_t kUSBVendorA = 0x3A7D;
constexpr uint16_t kUSBVendorB = 0x3A7E;

// Product ids of the two kinds of the system's USB hubs.
constexpr uint16_t kHubProductA = 0x0117;  // vendor A's hub
constexpr uint16_t kHubProductB = 0x0003;  // vendor B's hub
// Vendor A hubs from this instance number on are of the second kind.
constexpr unsigned long kHubSecondKindInstance = 136889;

}  // namespace Visorium
