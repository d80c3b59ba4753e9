/*
 * Works out the geometry of property grid rows and paints them, in a plain look built from the
 * application palette and a dark look with mostly fixed colours. DrawItem paints one row from its
 * item and row state, calling the smaller drawing steps in an order that matters because later
 * ones cover earlier ones. The same rectangle helpers serve measuring and drawing, so a change to
 * one must suit both. The dark look overrides colours, fonts, heights and DrawItem but reuses the
 * plain steps for values, captions, buttons and expand boxes. Both read the shared colour set,
 * which RefreshMetrics has to fill before painting.
 */
#include "app/kit/property_grid_theme.h"

#include "app/kit/property_grid.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTreeView>

#include <algorithm>

namespace {
constexpr int kIndent = 14;          // pixels per indentation level
constexpr int kExpandButton = 9;     // the expand box is 9 x 9
constexpr int kInplaceButtonWidth = 18;
}  // namespace

// ---- the plain look ----

PropertyGridPaintManager::PropertyGridPaintManager(PropertyGrid* grid) : mGrid(grid) {
  mFont = grid ? grid->font() : QApplication::font();
  mBoldFont = mFont;
  mBoldFont.setBold(true);
  // During base construction this call reaches the base version even for a derived look, so a
  // derived class has to call its own RefreshMetrics again.
  RefreshMetrics();
}

PropertyGridPaintManager::~PropertyGridPaintManager() = default;

// The colours are copies of the palette at this moment; a later palette change shows only after
// another call.
void PropertyGridPaintManager::RefreshMetrics() {
  const QPalette palette = QApplication::palette();
  mColors.face = palette.color(QPalette::Button);
  mColors.shadow = palette.color(QPalette::Dark);
  mColors.helpBack = mColors.face;
  mColors.helpFore = palette.color(QPalette::ButtonText);
  mColors.line = palette.color(QPalette::Midlight);
  mColors.categoryFore = palette.color(QPalette::Disabled, QPalette::Text);
  mColors.back = palette.color(QPalette::Base);
  mColors.fore = palette.color(QPalette::Text);
  mColors.readOnlyFore = palette.color(QPalette::Disabled, QPalette::Text);
  mColors.highlight = palette.color(QPalette::Highlight);
  mColors.highlightText = palette.color(QPalette::HighlightedText);
}

// A colour set on the item takes precedence over the look's background.
QColor PropertyGridPaintManager::GetItemBackColor(const PropertyGridItem* item, bool) const {
  if (item && item->BackColor()) return *item->BackColor();
  return mColors.back;
}

QFont PropertyGridPaintManager::GetItemFont(const PropertyGridItem* item, bool) const {
  return item && item->IsCategory() ? mBoldFont : mFont;
}

int PropertyGridPaintManager::MeasureItem(const PropertyGridItem* item, int rowWidth) const {
  // Six pixels of padding go on top of the font height, with a floor of 20: a 16 pixel font gives
  // 22, a 12 pixel font gives 20.
  const int line = std::max(20, QFontMetrics(mFont).height() + 6);
  if (!item->IsCategory()) return line;
  // Category captions wrap, so their height depends on the row width. The divider plays no part
  // for categories, hence the 0.
  const QRect text = CaptionTextRect(item, QRect(0, 0, rowWidth, line), 0);
  // The huge height lets the text wrap as far as it needs, and the width is kept at 1 or more for
  // rows narrower than the indentation. Flags and font match those used in drawing, or lines would
  // break differently from what was measured.
  const QRect need = QFontMetrics(GetItemFont(item, false)).boundingRect(QRect(0, 0, std::max(1, text.width()), 100000),
                                                                      CaptionTextFlags(item), item->Caption());
  return std::max(line, need.height() + 6);
}

QRect PropertyGridPaintManager::CaptionTextRect(const PropertyGridItem* item, const QRect& rowRect, int divider) const {
  if (item->IsCategory()) return rowRect.adjusted(CaptionLeft(item), 0, 0, 0);
  // Stops 2 pixels short of the divider and leaves the bottom pixel to the row line. At level 1
  // with the row at 0 and the divider at 120, the text starts at 20 and is 98 wide.
  return QRect(rowRect.left() + CaptionLeft(item), rowRect.top(), divider - rowRect.left() - CaptionLeft(item) - 2,
               rowRect.height() - 1);
}

