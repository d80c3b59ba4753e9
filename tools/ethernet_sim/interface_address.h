#pragma once

#include <cstdint>
#include <string>

namespace EthernetSim {

// Adds or removes an IPv4 address on an interface of the calling thread's network
// namespace through rtnetlink (what "ip addr add/del" does). The address is in host
// order. Adding an address that is already there counts as success. Needs
// CAP_NET_ADMIN in that namespace.
bool AddInterfaceAddress(const std::string& interfaceName, uint32_t address, int prefixLength);
bool RemoveInterfaceAddress(const std::string& interfaceName, uint32_t address, int prefixLength);

}  // namespace EthernetSim
