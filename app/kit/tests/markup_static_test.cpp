// The markup static control on screen: the panes' templates drawn as a user sees them.
#include "app/kit/markup_static.h"

#include "app/testing/gui_test_support.h"

#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// Renders the control off screen, so the tests that only read pixels never have to show it. The
// image holds device pixels, and the tests below pass their logical coordinates straight to it,
// which matches only at a device pixel ratio of 1.
QImage Grab(CMarkupStatic& control) { return control.grab().toImage(); }

// The panes' menu colour, so the pictures look as in the application.
void UseDarkMenuColour(CMarkupStatic& control) {
  // Works on a copy so that only the Window role changes and the control keeps its other colours.
  // The pixel tests expect this same RGB(60, 60, 60) wherever the markup paints nothing.
  QPalette palette = control.palette();
  palette.setColor(QPalette::Window, QColor(60, 60, 60));
  control.setPalette(palette);
}

// A few of the templates the panes write, with their fields filled.
struct Template {
  // Ends up in the failure trace and in the snapshot's file name, so it must be unique and usable
  // as part of a path.
  const char* name;
  QSize size;
  // Fields are filled in before the markup is parsed. Text holding markup characters, such as
  // "Wand <'A'> & Co", goes through Kit::MarkupEscape first, because its quotes and angle brackets
  // would otherwise end the single-quoted attribute or open a tag.
  QString markup;
};

