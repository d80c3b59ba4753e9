#include "app/kit/command_bar_theme.h"

#include "app/kit/theme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QStyleOption>

bool CRZCustomCommandBarTheme::DrawControl(const QStyle* base, QStyle::ControlElement element,
                                           const QStyleOption* option, QPainter* painter, const QWidget* widget) {
  if (element != QStyle::CE_MenuItem) return false;
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (!item || item->checkType == QStyleOptionMenuItem::NotCheckable) return false;

  // The base would put a box behind the check glyph (or a sunken frame behind the icon):
  // draw the item as a plain one, its text still right of the check column, then the
  // glyph alone when checked.
  QStyleOptionMenuItem plain(*item);
  plain.checkType = QStyleOptionMenuItem::NotCheckable;
  plain.checked = false;
  plain.state &= ~(QStyle::State_On | QStyle::State_Off);
  if (IsDropDownList(widget)) {
    // The base starts a drop-down list's texts where a menu keeps its check column: the
    // row is drawn bare, then its text moved right of the glyph's room.
    QStyleOptionMenuItem bare(plain);
    bare.text.clear();
    base->drawControl(element, &bare, painter, widget);
    plain.rect.setLeft(plain.rect.left() + DropDownCheckRoom(item->rect));
  }
  base->drawControl(element, &plain, painter, widget);
  if (!item->checked) return true;

  const bool enabled = item->state & QStyle::State_Enabled;
  const bool selected = item->state & QStyle::State_Selected;
  const QPalette::ColorGroup group = enabled ? QPalette::Normal : QPalette::Disabled;
  const QColor colour = item->palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
  const QRect area = CheckArea(item->rect);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  if (item->checkType == QStyleOptionMenuItem::Exclusive) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    const qreal r = area.width() / 5.0;
    painter->drawEllipse(QRectF(area).center(), r, r);
  } else {
    QPen pen(colour, qMax(1.5, area.width() / 8.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const QRectF r = QRectF(area).adjusted(area.width() * 0.2, area.height() * 0.25, -area.width() * 0.2,
                                           -area.height() * 0.25);
    QPainterPath tick;
    tick.moveTo(r.left(), r.center().y());
    tick.lineTo(r.left() + r.width() * 0.4, r.bottom());
    tick.lineTo(r.right(), r.top());
    painter->drawPath(tick);
  }
  painter->restore();
  return true;
}

bool CRZCustomCommandBarTheme::IsDropDownList(const QWidget* widget) { return qobject_cast<const QComboBox*>(widget); }

QSize CRZCustomCommandBarTheme::MenuItemSize(const QStyle* base, const QStyleOption* option, const QSize& contents,
                                             const QWidget* widget) {
  QSize size = base->sizeFromContents(QStyle::CT_MenuItem, option, contents, widget);
  if (IsDropDownList(widget)) size.rwidth() += DropDownCheckRoom(QRect(QPoint(0, 0), size));
  return size;
}

int CRZCustomCommandBarTheme::DropDownCheckRoom(const QRect& itemRect) {
  // The glyph's column; the margin the base leaves before a text is the gap after it.
  return CheckArea(itemRect).right() + 1 - itemRect.left();
}

QRect CRZCustomCommandBarTheme::CheckArea(const QRect& itemRect) {
  const int side = qMax(8, qMin(itemRect.height() - 4, 16));
  return QRect(itemRect.left() + 4, itemRect.center().y() - side / 2 + 1, side, side);
}

CRZToolbar::CRZToolbar(QWidget* parent) : QToolBar(parent) {
  setMovable(false);
  setFloatable(false);
  setAutoFillBackground(false);
}

CRZToolbar::~CRZToolbar() = default;

void CRZToolbar::paintEvent(QPaintEvent*) {
  // A flat strip whatever the command bars' theme would paint for a toolbar.
  QPainter painter(this);
  painter.fillRect(rect(), QColor(KitTheme::kToolbarBackground));
}
