/*
 * Names USB devices by Windows-style ids built from sysfs attribute files. Callers reach the tree
 * through DeviceTree, turn an instance id into a folder with Locate, and pass that folder to
 * Parent, HardwareId or InstanceId. A folder counts as a device only when its vendor and product
 * ids can be read, and the walk up to the parents ends by the same test.
 */
#include "platform/device_nodes.h"

#include "platform/read_file.h"

#include <dirent.h>
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace Platform {

namespace {

// Replaces the system tree while it is not null. The pointer is not owned, so the installed tree
// must outlive its use.
std::atomic<DeviceNodeTree*> gInstalled{nullptr};

// First line of a sysfs attribute, without its line break; false when unreadable.
bool ReadAttribute(const std::string& path, std::string& value) {
  std::string text;
  if (!ReadFileText(path, text)) return false;
  std::istringstream file(text);
  if (!std::getline(file, value)) return false;
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ')) value.pop_back();
  return true;
}

bool ReadHex(const std::string& path, unsigned& value) {
  std::string text;
  if (!ReadAttribute(path, text) || text.empty()) return false;
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text.c_str(), &end, 16);
  // Rejects text without leading hex digits and values that do not fit the four digits written by
  // Hex4.
  if (end == text.c_str() || parsed > 0xFFFF) return false;
  value = static_cast<unsigned>(parsed);
  return true;
}

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof(text), "%04X", value & 0xFFFF);
  return text;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "USB\VID_xxxx&PID_xxxx" of a device folder; false for folders that are no devices.
bool DevicePrefix(const std::string& node, std::string& prefix) {
  unsigned vendor = 0, product = 0;
  if (!ReadHex(node + "/idVendor", vendor) || !ReadHex(node + "/idProduct", product)) return false;
  prefix = "USB\\VID_" + Hex4(vendor) + "&PID_" + Hex4(product);
  return true;
}

}  // namespace

DeviceNodeTree& DeviceTree() {
  static SysfsDeviceTree system("/sys/bus/usb/devices");
  DeviceNodeTree* installed = gInstalled.load();
  return installed ? *installed : system;
}

void SetDeviceTree(DeviceNodeTree* tree) { gInstalled.store(tree); }

bool SysfsDeviceTree::Locate(const std::string& instanceId, std::string& node) {
  DIR* dir = opendir(mRoot.c_str());
  if (!dir) return false;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    // The entries are links, and Parent works by cutting the last part off the path, so the node
    // must be the resolved folder.
    char* resolved = realpath((mRoot + "/" + name).c_str(), nullptr);
    if (!resolved) continue;
    const std::string path = resolved;
    std::free(resolved);
    std::string id;
    // Ids are compared without regard to case, so "vid_0abc" finds a device whose id is built as
    // "VID_0ABC".
    if (InstanceId(path, id) && strcasecmp(id.c_str(), instanceId.c_str()) == 0) {
      node = path;
      return true;
    }
  }
  return false;
}

bool SysfsDeviceTree::Parent(const std::string& node, std::string& parent) {
  const size_t slash = node.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return false;
  std::string candidate = node.substr(0, slash);
  std::string prefix;
  if (!DevicePrefix(candidate, prefix)) return false;  // the bus, not a hub
  parent = candidate;
  return true;
}

bool SysfsDeviceTree::HardwareId(const std::string& node, std::string& text) {
  std::string prefix;
  unsigned revision = 0;
  if (!DevicePrefix(node, prefix) || !ReadHex(node + "/bcdDevice", revision)) return false;
  text = prefix + "&REV_" + Hex4(revision);
  return true;
}

bool SysfsDeviceTree::InstanceId(const std::string& node, std::string& text) {
  std::string prefix;
  if (!DevicePrefix(node, prefix)) return false;
  std::string serial;
  // A device without a serial number is told apart by its folder name: "1-2" gives an id ending in
  // "\1-2", which changes with the port.
  if (!ReadAttribute(node + "/serial", serial) || serial.empty()) serial = BaseName(node);
  text = prefix + "\\" + serial;
  return true;
}

}  // namespace Platform
