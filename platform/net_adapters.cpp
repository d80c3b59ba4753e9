/*
 * Answers questions about the IPv4 network from system calls and the kernel's ARP text.
 * AdapterNameForAddress searches what ListAdapters collects, and ReadArpTable fetches the text
 * that ParseArpTable turns into rows. No state is kept between calls, so each one sees the system
 * as it is then.
 */
#include "platform/net_adapters.h"

#include "platform/read_file.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

namespace Platform {

namespace {

std::string Dotted(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = {};
  // Also covers an adapter without a netmask, whose pointer may be null.
  if (!address || address->sa_family != AF_INET) return "0.0.0.0";
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
  return text;
}

// On failure out may be partly written: "1:2:100:0:0:0" stores 1 and 2 before 0x100 is rejected.
bool ParseHardware(const std::string& text, uint8_t out[6]) {
  unsigned v[6];
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
    return false;
  for (int i = 0; i < 6; ++i) {
    if (v[i] > 0xFF) return false;
    out[i] = static_cast<uint8_t>(v[i]);
  }
  return true;
}

}  // namespace

bool ListAdapters(std::vector<NetAdapter>& adapters) {
  adapters.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  std::set<std::string> seen;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    // getifaddrs yields a null address for some interfaces, so the pointer is tested before its
    // family.
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name) continue;
    if (!seen.insert(it->ifa_name).second) continue;  // first IPv4 address only
    adapters.push_back({it->ifa_name, Dotted(it->ifa_addr), Dotted(it->ifa_netmask)});
  }
  freeifaddrs(list);
  return true;
}

std::string AdapterNameForAddress(const std::string& addressText) {
  std::vector<NetAdapter> adapters;
  // The result can be ignored: a failed listing leaves the vector empty, and the search then finds
  // nothing.
  ListAdapters(adapters);
  for (const NetAdapter& adapter : adapters)
    if (strcasecmp(adapter.address.c_str(), addressText.c_str()) == 0) return adapter.name;
  return {};
}

std::vector<ArpEntry> ParseArpTable(const std::string& text) {
  // Columns: IP address, HW type, Flags, HW address, Mask, Device.
  std::vector<ArpEntry> entries;
  std::istringstream lines(text);
  std::string line;
  bool header = true;
  while (std::getline(lines, line)) {
    if (header) {
      header = false;
      continue;
    }
    std::istringstream fields(line);
    std::string ip, hwType, flags, hw, mask, device;
    if (!(fields >> ip >> hwType >> flags >> hw >> mask >> device)) continue;
    ArpEntry entry;
    in_addr address{};
    if (inet_pton(AF_INET, ip.c_str(), &address) != 1) continue;
    std::memcpy(entry.address, &address.s_addr, 4);  // network order: first octet first
    unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
    // Clears all six bytes, since a failed parse can leave the first ones set.
    if (!ParseHardware(hw, entry.hardware)) std::memset(entry.hardware, 0, 6);
    // The permanent bit is tested first because a static row usually carries the complete bit too:
    // "0x6" has both and gives 4, "0x2" gives 3, "0x0" gives 2.
    if (flagBits & ATF_PERM)
      entry.type = 4;
    else if (flagBits & ATF_COM)
      entry.type = 3;
    else
      entry.type = 2;  // incomplete: the kernel asked and nobody answered yet
    entry.device = device;
    entries.push_back(entry);
  }
  return entries;
}

bool ReadArpTable(std::vector<ArpEntry>& entries, const std::string& path) {
  entries.clear();
  // /proc/net follows the process's first thread; thread-self follows the caller.
  std::string text;
  bool read = ReadFileText(path.empty() ? "/proc/thread-self/net/arp" : path, text);
  // The fallback is for the default path only; a file named by the caller is never replaced by the
  // system's table.
  if (!read && path.empty()) read = ReadFileText("/proc/net/arp", text);
  if (!read) return false;
  entries = ParseArpTable(text);
  return true;
}

std::string HostName() {
  // The last byte stays zero, as gethostname need not terminate a name it cuts short.
  char name[128] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return {};
  return name;
}

bool ResolvesAsHost(const std::string& name) {
  if (name.empty()) return false;
  addrinfo hints{};
  // A name with only IPv6 addresses therefore fails, while a dotted IPv4 text passes.
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0) return false;
  freeaddrinfo(result);
  return true;
}

}  // namespace Platform
