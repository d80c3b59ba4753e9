/*
 * Shows a model as a dark tree list, edits its cells and lets rows be moved by dragging within the
 * same list. The control handles the mouse, the layout and the drag, while its paint manager,
 * installed as the item delegate, draws row backgrounds and cells and supplies the editors. A drag
 * runs from startDrag through ExecDrag to the drop handlers and back: dropEvent inserts copies and
 * sets mDropDone, and only then does startDrag remove the originals. mDragRows has to be filled
 * before ExecDrag runs, since the handlers refuse drops while it is empty.
 */
#include "app/kit/report_control.h"

#include "app/kit/scripted_answers.h"
#include "app/kit/theme.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtGui/QGuiApplication>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleOptionButton>

namespace {

// The arrow pictures, drawn once at the screen's pixel ratio so they stay sharp at 200 %.
QPixmap ArrowPicture(bool down) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  const int side = CXTPCustomDrawReportPaintManager::kGlyphPicture;
  QPixmap picture(QSize(side, side) * ratio);
  // Setting the ratio before the painter opens makes the arrow's points logical pixels, so one set
  // of points serves every screen. At ratio 2, x = 9 lands on device pixel 18.
  picture.setDevicePixelRatio(ratio);
  // A new pixmap's pixels are undefined; clearing them lets the row background show around the
  // arrow.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(KitTheme::kText));
  QPolygonF arrow;
  if (down)
    arrow << QPointF(1, 2.5) << QPointF(9, 2.5) << QPointF(5, 7.5);
  else
    arrow << QPointF(2.5, 1) << QPointF(7.5, 5) << QPointF(2.5, 9);
  painter.drawPolygon(arrow);
  return picture;
}

bool IsGroupHeader(const QModelIndex& index) {
  // The flag is read from column 0, so each cell of a row gives the same answer.
  return index.isValid() && index.sibling(index.row(), 0).data(ReportRole::kGroupHeader).toBool();
}

bool IsAncestorOrSelf(const QModelIndex& candidate, QModelIndex index) {
  // Only valid indexes are compared, so a candidate whose row is gone matches nothing, and a
  // top-level position (invalid index) has no ancestors.
  for (; index.isValid(); index = index.parent())
    if (index == candidate) return true;
  return false;
}

// The first row, expanded or at the top, one of whose cells shows `text`.
QModelIndex RowShowing(const QAbstractItemModel& model, const QTreeView& view, const QString& text,
                       const QModelIndex& parent = {}) {
  for (int row = 0; row < model.rowCount(parent); ++row) {
    for (int column = 0; column < model.columnCount(parent); ++column) {
      const QModelIndex cell = model.index(row, column, parent);
      if (cell.data().toString() == text) return cell;
    }
    const QModelIndex first = model.index(row, 0, parent);
    // Children of a collapsed row have no rectangle on screen, so they could not serve as a drop
    // point.
    if (view.isExpanded(first))
      if (const QModelIndex found = RowShowing(model, view, text, first); found.isValid()) return found;
  }
  return {};
}

}  // namespace

CRZInPlaceEdit::CRZInPlaceEdit(QWidget* parent) : QLineEdit(parent) {
  QPalette colours = palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    colours.setColor(group, QPalette::Text, QColor(KitTheme::kWhite));
    colours.setColor(group, QPalette::Base, QColor(KitTheme::kListBackground));
    colours.setColor(group, QPalette::Window, QColor(KitTheme::kListBackground));
  }
  setPalette(colours);
  setFrame(false);
  // Filling the background keeps the cell's own caption from showing through behind the editor.
  setAutoFillBackground(true);
}

// The owner may be null; paint then draws each caption itself. Both arrows are painted here at the
// pixel ratio in force at construction.
CXTPCustomDrawReportPaintManager::CXTPCustomDrawReportPaintManager(CustomDrawReportInterface* owner,
                                                                   QObject* parent)
    : QStyledItemDelegate(parent), mOwner(owner) {
  mBitmaps[kArrowRightSlot] = ArrowPicture(false);
  mBitmaps[kArrowDownSlot] = ArrowPicture(true);
}