int PropertyGridPaintManager::CaptionTextFlags(const PropertyGridItem* item) {
  return Qt::AlignLeft | Qt::AlignVCenter | (item->IsCategory() ? Qt::TextWordWrap : Qt::TextSingleLine);
}

int PropertyGridPaintManager::CaptionNeed(const PropertyGridItem* item) const {
  // The 2 is the gap CaptionTextRect keeps before the divider and the 4 is spare room. A 50 pixel
  // caption at level 1 needs 20 + 50 + 6 = 76.
  return CaptionLeft(item) + QFontMetrics(GetItemFont(item, false)).horizontalAdvance(item->Caption()) + 2 + 4;
}

int PropertyGridPaintManager::CaptionLeft(const PropertyGridItem* item) const {
  // The 17 pixels leave room for the expand box, which takes up pixels 2 to 10 of the category's
  // own indentation step.
  if (item->IsCategory()) return kIndent * item->IndentLevel() + 17;
  return kIndent * item->IndentLevel() + 6;
}

QRect PropertyGridPaintManager::ExpandButtonRect(const PropertyGridItem* item, const QRect& rowRect) const {
  // Other rows put the box one step further left than their own level, in front of their caption:
  // at level 1 the box starts at 2 and the caption at 20. The lower bound keeps a top-level row's
  // box inside the row.
  const int level = std::max(0, item->IndentLevel() - (item->IsCategory() ? 0 : 1));
  return QRect(rowRect.left() + 2 + kIndent * level, rowRect.top() + (rowRect.height() - kExpandButton) / 2,
               kExpandButton, kExpandButton);
}

QRect PropertyGridPaintManager::InplaceButtonRect(const QRect& rowRect) const {
  // QRect::right() is the last pixel inside the rectangle, so the 1 is added back: a row from 0 to
  // 199 gets a button from 182 to 199.
  return QRect(rowRect.right() - kInplaceButtonWidth + 1, rowRect.top(), kInplaceButtonWidth, rowRect.height() - 1);
}

// Also moves the left edge of valueRect past the picture, so the caller can go on with what
// remains. Without a picture the rectangle stays unchanged.
QRect PropertyGridPaintManager::ValuePictureRect(const PropertyGridItem* item, QRect* valueRect) const {
  if (item->ValuePicture().isNull()) return {};
  const int size = std::min(16, valueRect->height() - 4);
  const QRect picture(valueRect->left() + 3, valueRect->top() + (valueRect->height() - size) / 2, size, size);
  // With the value starting at 100 and a 16 pixel picture, the picture covers 103 to 118 and the
  // rest starts at 122.
  valueRect->setLeft(picture.right() + 4);
  return picture;
}

void PropertyGridPaintManager::FillCategoryBackground(QPainter* painter, const QRect& rect) {
  painter->fillRect(rect, mColors.face);
}

void PropertyGridPaintManager::DrawExpandButton(QPainter* painter, const PropertyGridItem* item, const QRect& rowRect) {
  const QRect box = ExpandButtonRect(item, rowRect);
  // The style needs the grid's view to draw, so without a grid the hand-drawn box below is used.
  if (themedGlyphs && mGrid) {
    QStyleOption option;
    option.initFrom(mGrid->View());
    // The style gets a 15 x 15 area around the 9 x 9 box to draw its branch indicator in.
    option.rect = box.adjusted(-3, -3, 3, 3);
    option.state = QStyle::State_Children | QStyle::State_Enabled;
    if (item->IsExpanded()) option.state |= QStyle::State_Open;
    // Styles differ in the palette role they take for the glyph, so all three text roles get the
    // same colour.
    option.palette.setColor(QPalette::Text, mColors.fore);
    option.palette.setColor(QPalette::WindowText, mColors.fore);
    option.palette.setColor(QPalette::ButtonText, mColors.fore);
    mGrid->View()->style()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, painter, mGrid->View());
    return;
  }
  if (!item->IsCategory()) painter->fillRect(box, GetItemBackColor(item, false));
  painter->setPen(mColors.fore);
  painter->setBrush(Qt::NoBrush);
  // A one pixel pen draws drawRect's right and bottom edges just outside the given rectangle, so
  // it is shrunk to stay within the box.
  painter->drawRect(box.adjusted(0, 0, -1, -1));
  const int middle = box.top() + box.height() / 2;
  painter->drawLine(box.left() + 2, middle, box.right() - 2, middle);
  // The horizontal bar alone is the minus of an expanded row; the vertical bar turns it into a
  // plus.
  if (!item->IsExpanded()) {
    const int centre = box.left() + box.width() / 2;
    painter->drawLine(centre, box.top() + 2, centre, box.bottom() - 2);
  }
}

