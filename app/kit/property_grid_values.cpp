/*
 * Turns property-grid values into row text and back, with no widget involved. The parsers for
 * numbers and colours check a text's shape first, then its size and any range, and return nullopt
 * at the first failure, so a caller gets either a complete value or none. Colours reuse the
 * whole-number parser for their three parts. Nothing is kept between calls except the compiled
 * patterns.
 */
#include "app/kit/property_grid_values.h"

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Kit {

std::optional<int> ParseNumberValue(const QString& text, const std::optional<ValueRange>& range) {
  // The cap of 12 digits keeps the conversion well inside 64 bits, so the int limits can be tested
  // on the wider type. "2147483648" matches and converts, then is refused as one more than the
  // largest int.
  static const QRegularExpression kInteger(QStringLiteral("^[+-]?[0-9]{1,12}$"));
  const QString trimmed = text.trimmed();
  if (!kInteger.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  const qlonglong value = trimmed.toLongLong(&ok);
  if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return std::nullopt;
  if (range && !range->Contains(static_cast<double>(value))) return std::nullopt;
  return static_cast<int>(value);
}

QString FormatNumberValue(int value) { return QString::number(value); }

std::optional<double> ParseDoubleValue(const QString& text, const std::optional<ValueRange>& range) {
  static const QRegularExpression kReal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]{1,3})?$"));
  const QString trimmed = text.trimmed();
  if (!kReal.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  const double value = trimmed.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  if (range && !range->Contains(value)) return std::nullopt;
  return value;
}

QString FormatDoubleValue(double value, const QString& format) {
  // One conversion with flags, width and precision; literal text around it, "%%" a percent.
  static const QRegularExpression kConversion(QStringLiteral("%[-+ 0#]*([0-9]{0,3})(?:\\.([0-9]{1,2}))?([fFeEgG])"));
  const QString usable = format.isEmpty() ? QStringLiteral("%.2f") : format;
  const auto match = kConversion.match(usable);
  QString prefix;
  QString suffix;
  int precision = 6;
  char conversion = 'f';
  // Once "%%" pairs are taken out, a "%" left on either side means a second or broken conversion.
  // "%.1f mm" passes, with precision 1 and suffix " mm", so 2.5 shows as "2.5 mm".
  const bool single = match.hasMatch() && !usable.left(match.capturedStart()).remove("%%").contains('%') &&
                      !usable.mid(match.capturedEnd()).remove("%%").contains('%');
  if (single) {
    prefix = usable.left(match.capturedStart()).replace("%%", "%");
    suffix = usable.mid(match.capturedEnd()).replace("%%", "%");
    if (!match.captured(2).isEmpty()) precision = match.captured(2).toInt();
    conversion = match.captured(3).at(0).toLatin1();
  } else {
    precision = 2;
  }
  const char qtFormat = conversion == 'F' ? 'f' : conversion;
  return prefix + QString::number(value, qtFormat, precision) + suffix;
}

int SliderPosition(double value, const ValueRange& range) {
  // For 0.5 to 3.7 the whole positions run from 1 to 3, so 3.6 rounds to 4 and is held at 3.
  // std::clamp needs ordered bounds, hence the max below.
  const double lowest = std::ceil(range.minimum);
  const double highest = std::floor(range.maximum);
  if (!std::isfinite(value)) return static_cast<int>(lowest);
  return static_cast<int>(std::clamp(std::round(value), lowest, std::max(lowest, highest)));
}

double SnapToSlider(double value, const ValueRange& range) { return SliderPosition(value, range); }

QString FormatBoolValue(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

std::optional<bool> ParseBoolValue(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.compare("True", Qt::CaseInsensitive) == 0) return true;
  if (trimmed.compare("False", Qt::CaseInsensitive) == 0) return false;
  return std::nullopt;
}

QString FormatEnumValue(const QList<EnumConstraint>& constraints, int value) {
  for (const EnumConstraint& constraint : constraints) {
    if (constraint.value == value) return constraint.text;
  }
  return {};
}

std::optional<int> ParseEnumValue(const QList<EnumConstraint>& constraints, const QString& text) {
  for (const EnumConstraint& constraint : constraints) {
    // The match is exact, case and blanks included, and the first of duplicate texts wins.
    if (constraint.text == text) return constraint.value;
  }
  return std::nullopt;
}

QString FormatColorValue(uint32_t packed) {
  // Red is the lowest byte: 0x00FF8040 shows as "64; 128; 255".
  return QString("%1; %2; %3").arg(packed & 0xFF).arg((packed >> 8) & 0xFF).arg((packed >> 16) & 0xFF);
}

std::optional<uint32_t> ParseColorValue(const QString& text, uint32_t previous) {
  const QStringList parts = text.split(';');
  if (parts.size() != 3) return std::nullopt;
  // The low three bytes start at zero because the loop ORs each component in.
  uint32_t packed = previous & 0xFF000000u;
  for (int i = 0; i < 3; ++i) {
    const auto component = ParseNumberValue(parts[i], ValueRange{0, 255});
    if (!component) return std::nullopt;
    packed |= static_cast<uint32_t>(*component) << (8 * i);
  }
  return packed;
}

QColor UnpackColor(uint32_t packed) { return QColor(packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF); }

uint32_t PackColor(const QColor& color, uint32_t previous) {
  return (previous & 0xFF000000u) | static_cast<uint32_t>(color.red()) | (static_cast<uint32_t>(color.green()) << 8) |
         (static_cast<uint32_t>(color.blue()) << 16);
}

}  // namespace Kit