CXTPCustomDrawReportPaintManager::~CXTPCustomDrawReportPaintManager() = default;

int CXTPCustomDrawReportPaintManager::RowHeight(const QModelIndex& index) const {
  return IsGroupHeader(index) ? kGroupHeaderRowHeight : kRowHeight;
}

void CXTPCustomDrawReportPaintManager::DrawRowBackground(QPainter* painter, QRect rect,
                                                         const QModelIndex& index) const {
  // A left edge of -1 is the mark drawRow puts on a whole-row rectangle; any other rectangle is
  // left unpainted. Moving the edge to 0 keeps the right edge where it was.
  if (rect.left() != -1) return;
  rect.setLeft(0);
  // The group-row flag is tested first and wins over the header flag. A row with neither gets no
  // background here, so the list's base colour stays.
  if (index.sibling(index.row(), 0).data(ReportRole::kGroupRow).toBool()) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, QColor(kGroupRowTop));
    gradient.setColorAt(1, QColor(kGroupRowBottom));
    painter->fillRect(rect, gradient);
  } else if (IsGroupHeader(index)) {
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), QColor(kHeaderLineDark));
    painter->fillRect(QRect(rect.left(), rect.top() + 1, rect.width(), 1), QColor(kHeaderLineLight));
  }
}

// Glyph 0 is the down arrow of an expanded row and 1 the right arrow of a collapsed one; another
// number draws nothing and returns an invalid size. With a null painter the call only measures.
// The height is returned as 0, so only the width is of use to a caller.
QSize CXTPCustomDrawReportPaintManager::DrawGlyph(QPainter* painter, const QRect& rect, int glyph) const {
  if (glyph != 0 && glyph != 1) return {};
  if (painter) {
    const QPixmap& picture = mBitmaps[glyph == 0 ? kArrowDownSlot : kArrowRightSlot];
    painter->drawPixmap(QRect(rect.topLeft() + QPoint(kGlyphOffset, kGlyphOffset), QSize(kGlyphPicture, kGlyphPicture)),
                        picture);
  }
  return QSize(kGlyphWidth, 0);
}

void CXTPCustomDrawReportPaintManager::DrawInCellButton(QPainter* painter, const QStyleOptionButton& button,
                                                        const QWidget* widget) const {
  QStyle* style = widget ? widget->style() : QApplication::style();
  if (!mThemed) {
    // The classic face: face colour, raised edges, sunken when pressed.
    const bool pressed = button.state & QStyle::State_Sunken;
    const QRect r = button.rect;
    painter->fillRect(r, button.palette.button());
    const QColor light = button.palette.light().color(), dark = button.palette.dark().color();
    const QColor shadow = button.palette.shadow().color(), mid = button.palette.mid().color();
    // Pressing swaps the light and shadow edges, which makes the face look sunken. The bottom and
    // right edges are drawn after the top and left ones and so own the corner pixels they share.
    painter->setPen(pressed ? shadow : light);
    painter->drawLine(r.topLeft(), r.topRight());
    painter->drawLine(r.topLeft(), r.bottomLeft());
    painter->setPen(pressed ? light : shadow);
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->setPen(pressed ? mid : dark);
    painter->drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
    painter->drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
  }
  // The label goes on last, over the face. With mThemed set it is all that gets drawn here.
  style->drawControl(QStyle::CE_PushButtonLabel, &button, painter, widget);
}

