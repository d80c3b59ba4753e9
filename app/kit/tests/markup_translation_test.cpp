// The markup subset the panes write, turned into rich text: what shows, in which colour and
// size, and that names from outside can never change the markup.
#include "app/kit/markup_translation.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>
#include <gtest/gtest.h>

namespace {

using Kit::MarkupEscape;
using Kit::TranslateMarkup;

// The plain text a translation shows, with blocks joined by newlines.
QString ShownText(const QString& markup) {
  // TranslateMarkup gives its HTML as a string, so the text is read back through a QTextDocument.
  // The tests thereby check what Qt's HTML reader makes of it rather than its exact spelling.
  const auto translation = TranslateMarkup(markup);
  if (!translation.ok) return "<none>";
  QTextDocument document;
  document.setHtml(translation.html);
  // Blocks joined by blanks, line breaks shown as "|"; the struts that hold row heights are
  // not text.
  QStringList texts;
  // Walking the blocks from begin() also enters table cells, in document order. The grid case
  // relies on this: its expected text gives the order in which the cells were laid out.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // The line separator must become "|" before simplified() runs, because Qt counts it as white
    // space and would turn a line break into a plain blank. A trailing break stays visible this
    // way, as in "Camera 1|Camera 2|".
    const QString text = block.text().remove(QChar::ObjectReplacementCharacter).replace(QChar::LineSeparator, "|");
    if (!text.trimmed().isEmpty()) texts.push_back(text);
  }
  return texts.join(' ').simplified();
}

// The texts of the non-empty blocks, in order.
QStringList BlockTexts(const QTextDocument& document) {
  QStringList texts;
  // Blocks stay separate entries here, unlike in ShownText, so a name that broke into two text
  // blocks would give a longer list and not just a longer string.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QString text = block.text().remove(QChar::ObjectReplacementCharacter);
    if (!text.trimmed().isEmpty()) texts.push_back(text.simplified());
  }
  return texts;
}

// Masking with this drops the vertical bits and Qt::AlignAbsolute, which Qt may set beside the
// horizontal flag. A test can then compare the rest with one flag such as Qt::AlignRight.
constexpr Qt::Alignment kHorizontal = Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify;

// Format of the first character of `word` in the translated document.
QTextCharFormat FormatOf(const QString& markup, const QString& word) {
  QTextDocument document;
  document.setHtml(TranslateMarkup(markup).html);
  const QTextCursor found = document.find(word);
  // This has to be EXPECT, as gtest's ASSERT macros return without a value and do not compile in a
  // function that returns one. After a missing word the function therefore carries on and still
  // returns some format.
  EXPECT_FALSE(found.isNull()) << word.toStdString();
  QTextCursor at(&document);
  // Without a selection, charFormat() describes the character before the cursor. Going one past
  // the start of the word selects its first character: for a word at position 0 the cursor stands
  // at 1.
  at.setPosition(found.selectionStart() + 1);
  return at.charFormat();
}

// Gives the format of the block holding the first match of `word`. A word that is not found yields
// a default format without a failure here, so callers notice it through the values they compare.
QTextBlockFormat BlockFormatOf(const QString& markup, const QString& word) {
  QTextDocument document;
  document.setHtml(TranslateMarkup(markup).html);
  return document.find(word).blockFormat();
}

}  // namespace