QList<Template> Templates() {
  // The order matters: BackgroundsSitWhereTheMarkupPutsThem takes the timeline strip by its index
  // 2, so new entries belong at the end.
  return {
      {"telemetry_none", {260, 120},
       "<Border  Background='{x:Static SystemColors.ControlBrush}'>\t\t\t<StackPanel VerticalAlignment='Center'>\t\t\t\t"
       "<TextBlock TextAlignment='Center' Foreground='#C0C0C0' FontSize='16' Margin='5,9,2,2'>No Selected Trackable"
       "</TextBlock>    \t\t</StackPanel></Border>"},
      {"telemetry_tracked", {260, 330},
       "<Border  Background='{x:Static SystemColors.ControlBrush}'><StackPanel HorizontalAlignment='Center'>"
       "<TextBlock  Text='" + Kit::MarkupEscape("Wand <'A'> & Co") + "' TextAlignment='Center' Foreground='#C0C0C0' FontSize='22' Margin='0,0,0,0'/>"
       "<TextBlock  Text='Tracked' TextAlignment='Center' Foreground='#338833' FontSize='12' Margin='0,0,0,0'/>"
       "<TextBlock  Text='(4 of 4 markers)' TextAlignment='Center' Foreground='#C0C0C0' FontSize='12' Margin='0,0,0,0'/>"
       "<TextBlock  Text='Position' TextAlignment='Center' Foreground='#C0C0C0' FontSize='20' Margin='0,20,0,0'/>"
       "<TextBlock  Text='(in millimeters)' TextAlignment='Center' Foreground='#C0C0C0' FontSize='10' Margin='0,0,0,4'/>"
       "\t\t\t<StackPanel><Grid>\t\t\t\t<Grid.ColumnDefinitions>\t\t\t\t\t<ColumnDefinition Width='*'/>\t\t\t\t\t"
       "<ColumnDefinition Width='Auto'/>\t\t\t\t</Grid.ColumnDefinitions>\t\t\t\t\t\t\t\t<Grid.RowDefinitions>"
       "<RowDefinition MinHeight='20'/><RowDefinition MinHeight='20'/><RowDefinition MinHeight='20'/></Grid.RowDefinitions>"
       "<TextBlock Grid.Row='0' Grid.Column='0' Text='X' TextAlignment='Left' Foreground='#C0C0C0' FontSize='16' Margin='5,2,2,2'/>"
       "<TextBlock Grid.Row='1' Grid.Column='0' Text='Y' TextAlignment='Left' Foreground='#C0C0C0' FontSize='16' Margin='5,2,2,2'/>"
       "<TextBlock Grid.Row='2' Grid.Column='0' Text='Z' TextAlignment='Left' Foreground='#C0C0C0' FontSize='16' Margin='5,2,2,2'/>"
       "<TextBlock Grid.Row='0' Grid.Column='1' Text='12.345' TextAlignment='Left' Foreground='#C0C0C0' FontSize='20' Margin='2,2,5,2'/>"
       "<TextBlock Grid.Row='1' Grid.Column='1' Text='-1500.000' TextAlignment='Left' Foreground='#C0C0C0' FontSize='20' Margin='2,2,5,2'/>"
       "<TextBlock Grid.Row='2' Grid.Column='1' Text='880.120' TextAlignment='Left' Foreground='#C0C0C0' FontSize='20' Margin='2,2,5,2'/>"
       "</Grid></StackPanel>"
       "<TextBlock TextAlignment='Center' Foreground='#C0C0C0' Margin='10,10,10,10'>Mean Error: 0.12 mm/marker</TextBlock>"
       "</StackPanel></Border>"},
      {"timeline_strip", {200, 24},
       "<Border Background='white' Width='96'><StackPanel Orientation='Horizontal'>"
       "<Border Background='#ff80c0' HorizontalAlignment='Left' Width='32'><TextBlock VerticalAlignment='Center' "
       "HorizontalAlignment='Center' Foreground='black' FontSize='11'>120</TextBlock></Border>"
       "<Border Background='#80c0ff' HorizontalAlignment='Left' Width='32'><TextBlock VerticalAlignment='Center' "
       "HorizontalAlignment='Center' Foreground='black' FontSize='11'>118</TextBlock></Border>"
       "<Border Background='#c0ff80' HorizontalAlignment='Left' Width='32'><TextBlock VerticalAlignment='Center' "
       "HorizontalAlignment='Center' Foreground='black' FontSize='11'>0</TextBlock></Border>"
       "</StackPanel></Border>"},
      {"length_label", {80, 22},
       "<Border Padding='1' BorderThickness='1' BorderBrush='#707070' Background='#808080'><TextBlock "
       "VerticalAlignment='Center' HorizontalAlignment='Center' Foreground='white' FontSize='9' FontWeight='Bold'>LENGTH"
       "</TextBlock></Border>"},
      {"calibration_wanding", {300, 260},
       "<Border Background='#FFFFE6' Padding='5'><Border Background='#FFFFFF'  Margin='0,0,0,0'><StackPanel "
       "VerticalAlignment='Top'><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='16' Margin='2,2,2,4'>"
       "Wanding</TextBlock><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='13' Margin='0,0,0,6'>"
       "Samples: 1234</TextBlock><TextBlock TextAlignment='Center' Foreground='#888888' FontSize='10' Margin='2,2,2,2'>"
       "... On Standby ...</TextBlock><Grid Background='#eeeeee' HorizontalAlignment='Center'><Grid.ColumnDefinitions>"
       "<ColumnDefinition Width='60'/><ColumnDefinition Width='55'/><ColumnDefinition Width='70'/></Grid.ColumnDefinitions>"
       "<Grid.RowDefinitions><RowDefinition/><RowDefinition/><RowDefinition/></Grid.RowDefinitions>"
       "<Border Background='#aaaaaa' BorderBrush='#888888' BorderThickness='1' Grid.Column='0' Grid.Row='0'><TextBlock "
       "HorizontalAlignment='Center'>Camera</TextBlock></Border><Border Background='#aaaaaa' BorderBrush='#888888' "
       "BorderThickness='1' Grid.Column='1' Grid.Row='0'><TextBlock HorizontalAlignment='Center'>Samples</TextBlock></Border>"
       "<Border Background='#aaaaaa' BorderBrush='#888888' BorderThickness='1' Grid.Column='2' Grid.Row='0'><TextBlock "
       "HorizontalAlignment='Center'>Spread</TextBlock></Border>"
       "<TextBlock HorizontalAlignment='Center' Grid.Column='0' Grid.Row='1'>1</TextBlock><TextBlock "
       "HorizontalAlignment='Center' Grid.Column='1' Grid.Row='1'>612</TextBlock><TextBlock HorizontalAlignment='Center' "
       "Grid.Column='2' Grid.Row='1'>0.734</TextBlock>"
       "<TextBlock HorizontalAlignment='Center' Background='#d0d0d0' Grid.Column='0' Grid.Row='2'>2</TextBlock><TextBlock "
       "HorizontalAlignment='Center' Grid.Column='1' Grid.Row='2'>622</TextBlock><TextBlock HorizontalAlignment='Center' "
       "Grid.Column='2' Grid.Row='2'>0.688</TextBlock>"
       "</Grid></StackPanel></Border></Border>"},
      {"ready_to_apply", {240, 40},
       "<Border Background='#ddffdd'><StackPanel HorizontalAlignment='Center' Margin='0,4,0,8' Orientation='Horizontal'><TextBlock>"
       "<InlineUIContainer BaselineAlignment='Center'><Image Source='64000'/></InlineUIContainer></TextBlock><TextBlock "
       "TextAlignment='Center' Foreground='#000000' FontSize='12' Margin='6,0,0,0'>Ready to Apply</TextBlock></StackPanel></Border>"},
  };
}

}  // namespace

