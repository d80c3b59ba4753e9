/*
 * Checks how host numbers and local ports are handed out. ARP text is parsed into rows, a manager
 * keeps the rows of its adapter's interface, and a pool asks that manager which numbers are known
 * or in use before it allocates the last byte of an address. A test's table file is declared
 * before the manager and pool that use it, so it is removed only after both are gone.
 */
#include "camera/ethernet/address_pool.h"
#include "camera/ethernet/arp_manager.h"
#include "camera/ethernet/port_authority.h"
#include "camera/ethernet/socket.h"
#include "platform/net_adapters.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Visorium;

namespace {

constexpr const char* kHeader =
    "IP address       HW type     Flags       HW address            Mask     Device\n";

// An ARP table in the kernel's text format, in a file of its own. The tests take the
// loopback adapter (first address 127.0.0.1, interface "lo") as the adapter whose rows
// count, since every machine has it.
class ArpFile {
 public:
  explicit ArpFile(const std::string& rows) {
    char name[] = "/tmp/lumetra-arp-XXXXXX";
    const int handle = mkstemp(name);
    mPath = name;
    // The temporary stream flushes and closes at the end of this statement, so the rows are on
    // disk before a manager opens the path.
    std::ofstream(mPath) << kHeader << rows;
    close(handle);
  }
  ~ArpFile() { std::remove(mPath.c_str()); }
  const std::string& Path() const { return mPath; }