TEST(MarkupTranslation, PaneTemplatesShowTheirWords) {
  struct Case {
    const char* name;
    QString markup;
    QString shown;
  };
  // In the grid case the cells are written as (1,0), (0,0), (0,1), (1,1) but must read row by row,
  // giving "Measured 500.0 mm Error 0.2 %". The last four cases expect refusal of the whole
  // markup: "open" and "x" must not come through as partial text.
  const Case cases[] = {
      {"telemetry, nothing selected",
       "<Border  Background='{x:Static SystemColors.ControlBrush}'>\t\t\t<StackPanel VerticalAlignment='Center'>\t\t\t\t"
       "<TextBlock TextAlignment='Center' Foreground='#C0C0C0' FontSize='16' Margin='5,9,2,2'>No Selected Trackable</TextBlock>"
       "    \t\t</StackPanel></Border>",
       "No Selected Trackable"},
      {"line breaks inside a text block",
       "<Border Background='{x:Static SystemColors.ControlBrush}'><StackPanel HorizontalAlignment='Center'>"
       "<TextBlock Foreground='#C0C0C0' Margin='0,0,0,0'>Defined Trackables: 2<LineBreak/>Process Time: 0.125 msec"
       "</TextBlock></StackPanel></Border>",
       "Defined Trackables: 2|Process Time: 0.125 msec"},
      {"text attribute and self-closing text blocks",
       "<StackPanel><TextBlock  Text='Tracked' TextAlignment='Center' Foreground='#338833' FontSize='12' Margin='0,0,0,0'/>"
       "<TextBlock  Text='(3 of 4 markers)' TextAlignment='Center'/></StackPanel>",
       "Tracked (3 of 4 markers)"},
      {"grid cells placed by row and column, not by order",
       "<StackPanel><Grid><Grid.ColumnDefinitions><ColumnDefinition MinWidth='90'/><ColumnDefinition MinWidth='150'/>"
       "</Grid.ColumnDefinitions><Grid.RowDefinitions><RowDefinition MinHeight='30'/><RowDefinition MinHeight='30'/>"
       "</Grid.RowDefinitions><TextBlock Grid.Row='1' Grid.Column='0' Text='Error'/>"
       "<TextBlock Grid.Row='0' Grid.Column='0' Text='Measured'/><TextBlock Grid.Row='0' Grid.Column='1' Text='500.0 mm'/>"
       "<TextBlock Grid.Row='1' Grid.Column='1' Text='0.2 %'/></Grid></StackPanel>",
       "Measured 500.0 mm Error 0.2 %"},
      {"horizontal strip of bordered cells",
       "<Border Background='white' Width='68'><StackPanel Orientation='Horizontal'>"
       "<Border Background='#ff80c0' HorizontalAlignment='Left' Width='34'><TextBlock VerticalAlignment='Center' "
       "HorizontalAlignment='Center' Foreground='black' FontSize='11'>12</TextBlock></Border>"
       "<Border Background='#80ffc0' HorizontalAlignment='Left' Width='34'><TextBlock>7</TextBlock></Border>"
       "</StackPanel></Border>",
       "12 7"},
      {"white space collapses as the markup does",
       "<TextBlock>  Elapsed Time:   0:05 \t\n </TextBlock>", "Elapsed Time: 0:05"},
      {"bold, italic and run inlines",
       "<TextBlock>a <Bold>b</Bold> <Italic>c</Italic> <Run Text='d'/></TextBlock>", "a b c d"},
      {"a scroll viewer holds its panel as it stands",
       "<Border Background='{x:Static SystemColors.ControlBrush}'><ScrollViewer><StackPanel>"
       "<TextBlock Text='Connected Devices' FontSize='17'/><TextBlock>Camera 1<LineBreak/>Camera 2<LineBreak/></TextBlock>"
       "</StackPanel></ScrollViewer></Border>",
       "Connected Devices Camera 1|Camera 2|"},
      {"malformed markup gives no element", "<Border><TextBlock>open</Border>", "<none>"},
      {"unknown element gives no element", "<Border><Button>x</Button></Border>", "<none>"},
      {"plain text is not markup", "just words", "<none>"},
      {"empty text", "", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing as std::string lets gtest print both sides as readable text when a case fails.
    EXPECT_EQ(ShownText(c.markup).toStdString(), c.shown.toStdString());
  }
}

TEST(MarkupTranslation, TextBlockAttributesBecomeFormats) {
  const QString markup =
      "<StackPanel><TextBlock Text='Title' TextAlignment='Center' Foreground='#338833' FontSize='22' "
      "FontWeight='Bold' Margin='5,9,2,4'/><TextBlock Text='plain'/><TextBlock TextAlignment='Right' "
      "Background='#d0d0d0'>right</TextBlock></StackPanel>";
  const QTextCharFormat title = FormatOf(markup, "Title");
  EXPECT_EQ(title.foreground().color(), QColor(0x33, 0x88, 0x33));
  // A QFont holds its size in either points or pixels, and pixelSize() is -1 when points were set.
  // The check therefore also pins the unit.
  EXPECT_EQ(title.font().pixelSize(), 22);
  EXPECT_EQ(title.fontWeight(), 700);
  const QTextBlockFormat titleBlock = BlockFormatOf(markup, "Title");
  EXPECT_EQ(titleBlock.alignment() & kHorizontal, Qt::AlignHCenter);
  // The four numbers of Margin='5,9,2,4' run left, top, right, bottom. They all differ, so a
  // swapped pair of sides cannot pass.
  EXPECT_DOUBLE_EQ(titleBlock.leftMargin(), 5);
  EXPECT_DOUBLE_EQ(titleBlock.topMargin(), 9);
  EXPECT_DOUBLE_EQ(titleBlock.rightMargin(), 2);
  EXPECT_DOUBLE_EQ(titleBlock.bottomMargin(), 4);
  // Defaults: black text of 12 pixels, left aligned.
  const QTextCharFormat plain = FormatOf(markup, "plain");
  EXPECT_EQ(plain.foreground().color(), QColor(0, 0, 0));
  EXPECT_EQ(plain.font().pixelSize(), 12);
  EXPECT_EQ(BlockFormatOf(markup, "right").alignment() & kHorizontal, Qt::AlignRight);
  EXPECT_EQ(BlockFormatOf(markup, "right").background().color(), QColor(0xd0, 0xd0, 0xd0));
}

TEST(MarkupTranslation, BordersAndGridsBecomeTables) {
  const QString markup =
      "<Border Background='#232323' Padding='5'><Border Background='#5a5a5a'><Grid Background='#eeeeee'>"
      "<Grid.ColumnDefinitions><ColumnDefinition Width='60'/><ColumnDefinition Width='55'/></Grid.ColumnDefinitions>"
      "<Grid.RowDefinitions><RowDefinition/><RowDefinition/></Grid.RowDefinitions>"
      "<Border Background='#aaaaaa' BorderBrush='#888888' BorderThickness='1' Grid.Column='1' Grid.Row='0'>"
      "<TextBlock HorizontalAlignment='Center'>Samples</TextBlock></Border>"
      "<TextBlock Grid.Column='0' Grid.Row='1'>3</TextBlock></Grid></Border></Border>";
  const auto translation = TranslateMarkup(markup);
  ASSERT_TRUE(translation.ok);
  // The two outer borders are reported as fills, outermost first, while the grid's own #eeeeee is
  // not among them. ASSERT is needed because the next lines index the list.
  ASSERT_EQ(translation.fills.size(), 2u);
  EXPECT_EQ(translation.fills[0].color, QColor(0x23, 0x23, 0x23));
  EXPECT_EQ(translation.fills[0].inset, QMargins());
  EXPECT_EQ(translation.fills[1].color, QColor(0x5a, 0x5a, 0x5a));
  // The inner border lies inside the outer one's Padding='5', so its fill starts 5 in from each
  // side, while the outer fill has no inset.
  EXPECT_EQ(translation.fills[1].inset, QMargins(5, 5, 5, 5));
  QTextDocument document;
  document.setHtml(translation.html);
  // The cell text sits inside a table whose cell is the header border's grey.
  const QTextCursor samples = document.find("Samples");
  ASSERT_FALSE(samples.isNull());
  // currentTable() gives the innermost table around the text. Finding #aaaaaa there and not the
  // grid's #eeeeee shows that the header border has a table of its own inside the grid.
  const QTextTable* table = samples.currentTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->format().background().color(), QColor(0xaa, 0xaa, 0xaa));
  EXPECT_DOUBLE_EQ(table->format().border(), 1);
  EXPECT_EQ(table->format().borderBrush().color(), QColor(0x88, 0x88, 0x88));
  // Grid row 1 column 0 comes after row 0 column 1 in reading order.
  EXPECT_LT(document.find("Samples").position(), document.find("3").position());
}