void CXTPCustomDrawReportPaintManager::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
  // The option is copied because the steps below shift its rectangle; initStyleOption then fills
  // in the text, font, check state and icon from the index.
  QStyleOptionViewItem item(option);
  initStyleOption(&item, index);
  const auto* view = qobject_cast<const QTreeView*>(option.widget);
  // The tree column carries the expand buttons of rows with children.
  const bool treeColumn = view && view->header()->logicalIndex(0) == index.column();
  // The question is put to column 0, where the view looks for a row's children, even if another
  // column is shown first.
  if (treeColumn && index.model()->hasChildren(index.sibling(index.row(), 0))) {
    const QModelIndex first = index.sibling(index.row(), 0);
    DrawGlyph(painter, QRect(item.rect.topLeft(), QSize(kGlyphWidth, item.rect.height())),
              view->isExpanded(first) ? 0 : 1);
    // Check box, icon and caption all start after the arrow. mousePressEvent tests the same
    // kGlyphWidth, so the drawn arrow and its click area have to change together.
    item.rect.setLeft(item.rect.left() + kGlyphWidth);
  }

  // Check boxes, icons and the (transparent) selection as the style draws them; the
  // caption is the owner's or ours.
  const QString caption = item.text;
  QStyleOptionViewItem parts(item);
  // With the text emptied the style draws everything but the caption, which would otherwise appear
  // twice. Dropping the focus state also keeps the style from drawing a focus frame.
  parts.text.clear();
  parts.state &= ~QStyle::State_HasFocus;
  QStyle* style = option.widget ? option.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &parts, painter, option.widget);

  QStyleOptionViewItem textOption(item);
  // The text rectangle is worked out from the option that still holds the caption, not from the
  // emptied copy.
  textOption.rect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, option.widget);
  // A non-zero result means the owner has drawn the caption. The owner is asked before the empty
  // check, so it can also draw in cells without text.
  if (mOwner && mOwner->DrawCaption(painter, textOption, index) != 0) return;
  if (caption.isEmpty()) return;
  const bool selected = item.state & QStyle::State_Selected;
  const QPalette::ColorGroup group = (item.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  painter->save();
  painter->setFont(item.font);
  painter->setPen(item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
  // Eliding uses the narrowed rectangle: in a text area 100 pixels wide the caption gets 96, and a
  // longer one is cut with an ellipsis.
  const QRect textRect = textOption.rect.adjusted(2, 0, -2, 0);
  const QString shown = QFontMetrics(item.font).elidedText(caption, item.textElideMode, textRect.width());
  painter->drawText(textRect, static_cast<int>(item.displayAlignment) | Qt::TextSingleLine, shown);
  painter->restore();
}

QSize CXTPCustomDrawReportPaintManager::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Only the height is replaced; the width stays the one the base class measures. This is how
  // group headers get a height of their own.
  size.setHeight(RowHeight(index));
  return size;
}

QWidget* CXTPCustomDrawReportPaintManager::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                        const QModelIndex&) const {
  // One editor class serves all cells. setEditorData and setModelData recognise it by its type and
  // leave any other editor to the base class.
  return new CRZInPlaceEdit(parent);
}

void CXTPCustomDrawReportPaintManager::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* edit = qobject_cast<CRZInPlaceEdit*>(editor);
  if (!edit) return QStyledItemDelegate::setEditorData(editor, index);
  edit->setText(index.data(Qt::EditRole).toString());
  if (mSelectTextOnEdit) edit->selectAll();
}

void CXTPCustomDrawReportPaintManager::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                    const QModelIndex& index) const {
  auto* edit = qobject_cast<CRZInPlaceEdit*>(editor);
  if (!edit) return QStyledItemDelegate::setModelData(editor, model, index);
  // Number cells stay numbers; text that is no number leaves the cell as it was.
  const QVariant old = index.data(Qt::EditRole);
  // The cell's present value decides the type, and writing back an int keeps the next edit
  // numeric. " 12 " is stored as 12, while "1.5" in an int cell changes nothing.
  if (old.typeId() == QMetaType::Int || old.typeId() == QMetaType::LongLong) {
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    if (ok) model->setData(index, value, Qt::EditRole);
    return;
  }
  if (old.typeId() == QMetaType::Double) {
    bool ok = false;
    const double value = edit->text().trimmed().toDouble(&ok);
    if (ok) model->setData(index, value, Qt::EditRole);
    return;
  }
  // Cells of other types take the text as typed, blanks and an empty text included.
  model->setData(index, edit->text(), Qt::EditRole);
}

