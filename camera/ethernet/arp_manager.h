#pragma once

#include <cstdint>
#include <string>

namespace Visorium {

// The rows of the computer's ARP table that belong to one adapter, read anew for every
// question (the kernel's table for the calling thread's network namespace, or a file
// in the same format for tests). Used by one discovery listener on its own thread.
class cARPManager {
 public:
  static constexpr int kMaximumEntries = 256;

  struct Entry {
    uint32_t type = 0;        // 1 other, 2 invalid, 3 dynamic, 4 static
    uint8_t address[4] = {};  // IPv4, first octet first
    uint8_t hardware[6] = {};
  };

  // addressText: the adapter's dotted IPv4 address. tablePath: empty for the kernel's
  // table.
  explicit cARPManager(const std::string& addressText, const std::string& tablePath = "");
  virtual ~cARPManager() = default;

  // Fills at most maximum entries (all cleared first) with rows of the adapter whose
  // type is 1 to 4; returns the count. 0 when the table cannot be read.
  int ReadTable(Entry* entries, int maximum);
  // Last octet of the first entry with this hardware address, or 0.
  uint8_t LookupHost(const uint8_t* hardwareAddress);
  // False when any entry's address ends in hostNumber.
  bool IsHostFree(uint8_t hostNumber);

  bool IsAvailable() const { return mAvailable; }
  const std::string& InterfaceName() const { return mInterfaceName; }

 private:
  std::string mTablePath;
  std::string mInterfaceName;  // stands for the adapter's interface index; empty: not found
  bool mAvailable = false;     // the table could be read at construction
};

}  // namespace Visorium
