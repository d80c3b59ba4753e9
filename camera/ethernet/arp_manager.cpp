/*
 * Answers which host number belongs to which hardware address by rereading the ARP table for each
 * question and keeping just the rows of one adapter. LookupHost and IsHostFree both go through
 * ReadTable, so they share its filter and the same limit of 256 entries.
 */
#include "camera/ethernet/arp_manager.h"

#include "platform/net_adapters.h"

#include <cstring>
#include <vector>

namespace Visorium {

cARPManager::cARPManager(const std::string& addressText, const std::string& tablePath)
    : mTablePath(tablePath), mInterfaceName(Platform::AdapterNameForAddress(addressText)) {
  std::vector<Platform::ArpEntry> rows;
  // The rows are dropped; this read only decides whether later calls try the table at all.
  mAvailable = Platform::ReadArpTable(rows, mTablePath);
}

int cARPManager::ReadTable(Entry* entries, int maximum) {
  for (int i = 0; i < maximum; ++i) entries[i] = Entry{};
  if (!mAvailable) return 0;
  std::vector<Platform::ArpEntry> rows;
  if (!Platform::ReadArpTable(rows, mTablePath)) return 0;
  int count = 0;
  for (const Platform::ArpEntry& row : rows) {
    if (count >= maximum) break;
    // Without an interface name no row matches, so LookupHost gives 0 and IsHostFree gives true
    // for every number.
    if (mInterfaceName.empty() || row.device != mInterfaceName) continue;
    if (row.type < 1 || row.type > 4) continue;
    Entry& entry = entries[count++];
    entry.type = row.type;
    std::memcpy(entry.address, row.address, 4);
    std::memcpy(entry.hardware, row.hardware, 6);
  }
  return count;
}

uint8_t cARPManager::LookupHost(const uint8_t* hardwareAddress) {
  Entry entries[kMaximumEntries];
  const int count = ReadTable(entries, kMaximumEntries);
  for (int i = 0; i < count; ++i)
    if (std::memcmp(entries[i].hardware, hardwareAddress, 6) == 0) return entries[i].address[3];
  return 0;
}

bool cARPManager::IsHostFree(uint8_t hostNumber) {
  Entry entries[kMaximumEntries];
  const int count = ReadTable(entries, kMaximumEntries);
  for (int i = 0; i < count; ++i)
    if (entries[i].address[3] == hostNumber) return false;
  return true;
}

}  // namespace Visorium
