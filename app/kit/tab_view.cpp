/*
 * Paints tabs, their strip and the page border from a theme object instead of the widget style.
 * CRZTabView owns the theme and lends it to its bar as a plain pointer, so the two must be changed
 * together, and without a theme both fall back to Qt's own painting. The view paints background,
 * border and strip, while the bar, a child widget, paints the tabs above them. CRZTabPaintManager
 * is separate from this path and draws rounded tab buttons with fixed colours.
 */
#include "app/kit/tab_view.h"

#include "app/kit/theme.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QStyleOptionTab>
#include <QtWidgets/QStylePainter>

namespace {

void Pixel(QPainter& painter, int x, int y, const QColor& colour) { painter.fillRect(QRect(x, y, 1, 1), colour); }
// Both ends are inclusive: 3 to 5 paints three pixels. A reversed range paints nothing, which lets
// callers subtract insets from very narrow tabs.
void HLine(QPainter& painter, int x0, int x1, int y, const QColor& colour) {
  if (x1 >= x0) painter.fillRect(QRect(x0, y, x1 - x0 + 1, 1), colour);
}
void VLine(QPainter& painter, int x, int y0, int y1, const QColor& colour) {
  if (y1 >= y0) painter.fillRect(QRect(x, y0, 1, y1 - y0 + 1), colour);
}

QTabWidget::TabPosition PositionOf(QTabBar::Shape shape) {
  switch (shape) {
    case QTabBar::RoundedSouth: case QTabBar::TriangularSouth: return QTabWidget::South;
    case QTabBar::RoundedWest: case QTabBar::TriangularWest: return QTabWidget::West;
    case QTabBar::RoundedEast: case QTabBar::TriangularEast: return QTabWidget::East;
    default: return QTabWidget::North;
  }
}

}  // namespace

CRZTabBaseTheme::CRZTabBaseTheme() { RefreshMetrics(); }
CRZTabBaseTheme::~CRZTabBaseTheme() = default;

// Run by the constructor and again by SetTheme when the theme is installed, so colours assigned to
// these fields before that are overwritten.
void CRZTabBaseTheme::RefreshMetrics() {
  mOutline = QColor(0, 0, 0);
  mSelectedTab = QColor(60, 60, 60);
  mOtherTabs = QColor(60, 60, 60);
  mText = QColor(KitTheme::kText);
  mSelectedText = QColor(KitTheme::kHighlightedText);
}

// For top and bottom strips the gradient starts at the outer edge and ends at the pages; for both
// side positions it runs from left to right.
void CRZTabBaseTheme::DrawHeader(QPainter& painter, const QRect& strip, QTabWidget::TabPosition position) const {
  QLinearGradient gradient;
  switch (position) {
    case QTabWidget::North: gradient = QLinearGradient(strip.topLeft(), strip.bottomLeft()); break;
    case QTabWidget::South: gradient = QLinearGradient(strip.bottomLeft(), strip.topLeft()); break;
    default: gradient = QLinearGradient(strip.topLeft(), strip.topRight()); break;
  }
  gradient.setColorAt(0, QColor(kStripTop));
  gradient.setColorAt(1, QColor(kStripBottom));
  painter.fillRect(strip, gradient);
  switch (position) {
    // QRect's bottom() is the last row inside: a strip of height 24 at y 0 has bottom() 23, so
    // this line lies at y 21. The South and East lines fall one pixel outside the strip.
    case QTabWidget::North: HLine(painter, strip.left(), strip.right(), strip.bottom() - 2, mOutline); break;
    case QTabWidget::South: HLine(painter, strip.left(), strip.right(), strip.top() - 1, mOutline); break;
    case QTabWidget::West: VLine(painter, strip.right(), strip.top(), strip.bottom(), mOutline); break;
    case QTabWidget::East: VLine(painter, strip.left() - 1, strip.top(), strip.bottom(), mOutline); break;
  }
}