void PropertyGridPaintManager::DrawItemValue(QPainter* painter, const PropertyGridItem* item, QRect valueRect) {
  // Must run even for items without a picture, since an override may adjust valueRect here, as the
  // dark look does.
  const QRect picture = ValuePictureRect(item, &valueRect);
  if (!picture.isNull()) item->ValuePicture().paint(painter, picture);
  if (const auto* color = dynamic_cast<const PropertyGridItemColor*>(item)) {
    const QRect swatch(valueRect.left() + 4, valueRect.top() + 4, 20, std::max(4, valueRect.height() - 8));
    painter->fillRect(swatch, Kit::UnpackColor(color->GetColor()));
    painter->setPen(mColors.fore);
    painter->drawRect(swatch.adjusted(0, 0, -1, -1));
    // The value text begins after the swatch, so a colour row shows both.
    valueRect.setLeft(swatch.right() + 4);
  }
  painter->setFont(GetItemFont(item, true));
  // An item's own text colour wins even when the row is read-only.
  painter->setPen(item->TextColor() ? *item->TextColor() : item->IsReadOnly() ? mColors.readOnlyFore : mColors.fore);
  const QRect textRect = valueRect.adjusted(5, 0, -3, 0);
  // The painter's metrics follow the font set above, so the font has to be set before the text is
  // shortened.
  const QString text = painter->fontMetrics().elidedText(item->GetValue(), Qt::ElideRight, textRect.width());
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void PropertyGridPaintManager::DrawItemCaption(QPainter* painter, const PropertyGridItem* item, const QRect& captionRect,
                                               bool selected) {
  painter->setFont(GetItemFont(item, false));
  painter->setPen(selected             ? mColors.highlightText
                  : item->TextColor() ? *item->TextColor()
                  : item->IsReadOnly() ? mColors.readOnlyFore
                                       : mColors.fore);
  // CaptionTextRect takes one pixel off the height for the row line, so one is added first to keep
  // the caption's own height. The right edge plus 1 is the divider position again.
  const QRect textRect = CaptionTextRect(item, captionRect.adjusted(0, 0, 0, 1), captionRect.right() + 1);
  // With the divider dragged left of the caption's start the width would be negative, so it is
  // held at 0.
  const QString text = painter->fontMetrics().elidedText(item->Caption(), Qt::ElideRight, std::max(0, textRect.width()));
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void PropertyGridPaintManager::DrawInplaceButtons(QPainter* painter, const PropertyGridItem* item, const QRect& rowRect,
                                                  const PropertyGridRowState&) {
  // Read-only rows and rows with just an edit get no button.
  if (item->IsReadOnly() || !(item->Flags() & (kItemHasButton | kItemHasCombo)) || !mGrid) return;
  const QRect button = InplaceButtonRect(rowRect);
  QStyleOptionButton option;
  option.initFrom(mGrid->View());
  option.rect = button;
  // With no owner-draw state the button is drawn as for a selected item.
  option.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_Selected;
  QStyle* style = mGrid->View()->style();
  style->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, painter, mGrid->View());
  painter->setPen(mColors.fore);
  // There is one button slot per row, so when both flags are set the dots win over the arrow.
  if (item->Flags() & kItemHasButton) {
    painter->setFont(mFont);
    painter->drawText(button, Qt::AlignCenter, "...");
  } else {
    QStyleOption arrow = option;
    arrow.rect = button.adjusted(4, 4, -4, -4);
    arrow.palette.setColor(QPalette::ButtonText, mColors.fore);
    style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, mGrid->View());
  }
}

