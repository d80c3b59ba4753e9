/*
 * Puts a dark look on the whole application through one palette, one font and one proxy style over
 * Fusion. Apply installs all three; from then on Qt calls the Style overrides for each widget it
 * paints, measures or polishes. Each override picks out the cases that belong to the kit's command
 * bars, docking panes and docking tabs, hands them to the kit's paint classes, and passes the rest
 * to QProxyStyle. IsDockingTabBar is the shared test that separates docking tabs from other tab
 * bars. Style also works as an event filter, which polish installs on combo box popups so that
 * they can be widened when shown.
 */
#include "app/kit/theme.h"

#include "app/kit/command_bar_theme.h"
#include "app/kit/docking_pane_manager.h"
#include "app/kit/tab_view.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTabBar>

namespace KitTheme {

QString UiFontFamily() {
  // Looked up on the first call and kept for the life of the process. The font database needs a
  // running application object, so the first call must come after that is constructed.
  static const QString family = QFontDatabase::hasFamily(QStringLiteral("Segoe UI")) ? QStringLiteral("Segoe UI")
                                                                                     : QStringLiteral("Arial");
  return family;
}

QPalette DarkPalette() {
  QPalette palette;
  const QColor window(kPaneBackground), base(kListBackground), text(kText), bright(kHighlightedText);
  // Both groups get the same colours, so a window does not change its look when it loses the
  // focus.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Window, window);
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Base, base);
    palette.setColor(group, QPalette::AlternateBase, base);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::Button, QColor(kCaptionBackground));
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::BrightText, QColor(kWhite));
    palette.setColor(group, QPalette::Highlight, QColor(90, 90, 90));
    palette.setColor(group, QPalette::HighlightedText, bright);
    palette.setColor(group, QPalette::ToolTipBase, base);
    palette.setColor(group, QPalette::ToolTipText, bright);
    palette.setColor(group, QPalette::PlaceholderText, QColor(110, 110, 110));
    palette.setColor(group, QPalette::Light, QColor(90, 90, 90));
    palette.setColor(group, QPalette::Midlight, QColor(76, 76, 76));
    palette.setColor(group, QPalette::Mid, QColor(50, 50, 50));
    palette.setColor(group, QPalette::Dark, QColor(30, 30, 30));
    palette.setColor(group, QPalette::Shadow, QColor(kBlack));
    palette.setColor(group, QPalette::Link, QColor(110, 160, 220));
  }
  // Disabled text stays readable on the dark backgrounds, drawn once (never embossed).
  palette.setColor(QPalette::Disabled, QPalette::Window, window);
  palette.setColor(QPalette::Disabled, QPalette::Base, base);
  palette.setColor(QPalette::Disabled, QPalette::Button, QColor(kCaptionBackground));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(105, 105, 105));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(105, 105, 105));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(105, 105, 105));
  // Light equals the window colour here, so a highlight drawn in it behind disabled text would
  // vanish into the background.
  palette.setColor(QPalette::Disabled, QPalette::Light, window);
  palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(90, 90, 90));
  palette.setColor(QPalette::Disabled, QPalette::HighlightedText, QColor(105, 105, 105));
  return palette;
}

void Apply(QApplication& application) {
  application.setStyle(new Style);
  application.setPalette(DarkPalette());
  // Starts from the current font and swaps the family alone, so the size and weight already in
  // force are kept.
  QFont font = application.font();
  font.setFamily(UiFontFamily());
  application.setFont(font);
}

// Looks at the direct parent only. A null widget gives false: the cast fails first, so
// parentWidget() is not reached.
bool IsDockingTabBar(const QWidget* widget) {
  return qobject_cast<const QTabBar*>(widget) && (qobject_cast<const QMainWindow*>(widget->parentWidget()) ||
                                                  CRZDockingPaneManager::IsTabFrame(widget->parentWidget()));
}