QBrush CRZTabBaseTheme::FillTab(const QRect& tab, bool selected, QTabWidget::TabPosition position) const {
  if (selected) return QBrush(mSelectedTab);
  // Averages each channel with integer division, so 60 and 101 give 80. The mix colours the start
  // of the gradient and the plain tab colour its end.
  const QColor blended((mOtherTabs.red() + qRed(kBlend)) / 2, (mOtherTabs.green() + qGreen(kBlend)) / 2,
                       (mOtherTabs.blue() + qBlue(kBlend)) / 2);
  QLinearGradient gradient;
  if (position == QTabWidget::West || position == QTabWidget::East)
    gradient = QLinearGradient(tab.topLeft(), tab.topRight());
  else if (position == QTabWidget::South)
    gradient = QLinearGradient(tab.bottomLeft(), tab.topLeft());
  else
    gradient = QLinearGradient(tab.topLeft(), tab.bottomLeft());
  gradient.setColorAt(0, blended);
  gradient.setColorAt(1, mOtherTabs);
  return QBrush(gradient);
}

// Paints up to two pixels outside `r`, so the caller has to pass a rectangle with that room.
// `control` gives the extent of the joining line, which runs past the tab itself.
void CRZTabBaseTheme::DrawTabOutline(QPainter& painter, const QRect& r, bool selected, QTabWidget::TabPosition position,
                                     const QRect& control) const {
  if (position == QTabWidget::North) {
    if (!selected) return;  // its caption stands on the strip's gradient
    // Goes first because it also covers the column at r.right(), where the right outline is drawn
    // afterwards.
    painter.fillRect(QRect(QPoint(r.left() + 1, r.top() - 1), QPoint(r.right(), r.bottom() + 1)),
                     FillTab(r, true, position));
    VLine(painter, r.left(), r.top(), r.bottom(), mOutline);
    // One pixel on each side steps the corner inwards. For a tab with left 10, right 59 and top 2
    // the sides stand at x 10 and 59 from y 2 down, the steps at (11, 1) and (58, 1), and the top
    // line at y 0 from x 12 to 58.
    Pixel(painter, r.left() + 1, r.top() - 1, mOutline);
    HLine(painter, r.left() + 2, r.right() - 1, r.top() - 2, mOutline);
    VLine(painter, r.right(), r.top(), r.bottom(), mOutline);
    Pixel(painter, r.right() - 1, r.top() - 1, mOutline);
    HLine(painter, control.left(), control.right(), r.bottom() + 1, mSelectedTab);
    // Covers width minus 5 pixels just under the top line: a tab 50 wide at x 10 gets x 13 to 57.
    // Tabs narrower than 6 get none.
    HLine(painter, r.left() + 3, r.left() + 3 + r.width() - 5 - 1, r.top() - 1, QColor(kHighlight));
    return;
  }
  // Bottom and side tabs: every tab filled and outlined on its three outer sides, the
  // outer corners cut; the selected one reaches one pixel further towards its page.
  QRect fill = r;
  if (selected) {
    if (position == QTabWidget::South) fill.setTop(r.top() - 1);
    if (position == QTabWidget::West) fill.setRight(r.right() + 1);
    if (position == QTabWidget::East) fill.setLeft(r.left() - 1);
  }
  painter.fillRect(fill, FillTab(r, selected, position));
  switch (position) {
    case QTabWidget::South:
      VLine(painter, r.left(), r.top(), r.bottom() - 1, mOutline);
      VLine(painter, r.right(), r.top(), r.bottom() - 1, mOutline);
      HLine(painter, r.left() + 1, r.right() - 1, r.bottom(), mOutline);
      if (selected) HLine(painter, control.left(), control.right(), r.top() - 2, mSelectedTab);
      break;
    case QTabWidget::West:
      HLine(painter, r.left() + 1, r.right(), r.top(), mOutline);
      HLine(painter, r.left() + 1, r.right(), r.bottom(), mOutline);
      VLine(painter, r.left(), r.top() + 1, r.bottom() - 1, mOutline);
      if (selected) VLine(painter, r.right() + 1, control.top(), control.bottom(), mSelectedTab);
      break;
    default:
      HLine(painter, r.left(), r.right() - 1, r.top(), mOutline);
      HLine(painter, r.left(), r.right() - 1, r.bottom(), mOutline);
      VLine(painter, r.right(), r.top() + 1, r.bottom() - 1, mOutline);
      if (selected) VLine(painter, r.left() - 2, control.top(), control.bottom(), mSelectedTab);
      break;
  }
}

