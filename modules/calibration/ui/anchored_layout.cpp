/*
 * Lays out controls given in dialog units and moves their edges as the pane changes size. Each
 * entry pairs a template rectangle with four anchor fractions. Every resize starts again from that
 * template, so rounding errors never build up.
 */
#include "modules/calibration/ui/anchored_layout.h"

#include "app/kit/theme.h"

#include <QtGui/QResizeEvent>

#include <cmath>

// Dialog units of an 8-point dialog font: a quarter of a 6-pixel average character wide,
// an eighth of a 13-pixel line high.
QRect cAnchoredLayout::ToPixels(QRect units) {
  // Adding half the divisor rounds to the nearest pixel: 7 units across give 44 / 4 = 11.
  auto x = [](int u) { return (u * 6 + 2) / 4; };
  auto y = [](int u) { return (u * 13 + 4) / 8; };
  return QRect(QPoint(x(units.left()), y(units.top())), QSize(x(units.width()), y(units.height())));
}

void cAnchoredLayout::Add(QWidget* control, QRect units, double left, double top, double right, double bottom) {
  mEntries.push_back({control, units, {left, top, right, bottom}});
}

void cAnchoredLayout::Apply(QSize size) const {
  const QSize base = TemplateSize();
  const double dx = size.width() - base.width();
  const double dy = size.height() - base.height();
  for (const Entry& e : mEntries) {
    const QRect r = ToPixels(e.units);
    const int left = r.left() + static_cast<int>(std::lround(e.anchors[0] * dx));
    const int top = r.top() + static_cast<int>(std::lround(e.anchors[1] * dy));
    // QRect::right() is left + width - 1, so the far edge is built from the width instead.
    const int right = r.left() + r.width() + static_cast<int>(std::lround(e.anchors[2] * dx));
    const int bottom = r.top() + r.height() + static_cast<int>(std::lround(e.anchors[3] * dy));
    e.control->setGeometry(left, top, std::max(1, right - left), std::max(1, bottom - top));
  }
}

cAnchoredPane::cAnchoredPane(QSize templateUnits, QWidget* parent) : QWidget(parent), mLayout(templateUnits) {
  QFont font(KitTheme::UiFontFamily());
  font.setPointSize(8);
  setFont(font);
}

void cAnchoredPane::FitTemplate() {
  resize(mLayout.TemplateSize());
  // A resize to the current size sends no event, so the layout is applied here directly.
  mLayout.Apply(size());
}

void cAnchoredPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  mLayout.Apply(size());
}
