// The command bars' theme and the pane toolbar.
#include "app/kit/command_bar_theme.h"

#include "app/kit/tests/kit_test_support.h"

#include <QtGui/QAction>
#include <algorithm>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStyleOption>

using KitTesting::PixelAt;

namespace {

// Fixture for tests that judge the style by its pixels. DrawItem paints without opening the menu,
// so two images made with the same text and palette can be compared pixel by pixel, and a
// difference comes from the flags passed.
class CommandBars : public KitTesting::Themed {
 protected:
  // One popup-menu item drawn by the application style into an image of its own.
  static QImage DrawItem(const QMenu& menu, const QString& text, bool checked, bool enabled, const QPalette& palette,
                         bool checkable = true) {
    QStyleOptionMenuItem item;
    // Has to come first: initFrom fills in the palette, rectangle and state of the widget, which
    // the lines below replace with the test's own.
    item.initFrom(&menu);
    item.palette = palette;
    item.rect = QRect(0, 0, 160, 24);
    item.text = text;
    item.menuItemType = QStyleOptionMenuItem::Normal;
    item.checkType = checkable ? QStyleOptionMenuItem::NonExclusive : QStyleOptionMenuItem::NotCheckable;
    item.checked = checked;
    item.maxIconWidth = 16;
    // Drops the state taken from the menu, so the item is drawn with no hover or focus, just the
    // enabled and checked bits set here.
    item.state = QStyle::State_None;
    if (enabled) item.state |= QStyle::State_Enabled;
    item.state |= checked ? QStyle::State_On : QStyle::State_Off;
    QImage image(item.rect.size(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels. Without this fill, parts the style leaves unpainted
    // could differ between two images.
    image.fill(palette.color(QPalette::Window));
    QPainter painter(&image);
    QApplication::style()->drawControl(QStyle::CE_MenuItem, &item, &painter, &menu);
    return image;
  }
};

}  // namespace

TEST_F(CommandBars, CheckedMenuItemShowsOnlyItsGlyphOnThePlainBackground) {
  QMenu menu;
  const QPalette palette = QApplication::palette();
  const QImage checked = DrawItem(menu, "Show Grid", true, true, palette);
  const QImage unchecked = DrawItem(menu, "Show Grid", false, true, palette);
  // Unchecked, a checkable item is a plain item: no empty box either.
  EXPECT_EQ(unchecked, DrawItem(menu, "Show Grid", false, true, palette, false));
  // Must be given the same rectangle as DrawItem's item, or the area would not line up with the
  // images.
  const QRect area = CRZCustomCommandBarTheme::CheckArea(QRect(0, 0, 160, 24));
  int glyph = 0;
  for (int y = 0; y < checked.height(); ++y)
    for (int x = 0; x < checked.width(); ++x) {
      if (checked.pixel(x, y) == unchecked.pixel(x, y)) continue;
      // Anything the check changes lies inside the glyph's area, and no box frames it.
      EXPECT_TRUE(area.adjusted(1, 1, -1, -1).contains(x, y)) << x << "," << y;
      ++glyph;
    }
  // Without a lower bound the loop above would also pass if the check drew nothing at all.
  EXPECT_GT(glyph, 6);
  // A box round the glyph would colour the outermost rows of the area, so these must look the same
  // checked and unchecked.
  for (int x = area.left(); x <= area.right(); ++x) {
    EXPECT_EQ(checked.pixel(x, area.top()), unchecked.pixel(x, area.top()));
    EXPECT_EQ(checked.pixel(x, area.bottom()), unchecked.pixel(x, area.bottom()));
  }
}

// A drop-down list marks its current item with the check glyph, which has its own room
// left of the text: drawn through the combo's own list delegate, the glyph (what the check
// changes) ends before the text's first ink, and a row as wide as the list asks for shows
// the whole text, as a much wider row does.
TEST_F(CommandBars, DropDownCheckMarkHasItsOwnRoomBeforeTheText) {
  for (const char* text : {"Tracking Data", "Multicast", "W"}) {
    SCOPED_TRACE(text);
    QComboBox combo;
    combo.addItems({text, "Unicast"});
    combo.show();
    QAbstractItemView* list = combo.view();
    const QModelIndex first = list->model()->index(0, 0);
    QStyleOptionViewItem option;
    option.initFrom(list);
    // State_Selected is left out so that no highlight changes the background the ink is measured
    // against.
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    option.decorationSize = list->iconSize();   // as the list gives its rows
    const QSize asked = list->itemDelegate()->sizeHint(option, first);
    // The glyph's and the text's boxes in a row `width` wide.
    const auto draw = [&](int width, QRect& glyph, QRect& ink) {
      option.rect = QRect(0, 0, width, asked.height());
      QImage images[2];
      // Row 0 is painted both times. It is the current item at index 0 and not at index 1, so
      // images[0] holds the checked row and images[1] the unchecked one.
      for (int current : {0, 1}) {
        combo.setCurrentIndex(current);
        images[current] = QImage(option.rect.size(), QImage::Format_RGB32);
        images[current].fill(list->palette().color(QPalette::Base));
        QPainter painter(&images[current]);
        list->itemDelegate()->paint(&painter, option, first);
      }
      const QImage &checked = images[0], &unchecked = images[1];
      // Background sample from near the right edge at mid-height, which relies on the text not
      // reaching that far.
      const QRgb back = unchecked.pixel(unchecked.width() - 2, unchecked.height() / 2);
      // Both boxes start as null rectangles, and uniting one with a single pixel gives that pixel,
      // so they grow to the exact bounds. The ink is taken from the unchecked image, where the
      // glyph cannot be counted as text.
      glyph = ink = QRect();
      for (int y = 0; y < checked.height(); ++y)
        for (int x = 0; x < checked.width(); ++x) {
          if (checked.pixel(x, y) != unchecked.pixel(x, y)) glyph |= QRect(x, y, 1, 1);
          if (!KitTesting::Near(unchecked.pixel(x, y), back, 40)) ink |= QRect(x, y, 1, 1);
        }
    };
    QRect glyph, ink, wideGlyph, wideInk;
    draw(asked.width(), glyph, ink);
    // With 300 more pixels the text has ample room, so this drawing serves as the reference for
    // the uncut text.
    draw(asked.width() + 300, wideGlyph, wideInk);
    ASSERT_FALSE(glyph.isEmpty()) << "the current item shows its check";
    ASSERT_FALSE(ink.isEmpty());
    // Asks for two clear columns at least: a glyph ending at column 14 needs the text to start at
    // 17 or later.
    EXPECT_LT(glyph.right() + 2, ink.left()) << "glyph ends at " << glyph.right() << ", text starts at " << ink.left();
    EXPECT_EQ(ink, wideInk) << "the text is cut in a row of the width the list asks for (" << asked.width() << ")";
  }
  QComboBox combo;
  combo.addItems({"Tracking Data", "Multicast"});
  combo.show();
  combo.showPopup();
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return combo.view()->isVisible(); }));
  KitTesting::Snapshot(combo.view()->window(), "drop_down_list");
  // The open list shows the current item's whole text right of its glyph.
  const QImage shown = combo.view()->viewport()->grab().toImage();
  // The grab is measured in device pixels but the item rectangles in logical ones, so coordinates
  // are scaled. At a ratio of 1.5 a row starting at 24 begins at pixel 36.
  const qreal ratio = shown.devicePixelRatio();
  const QRect row = combo.view()->visualRect(combo.model()->index(0, 0));
  const QRect area = CRZCustomCommandBarTheme::CheckArea(row);
  const QRgb back = shown.pixel(shown.width() - 2, qRound(row.center().y() * ratio));
  // Starting values for an empty range: if no ink is found in an image 200 wide, the span is -1 -
  // 200 + 1 = -200 and the check below fails as it should.
  int left = shown.width(), right = -1;
  // Starts just right of the check area, so the glyph is not measured. The 1 is added because
  // QRect's bottom is the last row inside it.
  for (int y = qRound(row.top() * ratio); y < qRound((row.bottom() + 1) * ratio); ++y)
    for (int x = qRound((area.right() + 2) * ratio); x < shown.width(); ++x)
      if (!KitTesting::Near(shown.pixel(x, y), back, 40)) left = std::min(left, x), right = std::max(right, x);
  // The advance includes the blank margins beside the outer letters, which leave no ink, hence the
  // 3 pixels of slack: an advance of 80 needs a span of 77.
  const int advance = combo.fontMetrics().horizontalAdvance("Tracking Data");
  EXPECT_GE((right - left + 1) / ratio, advance - 3) << "the text is cut";
  combo.hidePopup();
}