// The style's base line is switched off because the theme draws its own, and tabs keep their
// natural width instead of stretching over the bar.
CRZTabViewBar::CRZTabViewBar(QWidget* parent) : QTabBar(parent) {
  setDrawBase(false);
  setExpanding(false);
}

void CRZTabViewBar::DrawTab(QPainter& painter, int index) const {
  QRect item = tabRect(index);
  // Leaves the two rows that DrawTabOutline uses above the rectangle it is given; the top line of
  // a selected North tab then lies on the first row of tabRect.
  item.setTop(item.top() + 2);
  const bool selected = index == currentIndex();
  const QTabWidget::TabPosition position = PositionOf(shape());
  mTheme->DrawTabOutline(painter, item, selected, position, rect());
  QRect text = item;
  const QIcon icon = tabIcon(index);
  if (!icon.isNull()) {
    const QSize side = iconSize();
    const QRect iconRect(item.left() + 6, item.center().y() - side.height() / 2, side.width(), side.height());
    icon.paint(&painter, iconRect);
    // Text is centred in what remains right of the icon: with the item at x 10 and an icon 16
    // wide, the icon covers 16 to 31 and the text area starts at 35.
    text.setLeft(iconRect.right() + 4);
  }
  painter.setPen(selected ? mTheme->SelectedText() : mTheme->Text());
  painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, tabText(index));
}

