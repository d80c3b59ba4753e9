#pragma once

#include "camera/ethernet/arp_manager.h"

#include <netinet/in.h>

#include <cstdint>

namespace Visorium {

// Host numbers (last octet) of one adapter's subnet for devices that announce
// themselves. Numbers 0, 1, 2, 3, 255 and the adapter's own are reserved; an assigned
// number is never freed. Assumes a subnet of at most 256 addresses. Used by its
// listener's thread only.
class cAddressPool {
 public:
  enum State : uint32_t { kFree = 0, kReserved = 1, kAssigned = 2 };

  cAddressPool(const sockaddr_in& adapterAddress, cARPManager* arp);  // arp not owned

  // The number the ARP table already maps to this hardware address, else the lowest
  // free number unused on the network; 0 when none is left (the caller must not hand
  // 0 out: it is the subnet's own address).
  uint8_t Allocate(const uint8_t* hardwareAddress);
  State StateOf(uint8_t hostNumber) const { return static_cast<State>(mStates[hostNumber]); }

 private:
  sockaddr_in mAdapterAddress;
  uint32_t mStates[256];
  cARPManager* mArp;
};

}  // namespace Visorium
