#include "app/panes/tools/tool_pane_support.h"

#include "app/shell/message_box.h"

#include <QtCore/QByteArray>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QWidget>

#include <climits>
#include <cmath>
#include <cstdlib>

namespace ToolPanes {

void ShowError(QWidget* parent, const QString& caption, const QString& text) {
  ShellMessages::Message message;
  message.caption = caption;
  message.text = text;
  message.icon = QMessageBox::Critical;
  ShellMessages::Show(parent, message);
}

double LeadingDouble(const QString& text) {
  // The "C" locale's reading whatever the process locale is: a comma ends the number, and
  // no "inf" or "nan" gets into a setting.
  static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
  const QRegularExpressionMatch match = number.match(text);
  if (!match.hasMatch()) return 0.0;
  bool ok = false;
  const double value = match.captured(0).trimmed().toDouble(&ok);
  return ok && std::isfinite(value) ? value : 0.0;
}

int LeadingInt(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  char* end = nullptr;
  const long value = std::strtol(bytes.constData(), &end, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace ToolPanes