CRZReportControl::CRZReportControl(QWidget* parent) : QTreeView(parent) {
  QPalette colours = palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    colours.setColor(group, QPalette::Base, QColor(KitTheme::kListBackground));
    colours.setColor(group, QPalette::AlternateBase, QColor(KitTheme::kListBackground));
    // With a transparent highlight, a selected row stands out only by its white caption, the
    // HighlightedText colour that paint picks.
    colours.setColor(group, QPalette::Highlight, Qt::transparent);  // selection: no colour
    colours.setColor(group, QPalette::HighlightedText, QColor(KitTheme::kWhite));
  }
  colours.setColor(QPalette::Active, QPalette::Text, QColor(KitTheme::kListText));
  colours.setColor(QPalette::Inactive, QPalette::Text, QColor(KitTheme::kListText));
  setPalette(colours);
  setAlternatingRowColors(false);
  // Indentation and root decoration are off because the arrow is drawn inside the first column; an
  // indent would move child rows to the right.
  setIndentation(0);
  setRootIsDecorated(false);
  // Group headers and records differ in height, and uniform heights would give all rows the height
  // of one.
  setUniformRowHeights(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  setDropIndicatorShown(false);
  setFrameShape(QFrame::NoFrame);
  header()->setSectionsMovable(false);
  header()->setHighlightSections(false);
  // Process id and object address together mark this one list among those now running. Another
  // list may use the same drag format, but its token differs and AcceptsDrop turns it away.
  mDragToken = QByteArray::number(QCoreApplication::applicationPid()) + ':' +
               QByteArray::number(reinterpret_cast<quintptr>(this), 16);
}

CRZReportControl::~CRZReportControl() = default;

void CRZReportControl::SetPaintManager(CXTPCustomDrawReportPaintManager* manager) {
  // Without this return, setting the same manager again would delete the one in use.
  if (manager == mPaintManager) return;
  CXTPCustomDrawReportPaintManager* old = mPaintManager;
  mPaintManager = manager;
  // The control takes ownership of the manager. The old one is deleted last, once the view no
  // longer uses it as its delegate.
  if (manager) manager->setParent(this);
  setItemDelegate(manager);
  delete old;
}

void CRZReportControl::EnableDragDrop(const QString& format) {
  // The format doubles as the switch: an empty one turns dragging and dropping off, and startDrag
  // and AcceptsDrop test it too.
  mDragFormat = format;
  const bool on = !format.isEmpty();
  setDragEnabled(on);
  setAcceptDrops(on);
  // Item views get their drag events through the viewport, so it has to accept drops as well as
  // the control.
  viewport()->setAcceptDrops(on);
  setDragDropMode(on ? QAbstractItemView::DragDrop : QAbstractItemView::NoDragDrop);
  setDefaultDropAction(Qt::MoveAction);
}

void CRZReportControl::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (mPaintManager) {
    QRect background = option.rect;
    // This is the mark DrawRowBackground looks for. The background is painted before the base
    // class draws the cells, so they end up on top of it.
    background.setLeft(-1);
    mPaintManager->DrawRowBackground(painter, background, index);
  }
  QTreeView::drawRow(painter, option, index);
}

void CRZReportControl::drawBranches(QPainter*, const QRect&, const QModelIndex&) const {
  // The expand buttons sit inside the tree column (the paint manager's glyphs).
}

void CRZReportControl::resizeEvent(QResizeEvent* event) {
  // The base class goes first so that the scroll bar and viewport read below already have their
  // new layout.
  QTreeView::resizeEvent(event);
  QScrollBar* bar = verticalScrollBar();
  const bool shown = bar->isVisibleTo(this);
  // Growing from 200 to 300 pixels while scrolled down jumps back to the top; a change of width
  // alone does not. The old height is overwritten only at the end, after this comparison.
  const QSize size = viewport()->size();
  // Made taller while scrolled down: show the first rows again.
  if (shown && bar->value() > 0 && size.height() > mLastHeight) bar->setValue(0);
  // The signal goes out only when the scroll bar appears or disappears, not on each resize.
  if (shown != mLastScrollBarShown) {
    mLastScrollBarShown = shown;
    emit LayoutRequested();
  }
  mLastWidth = size.width();
  mLastHeight = size.height();
}