 private:
  std::string mPath;
};

TEST(ArpTable, RowsParseIntoMibTypes) {
  // The flags column picks the type: 0x2 gives 3, 0x6 adds the bit 0x4 and gives 4, 0x0 gives 2.
  // The last two lines must drop out: one has no columns, the other has an octet of 300, above
  // 255.
  const std::string text =
      std::string(kHeader) +
      "10.0.0.9         0x1         0x2         02:00:00:00:00:09     *        eth1\n"
      "10.0.0.8         0x1         0x6         02:00:00:00:00:08     *        eth1\n"
      "10.0.0.7         0x1         0x0         00:00:00:00:00:00     *        eth1\n"
      "garbage line\n"
      "10.0.0.300       0x1         0x2         02:00:00:00:00:01     *        eth1\n";
  const std::vector<Platform::ArpEntry> rows = Platform::ParseArpTable(text);
  ASSERT_EQ(rows.size(), 3u) << "unparsable rows are skipped";
  EXPECT_EQ(rows[0].type, 3u) << "complete: dynamic";
  EXPECT_EQ(rows[1].type, 4u) << "permanent: static";
  EXPECT_EQ(rows[2].type, 2u) << "incomplete: invalid";
  EXPECT_EQ(rows[0].address[0], 10);
  EXPECT_EQ(rows[0].address[3], 9);
  EXPECT_EQ(rows[0].hardware[5], 9);
  EXPECT_EQ(rows[0].device, "eth1");
}

TEST(ArpTable, ManagerKeepsOnlyTheAdaptersRows) {
  ArpFile table(
      "127.0.0.9        0x1         0x2         02:00:00:00:00:09     *        lo\n"
      "127.0.0.12       0x1         0x2         02:00:00:00:00:0c     *        other0\n");
  cARPManager arp("127.0.0.1", table.Path());
  ASSERT_EQ(arp.InterfaceName(), "lo");
  cARPManager::Entry entries[cARPManager::kMaximumEntries];
  ASSERT_EQ(arp.ReadTable(entries, cARPManager::kMaximumEntries), 1);
  EXPECT_EQ(entries[0].address[3], 9);
  const uint8_t known[6] = {2, 0, 0, 0, 0, 9};
  // Ends in 12, the 0x0c of the other0 row, so the address is in the file and a lookup result of 0
  // means that its row was left out.
  const uint8_t unknown[6] = {2, 0, 0, 0, 0, 12};
  EXPECT_EQ(arp.LookupHost(known), 9);
  EXPECT_EQ(arp.LookupHost(unknown), 0) << "row of another interface";
  EXPECT_FALSE(arp.IsHostFree(9));
  EXPECT_TRUE(arp.IsHostFree(12));
}

TEST(ArpTable, UnreadableTableCountsAsEmpty) {
  cARPManager arp("127.0.0.1", "/nonexistent/arp");
  EXPECT_FALSE(arp.IsAvailable());
  const uint8_t hardware[6] = {2, 0, 0, 0, 0, 9};
  EXPECT_EQ(arp.LookupHost(hardware), 0);
  EXPECT_TRUE(arp.IsHostFree(4));
}

// Host numbers for a fresh pool, by what the adapter and the ARP table already hold.
TEST(AddressPool, FirstNumberIsFourOrTheNextUnused) {
  struct Case {
    const char* name;
    const char* adapter;
    std::string arpRows;
    int expected;
  };
  // In the last case the .5 row is incomplete and has a zero hardware address, yet it still blocks
  // its number, so the answer is 6.
  const Case cases[] = {
      {"fresh adapter", "127.0.0.1", "", 4},
      {"adapter owns .4", "127.0.0.4", "", 5},
      {"ARP table holds .4 and .5", "127.0.0.1",
       "127.0.0.4        0x1         0x2         02:00:00:00:00:44     *        lo\n"
       "127.0.0.5        0x1         0x0         00:00:00:00:00:00     *        lo\n",
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArpFile table(c.arpRows);
    cARPManager arp("127.0.0.1", table.Path());
    cAddressPool pool(MakeAddress(c.adapter, 0), &arp);
    const uint8_t hardware[6] = {2, 0, 0, 0, 0, 1};
    EXPECT_EQ(pool.Allocate(hardware), c.expected);
    EXPECT_EQ(pool.StateOf(static_cast<uint8_t>(c.expected)), cAddressPool::kAssigned);
  }
}

TEST(AddressPool, HardwareAddressInTheArpTableKeepsItsNumber) {
  ArpFile table("127.0.0.77       0x1         0x2         02:00:00:00:00:4d     *        lo\n");
  cARPManager arp("127.0.0.1", table.Path());
  cAddressPool pool(MakeAddress("127.0.0.1", 0), &arp);
  const uint8_t known[6] = {2, 0, 0, 0, 0, 0x4D};
  EXPECT_EQ(pool.Allocate(known), 77);
  EXPECT_EQ(pool.Allocate(known), 77) << "again, whatever its state";
  const uint8_t other[6] = {2, 0, 0, 0, 0, 1};
  EXPECT_EQ(pool.Allocate(other), 4);
}

TEST(AddressPool, ExhaustedPoolAnswersZero) {
  cAddressPool pool(MakeAddress("10.0.0.1", 0), nullptr);
  const uint8_t hardware[6] = {2, 0, 0, 0, 0, 1};
  std::set<int> handed;
  // Without an ARP manager nothing ties a hardware address to a number, so the same one gets a new
  // number on each call. Numbers 4 to 254 make 251, and a repeat would leave the set smaller.
  for (int i = 0; i < 251; ++i) handed.insert(pool.Allocate(hardware));
  EXPECT_EQ(handed.size(), 251u);
  EXPECT_EQ(*handed.begin(), 4);
  EXPECT_EQ(*handed.rbegin(), 254);
  EXPECT_EQ(pool.Allocate(hardware), 0);
  EXPECT_EQ(pool.StateOf(0), cAddressPool::kReserved) << "0 is never marked as handed out";
}

TEST(PortAuthority, PortsAreConsecutiveAndUniqueAcrossThreads) {
  cPortAuthority authority;  // a private instance: the process-wide one keeps counting
  EXPECT_EQ(authority.NextPort(), 13100);
  EXPECT_EQ(authority.NextPort(), 13101);
  std::vector<int> ports[4];
  std::vector<std::thread> threads;
  // Each thread fills its own list, so the authority is the one object they all change.
  for (auto& list : ports)
    threads.emplace_back([&authority, &list] {
      for (int i = 0; i < 200; ++i) list.push_back(authority.NextPort());
    });
  for (auto& thread : threads) thread.join();
  std::set<int> all;
  for (const auto& list : ports) all.insert(list.begin(), list.end());
  // Two ports were taken above, so 4 x 200 calls cover 13102 to 13102 + 799 = 13901. 800 distinct
  // values between those ends leave no gap.
  EXPECT_EQ(all.size(), 800u);
  EXPECT_EQ(*all.begin(), 13102);
  EXPECT_EQ(*all.rbegin(), 13901);
}

}  // namespace
