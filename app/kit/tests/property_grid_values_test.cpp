// Value rules of property-grid items: the texts each kind accepts, the ones it refuses and
// what a row shows.
#include "app/kit/property_grid_items.h"
#include "app/kit/property_grid_values.h"

#include <gtest/gtest.h>

using Kit::ValueRange;

// A nullopt range means no limit, and a nullopt value means the text must be refused. The
// optionals are compared whole, so a refusal cannot pass for a parsed 0.
TEST(PropertyGridValues, WholeNumbers) {
  struct Case {
    const char* text;
    std::optional<ValueRange> range;
    std::optional<int> value;
  };
  // Blanks around the number and a leading plus are accepted, but the whole text has to be a
  // decimal integer. "12abc", "12.5" and "0x10" must give nothing rather than the 12, 12 or 0 that
  // a parser stopping at the first bad character would return.
  const Case cases[] = {
      {"12", std::nullopt, 12},
      {" -7 ", std::nullopt, -7},
      {"+3", std::nullopt, 3},
      {"2147483647", std::nullopt, 2147483647},
      {"2147483648", std::nullopt, std::nullopt},   // does not fit an int
      {"-2147483649", std::nullopt, std::nullopt},
      {"12.5", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"12abc", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1", ValueRange{1, 63}, 1},                   // bounds are inside
      {"63", ValueRange{1, 63}, 63},
      {"0", ValueRange{1, 63}, std::nullopt},
      {"64", ValueRange{1, 63}, std::nullopt},
      {"-1", ValueRange{0, 7}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Kit::ParseNumberValue(c.text, c.range), c.value);
  }
}

TEST(PropertyGridValues, RealNumbersAndFormats) {
  struct Parse {
    const char* text;
    std::optional<ValueRange> range;
    std::optional<double> value;
  };
  // The results are compared exactly, which works because a correctly parsed text gives the same
  // nearest double as the literal beside it. "nan", "inf" and the overflowing "1e999" are refused,
  // so an accepted value is finite. Both range ends belong to the range: 100 passes, 100.01 does
  // not.
  const Parse parses[] = {
      {"10.5", std::nullopt, 10.5},       {"-0.25", std::nullopt, -0.25},    {".5", std::nullopt, 0.5},
      {"5.", std::nullopt, 5.0},          {"1e-3", std::nullopt, 0.001},     {"nan", std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt}, {"1e999", std::nullopt, std::nullopt}, {"1,5", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},   {"0", ValueRange{0, 100}, 0.0},    {"100", ValueRange{0, 100}, 100.0},
      {"100.01", ValueRange{0, 100}, std::nullopt}, {"-0.5", ValueRange{0, 100}, std::nullopt},
  };
  for (const Parse& c : parses) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Kit::ParseDoubleValue(c.text, c.range), c.value);
  }
  struct Format {
    double value;
    const char* format;
    const char* shown;
  };
  // A usable format has one conversion that takes a double; text after it and an escaped percent
  // sign are allowed. "%s" or an extra "%d" would make a printf-style call read an argument of the
  // wrong type or one that was not passed, so these fall back to two decimals.
  const Format formats[] = {
      {10.0, "%.2f", "10.00"},   {12.0, "%.1f", "12.0"},      {0.1234567, "%.6f", "0.123457"},
      {3.14159, "%0.2f", "3.14"}, {500.0, "%.1f mm", "500.0 mm"}, {2.5, "%.1f %%", "2.5 %"},
      {1.0, "", "1.00"},         {1.0, "%s", "1.00"},          {1.0, "%.2f %d", "1.00"},   // unusable: default
  };
  for (const Format& c : formats) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Kit::FormatDoubleValue(c.value, c.format).toStdString(), c.shown);
  }
}

TEST(PropertyGridValues, SliderSnapsToWholeStepsInsideItsRange) {
  struct Case {
    double value;
    ValueRange range;
    int position;
  };
  // Halves go up, so 50.5 gives 51 where rounding to even would give 50. Values outside the range
  // land on the nearer end: -3 gives 0 and 250 gives 25. NaN gives the lower end, here 1, since
  // converting NaN to int is undefined.
  const Case cases[] = {
      {50.4, {0, 100}, 50}, {50.5, {0, 100}, 51}, {-3, {0, 100}, 0}, {250, {1, 25}, 25},
      {0.6, {1, 25}, 1},    {7, {0, 7}, 7},       {std::nan(""), {1, 63}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Kit::SliderPosition(c.value, c.range), c.position);
  }
}

