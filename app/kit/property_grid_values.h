#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <cstdint>
#include <optional>

// The value rules of property-grid items, without widgets: how each kind turns its value
// into the text a row shows and back, and which texts it refuses. A refused text leaves
// the item unchanged.
namespace Kit {

// An inclusive range, as an in-place slider gives an item.
struct ValueRange {
  double minimum = 0;
  double maximum = 0;
  bool Contains(double value) const { return value >= minimum && value <= maximum; }
};

// Whole numbers: an optional sign and digits, blanks around; nothing else. Refused when
// it does not fit an int or lies outside the range.
std::optional<int> ParseNumberValue(const QString& text, const std::optional<ValueRange>& range = std::nullopt);
QString FormatNumberValue(int value);

// Real numbers in the C locale (a point as decimal separator); refused when not finite or
// outside the range.
std::optional<double> ParseDoubleValue(const QString& text, const std::optional<ValueRange>& range = std::nullopt);

// A printf-style format with one f, e or g conversion ("%.2f", "%0.6f", "%.1f mm");
// an unusable format falls back to "%.2f".
QString FormatDoubleValue(double value, const QString& format);

// An in-place slider moves in whole steps: the slider position of a value (rounded to the
// nearest whole number, held inside the range) and the value a position gives.
int SliderPosition(double value, const ValueRange& range);
double SnapToSlider(double value, const ValueRange& range);

// True/False items.
QString FormatBoolValue(bool value);
std::optional<bool> ParseBoolValue(const QString& text);

// Enum items: a list of (text, value); a value that matches none shows blank (the mixed
// state); a text that matches none is refused.
struct EnumConstraint {
  QString text;
  int value = 0;
};
QString FormatEnumValue(const QList<EnumConstraint>& constraints, int value);
std::optional<int> ParseEnumValue(const QList<EnumConstraint>& constraints, const QString& text);

// Colour items hold a packed 0x00BBGGRR value and show it as "R; G; B". Editing replaces
// red, green and blue and keeps the fourth byte of the value the item holds.
QString FormatColorValue(uint32_t packed);
std::optional<uint32_t> ParseColorValue(const QString& text, uint32_t previous);
QColor UnpackColor(uint32_t packed);
uint32_t PackColor(const QColor& color, uint32_t previous);

}  // namespace Kit
