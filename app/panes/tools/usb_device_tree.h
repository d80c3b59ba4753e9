#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// The USB device tree the project explorer walks to show how a USB camera is connected:
// for a device instance id, the names of the nodes above it, nearest first (a node's
// friendly name, else its description, empty when it has neither). The tree is the
// platform's; tests give a fake one.
class cUsbDeviceTree {
 public:
  virtual ~cUsbDeviceTree() = default;
  // Nothing when the node cannot be located.
  virtual std::optional<QStringList> ParentNames(const QString& instanceId) const = 0;
};

// The tree as Linux shows it under /sys/bus/usb/devices: the device instance id ends in the
// location the USB layer gives its paths ("001-4.2": bus 1, port 4 of the root hub, port 2
// of the hub there); the nodes above are the hubs up to the bus's root hub, each named by
// its "product" file. The root is a parameter so tests can lay out a tree of their own.
class cSysfsUsbDeviceTree : public cUsbDeviceTree {
 public:
  explicit cSysfsUsbDeviceTree(QString root = QStringLiteral("/sys/bus/usb/devices")) : mRoot(std::move(root)) {}
  std::optional<QStringList> ParentNames(const QString& instanceId) const override;

 private:
  QString mRoot;
};

namespace UsbBranch {

// The device instance id of a device path: a leading "\\?\" dropped, the part from the
// character before the last "{" cut when the path ends with "}", every "#" made "\".
QString InstanceId(const QString& devicePath);

// The text of a USB camera's item under "USB": the connection path (host controller as
// "USB EHCI %X\", hubs and ports as "<name>\", root hubs left out) before the camera's
// name; the name alone when the tree is absent or cannot locate the node.
QString ItemText(const QString& devicePath, const QString& cameraName, const cUsbDeviceTree* tree);

}  // namespace UsbBranch
