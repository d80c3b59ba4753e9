#include "app/panes/tools/usb_device_tree.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

namespace {

// A sysfs attribute's first line, empty when it cannot be read; at most a line's worth,
// since the file is outside input.
QString Attribute(const QString& folder, const char* name) {
  QFile file(folder + '/' + name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readLine(256)).trimmed();
}

}  // namespace

std::optional<QStringList> cSysfsUsbDeviceTree::ParentNames(const QString& instanceId) const {
  // "<bus>-<port>[.<port>...]" after the last separator; bus and ports small numbers.
  static const QRegularExpression location(QStringLiteral("^0*(\\d{1,3})-(\\d{1,3}(?:\\.\\d{1,3}){0,6})$"));
  const QRegularExpressionMatch match = location.match(instanceId.section('\\', -1));
  if (!match.hasMatch()) return std::nullopt;
  const QString bus = match.captured(1);
  QString ports = match.captured(2);
  if (!QDir(mRoot + '/' + bus + '-' + ports).exists()) return std::nullopt;
  QStringList names;
  for (int cut = ports.lastIndexOf('.'); cut > 0; cut = ports.lastIndexOf('.')) {
    ports.truncate(cut);
    names << Attribute(mRoot + '/' + bus + '-' + ports, "product");
  }
  names << Attribute(mRoot + "/usb" + bus, "product");
  return names;
}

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
