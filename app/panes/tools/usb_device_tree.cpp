#include "app/panes/tools/usb_device_tree.h"

namespace UsbBranch {

QString InstanceId(const QString& devicePath) {
  QString id = devicePath;
  if (id.startsWith("\\\\?\\")) {
    int i = 0;
    while (i < id.size() && (id[i] == '\\' || id[i] == '?')) ++i;
    id = id.mid(i);
  }
  if (id.endsWith('}')) {
    const int brace = id.lastIndexOf('{');
    // Cut before the separator that precedes the class id; a brace at the start leaves nothing to cut.
    if (brace >= 1) id.truncate(brace - 1);
  }
  id.replace('#', '\\');
  return id;
}

QString ItemText(const QString& devicePath, const QString& cameraName, const cUsbDeviceTree* tree) {
  if (!tree) return cameraName;
  const std::optional<QStringList> parents = tree->ParentNames(InstanceId(devicePath));
  if (!parents) return cameraName;
  QString path;
  for (const QString& name : *parents) {
    if (name.isEmpty()) continue;
    const QString lower = name.toLower();
    if (lower.contains("usb root hub")) continue;
    if (lower.contains("universal host controller") || lower.contains("enhanced host controller")) {
      bool ok = false;
      const uint number = name.right(5).trimmed().toUInt(&ok, 16);
      path.prepend(QString::asprintf("USB EHCI %X\\", ok ? number : 0u));
      break;
    }
    path.prepend(name + "\\");
  }
  return path + cameraName;
}

}  // namespace UsbBranch