void CRZReportControl::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const QModelIndex index = indexAt(point);
  if (event->button() == Qt::LeftButton && index.isValid() && index.column() == header()->logicalIndex(0)) {
    const QModelIndex first = index.sibling(index.row(), 0);
    // The offset is measured from the cell's own left edge, so it stays right when the list is
    // scrolled sideways.
    const int offset = point.x() - visualRect(index).left();
    if (model()->hasChildren(first) && offset >= 0 && offset < CXTPCustomDrawReportPaintManager::kGlyphWidth) {
      setExpanded(first, !isExpanded(first));
      // The click ends here, so opening or closing a row neither changes the selection nor starts
      // an edit or a drag.
      event->accept();
      return;
    }
  }
  QTreeView::mousePressEvent(event);
}

QModelIndexList CRZReportControl::DraggedRows() const {
  QModelIndexList rows;
  if (!selectionModel()) return rows;
  const QModelIndexList selected = selectionModel()->selectedRows(0);
  for (const QModelIndex& row : selected) {
    if (!(model()->flags(row) & Qt::ItemIsDragEnabled)) continue;
    // A record whose group is dragged too moves with its group.
    bool underSelected = false;
    // All ancestors are checked, not just the parent. With a group and a record in it both
    // selected, only the group is listed.
    for (QModelIndex up = row.parent(); up.isValid() && !underSelected; up = up.parent())
      underSelected = selectionModel()->isRowSelected(up.row(), up.parent());
    if (!underSelected) rows << row;
  }
  return rows;
}

// The base version is not called, because it removes the dragged rows itself after a move. The
// offered actions are ignored, as this list only moves.
void CRZReportControl::startDrag(Qt::DropActions) {
  if (mDragFormat.isEmpty() || !model()) return;
  const QModelIndexList rows = DraggedRows();
  if (rows.isEmpty()) return;
  QModelIndexList cells;
  // DraggedRows gives only column 0, so the other cells of each row are added for the model to
  // pack.
  for (const QModelIndex& row : rows)
    for (int column = 0; column < model()->columnCount(row.parent()); ++column) cells << row.sibling(row.row(), column);
  QMimeData* data = model()->mimeData(cells);
  if (!data) return;
  data->setData(mDragFormat, mDragToken);

  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  mDragRows.clear();
  // Persistent indexes follow their rows when the drop inserts others. With row 5 dropped in front
  // of row 2, the copy becomes row 2 and the original moves to 6, which is the one to remove.
  for (const QModelIndex& row : rows) mDragRows << QPersistentModelIndex(row);
  mDropDone = false;
  const Qt::DropAction result = ExecDrag(*drag);
  drag->deleteLater();

  // The drop inserted copies; a move takes the originals away.
  if (result == Qt::MoveAction && mDropDone) {
    // Both conditions matter: a target outside this list could also report a move, and without
    // mDropDone the rows would be removed though no copy was inserted here. Validity is checked
    // for each row, as removing one may take others with it.
    for (const QPersistentModelIndex& row : std::as_const(mDragRows))
      if (row.isValid()) model()->removeRow(row.row(), row.parent());
    // Dropped rows sit where they were let go, so a sorted list has to be put back in order.
    if (isSortingEnabled()) model()->sort(header()->sortIndicatorSection(), header()->sortIndicatorOrder());
  }
  // Emptying the list also closes the time in which AcceptsDrop agrees to anything.
  mDragRows.clear();
  mDropDone = false;
}