TEST(PropertyGridValues, EnumsBoolsAndColours) {
  const QList<Kit::EnumConstraint> gain = {{"Low (Short Range)", 0}, {"Medium (Mid Range)", 1}, {"High (Long Range)", 2}};
  EXPECT_EQ(Kit::FormatEnumValue(gain, 1), "Medium (Mid Range)");
  EXPECT_EQ(Kit::FormatEnumValue(gain, -1), "");   // mixed cameras show blank
  EXPECT_EQ(Kit::ParseEnumValue(gain, "High (Long Range)"), 2);
  // Choices match by exact case, unlike a lookup that would fold "high" and "High" together.
  EXPECT_EQ(Kit::ParseEnumValue(gain, "high (long range)"), std::nullopt);
  EXPECT_EQ(Kit::ParseBoolValue("True"), true);
  EXPECT_EQ(Kit::ParseBoolValue(" false "), false);
  EXPECT_EQ(Kit::ParseBoolValue("1"), std::nullopt);

  struct Colour {
    const char* text;
    uint32_t previous;
    std::optional<uint32_t> packed;
  };
  // Red sits in the lowest byte: 1; 2; 3 packs as 1 + (2 << 8) + (3 << 16) = 0x030201, and the top
  // byte is taken from the previous value. The blank after a semicolon is optional, but there must
  // be exactly three numbers from 0 to 255.
  const Colour colours[] = {
      {"255; 0; 0", 0, 0x0000FFu},
      {"0;255;0", 0, 0x00FF00u},
      {"1; 2; 3", 0xAB000000u, 0xAB030201u},   // the fourth byte stays
      {"256; 0; 0", 0, std::nullopt},
      {"-1; 0; 0", 0, std::nullopt},
      {"1; 2", 0, std::nullopt},
      {"1; 2; 3; 4", 0, std::nullopt},
      {"a; b; c", 0, std::nullopt},
  };
  for (const Colour& c : colours) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Kit::ParseColorValue(c.text, c.previous), c.packed);
  }
  // Read from the low end, 0x40 is 64, 0x80 is 128 and 0xFF is 255, so formatting reverses the
  // packing order.
  EXPECT_EQ(Kit::FormatColorValue(0x00FF8040u), "64; 128; 255");
  EXPECT_EQ(Kit::PackColor(QColor(1, 2, 3), 0x7F000000u), 0x7F030201u);
}

TEST(PropertyGridValues, ItemsRefuseBadTextsAndStayUnchanged) {
  // The items write through pointers to these variables, so each variable is declared before its
  // item and outlives it.
  int boundNumber = 5;
  PropertyGridItemNumber number("Min Diameter", 0, &boundNumber);
  // The slider's limits also bound typed text: 0 and 64 are refused below.
  number.SetSlider(1, 63);
  double boundDouble = 12.0;
  // The bound variable wins over the initial value 0: the first refused text leaves the row
  // showing 12.0.
  PropertyGridItemDouble diameter("Diameter (mm)", 0, "%.1f", &boundDouble);
  diameter.SetSlider(0, 100);
  PropertyGridItemEnum gain("Gain", 1);
  gain.AddConstraint("Low (Short Range)", 0);
  gain.AddConstraint("Medium (Mid Range)", 1);
  PropertyGridItemColor colour("Camera Color", 0xAA0000FFu);
  PropertyGridItemBool flag("Enabled", true);

  struct Case {
    const char* name;
    PropertyGridItem* item;
    const char* text;
    bool accepted;
    const char* shown;
  };
  // The rows run in order on shared items, so a refused text must show what the last accepted one
  // left. "64" still shows 40 because "40" was taken two rows earlier. Moving a row changes what
  // its neighbours should expect.
  const Case cases[] = {
      {"number in range", &number, "40", true, "40"},
      {"number below range", &number, "0", false, "40"},
      {"number above range", &number, "64", false, "40"},
      {"number garbage", &number, "forty", false, "40"},
      {"double with a unit its format lacks", &diameter, "14.26 mm", false, "12.0"},
      {"double", &diameter, "14.26", true, "14.3"},
      {"double above range", &diameter, "100.5", false, "14.3"},
      {"enum choice", &gain, "Low (Short Range)", true, "Low (Short Range)"},
      {"enum unknown", &gain, "Ultra", false, "Low (Short Range)"},
      {"colour", &colour, "0; 255; 0", true, "0; 255; 0"},
      {"colour out of byte", &colour, "0; 300; 0", false, "0; 255; 0"},
      {"bool", &flag, "False", true, "False"},
      {"bool garbage", &flag, "no", false, "False"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.item->SetValue(c.text), c.accepted);
    EXPECT_EQ(c.item->GetValue().toStdString(), c.shown);
  }
  // Bound variables follow accepted values only.
  EXPECT_EQ(boundNumber, 40);
  // The row shows 14.3, but the variable keeps the 14.26 that was typed; the format rounds the
  // display, not the value.
  EXPECT_DOUBLE_EQ(boundDouble, 14.26);
  // The 0xAA byte from the constructor survives the edit, as the text carries just three
  // components.
  EXPECT_EQ(colour.GetColor(), 0xAA00FF00u);
  // A Double whose format carries a unit takes the text as the row shows it.
  PropertyGridItemDouble length("Length", 1.0, "%.1f mm");
  EXPECT_TRUE(length.SetValue("2.5 mm"));
  EXPECT_DOUBLE_EQ(length.GetDouble(), 2.5);
  // An Enum holds a value that matches no choice and shows it blank.
  gain.SetEnum(-1);
  EXPECT_EQ(gain.GetValue(), "");
}