void PropertyGridPaintManager::DrawItem(QPainter* painter, const PropertyGridItem* item, const PropertyGridRowState& state) {
  const QRect& rect = state.rect;
  painter->save();
  if (item->IsCategory()) {
    FillCategoryBackground(painter, rect);
    painter->setFont(GetItemFont(item, false));
    painter->setPen(mColors.categoryFore);
    painter->drawText(CaptionTextRect(item, rect, state.divider), CaptionTextFlags(item), item->Caption());
  } else {
    painter->fillRect(rect, GetItemBackColor(item, false));
    const QRect caption(rect.left(), rect.top(), state.divider - rect.left(), rect.height() - 1);
    // The divider's own column belongs to neither part: in a row from 0 to 199 with the divider at
    // 80, the caption covers 0 to 79 and the value 81 to 199.
    const QRect value(state.divider + 1, rect.top(), rect.right() - state.divider, rect.height() - 1);
    // When the grid loses focus, the selection stays visible unless hideSelection is set.
    const bool showSelected = state.selected && (state.focusInGrid || !state.hideSelection);
    if (showSelected) painter->fillRect(caption, mColors.highlight);
    // Painted after the highlight, so the strips under the enclosing categories keep the face
    // colour and the highlight seems to start to their right.
    for (const PropertyGridItem* up = item->Parent(); up; up = up->Parent()) {
      if (up->IsCategory()) painter->fillRect(QRect(rect.left() + kIndent * up->IndentLevel(), rect.top(), kIndent, rect.height()), mColors.face);
    }
    DrawItemValue(painter, item, value);
    painter->setPen(mColors.line);
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter->drawLine(state.divider, rect.top(), state.divider, rect.bottom() - 1);
    // Takes the same flag as the highlight fill, so the highlighted text colour appears only on
    // the highlight.
    DrawItemCaption(painter, item, caption, showSelected);
    // The button lies over the value part and therefore comes after it.
    if (state.selected || state.showButtonsAlways) DrawInplaceButtons(painter, item, rect, state);
  }
  // Comes last, since the highlight and the category strips would otherwise cover the box.
  if (item->ChildCount() > 0) DrawExpandButton(painter, item, rect);
  painter->restore();
}

// ---- the program's dark look ----

CRZPropertyGridPaintManager::CRZPropertyGridPaintManager(PropertyGrid* grid) : PropertyGridPaintManager(grid) {
  themedGlyphs = true;
  mCaptionFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  mCaptionFont.setWeight(QFont::DemiBold);   // 600
  // Replaces the palette colours that the base constructor filled in with the dark ones.
  RefreshMetrics();
}

CRZPropertyGridPaintManager::~CRZPropertyGridPaintManager() = default;

void CRZPropertyGridPaintManager::RefreshMetrics() {
  // The base version runs first because the read-only, highlight and highlighted-text colours are
  // not replaced below and keep their palette values.
  PropertyGridPaintManager::RefreshMetrics();
  mColors.face = QColor(60, 60, 60);
  mColors.shadow = QColor(60, 60, 60);
  mColors.helpBack = QColor(60, 60, 60);
  mColors.helpFore = QColor(225, 225, 225);
  mColors.line = QColor(51, 51, 51);
  mColors.categoryFore = QColor(174, 174, 174);
  mColors.back = QColor(60, 60, 60);
  mColors.fore = QColor(174, 174, 174);
}

// Ignores the item, so a background colour set on it has no effect in this look.
QColor CRZPropertyGridPaintManager::GetItemBackColor(const PropertyGridItem*, bool) const { return QColor(60, 60, 60); }

QFont CRZPropertyGridPaintManager::GetItemFont(const PropertyGridItem* item, bool valuePart) const {
  if (item && item->IsCategory()) return mCaptionFont;
  return PropertyGridPaintManager::GetItemFont(item, valuePart);
}

int CRZPropertyGridPaintManager::MeasureItem(const PropertyGridItem* item, int rowWidth) const {
  if (!item->IsCategory()) return 25;
  const QRect text = CaptionTextRect(item, QRect(0, 0, rowWidth, 30), 0);
  const QRect need = QFontMetrics(mCaptionFont).boundingRect(QRect(0, 0, std::max(1, text.width()), 100000),
                                                            CaptionTextFlags(item), item->Caption());
  // Categories grow with wrapped text but stay at 30 or more: a caption 36 pixels high gives a row
  // of 46.
  return std::max(30, need.height() + 10);
}

QRect CRZPropertyGridPaintManager::CaptionTextRect(const PropertyGridItem* item, const QRect& rowRect, int divider) const {
  if (!item->IsCategory()) return PropertyGridPaintManager::CaptionTextRect(item, rowRect, divider);
  int left = rowRect.left() + kIndent * item->IndentLevel() + 17;
  // Makes room for the 16 pixel picture plus a gap of 4, so a top-level caption starts at 37
  // instead of 17. DrawItem places the picture at the same 17, and the two must be changed
  // together.
  if (!item->ValuePicture().isNull()) left += 16 + 4;
  return QRect(left, rowRect.top(), rowRect.right() - left, rowRect.height());
}

