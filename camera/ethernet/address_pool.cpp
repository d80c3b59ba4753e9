/*
 * Hands out host numbers from a 256-entry state table, asking the ARP table first so that a device
 * already listed there keeps its number.
 */
#include "camera/ethernet/address_pool.h"

#include "camera/ethernet/socket.h"

namespace Visorium {

cAddressPool::cAddressPool(const sockaddr_in& adapterAddress, cARPManager* arp)
    : mAdapterAddress(adapterAddress), mArp(arp) {
  for (uint32_t& state : mStates) state = kFree;
  for (int reserved : {0, 1, 2, 3, 255}) mStates[reserved] = kReserved;
  mStates[HostOrder(mAdapterAddress) & 0xFF] = kReserved;
}

uint8_t cAddressPool::Allocate(const uint8_t* hardwareAddress) {
  const uint8_t known = mArp ? mArp->LookupHost(hardwareAddress) : 0;
  if (known != 0) {
    // The known number is taken whatever its state, and marking it makes later searches skip it.
    mStates[known] = kAssigned;
    return known;
  }
  for (int host = 0; host < 256; ++host) {
    if (mStates[host] != kFree) continue;
    if (mArp && !mArp->IsHostFree(static_cast<uint8_t>(host))) continue;
    mStates[host] = kAssigned;
    return static_cast<uint8_t>(host);
  }
  return 0;
}

}  // namespace Visorium