// A smoke test over the templates: each must parse, show and produce a snapshot. The pictures are
// saved for looking at and are not compared with a reference here; exact pixels are checked in the
// tests below.
TEST(MarkupStatic, TemplatesRenderAndAreSaved) {
  QImage okay(16, 16, QImage::Format_ARGB32);
  okay.fill(QColor(40, 160, 40));
  // The number is the one "ready_to_apply" names in its Image Source, and the picture is
  // registered before any control receives that markup.
  Kit::MarkupImageManager::Register(64000, okay);
  for (const Template& t : Templates()) {
    SCOPED_TRACE(t.name);
    // A new control for each template, so that no element or size carries over from the previous
    // one.
    CMarkupStatic control;
    UseDarkMenuColour(control);
    control.resize(t.size);
    control.SetMarkupText(t.markup);
    // Stops here if the markup was rejected; otherwise the snapshot would merely show an empty
    // control and still be saved.
    ASSERT_TRUE(control.HasElement());
    control.show();
    ASSERT_TRUE(GuiTesting::WaitFor([&] { return control.isVisible(); }));
    EXPECT_FALSE(GuiTesting::SaveSnapshot(&control, std::string("kit/markup_") + t.name).empty());
  }
  // The registered images belong to no control and outlive this test's widgets, so they are
  // removed before other tests run.
  Kit::MarkupImageManager::Clear();
}

// One control goes through all the states in turn: no text, a framed text, the strip, then broken
// markup. The order is part of the test, since the last check compares with the picture taken
// first.
TEST(MarkupStatic, BackgroundsSitWhereTheMarkupPutsThem) {
  CMarkupStatic control;
  UseDarkMenuColour(control);
  control.resize(200, 100);
  // Never given a text: only the menu colour.
  QImage empty = Grab(control);
  EXPECT_EQ(empty.pixelColor(5, 5), QColor(60, 60, 60));
  EXPECT_EQ(empty.pixelColor(195, 95), QColor(60, 60, 60));

  // A stretching root border paints the whole control, even below its content.
  control.SetMarkupText("<Border Background='#232323' Padding='5'><Border Background='#5a5a5a'><TextBlock>x</TextBlock></Border></Border>");
  // With 5 of padding in a 200 by 100 control, the inner border can cover x 5 to 194 and y 5 to
  // 94. Both (2, 2) and (195, 95) therefore fall in the outer border's padding, at opposite
  // corners.
  QImage framed = Grab(control);
  EXPECT_EQ(framed.pixelColor(2, 2), QColor(0x23, 0x23, 0x23));
  EXPECT_EQ(framed.pixelColor(195, 95), QColor(0x23, 0x23, 0x23));
  EXPECT_EQ(framed.pixelColor(10, 8), QColor(0x5a, 0x5a, 0x5a));   // inside the padding

  // The timeline strip: a white border 96 wide at the left, the control's colour beyond.
  control.SetMarkupText(Templates()[2].markup);
  // The three cells are 32 wide and start at x 0, 32 and 64. So x 2 reads the first cell, x 66 the
  // third, and x 150 lies past the 96 of the white border.
  QImage strip = Grab(control);
  EXPECT_EQ(strip.pixelColor(150, 5), QColor(60, 60, 60));
  EXPECT_EQ(strip.pixelColor(2, 2), QColor(0xff, 0x80, 0xc0));
  EXPECT_EQ(strip.pixelColor(66, 2), QColor(0xc0, 0xff, 0x80));

  // Malformed markup leaves the control empty again.
  control.SetMarkupText("<Border><TextBlock>broken</Border>");
  // The TextBlock is still open when the Border closes, so parsing fails. The strip set before
  // must go too: the whole picture has to equal the one taken before any text was set.
  EXPECT_FALSE(control.HasElement());
  EXPECT_EQ(Grab(control), empty);
}