TEST(MarkupTranslation, RootDecidesBackgroundAndVerticalPlacement) {
  struct Case {
    const char* name;
    QString markup;
    std::optional<QColor> background;
    Kit::MarkupVerticalAlignment vertical;
  };
  // The same environment goes into the translation and into the expected colour, so the case does
  // not depend on what the control colour happens to be.
  const Kit::MarkupEnvironment environment;
  // The vertical placement may come from the panel inside the root border, as in the first case,
  // and is kStretch where none is written. The red border in the second case yields no fill, since
  // a fill would also cover the sides.
  const Case cases[] = {
      {"stretching border fills the control",
       "<Border Background='{x:Static SystemColors.ControlBrush}'><StackPanel VerticalAlignment='Center'>"
       "<TextBlock>x</TextBlock></StackPanel></Border>",
       environment.controlColor, Kit::MarkupVerticalAlignment::kCenter},
      {"centred border leaves the sides to the control",
       "<Border Background='#ff0000' HorizontalAlignment='Center'><TextBlock>x</TextBlock></Border>", std::nullopt,
       Kit::MarkupVerticalAlignment::kStretch},
      {"border without background", "<Border><StackPanel VerticalAlignment='Top'><TextBlock>x</TextBlock></StackPanel></Border>",
       std::nullopt, Kit::MarkupVerticalAlignment::kTop},
      {"panel root", "<StackPanel VerticalAlignment='Bottom'><TextBlock>x</TextBlock></StackPanel>", std::nullopt,
       Kit::MarkupVerticalAlignment::kBottom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto translation = TranslateMarkup(c.markup, environment);
    ASSERT_TRUE(translation.ok);
    if (c.background) {
      ASSERT_EQ(translation.fills.size(), 1u);
      EXPECT_EQ(translation.fills[0].color, *c.background);
    } else {
      EXPECT_TRUE(translation.fills.empty());
    }
    EXPECT_EQ(translation.vertical, c.vertical);
  }
}

TEST(MarkupTranslation, ColoursParseAsTheMarkupWritesThem) {
  struct Case {
    const char* value;
    std::optional<QColor> color;
  };
  const Kit::MarkupEnvironment environment;
  // Five digits are padded on the left to six, so ff80c reads as 0f f8 0c. Four digits are doubled
  // with alpha first, so 8f0f reads as 88 ff 00 ff. A value has to match as a whole: "red;
  // font-size:99px" is refused, not cut off after the colour name.
  const Case cases[] = {
      {"#C0C0C0", QColor(0xC0, 0xC0, 0xC0)},
      {"#ffffff", QColor(255, 255, 255)},
      {"#ff80c", QColor(0x0f, 0xf8, 0x0c)},         // "%x" without leading zeros
      {"#8f0f", QColor(0xff, 0x00, 0xff, 0x88)},    // short form with alpha
      {"#80000000", QColor(0, 0, 0, 0x80)},         // alpha first
      {"#fff", QColor(255, 255, 255)},
      {"white", QColor(255, 255, 255)},
      {"Black", QColor(0, 0, 0)},
      {"{x:Static SystemColors.ControlBrush}", environment.controlColor},
      {"{x:Static SystemColors.Unknown}", std::nullopt},
      {"#", std::nullopt},
      {"#123456789", std::nullopt},
      {"#zzzzzz", std::nullopt},
      {"red; font-size:99px", std::nullopt},
      {"notacolour", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Both sides are optionals, so a refusal must be an empty optional; an invalid QColor returned
    // in its place would fail.
    EXPECT_EQ(Kit::ParseMarkupColor(c.value, environment), c.color);
  }
}

TEST(MarkupTranslation, EscapedNamesShowExactlyAsWritten) {
  // Names as a camera, trackable or file could carry them, placed where the templates
  // place names: element content and attributes in single quotes.
  const QString hostile[] = {
      "O'Brien's wand",
      "</TextBlock><TextBlock Foreground='#ff0000' FontSize='90'>pwned",
      "' Foreground='#ff0000' FontSize='90",
      "\" onload=\"x",
      "a & b &amp; <c> &#x41;",
      "]]><![CDATA[x",
      "<!-- comment -->",
      "<Image Source='12'/>",
      QString::fromUtf8("caméra ünïcode \xF0\x9F\x8E\xA5"),
      QString("ctl\x01\x02\x1f") + QChar(0xD800) + "end",   // controls and a lone surrogate
      "%s %d %n",
      "   spaced   ",
  };
  for (const QString& name : hostile) {
    SCOPED_TRACE(name.toStdString());
    const QString escaped = MarkupEscape(name);
    QString expected = name;
    // Characters XML cannot carry are shown as the replacement character.
    QString cleaned;
    // Going by code points keeps a surrogate pair together, so the emoji counts as one character
    // and stays. The name with controls is expected as "ctl", four U+FFFD and "end": three for the
    // controls and one for the lone surrogate.
    for (const char32_t c : expected.toUcs4()) {
      const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
      const char32_t shown = allowed ? c : 0xFFFD;
      cleaned += QString::fromUcs4(&shown, 1);
    }
    // Markup collapses white space, so "   spaced   " is expected as "spaced". BlockTexts
    // simplifies its side in the same way.
    expected = cleaned.simplified();

    // One escaped form has to serve both places: a single quote would end the attribute here,
    // while "<" and "&" matter in both. Colour and size differ from the defaults of black and 12,
    // so losing them would show. The "after" block reveals a name that swallows what follows it.
    const QString inAttribute = "<StackPanel><TextBlock Text='" + escaped +
                                "' Foreground='#C0C0C0' FontSize='22'/><TextBlock Text='after'/></StackPanel>";
    const QString inContent = "<StackPanel><TextBlock Foreground='#C0C0C0' FontSize='22'>" + escaped +
                              "</TextBlock><TextBlock Text='after'/></StackPanel>";
    for (const QString& markup : {inAttribute, inContent}) {
      const auto translation = TranslateMarkup(markup);
      ASSERT_TRUE(translation.ok) << translation.error.toStdString();
      QTextDocument document;
      document.setHtml(translation.html);
      // Exactly two texts: the name and "after"; the name kept its template's colour and size.
      EXPECT_EQ(BlockTexts(document), QStringList({expected, "after"}));
      // The name comes first in the document, so the first hit for its first character lies within
      // the name. The returned cursor already stands behind that character, so its charFormat()
      // needs no extra step as in FormatOf.
      QTextCursor first = document.find(expected.left(1));
      ASSERT_FALSE(first.isNull());
      EXPECT_EQ(first.charFormat().foreground().color(), QColor(0xC0, 0xC0, 0xC0));
      EXPECT_EQ(first.charFormat().font().pixelSize(), 22);
      // A name spelled like an Image element must remain text and not request image 12.
      EXPECT_TRUE(translation.imageIds.isEmpty());
    }
  }
}

TEST(MarkupTranslation, ImagesComeOnlyFromTheImageManager) {
  // The image manager's registrations are shared by the whole process, so the test starts from an
  // empty set and empties it again at the end.
  Kit::MarkupImageManager::Clear();
  QImage okay(16, 16, QImage::Format_ARGB32);
  okay.fill(Qt::green);
  Kit::MarkupImageManager::Register(64000, okay);
  const QString markup =
      "<StackPanel HorizontalAlignment='Center' Margin='0,0,0,8' Orientation='Horizontal'><TextBlock>"
      "<InlineUIContainer BaselineAlignment='Center'><Image Source='64000'/></InlineUIContainer></TextBlock>"
      "<TextBlock><InlineUIContainer><Image Source='99'/></InlineUIContainer></TextBlock>"
      "<TextBlock><InlineUIContainer><Image Source='file:///etc/passwd'/></InlineUIContainer></TextBlock>"
      "<TextBlock TextAlignment='Center' Foreground='#000000' FontSize='12' Margin='6,0,0,0'>Ready to Apply</TextBlock>"
      "</StackPanel>";
  const auto translation = TranslateMarkup(markup);
  ASSERT_TRUE(translation.ok);
  // Of the three sources, 64000 is registered, 99 is a number without an image and the last is not
  // a number. The latter two are left out without making the translation fail.
  EXPECT_EQ(translation.imageIds, QList<int>{64000});
  EXPECT_TRUE(translation.html.contains(Kit::MarkupImageUrl(64000)));
  EXPECT_FALSE(translation.html.contains("passwd"));
  Kit::MarkupImageManager::Clear();
}

TEST(MarkupTranslation, NumbersFromMarkupAreBounded) {
  const QString markup =
      "<Border Padding='1e308' Margin='-99999999,nan,5' Width='1e300' BorderThickness='100000'>"
      "<TextBlock FontSize='1e9' Margin='inf'>huge</TextBlock></Border>";
  const auto translation = TranslateMarkup(markup);
  ASSERT_TRUE(translation.ok);
  const QTextCharFormat format = FormatOf(markup, "huge");
  EXPECT_LE(format.font().pixelSize(), 400);
  // A huge double printed in exponent form, such as 1e+300, would leave "e+" in the HTML, so its
  // absence shows that the large sizes were limited before being written.
  EXPECT_FALSE(translation.html.contains("e+"));
  // Deep nesting is refused rather than followed.
  QString deep;
  // The 200 opening tags are matched by 200 closing ones, so the refusal cannot come from
  // unbalanced markup.
  for (int i = 0; i < 200; ++i) deep += "<StackPanel>";
  for (int i = 0; i < 200; ++i) deep += "</StackPanel>";
  EXPECT_FALSE(TranslateMarkup(deep).ok);
}