Qt::DropAction CRZReportControl::ExecDrag(QDrag& drag) {
  // A scripted run names the row the records are dropped on; the drop then comes through
  // the list's own drag events, as the platform's loop delivers them.
  ScriptedAnswers::Question question;
  question.kind = "Drag";
  question.key = mDragFormat;
  question.choices = {1, 2};
  if (const auto answer = ScriptedAnswers::Ask(question)) {
    // Answer 1 drops on the row showing the given text. Another answer, or a text found in no
    // reachable row, ends as an ignored drag and leaves the rows in place.
    const QModelIndex target = answer->id == 1 && model() ? RowShowing(*model(), *this, answer->text) : QModelIndex();
    if (!target.isValid()) return Qt::IgnoreAction;
    const QPoint at = visualRect(target).center();
    QMimeData* data = drag.mimeData();
    // Enter, move and drop are sent in that order, and a refusal at any step stops the drag.
    // sendEvent returns only after the handler has run, so mDropDone is settled before startDrag
    // looks at it.
    QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport(), &enter);
    if (!enter.isAccepted()) return Qt::IgnoreAction;
    QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport(), &move);
    if (!move.isAccepted()) return Qt::IgnoreAction;
    QDropEvent drop(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport(), &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
  }
  return drag.exec(Qt::MoveAction, Qt::MoveAction);
}

bool CRZReportControl::AcceptsDrop(const QMimeData* data) const {
  // Only a drag this list started itself, while it is under way.
  return data && !mDragFormat.isEmpty() && !mDragRows.isEmpty() && data->hasFormat(mDragFormat) &&
         data->data(mDragFormat) == mDragToken;
}

// Works out where a drop at this position would insert. Empty space means the end of the top
// level; a group with 3 children gives row 3 inside it; a record at row 2 gives row 2 under the
// same parent. It returns false only if the rows would land inside themselves.
bool CRZReportControl::DropTarget(const QPoint& position, QModelIndex* parent, int* row) const {
  QModelIndex target = indexAt(position);
  if (target.isValid()) target = target.sibling(target.row(), 0);
  if (!target.isValid()) {
    *parent = QModelIndex();
    *row = model()->rowCount();
  } else if ((model()->flags(target) & Qt::ItemIsDropEnabled) &&
             (IsGroupHeader(target) || target.data(ReportRole::kGroupRow).toBool() || model()->hasChildren(target))) {
    *parent = target;  // onto a group: into it, at its end
    *row = model()->rowCount(target);
  } else {
    *parent = target.parent();  // onto a record: in front of it
    *row = target.row();
  }
  // A record never goes into itself or into what it holds.
  for (const QPersistentModelIndex& dragged : mDragRows)
    if (IsAncestorOrSelf(dragged, *parent)) return false;
  // Only the new parent was tested, so dropping a record onto itself is allowed: the copy goes in
  // front and the original is then removed.
  return true;
}

void CRZReportControl::dragEnterEvent(QDragEnterEvent* event) {
  // Entering checks only where the drag comes from; the position is judged on each move and again
  // at the drop.
  if (!AcceptsDrop(event->mimeData())) return event->ignore();
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void CRZReportControl::dragMoveEvent(QDragMoveEvent* event) {
  QModelIndex parent;
  int row = 0;
  if (!AcceptsDrop(event->mimeData()) || !DropTarget(event->position().toPoint(), &parent, &row))
    return event->ignore();
  // No insertion marker is drawn while records are dragged over the list.
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void CRZReportControl::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

void CRZReportControl::dropEvent(QDropEvent* event) {
  QModelIndex parent;
  int row = 0;
  if (!AcceptsDrop(event->mimeData()) || !DropTarget(event->position().toPoint(), &parent, &row))
    return event->ignore();
  // Always a move, whatever the source offered.
  if (!model()->dropMimeData(event->mimeData(), Qt::MoveAction, row, 0, parent)) return event->ignore();
  // Opening the group makes the rows just dropped into it visible.
  if (parent.isValid()) expand(parent);
  // Set only after the model has taken the data. If the insertion fails, the flag stays false and
  // startDrag keeps the originals.
  mDropDone = true;
  event->setDropAction(Qt::MoveAction);
  event->accept();
}