QRect CRZPropertyGridPaintManager::ValuePictureRect(const PropertyGridItem*, QRect* valueRect) const {
  // Value rows show no picture here; the call serves to push swatch and text 3 pixels down. In a
  // 25 pixel row the value part shrinks from 24 to 21 pixels.
  valueRect->setTop(valueRect->top() + 3);
  return {};
}

void CRZPropertyGridPaintManager::FillCategoryBackground(QPainter* painter, const QRect& rect) {
  QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
  gradient.setColorAt(0, QColor(63, 63, 63));
  gradient.setColorAt(1, QColor(49, 49, 49));
  painter->fillRect(rect, gradient);
}

void CRZPropertyGridPaintManager::DrawItem(QPainter* painter, const PropertyGridItem* item,
                                           const PropertyGridRowState& state) {
  const QRect& rect = state.rect;
  painter->save();
  painter->fillRect(rect, QColor(60, 60, 60));
  const int divider = state.divider;
  if (item->IsCategory()) {
    FillCategoryBackground(painter, rect);
    painter->setFont(mCaptionFont);
    painter->setPen(mColors.categoryFore);
    if (!item->ValuePicture().isNull()) {
      const QRect picture(rect.left() + kIndent * item->IndentLevel() + 17, rect.top() + (rect.height() - 16) / 2, 16, 16);
      item->ValuePicture().paint(painter, picture);
    }
    painter->drawText(CaptionTextRect(item, rect, divider), CaptionTextFlags(item), item->Caption());
    // Categories start with no flags, so a button appears here only if some have been set on the
    // category and it is not read-only.
    if (state.selected || state.showButtonsAlways) DrawInplaceButtons(painter, item, rect, state);
  } else {
    const QRect value(divider + 1, rect.top(), rect.right() - divider, rect.height() - 1);
    DrawItemValue(painter, item, value);
    painter->setPen(QColor(64, 64, 64));
    painter->drawLine(divider, rect.top(), rect.right(), rect.top());
    painter->setPen(QColor(66, 66, 66));
    painter->drawLine(divider + 1, rect.top(), divider + 1, rect.bottom() - 1);

    // Uses the full row height, unlike the plain look, so the gradient reaches the bottom pixel
    // before the row line is drawn over it.
    const QRect caption(rect.left(), rect.top(), divider - rect.left(), rect.height());
    const bool gradient = state.selected && (state.focusInGrid || !state.hideSelection);
    if (gradient) {
      QLinearGradient fill(caption.topLeft(), caption.bottomLeft());
      fill.setColorAt(0, QColor(200, 200, 200));
      fill.setColorAt(1, QColor(131, 131, 131));
      painter->fillRect(caption, fill);
    }
    // Skipped for a selected row, because the strips would cut into the gradient, which runs from
    // the row's left edge.
    if (!state.selected) {
      for (const PropertyGridItem* up = item->Parent(); up; up = up->Parent()) {
        if (up->IsCategory()) {
          painter->fillRect(QRect(rect.left() + kIndent * up->IndentLevel(), rect.top(), kIndent, rect.height()),
                            QColor(60, 60, 60));
        }
      }
    }
    painter->setPen(mColors.line);
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    painter->drawLine(divider, rect.top(), divider, rect.bottom() - 1);
    painter->setPen(QColor(64, 64, 64));
    painter->drawLine(rect.left(), rect.top(), divider, rect.top());
    DrawItemCaption(painter, item, caption, state.selected);
    if (state.selected || state.showButtonsAlways) DrawInplaceButtons(painter, item, rect, state);
  }
  // Has to follow the row's own lines, as it replaces the bottom one on the same pixels.
  if (state.nextIsCategory) {
    // The separating line above a following category, in the face colour.
    painter->setPen(mColors.face);
    painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
  }
  if (item->ChildCount() > 0) {
    // The themed glyph may draw beyond the small box, so it is clipped at the divider to keep it
    // out of the value part. A category has no divider, and the restore below lifts the clip
    // again.
    if (!item->IsCategory()) painter->setClipRect(QRect(rect.left(), rect.top(), divider - rect.left(), rect.height()));
    DrawExpandButton(painter, item, rect);
  }
  painter->restore();
}