TEST(MarkupStatic, SameTextSamePictureAndResizeRelaysOut) {
  const QString markup =
      "<Border  Background='{x:Static SystemColors.ControlBrush}'><StackPanel VerticalAlignment='Center'>"
      "<TextBlock TextAlignment='Center' Foreground='#ffffff' FontSize='16' Margin='5,9,2,2'>Need 2 Markers In View</TextBlock>"
      "</StackPanel></Border>";
  CMarkupStatic control;
  control.resize(260, 80);
  control.SetMarkupText(markup);
  const QImage first = Grab(control);
  control.SetMarkupText(markup);
  // Setting an identical text again must not shift or alter a single pixel.
  EXPECT_EQ(Grab(control), first);

  // Wider: the centred line moves right; taller: it moves down.
  auto inkBox = [](const QImage& image) {
    // Starts as a null rectangle and grows by one-pixel rectangles into the bounding box of all
    // pixels lighter than 200. It stays empty if there are none.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).lightness() > 200) box |= QRect(x, y, 1, 1);
    return box;
  };
  const QRect before = inkBox(first);
  ASSERT_FALSE(before.isEmpty());
  // The text is not set again, so the new layout has to come from the resize alone. Centred
  // content moves by half the growth: 140 wider gives 70 to the right and 80 taller gives 40 down,
  // which leaves some slack over the limits of 50 and 30.
  control.resize(400, 160);
  const QRect after = inkBox(Grab(control));
  EXPECT_GT(after.center().x(), before.center().x() + 50);
  EXPECT_GT(after.center().y(), before.center().y() + 30);
}

TEST(MarkupStatic, NegativeTopMarginScrollsTheContentUp) {
  // The margin fills the top value of the inner border's Margin. The large "spacer" line has the
  // colour of its background, so it is invisible and only pushes the white line down, leaving room
  // to scroll it up.
  auto markup = [](int margin) {
    return QString("<Border Background='#FFFFE6' Padding='5'><Border Background='#303030' Margin='0,%1,0,0'>"
                   "<StackPanel VerticalAlignment='Top'><TextBlock Foreground='#303030' FontSize='40'>spacer</TextBlock>"
                   "<TextBlock TextAlignment='Center' Foreground='#ffffff' FontSize='16'>Wanding</TextBlock>"
                   "</StackPanel></Border></Border>")
        .arg(margin);
  };
  // Only the negative top margin is reported as a scroll offset; a positive one such as 12 gives
  // 0.
  EXPECT_EQ(Kit::TranslateMarkup(markup(-30)).scrollOffset, -30);
  EXPECT_EQ(Kit::TranslateMarkup(markup(12)).scrollOffset, 0);
  // Finds the first row, from the top, that holds a nearly white pixel, or -1. Lightness alone
  // would not do: the outer #FFFFE6 has a lightness of about 242 and would pass, but its blue of
  // 230 fails the second condition.
  auto inkTop = [](const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).lightness() > 240 && image.pixelColor(x, y).blue() > 240) return y;
    return -1;
  };
  CMarkupStatic control;
  control.resize(200, 120);
  control.SetMarkupText(markup(0));
  const int unscrolled = inkTop(Grab(control));
  // Also rejects the -1 of a missing line. Starting below row 40, the text is still below row 10
  // after moving up by 30, clear of the 5 of padding at the top.
  ASSERT_GT(unscrolled, 40);
  control.SetMarkupText(markup(-30));
  // Kept because two things are read from it: the text's row and the background at row 2. That row
  // lies within the outer border's top padding, yet must show the inner border's colour once the
  // content has moved up.
  const QImage scrolled = Grab(control);
  EXPECT_EQ(inkTop(scrolled), unscrolled - 30);
  // The scrolled part still paints its own background up to the top.
  EXPECT_EQ(scrolled.pixelColor(100, 2), QColor(0x30, 0x30, 0x30));
}
