#pragma once

#include <string>

namespace Platform {

// Stand-in for the configuration manager's device tree: device nodes found by instance
// id ("USB\VID_xxxx&PID_xxxx\<serial or port path>"), their parents, hardware ids
// ("USB\VID_xxxx&PID_xxxx&REV_xxxx") and instance ids. A node is an opaque text. The
// system's tree reads sysfs (/sys/bus/usb/devices); tests install a tree of their own.
class DeviceNodeTree {
 public:
  virtual ~DeviceNodeTree() = default;
  virtual bool Locate(const std::string& instanceId, std::string& node) = 0;
  virtual bool Parent(const std::string& node, std::string& parent) = 0;
  virtual bool HardwareId(const std::string& node, std::string& text) = 0;
  virtual bool InstanceId(const std::string& node, std::string& text) = 0;
};

// The tree in use: the system's unless a test installed another (null restores it).
DeviceNodeTree& DeviceTree();
void SetDeviceTree(DeviceNodeTree* tree);

// The sysfs tree under a root folder (the system's is "/sys/bus/usb/devices").
class SysfsDeviceTree : public DeviceNodeTree {
 public:
  explicit SysfsDeviceTree(std::string root) : mRoot(std::move(root)) {}
  bool Locate(const std::string& instanceId, std::string& node) override;
  bool Parent(const std::string& node, std::string& parent) override;
  bool HardwareId(const std::string& node, std::string& text) override;
  bool InstanceId(const std::string& node, std::string& text) override;

 private:
  std::string mRoot;
};

}  // namespace Platform