void CRZTabViewBar::paintEvent(QPaintEvent* event) {
  if (!mTheme) return QTabBar::paintEvent(event);
  QPainter painter(this);
  painter.setFont(font());
  // The selected tab is skipped here and drawn last, so that its lines lie over those of its
  // neighbours. With no current tab the index is -1 and none is skipped.
  for (int i = 0; i < count(); ++i)
    if (i != currentIndex()) DrawTab(painter, i);
  // The selected tab once more on top.
  if (currentIndex() >= 0) DrawTab(painter, currentIndex());
  if (hasFocus() && currentIndex() >= 0) {
    QRect focus = tabRect(currentIndex()).adjusted(-1, 1, 1, 1);
    painter.setPen(QPen(mTheme->Text(), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen makes drawRect cover one pixel more than the rectangle's width and height,
    // hence the reduction by one.
    painter.drawRect(focus.adjusted(0, 0, -1, -1));
  }
}

CRZTabView::CRZTabView(QWidget* parent) : QTabWidget(parent), mBar(new CRZTabViewBar(this)) {
  // Has to happen before any page is added, as QTabWidget requires of a replacement bar.
  setTabBar(mBar);
  setDocumentMode(true);
  SetTheme(std::make_unique<CRZTabBaseTheme>());
}

CRZTabView::~CRZTabView() {
  // The bar is a child and outlives the theme member: members are destroyed before the base class
  // deletes its children. Clearing the pointer keeps the bar from holding a dangling one.
  mBar->SetTheme(nullptr);
}

// Moving the new theme in destroys the old one while the bar still points to it, so the bar must
// be given the new pointer before any painting. Null returns both widgets to Qt's drawing.
void CRZTabView::SetTheme(std::unique_ptr<CRZTabBaseTheme> theme) {
  mTheme = std::move(theme);
  if (mTheme) mTheme->RefreshMetrics();
  mBar->SetTheme(mTheme.get());
  update();
}

void CRZTabView::paintEvent(QPaintEvent* event) {
  if (!mTheme) return QTabWidget::paintEvent(event);
  QPainter painter(this);
  painter.fillRect(rect(), mTheme->Background());
  // The border around the pages, then the strip when there are tabs.
  const QRect bar = mBar->geometry();
  const QTabWidget::TabPosition position = tabPosition();
  QRect strip;
  // Takes only its position and thickness from the bar and spans the whole control, so the
  // gradient continues beyond the last tab.
  if (position == North) strip = QRect(0, bar.top(), width(), bar.height());
  else if (position == South) strip = QRect(0, bar.top(), width(), bar.height());
  else strip = QRect(bar.left(), 0, bar.width(), height());
  QRect pages = rect();
  if (count() > 0) {
    if (position == North) pages.setTop(strip.bottom() + 1);
    if (position == South) pages.setBottom(strip.top() - 1);
    if (position == West) pages.setLeft(strip.right() + 1);
    if (position == East) pages.setRight(strip.left() - 1);
  }
  painter.setPen(mTheme->Outline());
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(pages.adjusted(0, 0, -1, -1));
  // Without tabs the pages rectangle is still the full control, so the border runs around all of
  // it.
  if (count() == 0) return;
  mTheme->DrawHeader(painter, strip, position);
  // The selected tab's joining line runs across the whole control on the page side.
  const QColor join = mTheme->SelectedTab();
  // Must follow the border and DrawHeader, because it replaces the border's edge next to the
  // strip. For South and East that edge is also where DrawHeader has just put its outline.
  if (position == North) painter.fillRect(QRect(0, pages.top(), width(), 1), join);
  if (position == South) painter.fillRect(QRect(0, pages.bottom(), width(), 1), join);
  if (position == West) painter.fillRect(QRect(pages.left(), 0, 1, height()), join);
  if (position == East) painter.fillRect(QRect(pages.right(), 0, 1, height()), join);
}

void CRZTabPaintManager::FillTabArea(QPainter& painter, const QRect& area) { painter.fillRect(area, QColor(kTabArea)); }

// An unselected tab paints nothing and shows the area beneath it. The selected shape is inset by 1
// pixel at the sides and 3 above and below: a tab from (0, 0) to (99, 29) gives (1, 3) to (98,
// 26).
void CRZTabPaintManager::DrawTabButton(QPainter& painter, const QRect& tab, bool selected) {
  if (!selected) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(kSelectedShape));
  const QRect shape(QPoint(tab.left() + 1, tab.top() + 3), QPoint(tab.right() - 1, tab.bottom() - 3));
  painter.drawRoundedRect(QRectF(shape).adjusted(0, 0, 1, 1), 8, 8);
  // Gives the caller's pen, brush and antialiasing setting back before the single lines and pixels
  // are placed.
  painter.restore();
  HLine(painter, tab.left() + 7, tab.right() - 9, shape.bottom(), QColor(kLowerLine));
  // Smoothing at the lower corners: on the lower edge and the two rows above, outwards.
  for (int step = 0; step < 3; ++step) {
    // With the shape's left at 1 and its bottom at 26 the left corner gets (3, 26), (2, 25) and
    // (1, 24); the right corner mirrors this.
    Pixel(painter, shape.left() + 2 - step, shape.bottom() - step, QColor(kSmoothing));
    Pixel(painter, shape.right() - 2 + step, shape.bottom() - step, QColor(kSmoothing));
  }
  Pixel(painter, shape.left() + 7, shape.top(), QColor(kUpperPixels));
  Pixel(painter, shape.right() - 7, shape.top(), QColor(kUpperPixels));
}

QColor CRZTabPaintManager::TextColour(bool selected) {
  return QColor(selected ? KitTheme::kHighlightedText : KitTheme::kText);
}
