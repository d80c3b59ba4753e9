#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// Stand-ins for IP Helper, the SNMP ARP table and the host-name look-up. Everything
// here reads the network namespace of the calling thread (a thread moved into another
// namespace sees that namespace's adapters and ARP table).

// One network adapter with its first IPv4 address, as dotted texts.
struct NetAdapter {
  std::string name;     // interface name, e.g. "eth0"
  std::string address;  // "10.0.0.1"
  std::string mask;     // "255.255.255.0"
};

// Adapters with at least one IPv4 address, in the system's order, each with its first
// IPv4 address. False when the list cannot be read (the list is then empty).
bool ListAdapters(std::vector<NetAdapter>& adapters);

// Name of the interface whose first IPv4 address equals addressText (ASCII case
// ignored); empty when there is none.
std::string AdapterNameForAddress(const std::string& addressText);

// One row of the ARP table. Types as in the MIB-II table: 1 other, 2 invalid
// (incomplete), 3 dynamic, 4 static.
struct ArpEntry {
  uint32_t type = 0;
  uint8_t address[4] = {};   // IPv4, first octet first
  uint8_t hardware[6] = {};  // zero when the row has no hardware address
  std::string device;        // interface name
};

// Parses the text of /proc/net/arp (header line, then one row per entry). Rows that
// do not parse are skipped.
std::vector<ArpEntry> ParseArpTable(const std::string& text);

// Reads the ARP table of the calling thread's namespace, or of the file at path when
// one is given. False when the file cannot be read (entries then empty).
bool ReadArpTable(std::vector<ArpEntry>& entries, const std::string& path = "");

// The computer's name (at most 127 characters); empty when it cannot be read.
std::string HostName();

// True when the name resolves to at least one IPv4 address.
bool ResolvesAsHost(const std::string& name);

}  // namespace Platform