// The proxy style takes ownership of the Fusion instance.
Style::Style() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void Style::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                          const QWidget* widget) const {
  switch (element) {
    case PE_IndicatorDockWidgetResizeHandle:
      // Flat bars between docked panes: no grippers, no edges.
      return CRZDockingPanePaintManager::DrawSplitter(*painter, option->rect);
    case PE_FrameTabBarBase:
      if (IsDockingTabBar(widget)) return CRZTabPaintManager::FillTabArea(*painter, option->rect);
      break;
    case PE_FrameDockWidget:
      // Dock widgets of other classes fall through to Fusion's frame.
      if (qobject_cast<const CRZDockingPane*>(widget))
        return CRZDockingPanePaintManager::DrawFloatingFrame(*painter, option->rect);
      break;
    default:
      break;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void Style::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                        const QWidget* widget) const {
  // The command bar theme is asked first, and true means it has painted the element. It gets the
  // base style, since drawControl on this style would lead straight back here.
  if (CRZCustomCommandBarTheme::DrawControl(baseStyle(), element, option, painter, widget)) return;
  if (IsDockingTabBar(widget)) {
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    if (tab && element == CE_TabBarTabShape) {
      CRZTabPaintManager::DrawTabButton(*painter, tab->rect, tab->state & State_Selected);
      return;
    }
    if (tab && element == CE_TabBarTabLabel) {
      // The option is const, so the label's colour is changed on a copy. The base style still lays
      // out and draws the text.
      QStyleOptionTab label(*tab);
      label.palette.setColor(QPalette::WindowText, CRZTabPaintManager::TextColour(tab->state & State_Selected));
      return QProxyStyle::drawControl(element, &label, painter, widget);
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

int Style::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                     QStyleHintReturn* returnData) const {
  switch (hint) {
    case SH_EtchDisabledText:
    case SH_DitherDisabledText:
      return 0;  // disabled text once, no highlight shadow
    default:
      return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
}

int Style::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  // Replaces the frame width for the kit's panes and tab frames alone; other dock widgets keep the
  // base style's value.
  if (metric == PM_DockWidgetFrameWidth &&
      (qobject_cast<const CRZDockingPane*>(widget) || CRZDockingPaneManager::IsTabFrame(widget)))
    return CRZDockingPanePaintManager::kFloatingBorder;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

QSize Style::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                              const QWidget* widget) const {
  if (type == CT_MenuItem) return CRZCustomCommandBarTheme::MenuItemSize(baseStyle(), option, contents, widget);
  return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

void Style::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  // A drop-down list's popup is as wide as its box, which Qt sizes for the texts alone.
  if (widget->inherits("QComboBoxPrivateContainer")) widget->installEventFilter(this);
  if (IsDockingTabBar(widget)) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, QColor(CRZTabPaintManager::kTabArea));
    widget->setPalette(colours);
    // Without this the bar would not fill itself with the Window colour set above, and the strip
    // beside the tabs would show its parent.
    widget->setAutoFillBackground(true);
  }
}

bool Style::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    // Widened to hold its rows, check glyph and all, and kept on its screen.
    auto* popup = static_cast<QWidget*>(watched);
    auto* list = popup->findChild<QAbstractItemView*>();
    if (list && list->model()) {
      // All the width the rows can't use, such as borders and a scroll bar. With a popup of 120, a
      // viewport of 100 and rows needing 150, frame is 20 and need is 170, so the popup grows by
      // 50.
      const int frame = popup->width() - list->viewport()->width();
      const int need = list->sizeHintForColumn(0) + frame;
      if (need > popup->width()) {
        QRect area = popup->geometry();
        area.setWidth(need);
        if (const QScreen* screen = popup->screen()) {
          const QRect room = screen->availableGeometry();
          // The right edge is corrected first and the left last, so a popup wider than the screen
          // keeps its left side visible. On a screen spanning 0 to 999, a popup at 900 with width
          // 170 ends at 1069 and is moved back to start at 830.
          if (area.right() > room.right()) area.moveRight(room.right());
          if (area.left() < room.left()) area.moveLeft(room.left());
        }
        popup->setGeometry(area);
        list->doItemsLayout();   // its rows keep the width they were laid out with
      }
    }
  }
  // The show event is passed on, not consumed, so the popup still opens normally.
  return QProxyStyle::eventFilter(watched, event);
}

}  // namespace KitTheme
