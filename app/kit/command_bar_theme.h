#pragma once

#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>

class QPainter;
class QStyleOption;

// The command bars' theme: menus and toolbars are drawn by the application style
// (KitTheme::Style) as its base draws them, with two changes. A checked popup-menu item
// shows its check glyph on the plain menu background, without the highlighted box the base
// draws behind the check and icon area; disabled text is drawn once, never embossed.
class CRZCustomCommandBarTheme {
 public:
  // Draws `element` when the theme changes its look; false leaves it to `base`.
  static bool DrawControl(const QStyle* base, QStyle::ControlElement element, const QStyleOption* option,
                          QPainter* painter, const QWidget* widget);

  // A menu item's size; a drop-down list's row has room for the check glyph too.
  static QSize MenuItemSize(const QStyle* base, const QStyleOption* option, const QSize& contents,
                            const QWidget* widget);
  static bool IsDropDownList(const QWidget* widget);
  // How far a drop-down list's text moves right to leave the check glyph its room.
  static int DropDownCheckRoom(const QRect& itemRect);

  // The area a menu item's check glyph is drawn into (its left column).
  static QRect CheckArea(const QRect& itemRect);
};

// The dark toolbar that panes and views embed: a uniform RGB(47, 47, 47) strip, with the
// buttons and separators drawn on top by the application style.
class CRZToolbar : public QToolBar {
  Q_OBJECT
 public:
  explicit CRZToolbar(QWidget* parent = nullptr);
  ~CRZToolbar() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