TEST_F(CommandBars, DisabledTextIsDrawnOnceWithoutAnEmbossedCopy) {
  QMenu menu;
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::Disabled, QPalette::Light, QColor(255, 0, 0));  // the emboss would show red
  const QImage disabled = DrawItem(menu, "Calibrate", false, false, palette);
  EXPECT_EQ(KitTesting::CountNear(disabled, disabled.rect(), qRgb(255, 0, 0), 60), 0);
  // Shows that the text was really drawn, in the disabled text colour; a blank item would pass the
  // red check too.
  EXPECT_GT(KitTesting::CountNear(disabled, disabled.rect(), palette.color(QPalette::Disabled, QPalette::Text).rgb(), 30),
            5);
  // The hint is tested as well because other drawing code asks the style for it before etching
  // text.
  EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_EtchDisabledText), 0);
}

TEST_F(CommandBars, PaneToolbarIsAUniformDarkStrip) {
  QMainWindow window;
  QMenu* view = window.menuBar()->addMenu("&View");
  QAction* grid = view->addAction("Show Grid");
  grid->setCheckable(true);
  grid->setChecked(true);
  view->addAction("Show Markers")->setCheckable(true);
  view->addSeparator();
  view->addAction("Calibrate")->setEnabled(false);
  window.menuBar()->addMenu("&Help");
  // No delete is needed: addToolBar makes the window the toolbar's parent, and the window destroys
  // it.
  auto* toolbar = new CRZToolbar;
  toolbar->addAction("Record");
  toolbar->addSeparator();
  toolbar->addAction("Play")->setEnabled(false);
  window.addToolBar(toolbar);
  window.setCentralWidget(new QWidget);
  window.resize(420, 200);
  ShowAndWait(&window);

  toolbar->repaint();
  const QImage strip = KitTesting::Grab(toolbar);
  // A column near the right end, clear of the two short actions, where the bare strip shows.
  // Testing it at each height catches a gradient or an edge line.
  const int right = toolbar->width() - 2;
  for (int y = 0; y < toolbar->height(); ++y) EXPECT_EQ(PixelAt(strip, right, y), KitTheme::kToolbarBackground) << y;
  EXPECT_EQ(PixelAt(strip, 0, 0), KitTheme::kToolbarBackground);
  KitTesting::Snapshot(&window, "command_bars/main_window");

  // popup returns at once, whereas exec would block the test until the menu closed.
  view->popup(window.mapToGlobal(QPoint(10, 30)));
  ASSERT_TRUE(GuiTesting::WaitFor([&] { return view->isVisible(); }));
  // Highlights the checked entry, so the snapshot shows check and highlight together, beside an
  // unchecked and a disabled item.
  view->setActiveAction(grid);
  view->repaint();
  KitTesting::Snapshot(view, "command_bars/view_menu");
  view->close();
}
